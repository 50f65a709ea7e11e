#pragma once

#include "command.h"

#include <corvane/text.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// The most a list-service request or reply body may take, in bytes.
inline constexpr std::size_t kListBodyLimit = 16 * 1024 * 1024;

// A response as it came off the wire, its body already held to a cap.
struct ReceivedResponse {
    long status = 0;
    std::optional<std::string> etag;  // the header's raw value, when present
    std::string body;
};

// The tag only when every byte is visible ASCII or a tab.
std::optional<std::string> visible_etag(std::optional<std::string_view> header);

// Bodies that are not JSON reach the page as text made valid the program's one way.
using corvane::utf8_lossy;

// null for no bytes, the parsed value with its records' keys in byte order
// at every depth, or {"detail": text} for bytes that are not JSON.
ReplyJson reply_body(std::string_view bytes);

// What a body's buffer should have to spare beyond the body, so that the
// reply record and the envelope it travels in are written over the body in
// that same buffer: room to read the body in place, and for the record's
// other members with a tag of `etag_size` bytes.
std::size_t record_room(std::size_t etag_size);

// The reply record {status, body, etag} as compact JSON, written straight
// from the body's bytes without building a tree, over the body's own buffer
// when that has the room.
std::string reply_record_text(ReceivedResponse response);

// The same record as a value, for code that reads it.
ReplyJson read_reply(ReceivedResponse response);

}  // namespace vantrel
