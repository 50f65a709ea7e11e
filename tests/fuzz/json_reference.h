// What nlohmann/json alone reads and writes, for the tests that hold the fast
// JSON path to it: the fuzz target and the native differential test.
#pragma once

#include <corvane/outside_json.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace json_reference {

using Ordered = nlohmann::ordered_json;
using Json = nlohmann::json;

// Every object's members in ascending byte order of their keys, of repeated keys the last.
inline Ordered sorted_copy(const Ordered& value) {
    if (value.is_array()) {
        Ordered array = Ordered::array();
        for (const Ordered& item : value) array.push_back(sorted_copy(item));
        return array;
    }
    if (!value.is_object()) return value;
    std::vector<std::pair<std::string, const Ordered*>> members;
    for (const auto& [key, member] : value.items()) members.emplace_back(key, &member);
    std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Ordered record = Ordered::object();
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i + 1 < members.size() && members[i + 1].first == members[i].first) continue;
        record[members[i].first] = sorted_copy(*members[i].second);
    }
    return record;
}

template <class Value>
std::string dumped(const Value& value) {
    return value.dump(-1, ' ', false, Value::error_handler_t::replace);
}

// What nlohmann/json reads, except that a NUL byte, which it takes for the
// end of its input, is never JSON.
template <class Value>
Value read_by_nlohmann(std::string_view bytes) {
    if (bytes.find('\0') != std::string_view::npos || corvane::nests_too_deep(bytes)) return Value(Value::value_t::discarded);
    return Value::parse(bytes, nullptr, false);
}

// `bytes` with the \u escape of each lone surrogate written as \ufffd.
inline std::string with_lone_surrogates_replaced(std::string_view bytes) {
    std::string out(bytes);
    const auto unit = [&out](std::size_t at) -> long {
        if (at + 6 > out.size() || out[at] != '\\' || out[at + 1] != 'u') return -1;
        const std::string digits = out.substr(at + 2, 4);
        if (digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return -1;
        return std::stol(digits, nullptr, 16);
    };
    for (std::size_t at = 0; at < out.size(); ++at) {
        if (out[at] != '\\') continue;
        const long first = unit(at);
        const long second = unit(at + 6);
        if (first < 0) {
            ++at;
        } else if (first >= 0xD800 && first < 0xDC00 && second >= 0xDC00 && second < 0xE000) {
            at += 11;
        } else {
            if (first >= 0xD800 && first < 0xE000) out.replace(at + 2, 4, "fffd");
            at += 5;
        }
    }
    return out;
}

// What the readers of outside JSON give, the outside-JSON reader and the
// list-service reply's: what read_by_nlohmann reads, except that a lone
// surrogate's escape reads as U+FFFD.
template <class Value = Json>
Value read_as_outside_json(std::string_view bytes) {
    return read_by_nlohmann<Value>(with_lone_surrogates_replaced(bytes));
}

// Each node's kind in document order. A zero is one kind whether read as
// signed or unsigned: the fast reader cannot tell "-0" from "0", and nothing
// that reads the value can either (they compare equal and are written "0").
inline void append_kinds(std::string& out, const Json& value) {
    switch (value.type()) {
    case Json::value_t::object:
    case Json::value_t::array:
        out += value.is_object() ? '{' : '[';
        for (const Json& item : value) append_kinds(out, item);
        out += value.is_object() ? '}' : ']';
        return;
    case Json::value_t::null: out += 'n'; return;
    case Json::value_t::boolean: out += 'b'; return;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        if (value == 0) {
            out += '0';
        } else {
            out += value.is_number_unsigned() ? 'u' : 'i';
        }
        return;
    case Json::value_t::number_float: out += 'f'; return;
    case Json::value_t::string: out += 's'; return;
    default: out += '?'; return;
    }
}

inline std::string kinds(const Json& value) {
    std::string out;
    append_kinds(out, value);
    return out;
}

// `bytes` with `spare` bytes of capacity beyond the end, filled with quotes
// and brackets, so that a reader that looks past the end would be misled.
inline std::string with_spare_capacity(std::string_view bytes, std::size_t spare) {
    std::string buffer(bytes.size() + spare, '"');
    for (std::size_t i = bytes.size() + 1; i < buffer.size(); i += 2) buffer[i] = ']';
    std::copy(bytes.begin(), bytes.end(), buffer.begin());
    buffer.resize(bytes.size());
    return buffer;
}

}  // namespace json_reference
