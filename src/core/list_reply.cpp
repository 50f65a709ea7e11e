/*
 * Turns a received response into the reply record, either as JSON text or as a parsed value. The
 * record and the bare body share append_reply_body, so a body reads the same whichever way it is
 * asked for.
 */
#include "list_reply.h"

#include "json_text.h"

namespace vantrel {

std::optional<std::string> visible_etag(std::optional<std::string_view> header) {
    if (!header) return std::nullopt;
    for (const char c : *header) {
        const auto byte = static_cast<unsigned char>(c);
        // One byte outside the range drops the whole tag, which the record then shows as null,
        // just like an absent one.
        if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) return std::nullopt;
    }
    return std::string(*header);
}

namespace {

void append_reply_body(std::string& out, const std::string& bytes) {
    if (bytes.empty()) {
        out += "null";
    } else if (!append_sorted_json(out, bytes)) {
        // A failed append_sorted_json leaves `out` as it was, so the fallback follows on cleanly:
        // the bytes `oops` become {"detail":"oops"}.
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

std::string reply_record_text(const ReceivedResponse& response) {
    std::string text;
    // Room for the record's own members and for the envelope it will travel in.
    text.reserve(response.body.size() + response.etag.value_or("").size() + 256);
    text += "{\"status\":";
    text += std::to_string(response.status);
    text += ",\"body\":";
    append_reply_body(text, response.body);
    text += ",\"etag\":";
    if (const auto etag = visible_etag(response.etag)) {
        append_json_string(text, *etag);
    } else {
        text += "null";
    }
    text += '}';
    return text;
}

ReplyJson read_reply(const ReceivedResponse& response) { return ReplyJson::parse(reply_record_text(response)); }

}  // namespace vantrel
