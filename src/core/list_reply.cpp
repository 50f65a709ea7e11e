/*
 * Turns a received response into one JSON record of status, body and etag, as text or as a parsed
 * value. reply_record_text first tries to rewrite the body inside its own buffer between a
 * prebuilt head and tail, and assembles a new string when the body is empty or that rewrite
 * returns false.
 */
#include "list_reply.h"

#include "json_text.h"

namespace vantrel {

std::optional<std::string> visible_etag(std::optional<std::string_view> header) {
    if (!header) return std::nullopt;
    for (const char c : *header) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) return std::nullopt;
    }
    return std::string(*header);
}

namespace {

// Room for the reply record's members beside its body, and for the envelope around it.
constexpr std::size_t kRecordRoom = 256;

void append_reply_body(std::string& out, const std::string& bytes) {
    if (bytes.empty()) {
        // A false return has to leave `out` as it was, since the detail object is appended right
        // behind it.
        out += "null";
    } else if (!append_sorted_json(out, bytes)) {
        out += "{\"detail\":";
        append_json_string(out, utf8_lossy(bytes));
        out += '}';
    }
}

}  // namespace

ReplyJson reply_body(std::string_view bytes) {
    std::string text;
    append_reply_body(text, std::string(bytes));
    return ReplyJson::parse(text);
}

// The tag counts double because a quote or backslash takes two bytes once escaped.
std::size_t record_room(std::size_t etag_size) { return kReadPadding + kRecordRoom + 2 * etag_size; }

std::string reply_record_text(ReceivedResponse response) {
    const std::string head = "{\"status\":" + std::to_string(response.status) + ",\"body\":";
    std::string tail = ",\"etag\":";
    if (const auto etag = visible_etag(response.etag)) {
        append_json_string(tail, *etag);
    } else {
        tail += "null";
    }
    tail += '}';
    // The path below reads response.body again, so a false return must leave its bytes intact.
    if (!response.body.empty() && rewrite_sorted_json(response.body, head, tail)) return std::move(response.body);
    std::string text;
    text.reserve(head.size() + response.body.size() + tail.size() + kRecordRoom);
    text += head;
    append_reply_body(text, response.body);
    text += tail;
    return text;
}

ReplyJson read_reply(ReceivedResponse response) { return ReplyJson::parse(reply_record_text(std::move(response))); }

}  // namespace vantrel
