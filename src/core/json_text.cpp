#include "json_text.h"

#include "json_escape.h"

#include <corvane/outside_json.h>

#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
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

// Hands `text` (UTF-8) to `put(data, size)` piece by piece as the inside of a
// JSON string: runs that need no escape, and the escapes between them.
template <class Put>
void put_escaped(std::string_view text, Put put) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::size_t run = 0;
    for_each_escaped(text, [&](std::size_t i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        put(text.data() + run, i - run);
        if (const char letter = short_escape(byte)) {
            const char escape[] = {'\\', letter};
            put(escape, sizeof escape);
        } else {
            const char escape[] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0x0F]};
            put(escape, sizeof escape);
        }
        run = i + 1;
    });
    put(text.data() + run, text.size() - run);
}

// What `text` (UTF-8) takes as a JSON string, quotes included.
std::size_t quoted_size(std::string_view text) {
    std::size_t size = text.size() + 2;
    for_each_escaped(text, [&](std::size_t i) { size += short_escape(static_cast<unsigned char>(text[i])) ? 1 : 5; });
    return size;
}

// Writes `text` (UTF-8) as a JSON string at `out`, which has room for it.
char* write_quoted(char* out, std::string_view text) {
    *out++ = '"';
    put_escaped(text, [&](const char* data, std::size_t size) { out = std::copy_n(data, size, out); });
    *out++ = '"';
    return out;
}

// `text` must be UTF-8. A long text is measured first, so that it is written
// into a buffer of the right size once instead of outgrowing it.
void append_escaped_utf8(std::string& out, std::string_view text) {
    constexpr std::size_t kMeasuredLength = 4096;
    const std::size_t needed = out.size() + (text.size() > kMeasuredLength ? quoted_size(text) : text.size() + 2);
    if (needed > out.capacity()) out.reserve(needed);
    out += '"';
    put_escaped(text, [&](const char* data, std::size_t size) { out.append(data, size); });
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

// A cursor over a string's own buffer: the writer asks for room before each
// piece and writes it through a pointer, the string growing only when a piece
// would not fit, so that a reply is written with no allocation of its own
// when the buffer has room.
class Cursor {
public:
    // Writes from `start` on, over whatever the string held there.
    Cursor(std::string& text, std::size_t start) : text_(text) {
        text_.resize(std::max(text_.capacity(), start));
        at_ = text_.data() + start;
        end_ = text_.data() + text_.size();
    }
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    std::size_t left() const { return static_cast<std::size_t>(end_ - at_); }
    // Where to write `count` more bytes.
    char* room(std::size_t count) {
        if (left() < count) grow(count);
        return at_;
    }
    void moved_to(char* at) { at_ = at; }
    void put(std::string_view piece) { moved_to(std::copy(piece.begin(), piece.end(), room(piece.size()))); }
    void put(char c) { *room(1) = c, ++at_; }
    void finish() { text_.resize(static_cast<std::size_t>(at_ - text_.data())); }

private:
    void grow(std::size_t count) {
        const std::size_t used = static_cast<std::size_t>(at_ - text_.data());
        text_.resize(std::max(2 * text_.size(), used + count));
        at_ = text_.data() + used;
        end_ = text_.data() + text_.size();
    }

    std::string& text_;
    char* at_;
    char* end_;
};

// Texts a block at a time: sixteen bytes, eight or four, the last block
// overlapping the one before, and a text shorter than four as its first,
// middle and last bytes. Nothing is read or written outside the text.
using Block = unsigned char __attribute__((vector_size(16)));

Block load16(const char* at) {
    Block block;
    std::memcpy(&block, at, 16);
    return block;
}
std::uint64_t load8(const char* at) {
    std::uint64_t word;
    std::memcpy(&word, at, 8);
    return word;
}
std::uint32_t load4(const char* at) {
    std::uint32_t word;
    std::memcpy(&word, at, 4);
    return word;
}

// The bytes of the block that need an escape, as 0xFF.
Block escapes_in(Block block) { return (block < 0x20) | (block == '"') | (block == '\\'); }

bool any_set(Block block) {
    std::uint64_t halves[2];
    std::memcpy(halves, &block, 16);
    return (halves[0] | halves[1]) != 0;
}

char* copy_bytes(char* out, const char* text, std::size_t size) {
    if (size >= 16) {
        for (std::size_t i = 0; i + 16 <= size; i += 16) std::memcpy(out + i, text + i, 16);
        std::memcpy(out + size - 16, text + size - 16, 16);
    } else if (size >= 8) {
        std::memcpy(out, text, 8);
        std::memcpy(out + size - 8, text + size - 8, 8);
    } else if (size >= 4) {
        std::memcpy(out, text, 4);
        std::memcpy(out + size - 4, text + size - 4, 4);
    } else if (size > 0) {
        out[0] = text[0];
        out[size / 2] = text[size / 2];
        out[size - 1] = text[size - 1];
    }
    return out + size;
}

// Copies `text` when no byte of it needs an escape and returns the end of the
// copy; otherwise returns nullptr, having written some of it.
char* copy_plain(char* out, const char* text, std::size_t size) {
    if (size >= 16) {
        Block escapes{};
        for (std::size_t i = 0; i + 16 <= size; i += 16) {
            const Block block = load16(text + i);
            escapes |= escapes_in(block);
            std::memcpy(out + i, &block, 16);
        }
        const Block last = load16(text + size - 16);
        std::memcpy(out + size - 16, &last, 16);
        return any_set(escapes | escapes_in(last)) ? nullptr : out + size;
    }
    if (size >= 8) {
        const std::uint64_t first = load8(text);
        const std::uint64_t last = load8(text + size - 8);
        if (needs_escape(first) || needs_escape(last)) return nullptr;
        std::memcpy(out, &first, 8);
        std::memcpy(out + size - 8, &last, 8);
        return out + size;
    }
    if (size >= 4) {
        const std::uint32_t first = load4(text);
        const std::uint32_t last = load4(text + size - 4);
        if (needs_escape(first | std::uint64_t{last} << 32)) return nullptr;
        std::memcpy(out, &first, 4);
        std::memcpy(out + size - 4, &last, 4);
        return out + size;
    }
    if (size == 0) return out;
    const char bytes[] = {text[0], text[size / 2], text[size - 1]};
    std::uint64_t word = kOnes * 'a';
    std::memcpy(&word, bytes, sizeof bytes);
    if (needs_escape(word)) return nullptr;
    out[0] = bytes[0];
    out[size / 2] = bytes[1];
    out[size - 1] = bytes[2];
    return out + size;
}

bool same_text(std::string_view a, std::string_view b) {
    const std::size_t size = a.size();
    if (size != b.size()) return false;
    const char* x = a.data();
    const char* y = b.data();
    if (size >= 8) {
        for (std::size_t i = 0; i + 8 <= size; i += 8) {
            if (load8(x + i) != load8(y + i)) return false;
        }
        return load8(x + size - 8) == load8(y + size - 8);
    }
    if (size >= 4) return load4(x) == load4(y) && load4(x + size - 4) == load4(y + size - 4);
    return size == 0 || (x[0] == y[0] && x[size / 2] == y[size / 2] && x[size - 1] == y[size - 1]);
}

// Writes a parsed document back with sorted members. Members wait on one
// shared stack, so an object costs no allocation of its own; the order found
// for one object's keys is kept, with the keys already written out, for the
// next object at the same depth, which in a list of records usually has the
// same keys in the same order.
class SortedWriter {
public:
    explicit SortedWriter(Cursor& out) : out_(out) {}

    void write(simdjson::dom::element element, std::size_t depth = 0) {
        using Type = simdjson::dom::element_type;
        switch (element.type()) {
        case Type::OBJECT: write_object(element.get_object().value_unsafe(), depth); return;
        case Type::ARRAY: write_array(element.get_array().value_unsafe(), depth); return;
        case Type::STRING: write_string(element.get_string().value_unsafe()); return;
        case Type::INT64: write_integer(element.get_int64().value_unsafe()); return;
        case Type::UINT64: write_integer(element.get_uint64().value_unsafe()); return;
        case Type::DOUBLE: out_.put(Ordered(element.get_double().value_unsafe()).dump()); return;
        case Type::BOOL: out_.put(element.get_bool().value_unsafe() ? "true" : "false"); return;
        case Type::NULL_VALUE: out_.put("null"); return;
        }
    }

private:
    struct Member {
        std::string_view key;
        simdjson::dom::element value;
    };

    // The keys of the last object seen at one depth, and which of its members
    // to write in which order (sorted by key, of repeated keys the last), each
    // with its key written as `,"key":`.
    struct Order {
        std::vector<std::string_view> keys;
        std::vector<std::uint32_t> members;
        std::vector<std::size_t> ends;  // of each written key in `written`
        std::string written;
    };

    void write_string(std::string_view text) {
        char* plain = out_.room(text.size() + 2);
        *plain = '"';
        if (char* end = copy_plain(plain + 1, text.data(), text.size())) {
            *end = '"';
            out_.moved_to(end + 1);
            return;
        }
        // Escaping at most sextuples a text; only a long one near the end of the room is measured first.
        const std::size_t worst = 6 * text.size() + 2;
        out_.moved_to(write_quoted(out_.room(out_.left() >= worst ? worst : quoted_size(text)), text));
    }

    template <class Integer>
    void write_integer(Integer value) {
        constexpr std::size_t kDigits = 24;
        char* at = out_.room(kDigits);
        // Small counts and flags are many of a list's numbers; a negative one is no digit.
        if (static_cast<std::uint64_t>(value) < 10) {
            *at = static_cast<char>('0' + value);
            out_.moved_to(at + 1);
            return;
        }
        out_.moved_to(std::to_chars(at, at + kDigits, value).ptr);
    }

    void write_array(simdjson::dom::array array, std::size_t depth) {
        out_.put('[');
        bool first = true;
        for (simdjson::dom::element item : array) {
            if (!first) out_.put(',');
            first = false;
            write(item, depth + 1);
        }
        out_.put(']');
    }

    void write_object(simdjson::dom::object object, std::size_t depth) {
        const std::size_t start = members_.size();
        for (const simdjson::dom::key_value_pair field : object) members_.push_back({field.key, field.value});
        // A deque: writing a member may add the orders of deeper objects without moving this one.
        while (orders_.size() <= depth) orders_.emplace_back();
        Order& order = orders_[depth];
        if (!same_keys(order, start)) find_order(order, start);
        out_.put('{');
        std::size_t key_start = 1;  // the first key without its comma
        for (std::size_t i = 0; i < order.members.size(); ++i) {
            const std::size_t key_end = order.ends[i];
            char* at = out_.room(key_end - key_start);
            out_.moved_to(copy_bytes(at, order.written.data() + key_start, key_end - key_start));
            key_start = key_end;
            // Read anew: writing a member's value may grow the stack.
            write(members_[start + order.members[i]].value, depth + 1);
        }
        out_.put('}');
        members_.resize(start);
    }

    bool same_keys(const Order& order, std::size_t start) const {
        if (order.keys.size() != members_.size() - start) return false;
        for (std::size_t i = 0; i < order.keys.size(); ++i) {
            if (!same_text(order.keys[i], members_[start + i].key)) return false;
        }
        return true;
    }

    void find_order(Order& order, std::size_t start) {
        const std::size_t count = members_.size() - start;
        order.keys.resize(count);
        order.members.resize(count);
        bool sorted = true;
        for (std::size_t i = 0; i < count; ++i) {
            order.keys[i] = members_[start + i].key;
            order.members[i] = static_cast<std::uint32_t>(i);
            if (i > 0 && !(order.keys[i - 1] < order.keys[i])) sorted = false;
        }
        if (!sorted) {
            const auto by_key = [&](std::uint32_t a, std::uint32_t b) { return order.keys[a] < order.keys[b]; };
            // Stable, so that of repeated keys the last one written is the one kept.
            std::stable_sort(order.members.begin(), order.members.end(), by_key);
            std::vector<std::uint32_t> kept;
            kept.reserve(count);
            for (std::size_t i = 0; i < count; ++i) {
                if (i + 1 < count && order.keys[order.members[i + 1]] == order.keys[order.members[i]]) continue;
                kept.push_back(order.members[i]);
            }
            order.members = std::move(kept);
        }
        order.written.clear();
        order.ends.clear();
        for (const std::uint32_t index : order.members) {
            order.written += ',';
            append_escaped_utf8(order.written, order.keys[index]);
            order.written += ':';
            order.ends.push_back(order.written.size());
        }
    }

    Cursor& out_;
    std::vector<Member> members_;
    std::deque<Order> orders_;
};

// One parser's memory, kept from one reply to the next: where fresh pages are
// slow to fault in, a large reply would otherwise spend much of its time
// there. A document far smaller than what is kept gives the memory back;
// a call while another one has the parser gets a parser of its own.
class KeptParser {
public:
    template <class Use>
    bool use(std::size_t size, Use&& use) {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock()) {
            simdjson::dom::parser own;
            return use(own);
        }
        constexpr std::size_t kAlwaysKept = 1 << 20;
        constexpr std::size_t kFarSmaller = 4;
        if (parser_.capacity() > kAlwaysKept && parser_.capacity() / kFarSmaller > size) parser_ = simdjson::dom::parser();
        return use(parser_);
    }

private:
    std::mutex mutex_;
    simdjson::dom::parser parser_;
};

KeptParser& kept_parser() {
    static KeptParser kept;
    return kept;
}

// Parses `bytes` and hands the root to `write`, or false when the fast parser refuses them.
template <class Write>
bool with_parsed(const std::string& bytes, Write&& write) {
    static_assert(kReadPadding >= simdjson::SIMDJSON_PADDING);
    return kept_parser().use(bytes.size(), [&](simdjson::dom::parser& parser) {
        const bool padded = bytes.capacity() - bytes.size() >= kReadPadding;
        simdjson::error_code error = simdjson::SUCCESS;
        if (parser.capacity() < bytes.size() || parser.max_depth() != corvane::kJsonNestingLimit) {
            error = parser.allocate(bytes.size(), corvane::kJsonNestingLimit);
        }
        simdjson::dom::element root;
        if (!error) error = parser.parse(bytes.data(), bytes.size(), !padded).get(root);
        if (error) return false;
        write(root);
        return true;
    });
}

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

// The general parser decides what the fast one refuses: numbers beyond 64
// bits, a leading byte order mark, and nesting right at the limit, which the
// fast parser counts differently around a non-empty innermost value. No JSON
// holds a NUL byte, and the general parser takes one for the end of its input.
std::optional<Ordered> sorted_tree(std::string_view bytes) {
    SortedTreeBuilder builder;
    if (bytes.find('\0') != std::string_view::npos || corvane::nests_too_deep(bytes) || !Ordered::sax_parse(bytes, &builder)) {
        return std::nullopt;
    }
    return builder.take();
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
    const bool written = with_parsed(bytes, [&](simdjson::dom::element root) {
        out.reserve(out.size() + bytes.size() + kReadPadding);
        Cursor cursor(out, out.size());
        SortedWriter(cursor).write(root);
        cursor.finish();
    });
    if (written) return true;
    // The copy has no lone surrogate left, so it is read at most once more.
    if (const auto replaced = corvane::lone_surrogates_replaced(bytes, bytes.size() + kReadPadding)) return append_sorted_json(out, *replaced);
    const auto tree = sorted_tree(bytes);
    if (!tree) return false;
    append_json(out, *tree);
    return true;
}

bool rewrite_sorted_json(std::string& bytes, std::string_view before, std::string_view after) {
    // Once parsed, the document no longer needs the bytes it was read from.
    const bool written = with_parsed(bytes, [&](simdjson::dom::element root) {
        Cursor cursor(bytes, 0);
        cursor.put(before);
        SortedWriter(cursor).write(root);
        cursor.put(after);
        cursor.finish();
    });
    if (written) return true;
    // Written over the copy, which keeps the room the caller gave the bytes.
    if (auto replaced = corvane::lone_surrogates_replaced(bytes, std::max(bytes.capacity(), bytes.size() + kReadPadding))) {
        if (!rewrite_sorted_json(*replaced, before, after)) return false;
        bytes = std::move(*replaced);
        return true;
    }
    const auto tree = sorted_tree(bytes);
    if (!tree) return false;
    bytes.assign(before);
    append_json(bytes, *tree);
    bytes += after;
    return true;
}

}  // namespace vantrel
