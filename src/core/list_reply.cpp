#include "list_reply.h"

namespace vantrel {

std::optional<std::string> visible_etag(std::optional<std::string_view> header) {
    if (!header) return std::nullopt;
    for (const char c : *header) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) return std::nullopt;
    }
    return std::string(*header);
}

std::string utf8_lossy(std::string_view bytes) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string text;
    text.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            text += static_cast<char>(lead);
            ++i;
            continue;
        }
        // The continuation count and the range of the first continuation byte,
        // which rules out overlong forms, surrogates and values above U+10FFFF.
        int follow = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            follow = 1;
        } else if (lead == 0xE0) {
            follow = 2;
            low = 0xA0;
        } else if (lead == 0xED) {
            follow = 2;
            high = 0x9F;
        } else if (lead >= 0xE1 && lead <= 0xEF) {
            follow = 2;
        } else if (lead == 0xF0) {
            follow = 3;
            low = 0x90;
        } else if (lead >= 0xF1 && lead <= 0xF3) {
            follow = 3;
        } else if (lead == 0xF4) {
            follow = 3;
            high = 0x8F;
        }
        std::size_t end = i + 1;
        bool whole = follow > 0;
        for (int n = 0; n < follow; ++n) {
            const auto byte = end < bytes.size() ? static_cast<unsigned char>(bytes[end]) : 0;
            if (end >= bytes.size() || byte < low || byte > high) {
                whole = false;
                break;
            }
            ++end;
            low = 0x80;
            high = 0xBF;
        }
        // A broken sequence is replaced once, up to the byte that broke it.
        if (whole) {
            text.append(bytes.substr(i, end - i));
        } else {
            text += kReplacement;
        }
        i = end;
    }
    return text;
}

Json reply_body(std::string_view bytes) {
    if (bytes.empty()) return nullptr;
    Json parsed = Json::parse(bytes, nullptr, false);
    if (parsed.is_discarded()) return Json{{"detail", utf8_lossy(bytes)}};
    return parsed;
}

ReplyJson read_reply(const ReceivedResponse& response) {
    const auto etag = visible_etag(response.etag);
    ReplyJson reply;
    reply["status"] = response.status;
    // Json keeps its records' keys in byte order, so the copy carries that order.
    reply["body"] = ReplyJson(reply_body(response.body));
    reply["etag"] = etag ? ReplyJson(*etag) : ReplyJson(nullptr);
    return reply;
}

}  // namespace vantrel
