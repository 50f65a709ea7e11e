#include "json_text.h"

#include <corvane/outside_json.h>

#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace vantrel {

namespace {

using Ordered = nlohmann::ordered_json;

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// Whether any of the eight bytes is a control character, a quote or a backslash.
bool needs_escape(std::uint64_t word) {
    const auto zero_byte = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    const std::uint64_t control = (word - kOnes * 0x20) & ~word & kHighs;
    return (control | zero_byte(word ^ (kOnes * '"')) | zero_byte(word ^ (kOnes * '\\'))) != 0;
}

// The short escapes; the other control characters are written as \u00xx.
char short_escape(unsigned char byte) {
    switch (byte) {
    case '"': return '"';
    case '\\': return '\\';
    case '\b': return 'b';
    case '\f': return 'f';
    case '\n': return 'n';
    case '\r': return 'r';
    case '\t': return 't';
    default: return 0;
    }
}

// Calls `escaped(index)` for each byte of `text` that must be escaped, skipping
// runs that need none eight bytes at a time.
template <class Escaped>
void for_each_escaped(std::string_view text, Escaped escaped) {
    const char* data = text.data();
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        if (i + 8 <= size) {
            std::uint64_t word;
            std::memcpy(&word, data + i, 8);
            if (!needs_escape(word)) {
                i += 8;
                continue;
            }
        }
        const auto byte = static_cast<unsigned char>(data[i]);
        if (byte < 0x20 || byte == '"' || byte == '\\') escaped(i);
        ++i;
    }
}

// `text` must be UTF-8. A long text is measured first, so that it is written
// into a buffer of the right size once instead of outgrowing it.
void append_escaped_utf8(std::string& out, std::string_view text) {
    constexpr std::size_t kMeasuredLength = 4096;
    std::size_t needed = out.size() + text.size() + 2;
    if (text.size() > kMeasuredLength) {
        for_each_escaped(text, [&](std::size_t i) { needed += short_escape(static_cast<unsigned char>(text[i])) ? 1 : 5; });
    }
    if (needed > out.capacity()) out.reserve(needed);
    out += '"';
    std::size_t run = 0;
    for_each_escaped(text, [&](std::size_t i) {
        static constexpr char kHex[] = "0123456789abcdef";
        const auto byte = static_cast<unsigned char>(text[i]);
        out.append(text.data() + run, i - run);
        if (const char letter = short_escape(byte)) {
            const char escape[] = {'\\', letter};
            out.append(escape, sizeof escape);
        } else {
            const char escape[] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0x0F]};
            out.append(escape, sizeof escape);
        }
        run = i + 1;
    });
    out.append(text.data() + run, text.size() - run);
    out += '"';
}

template <class Integer>
void append_integer(std::string& out, Integer value) {
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, written.ptr);
}

// nlohmann/json's own writer for what only it knows how to write: floating
// point numbers and the rare kinds (binary, discarded).
void append_dumped(std::string& out, const Ordered& value) { out += value.dump(-1, ' ', false, Ordered::error_handler_t::replace); }

// Writes a parsed document back with sorted members. Members wait on one
// shared stack, so an object costs no allocation of its own.
class SortedWriter {
public:
    explicit SortedWriter(std::string& out) : out_(out) {}

    void write(simdjson::dom::element element) {
        using Type = simdjson::dom::element_type;
        switch (element.type()) {
        case Type::OBJECT: write_object(element.get_object().value_unsafe()); return;
        case Type::ARRAY: write_array(element.get_array().value_unsafe()); return;
        case Type::STRING: append_escaped_utf8(out_, element.get_string().value_unsafe()); return;
        case Type::INT64: append_integer(out_, element.get_int64().value_unsafe()); return;
        case Type::UINT64: append_integer(out_, element.get_uint64().value_unsafe()); return;
        case Type::DOUBLE: append_dumped(out_, Ordered(element.get_double().value_unsafe())); return;
        case Type::BOOL: out_ += element.get_bool().value_unsafe() ? "true" : "false"; return;
        case Type::NULL_VALUE: out_ += "null"; return;
        }
    }

private:
    struct Member {
        std::string_view key;
        simdjson::dom::element value;
    };

    void write_array(simdjson::dom::array array) {
        out_ += '[';
        bool first = true;
        for (simdjson::dom::element item : array) {
            if (!first) out_ += ',';
            first = false;
            write(item);
        }
        out_ += ']';
    }

    void write_object(simdjson::dom::object object) {
        const std::size_t start = members_.size();
        bool sorted = true;
        for (const simdjson::dom::key_value_pair field : object) {
            if (members_.size() > start && !(members_.back().key < field.key)) sorted = false;
            members_.push_back({field.key, field.value});
        }
        // Stable, so that of repeated keys the last one written is the one kept.
        if (!sorted) sort_members(start);
        const std::size_t end = members_.size();
        out_ += '{';
        bool first = true;
        for (std::size_t i = start; i < end; ++i) {
            // Indices, not iterators: writing a member's value may grow the stack.
            if (i + 1 < end && members_[i + 1].key == members_[i].key) continue;
            if (!first) out_ += ',';
            first = false;
            append_escaped_utf8(out_, members_[i].key);
            out_ += ':';
            write(members_[i].value);
        }
        out_ += '}';
        members_.resize(start);
    }

    void sort_members(std::size_t start) {
        const auto by_key = [](const Member& a, const Member& b) { return a.key < b.key; };
        const auto begin = members_.begin() + static_cast<std::ptrdiff_t>(start);
        // A record's few fields sort fastest by insertion, which also allocates nothing.
        constexpr std::size_t kFewFields = 24;
        if (members_.size() - start > kFewFields) {
            std::stable_sort(begin, members_.end(), by_key);
            return;
        }
        for (auto it = begin + 1; it < members_.end(); ++it) {
            Member member = *it;
            auto hole = it;
            for (; hole > begin && by_key(member, *(hole - 1)); --hole) *hole = *(hole - 1);
            *hole = member;
        }
    }

    std::string& out_;
    std::vector<Member> members_;
};

// The general parser's view, for what the fast one refuses but JSON allows
// (numbers beyond 64 bits, a leading byte order mark): a tree built from the
// parser's events, each record written with its keys in byte order once it
// is complete.
class SortedTreeBuilder {
public:
    using number_integer_t = Ordered::number_integer_t;
    using number_unsigned_t = Ordered::number_unsigned_t;
    using number_float_t = Ordered::number_float_t;
    using string_t = Ordered::string_t;
    using binary_t = Ordered::binary_t;

    bool null() { return add(nullptr); }
    bool boolean(bool value) { return add(value); }
    bool number_integer(number_integer_t value) { return add(value); }
    bool number_unsigned(number_unsigned_t value) { return add(value); }
    bool number_float(number_float_t value, const string_t&) { return add(value); }
    bool string(string_t& value) { return add(std::move(value)); }
    bool binary(binary_t& value) { return add(Ordered::binary(std::move(value))); }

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
        std::stable_sort(fields.begin(), fields.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        Ordered record(Ordered::value_t::object);
        auto& map = record.get_ref<Ordered::object_t&>();
        map.reserve(fields.size());
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i + 1 < fields.size() && fields[i + 1].first == fields[i].first) continue;
            map.emplace_back(std::move(fields[i].first), std::move(fields[i].second));
        }
        return add(std::move(record));
    }
    bool start_array(std::size_t) {
        frames_.push_back({false, {}, {}, Ordered::array()});
        return true;
    }
    bool end_array() {
        Ordered array = std::move(frames_.back().array);
        frames_.pop_back();
        return add(std::move(array));
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    Ordered take() { return std::move(root_); }

private:
    struct Frame {
        bool record;
        std::string key;
        std::vector<std::pair<std::string, Ordered>> fields;
        Ordered array;
    };

    bool add(Ordered value) {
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
    Ordered root_;
};

bool append_sorted_json_by_tree(std::string& out, std::string_view bytes) {
    SortedTreeBuilder builder;
    if (corvane::nests_too_deep(bytes) || !Ordered::sax_parse(bytes, &builder)) return false;
    append_json(out, builder.take());
    return true;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    if (simdjson::validate_utf8(text.data(), text.size())) {
        append_escaped_utf8(out, text);
    } else {
        append_dumped(out, Ordered(text));
    }
}

void append_json(std::string& out, const Ordered& value) {
    switch (value.type()) {
    case Ordered::value_t::object: {
        out += '{';
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            if (!first) out += ',';
            first = false;
            append_json_string(out, key);
            out += ':';
            append_json(out, member);
        }
        out += '}';
        return;
    }
    case Ordered::value_t::array: {
        out += '[';
        bool first = true;
        for (const Ordered& item : value) {
            if (!first) out += ',';
            first = false;
            append_json(out, item);
        }
        out += ']';
        return;
    }
    case Ordered::value_t::string: append_json_string(out, value.get_ref<const std::string&>()); return;
    case Ordered::value_t::number_integer: append_integer(out, value.get<std::int64_t>()); return;
    case Ordered::value_t::number_unsigned: append_integer(out, value.get<std::uint64_t>()); return;
    case Ordered::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
    case Ordered::value_t::null: out += "null"; return;
    default: append_dumped(out, value); return;
    }
}

bool append_sorted_json(std::string& out, const std::string& bytes) {
    static_assert(kReadPadding >= simdjson::SIMDJSON_PADDING);
    const bool padded = bytes.capacity() - bytes.size() >= kReadPadding;
    simdjson::dom::parser parser;
    simdjson::error_code error = parser.allocate(bytes.size(), corvane::kJsonNestingLimit);
    simdjson::dom::element root;
    if (!error) error = parser.parse(bytes.data(), bytes.size(), !padded).get(root);
    // The general parser decides what the fast one refuses: numbers beyond 64
    // bits, a leading byte order mark, and nesting right at the limit, which
    // the fast parser counts differently around a non-empty innermost value.
    if (error) return append_sorted_json_by_tree(out, bytes);
    out.reserve(out.size() + bytes.size());
    SortedWriter(out).write(root);
    return true;
}

}  // namespace vantrel
