#include "list_reply.h"

#include <corvane/outside_json.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace vantrel {

namespace {

// Builds the reply tree straight from the parser's events, writing each record
// with its keys in byte order once it is complete: a 16 MiB body is built once,
// not parsed into a sorted tree and copied again.
class SortedTreeBuilder {
public:
    using number_integer_t = ReplyJson::number_integer_t;
    using number_unsigned_t = ReplyJson::number_unsigned_t;
    using number_float_t = ReplyJson::number_float_t;
    using string_t = ReplyJson::string_t;
    using binary_t = ReplyJson::binary_t;

    bool null() { return add(nullptr); }
    bool boolean(bool value) { return add(value); }
    bool number_integer(number_integer_t value) { return add(value); }
    bool number_unsigned(number_unsigned_t value) { return add(value); }
    bool number_float(number_float_t value, const string_t&) { return add(value); }
    bool string(string_t& value) { return add(std::move(value)); }
    bool binary(binary_t& value) { return add(ReplyJson::binary(std::move(value))); }

    bool start_object(std::size_t) {
        frames_.push_back({true, {}, {}, {}});
        return true;
    }
    bool key(string_t& value) {
        frames_.back().key = std::move(value);
        return true;
    }
    bool end_object() {
        Frame frame = std::move(frames_.back());
        frames_.pop_back();
        auto& fields = frame.fields;
        // Stable, so that of repeated keys the last one written is the one kept.
        std::stable_sort(fields.begin(), fields.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        ReplyJson record(ReplyJson::value_t::object);
        auto& map = record.get_ref<ReplyJson::object_t&>();
        map.reserve(fields.size());
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i + 1 < fields.size() && fields[i + 1].first == fields[i].first) continue;
            map.emplace_back(std::move(fields[i].first), std::move(fields[i].second));
        }
        return add(std::move(record));
    }
    bool start_array(std::size_t) {
        frames_.push_back({false, {}, {}, ReplyJson::array()});
        return true;
    }
    bool end_array() {
        ReplyJson array = std::move(frames_.back().array);
        frames_.pop_back();
        return add(std::move(array));
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    ReplyJson take() { return std::move(root_); }

private:
    struct Frame {
        bool record;
        std::string key;
        std::vector<std::pair<std::string, ReplyJson>> fields;
        ReplyJson array;
    };

    bool add(ReplyJson value) {
        if (frames_.empty()) {
            root_ = std::move(value);
        } else if (Frame& top = frames_.back(); top.record) {
            top.fields.emplace_back(std::move(top.key), std::move(value));
        } else {
            top.array.push_back(std::move(value));
        }
        return true;
    }

    std::vector<Frame> frames_;
    ReplyJson root_;
};

}  // namespace

std::optional<std::string> visible_etag(std::optional<std::string_view> header) {
    if (!header) return std::nullopt;
    for (const char c : *header) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) return std::nullopt;
    }
    return std::string(*header);
}

ReplyJson reply_body(std::string_view bytes) {
    if (bytes.empty()) return nullptr;
    SortedTreeBuilder builder;
    if (corvane::nests_too_deep(bytes) || !ReplyJson::sax_parse(bytes, &builder)) return ReplyJson{{"detail", utf8_lossy(bytes)}};
    return builder.take();
}

ReplyJson read_reply(const ReceivedResponse& response) {
    const auto etag = visible_etag(response.etag);
    ReplyJson reply;
    reply["status"] = response.status;
    reply["body"] = reply_body(response.body);
    reply["etag"] = etag ? ReplyJson(*etag) : ReplyJson(nullptr);
    return reply;
}

}  // namespace vantrel
