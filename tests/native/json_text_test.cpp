// The fast JSON path against nlohmann/json reading and writing the same bytes:
// byte for byte the same text, and a refusal wherever nlohmann/json refuses,
// both refusing a NUL byte and reading a lone surrogate's escape as U+FFFD.
#include "json_text.h"

#include "../fuzz/json_reference.h"

#include <corvane/outside_json.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace vantrel {
namespace {

using namespace std::string_literals;
using Ordered = nlohmann::ordered_json;
using Json = nlohmann::json;

// Bytes as a failure shows them: printable ASCII as it is, the rest as \xNN, long ones cut.
std::string shown(std::string_view bytes) {
    constexpr std::size_t kShown = 160;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text = "\"";
    for (std::size_t i = 0; i < bytes.size() && i < kShown; ++i) {
        // Plain char may be signed. Without the cast, 0xC3 would be negative, and the shift
        // further down would give a negative index into `kHex`.
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte == '\\') {
            // Doubled, so that a backslash in the input cannot be taken for the start of a `\xNN`
            // written below.
            text += "\\\\";
        } else if (byte >= 0x20 && byte < 0x7F) {
            text += static_cast<char>(byte);
        } else {
            text += "\\x";
            // The high half first, then the low: 0xC3 gives 12 and 3, shown as `\xc3`.
            text += kHex[byte >> 4];
            text += kHex[byte & 0x0F];
        }
    }
    text += '"';
    if (bytes.size() > kShown) text += "... (" + std::to_string(bytes.size()) + " bytes)";
    return text;
}

// ---- The reference: nlohmann/json alone ----

using json_reference::dumped;
using json_reference::kinds;
using json_reference::read_as_outside_json;
using json_reference::sorted_copy;

// ---- The fast path, from buffers with and without room to read in place ----

std::string with_spare_capacity(const std::string& bytes) { return json_reference::with_spare_capacity(bytes, kReadPadding); }

// The capacity is cut so that the reader finds no room after the text. `shrink_to_fit` is only a
// request, and a short string keeps its built-in buffer, so `disagreements` measures the capacity
// before relying on it.
std::string without_spare_capacity(const std::string& bytes) {
    std::string buffer = bytes;
    buffer.shrink_to_fit();
    return buffer;
}

// Takes the place of a text when a reader refuses. No JSON text starts with a parenthesis, so it
// cannot equal a real result, and two refusals compare as equal.
constexpr std::string_view kNotJson = "(not JSON)";

// Each writer and reader of the fast path against nlohmann/json for `bytes`:
// empty when all agree, otherwise each disagreement with both texts.
std::string disagreements(const std::string& bytes) {
    std::string found;
    // Adds to the report and goes on, so one run shows each writer and reader that differs, not
    // just the first.
    const auto compare = [&](std::string_view what, std::string_view expected, std::string_view got) {
        if (expected != got) found += "\n  " + std::string(what) + ":\n    expected " + shown(expected) + "\n    got      " + shown(got);
    };
    // Written after something else, as replies are written into their record.
    const std::string before = "[0,";

    const Ordered ordered = read_as_outside_json<Ordered>(bytes);
    // The reference for the sorted writer: read with members in their written order, sort a copy,
    // then dump. The unsorted `ordered` is kept for `append_json` below.
    const std::string sorted = ordered.is_discarded() ? std::string(kNotJson) : dumped(sorted_copy(ordered));
    const std::string padded = with_spare_capacity(bytes);
    const std::string exact = without_spare_capacity(bytes);
    // The two buffers hold the same bytes and differ only in the room behind them. If either has
    // the wrong capacity, both runs could take the same path and the comparison would show nothing
    // about the other, so this is reported as a disagreement and fails the test.
    if (padded.capacity() - padded.size() < kReadPadding || exact.capacity() - exact.size() >= kReadPadding) {
        return "\n  the buffers do not have the capacity the check needs";
    }
    // The pairs hold pointers because a copied string need not keep its capacity, and the capacity
    // is what these two runs are about.
    for (const auto& [name, buffer] : {std::pair{"append_sorted_json, read in place", &padded},
                                       std::pair{"append_sorted_json, copied", &exact}}) {
        std::string out = before;
        if (append_sorted_json(out, *buffer)) {
            compare(name, before + sorted, out);
        } else {
            // Passes only if the reference refused as well, since `sorted` is then the same
            // marker.
            compare(name, sorted, kNotJson);
            // A refusal must leave the output as it was, without the part written before the fault
            // was found. For `[1,` that means `[0,` and nothing after it.
            compare("what append_sorted_json left behind a refusal", before, out);
        }
    }

    const Json general = read_as_outside_json(bytes);
    // This reader is told how much room lies behind the text. The exact buffer passes zero, so no
    // byte past its end may be counted on.
    for (const auto& [name, buffer, spare] : {std::tuple{"parse_outside_json, read in place", &padded, kReadPadding},
                                              std::tuple{"parse_outside_json, copied", &exact, std::size_t{0}}}) {
        const Json fast = corvane::parse_outside_json(*buffer, spare);
        // If only one side refuses, the report shows the marker against the text that the other
        // side read.
        if (general.is_discarded() || fast.is_discarded()) {
            compare(name, general.is_discarded() ? kNotJson : dumped(general), fast.is_discarded() ? kNotJson : dumped(fast));
        } else {
            compare(name, dumped(general), dumped(fast));
            // Equal texts do not prove equal values: a signed and an unsigned 1 are both written
            // as `1`. Comparing the kinds catches such a difference.
            compare(std::string(name) + ", the kind of each node", kinds(general), kinds(fast));
        }
    }

    // There is a value to write only if the reference could read one.
    if (!ordered.is_discarded()) {
        std::string out = before;
        append_json(out, ordered);
        compare("append_json", before + dumped(ordered), out);
    }
    std::string out = before;
    // Done for each input, even one that is not JSON, because here the bytes are the contents of a
    // text. That also brings quotes, control characters and broken UTF-8 to the string writer.
    append_json_string(out, bytes);
    compare("append_json_string of the bytes as a text", before + dumped(Ordered(bytes)), out);
    return found;
}

// ---- Documents ----

std::string nested(std::size_t depth, std::string_view inside, std::string_view open = "[", std::string_view close = "]") {
    // `nested(2, "1")` gives `[[1]]`. Whatever `inside` opens adds to the depth: 511 records
    // around `{"a":1}` make 512 levels.
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += open;
    text += inside;
    for (std::size_t i = 0; i < depth; ++i) text += close;
    return text;
}

// Arrays and objects by turns, `depth` of them around `inside`.
std::string nested_by_turns(std::size_t depth, std::string_view inside) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += i % 2 == 0 ? "[" : "{\"k\":";
    text += inside;
    // Closes from the innermost level outwards, with the same even and odd rule as the opening
    // loop. Depth 3 opens `[{"k":[` and closes `]}]`. The decrement inside the condition lets the
    // unsigned counter stop after level 0 without wrapping.
    for (std::size_t i = depth; i-- > 0;) text += i % 2 == 0 ? "]" : "}";
    return text;
}

// A JSON string whose text is `length` bytes, every fourth one a character
// that must be escaped, written with each form of escape by turns.
std::string escaped_string(std::size_t length) {
    static constexpr std::string_view kEscapes[] = {"\\n", "\\u0001", "\\\"", "\\\\", "\\t", "\\u001f", "\\/", "\\b"};
    std::string text = "\"";
    for (std::size_t i = 0; i < length; ++i) text += i % 4 == 3 ? kEscapes[(i / 4) % std::size(kEscapes)] : "a";
    return text + "\"";
}

std::string repeated(std::string_view piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

enum class Verdict { json, refused };

// `verdict` is what the case is meant to be, written by hand. It is checked against the reference,
// so a mistyped case cannot pass just because both sides refuse it.
struct Case {
    std::string name;
    std::string bytes;
    Verdict verdict;
};

std::vector<Case> edge_cases() {
    constexpr Verdict J = Verdict::json;
    constexpr Verdict N = Verdict::refused;
    const std::string bom = "\xEF\xBB\xBF";
    std::vector<Case> cases = {
        // Keys in byte order.
        {"é after z", R"({"é":1,"z":2,"e":3})", J},
        {"keys that differ past the first byte", "{\"\xC3\xA9\":1,\"\xC3\xA8\":2,\"\xC3\xAA\":3,\"\xC3\xA9\xC3\xA9\":4}", J},
        {"keys of one to four bytes a character", R"({"日本":1,"日":2,"😀":3,"\uffff":4,"\u0080":5,"~":6,"\u007f":7})", J},
        {"a key that begins another", R"({"ab":1,"a":2,"":3,"a\u0000":4,"a\u0000b":5,"aa":6})", J},
        {"capitals first", R"({"b":1,"B":2,"a":3,"A":4,"_":5})", J},
        {"a key written escaped and raw", R"({"a":1,"\u0061":2,"é":3,"\u00e9":4,"\u00E9":5})", J},
        {"keys with escapes", R"({"\"":1,"\\":2,"/":3,"\/":4,"\b":5,"\n":6,"\u0001":7,"\u007f":8,"\t":9})", J},
        // Repeated keys.
        {"repeated", R"({"a":1,"a":2})", J},
        {"three times", R"({"a":1,"a":2,"a":3})", J},
        {"repeated apart", R"({"b":1,"a":1,"b":2})", J},
        {"repeated at several depths", R"({"x":{"k":1,"k":{"k":1,"k":[{"k":1,"k":2}]}},"x":{"k":3,"j":{"z":1,"z":2}}})", J},
        {"a record replaced by a number", R"({"a":{"b":1,"c":[1]},"a":1})", J},
        {"a number replaced by a record", R"({"a":1,"a":{"c":1,"b":2}})", J},
        {"in records side by side", R"([{"a":1,"a":2},{"b":1,"b":2},{}])", J},
        // Escapes, each in a value and in a key.
        {"every short escape", R"(["\"\\\/\b\f\n\r\t"])", J},
        {"the lowest and highest control characters and DEL", R"({"\u0000\u001f\u007f":"\u0000\u001f\u007f"})", J},
        {"escaped é, either case", R"(["\u00e9\u00E9\u0041"])", J},
        {"surrogate pairs", R"({"\ud83d\ude00":"\uD83D\uDE00\udbff\udfff"})", J},
        {"line separator and U+FFFF", R"(["\u2028\u2029\uffff"])", J},
        {"raw DEL", "[\"a\x7F\"]", J},
        // A lone surrogate reads as U+FFFD.
        {"a lone high surrogate", R"(["\ud800"])", J},
        {"a lone high surrogate before text", R"(["\ud800x"])", J},
        {"a high surrogate before a letter", R"(["\ud800\u0041"])", J},
        {"a high surrogate before a short escape", R"(["\udbff\n","\ud800\\"])", J},
        {"a lone low surrogate", R"(["\udc00"])", J},
        {"a pair the wrong way round", R"(["\ude00\ud83d"])", J},
        {"a high surrogate before a pair", R"(["\ud800\ud83d\ude00"])", J},
        {"a lone surrogate in a key", R"({"\ud800":1,"\ufffd":2,"a":3})", J},
        {"an escaped backslash before u", R"(["\\ud800"])", J},
        {"a lone surrogate in text that is not JSON", R"(["\ud800")", N},
        {"a lone surrogate beside a bad escape", R"(["\ud800\x"])", N},
        {"a lone surrogate beside bytes that are not UTF-8", "[\"\\ud800\xFF\"]", N},
        {"\\x", R"(["\x41"])", N},
        {"an escaped apostrophe", R"(["\'"])", N},
        {"a short \\u", R"(["\u12"])", N},
        {"a capital \\U", R"(["\U0041"])", N},
        {"a backslash at the end", R"(["\)", N},
        {"a raw tab", "[\"a\tb\"]", N},
        {"a raw line feed", "[\"a\nb\"]", N},
        {"a raw control character in a key", "{\"\x01\":1}", N},
        {"a raw NUL", "[\"a\0b\"]"s, N},
        // Text that is not UTF-8.
        {"a byte that never starts a character", "[\"a\xFF" "b\"]", N},
        {"a sequence cut short", "[\"\xC3\"]", N},
        {"an overlong form", "[\"\xC0\xAF\"]", N},
        {"an overlong form of three bytes", "[\"\xE0\x80\xAF\"]", N},
        {"a surrogate written as UTF-8", "[\"\xED\xA0\x80\"]", N},
        {"above U+10FFFF", "[\"\xF4\x90\x80\x80\"]", N},
        {"a lead byte beyond F4", "[\"\xF5\x80\x80\x80\"]", N},
        {"a continuation byte alone", "[\"\x80\"]", N},
        {"four bytes cut short", "[\"\xF0\x9F\x98\"]", N},
        {"in a key", "{\"\xFF\":1}", N},
        {"outside any string", "[1]\xFF", N},
        // Literals, scalars and empty containers.
        {"empty object", "{}", J},
        {"empty array", "[]", J},
        {"empty ones with space", "{ } ", J},
        {"empty ones inside", R"([{},[],{"":{}},{"":[]},""])", J},
        {"true", "true", J},
        {"false", " false", J},
        {"null", "null ", J},
        {"a string", R"("caf\u00e9")", J},
        {"an empty string", R"("")", J},
        {"a number", "-12", J},
        {"tru", "tru", N},
        {"True", "True", N},
        {"NULL", "NULL", N},
        {"truex", "truex", N},
        {"nothing", "", N},
        {"only space", " \t\r\n", N},
        // Structure and trailing garbage.
        {"a trailing comma in an array", "[1,]", N},
        {"a trailing comma in an object", R"({"a":1,})", N},
        {"a comma alone", "{,}", N},
        {"a key without a value", R"({"a"})", N},
        {"a key and colon without a value", R"({"a":})", N},
        {"no colon", R"({"a" 1})", N},
        {"no comma", "[1 2]", N},
        {"a number as key", "{1:2}", N},
        {"a closer alone", "]", N},
        {"open", "[", N},
        {"cut short", R"({"a":[1,{"b":)", N},
        {"an extra closer", R"({"a":1}})", N},
        {"mismatched closer", "[1}", N},
        {"a letter after", "{}x", N},
        {"a second value", "[1] 2", N},
        {"two numbers", "1 2", N},
        {"two strings", R"("a""b")", N},
        // No JSON holds a NUL byte, wherever it stands.
        {"a NUL after", "[1]\0"s, N},
        {"a NUL after a number", "123\0"s, N},
        {"garbage after a NUL", "{\"b\":1,\"a\":2} \0x"s, N},
        {"a NUL after a number beyond 64 bits", "[18446744073709551616]\0"s, N},
        {"a NUL after a lone surrogate", "[\"\\ud800\"]\0"s, N},
        {"a NUL before", "\0[1]"s, N},
        {"a comma after", "null,", N},
        {"a comment after", "[1]//c", N},
        // Whitespace.
        {"whitespace everywhere", " \t\r\n{ \"b\" : [ 1 ,\t2 , { \"d\" :\r\n3 , \"c\" : 4 } ] ,\r\n \"a\" : \"c\" } \n\t ", J},
        {"whitespace in an empty one", "[ \n ]", J},
        {"a vertical tab", "\v1", N},
        {"a form feed", "[\f1]", N},
        {"a no-break space", "[1\xC2\xA0]", N},
        // A leading byte order mark.
        {"a byte order mark", bom + R"({"b":1,"a":2})", J},
        {"a byte order mark and a number beyond 64 bits", bom + R"({"b":{"d":1,"c":2,"d":3},"a":18446744073709551616})", J},
        {"a byte order mark before a scalar", bom + "-0", J},
        {"a byte order mark alone", bom, N},
        {"two byte order marks", bom + bom + "1", N},
        {"a byte order mark after space", " " + bom + "1", N},
        {"part of a byte order mark", "\xEF\xBB" "1", N},
        // What only the general parser reads, with keys to sort.
        {"a number beyond 64 bits among unsorted, repeated keys",
         R"({"n":18446744073709551616,"b":{"z":[{"y":1,"x":2,"y":3}],"a":"é\n\u0000"},"a":1,"n":2})", J},
        {"a number beyond 64 bits and a lone surrogate", R"([18446744073709551616,"\ud800"])", J},
        {"a byte order mark and a lone surrogate", "\xEF\xBB\xBF[\"\\udc00\"]", J},
        {"a number beyond 64 bits and bytes that are not UTF-8", "[18446744073709551616,\"\xFF\"]", N},
        {"a number beyond 64 bits and trailing garbage", "[18446744073709551616]x", N},
        // Nesting.
        {"512 arrays around a number", nested(512, "1"), J},
        {"512 arrays, the innermost empty", nested(512, ""), J},
        {"513 arrays, the innermost empty", nested(513, ""), N},
        {"513 arrays around a number", nested(513, "1"), N},
        {"512 records around a number", nested(511, R"({"a":1})", R"({"a":)", "}"), J},
        {"512 records, the innermost empty", nested(511, "{}", R"({"a":)", "}"), J},
        {"513 records", nested(512, "{}", R"({"a":)", "}"), N},
        {"512 by turns around a string", nested_by_turns(512, R"("s")"), J},
        {"513 by turns", nested_by_turns(513, "[]"), N},
        {"512 arrays around a number beyond 64 bits", nested(512, "18446744073709551616"), J},
        {"512 arrays with space between", nested(512, " 1 ", "[ ", " ]"), J},
        {"records at the 512th level", nested(511, R"({"b":1,"a":2},{"a":1})"), J},
        {"deep enough to overflow a stack", nested(100'000, ""), N},
        {"brackets inside a string", "[\"" + std::string(2000, '[') + "\"]", J},
        // Long strings, around where the writer measures before writing.
        {"4095 bytes with escapes", "[" + escaped_string(4095) + "]", J},
        {"4096 bytes with escapes", "[" + escaped_string(4096) + "]", J},
        {"4097 bytes with escapes", "[" + escaped_string(4097) + "]", J},
        {"a long key with escapes", "{" + escaped_string(6000) + ":" + escaped_string(5000) + ",\"a\":1}", J},
        {"a long plain string", "[\"" + std::string(10'000, 'a') + "\"]", J},
        {"a long run of NULs", "[\"" + repeated("\\u0000", 5000) + "\"]", J},
        {"a long run of é", "[\"" + repeated("\xC3\xA9\\u00e9", 3000) + "\"]", J},
        {"a long run of pairs", "[\"" + repeated("\\ud83d\\ude00", 2000) + "\"]", J},
        {"a long string with a bad byte at the end", "[\"" + std::string(5000, 'a') + "\xFF\"]", N},
        {"a long string with a lone surrogate at the end", "[\"" + std::string(5000, 'a') + "\\ud800\"]", J},
        {"a long run of lone surrogates", "[\"" + repeated("\\ud800a\\udfff", 2000) + "\"]", J},
    };

    // Many members, in reverse order, some repeated.
    std::string many = "{";
    for (int i = 999; i >= 0; --i) many += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    // Every seventh key comes again at the end, from `k0` to `k994`, with a text in place of its
    // number. These later members must win, though hundreds of others stand between the two.
    for (int i = 0; i < 1000; i += 7) many += "\"k" + std::to_string(i) + "\":\"again\",";
    // Turns the comma after the last member into the closing brace. This relies on at least one
    // member having been added.
    many.back() = '}';
    cases.push_back({"many members in reverse order, some repeated", many, J});
    // Records of every size up to a few dozen members, about half of their keys
    // repeated apart with other values: sorting must keep the last of each.
    for (int size = 1; size <= 40; ++size) {
        std::string record = "{";
        for (int i = size; i > 0; --i) {
            // Size 4 takes the remainder by 3 and gives `{"m1":4,"m0":3,"m2":2,"m1":1}`, in which
            // `m1` must end up as 1. As the values differ, keeping the wrong member shows in the
            // text.
            record += "\"m" + std::to_string(i % (size / 2 + 1)) + "\":" + std::to_string(i) + ",";
        }
        record.back() = '}';
        cases.push_back({"a record of " + std::to_string(size) + " members", record, J});
    }

    // Numbers at the edges, bare, in an array and in a record.
    const struct {
        // A number too large for a double, such as `1e309`, is refused, while one too small, such
        // as `1e-400`, is still accepted. Whole numbers past 64 bits are accepted too. A zero may
        // carry an exponent of any size.
        const char* text;
        Verdict verdict;
    } numbers[] = {
        {"0", J}, {"-0", J}, {"-0.0", J}, {"0.0", J}, {"1.0", J}, {"1e2", J}, {"1E-2", J}, {"1e+2", J}, {"-1.5e-3", J},
        {"9007199254740993", J}, {"9007199254740993.0", J}, {"9223372036854775807", J}, {"9223372036854775808", J},
        {"18446744073709551615", J}, {"18446744073709551616", J}, {"-9223372036854775808", J},
        {"-9223372036854775809", J}, {"-18446744073709551616", J}, {"1e308", J}, {"1.7976931348623157e308", J},
        {"1.7976931348623158e308", J}, {"1.7976931348623159e308", N}, {"-1.7976931348623159e308", N},
        {"5e-324", J}, {"2.2250738585072014e-308", J}, {"2.4703282292062328e-324", J}, {"2.4703282292062327e-324", J},
        {"1e-400", J}, {"-1e-400", J}, {"-0e5", J}, {"0e99999999999999999999", J}, {"1e-99999999999999999999", J},
        {"0.1", J}, {"123456789012345678901234567890", J}, {"-123456789012345678901234567890", J},
        {"1.00000000000000011102230246251565404236316680908203125", J},
        {"1.00000000000000011102230246251565404236316680908203126", J},
        {"0.30000000000000000000000000000000000000000000000000000000000000001", J},
        {"1e309", N}, {"-1e309", N}, {"1e400", N}, {"01", N}, {"-01", N}, {"00", N}, {"1.", N}, {".1", N},
        {"+1", N}, {"1e", N}, {"1e+", N}, {"-", N}, {"--1", N}, {"0x10", N}, {"Infinity", N}, {"-Infinity", N},
        {"NaN", N}, {"1.e2", N}, {"1_000", N},
    };
    // The value is 1, but neither the 401 digits nor the exponent fits a double by itself, so a
    // reader that works out the two parts separately would go wrong.
    const std::string long_mantissa = "1" + std::string(400, '0') + "e-400";
    cases.push_back({long_mantissa, long_mantissa, J});
    for (const auto& number : numbers) {
        // Bare, the number ends where the buffer ends, so nothing after it tells the reader to
        // stop.
        cases.push_back({number.text, number.text, number.verdict});
        cases.push_back({"[" + std::string(number.text) + "]", "[" + std::string(number.text) + "]", number.verdict});
        // `n` stands before `a`, so the sorted writer has to move the number: `{"n":1e2,"a":0}`
        // must come out with `a` first.
        const std::string in_record = "{\"n\":" + std::string(number.text) + ",\"a\":0}";
        cases.push_back({in_record, in_record, number.verdict});
    }

    // Each character below space escaped, in a key and in a value, and raw, which is refused.
    for (int byte = 0; byte < 0x20; ++byte) {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", byte);
        cases.push_back({escape, "{\"k" + std::string(escape) + "\":\"" + escape + "v\"}", J});
        // Built from a count and a character so that byte 0 is kept; added as a C string it would
        // vanish.
        cases.push_back({"raw byte " + std::to_string(byte), "[\"" + std::string(1, static_cast<char>(byte)) + "\"]", N});
    }
    return cases;
}

TEST(JsonText, EdgeCasesAreReadAndWrittenAsNlohmannDoes) {
    for (const Case& c : edge_cases()) {
        // The reference itself must see the case as it is meant.
        const bool json = !read_as_outside_json<Ordered>(c.bytes).is_discarded();
        EXPECT_EQ(json, c.verdict == Verdict::json) << c.name << ": " << shown(c.bytes);
        // Runs whatever the verdict was, so a refused case also checks that the fast path refuses
        // it and leaves its output alone.
        const std::string found = disagreements(c.bytes);
        EXPECT_TRUE(found.empty()) << c.name << ": " << shown(c.bytes) << found;
    }
}

TEST(JsonText, FuzzCorpusIsReadAndWrittenAsNlohmannDoes) {
    const std::filesystem::path corpus = VANTREL_FUZZ_CORPUS;
    bool any = false;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
        if (!entry.is_regular_file()) continue;
        any = true;
        // Binary mode keeps line endings and other bytes as they are stored.
        std::ifstream file(entry.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        // The corpus states no expected verdict. A file passes when both sides agree, whether they
        // read it or refuse it.
        const std::string found = disagreements(bytes);
        EXPECT_TRUE(found.empty()) << entry.path().string() << ": " << shown(bytes) << found;
    }
    // An empty directory would otherwise pass without comparing anything.
    EXPECT_TRUE(any) << "no files in " << corpus;
}

// Pseudo-random documents from a fixed seed, mostly JSON, mixing the forms
// above: unicode and escaped keys that repeat, numbers at the edges, long
// strings, deep nesting, whitespace, a byte order mark, and now and then a
// fault (cut short, a stray byte, a lone surrogate, bytes that are not UTF-8).
class DocumentMaker {
public:
    explicit DocumentMaker(std::uint32_t seed) : random_(seed) {}

    // Builds the document from the outside in: mark, space, deep wrapping, contents, closers,
    // space. A fault comes last, so it can fall on any byte, the byte order mark included.
    std::string document() {
        std::string out;
        if (chance(4)) out += "\xEF\xBB\xBF";
        space(out);
        // 505 to 514 levels in three documents out of a hundred. The contents add up to four more,
        // so these documents fall on both sides of the 512 limit.
        const std::size_t deep = chance(3) ? 505 + below(10) : 0;
        for (std::size_t i = 0; i < deep; ++i) out += i % 2 == 0 ? "[" : "{\"k\":";
        if (chance(90)) {
            container(out, 1);
        } else {
            // Starting at depth 4 rules out containers, so the document, or the innermost level of
            // a deep one, holds a single scalar.
            value(out, 4);
        }
        for (std::size_t i = deep; i-- > 0;) out += i % 2 == 0 ? "]" : "}";
        space(out);
        if (chance(6)) corrupt(out);
        return out;
    }

private:
    // `n` must not be zero. A plain remainder is used because the standard fixes the numbers that
    // std::mt19937 gives, while the results of its distributions are left to each library.
    std::size_t below(std::size_t n) { return random_() % n; }
    // `below(100)` gives 0 to 99, so `chance(4)` holds for four draws out of a hundred.
    bool chance(std::size_t percent) { return below(100) < percent; }
    template <std::size_t N>
    std::string_view pick(const std::string_view (&choices)[N]) {
        return choices[below(N)];
    }

    void space(std::string& out) {
        static constexpr std::string_view kSpaces[] = {"", "", "", "", " ", "\n", "\t", "\r\n", " \t "};
        out += pick(kSpaces);
    }

    void container(std::string& out, int depth) {
        if (chance(50)) {
            array(out, depth);
        } else {
            object(out, depth);
        }
    }

    void value(std::string& out, int depth) {
        // From depth 4 on, only the three scalar cases can be drawn, which ends the recursion.
        // Above that, 3 and 4 both reach the default case, so two values in five are containers.
        switch (below(depth >= 4 ? 3 : 5)) {
        case 0: number(out); return;
        case 1: string(out); return;
        case 2: {
            static constexpr std::string_view kLiterals[] = {"true", "false", "null"};
            out += chance(50) ? pick(kLiterals) : "0";
            return;
        }
        // The only place where the depth grows. `array` and `object` pass on the depth they were
        // given, so a container started at 1 holds at most three more levels.
        default: container(out, depth + 1); return;
        }
    }

    void array(std::string& out, int depth) {
        out += '[';
        space(out);
        const std::size_t items = below(6);
        for (std::size_t i = 0; i < items; ++i) {
            if (i > 0) out += ',';
            space(out);
            value(out, depth);
            space(out);
        }
        out += ']';
    }

    void object(std::string& out, int depth) {
        // Few keys, so that they repeat; escaped spellings of the same key among them.
        static constexpr std::string_view kKeys[] = {
            "a", "b", "A", "B", "", "z", "e", "é", "\\u00e9", "\\u00E9", "è", "ê", "日", "日本", "😀", "\\ud83d\\ude00",
            "\\uffff", "a\\u0000", "ab", "aa", "\\u0061", "\\n", "\\\\", "\\\"", "\\/", "/", "\x7F", "~"};
        out += '{';
        space(out);
        const std::size_t members = below(7);
        for (std::size_t i = 0; i < members; ++i) {
            if (i > 0) out += ',';
            space(out);
            // Now and then a key comes from `string`, and with it the long or faulty texts that
            // the fixed list lacks.
            if (chance(3)) {
                string(out);
            } else {
                out += '"';
                out += pick(kKeys);
                out += '"';
            }
            space(out);
            out += ':';
            space(out);
            value(out, depth);
            space(out);
        }
        out += '}';
    }

    void number(std::string& out) {
        static constexpr std::string_view kEdges[] = {
            "0", "-0", "-0.0", "1.0", "1e2", "1E-2", "9007199254740993", "18446744073709551615", "18446744073709551616",
            "-9223372036854775808", "-9223372036854775809", "1e308", "5e-324", "0.1", "123456789012345678901234567890",
            "9223372036854775807", "9223372036854775808", "1e-400", "-0e5", "2.2250738585072014e-308", "1e309"};
        // Half of the numbers come from the edges. One of them, `1e309`, makes the whole document
        // a refusal.
        if (chance(50)) {
            out += pick(kEdges);
            return;
        }
        if (chance(30)) out += '-';
        if (chance(20)) {
            out += '0';
        } else {
            // The first digit is 1 to 9, as JSON allows no leading zero. Up to 21 more follow,
            // which goes past the 20 digits of the largest unsigned 64-bit number.
            out += static_cast<char>('1' + below(9));
            for (std::size_t i = below(22); i > 0; --i) out += static_cast<char>('0' + below(10));
        }
        if (chance(40)) {
            out += '.';
            // At least one digit, since `1.` is not JSON.
            for (std::size_t i = 1 + below(20); i > 0; --i) out += static_cast<char>('0' + below(10));
        }
        if (chance(25)) {
            out += chance(50) ? 'e' : 'E';
            if (chance(50)) out += chance(50) ? '-' : '+';
            // Usually one or two digits. One exponent in ten has three, which can take the number
            // out of the range of a double at either end.
            for (std::size_t i = chance(10) ? 3 : 1 + below(2); i > 0; --i) out += static_cast<char>('0' + below(10));
        }
    }

    void string(std::string& out) {
        static constexpr std::string_view kPieces[] = {
            "a", "xyz", "é", "日本", "😀", "\x7F", "\\\"", "\\\\", "\\/", "\\b", "\\f", "\\n", "\\r", "\\t", "\\u0000",
            "\\u001f", "\\u007f", "\\u00e9", "\\u00E9", "\\ud83d\\ude00", "\\uDBFF\\uDFFF", " ", "[", "{", "}", "]", ",", ":"};
        static constexpr std::string_view kFaults[] = {
            "\\ud800", "\\udc00", "\\ud800\\u0041", "\x01", "\t", "\xFF", "\xC3", "\xED\xA0\x80", "\\x", "\\u12"};
        out += '"';
        const std::size_t pieces = chance(2) ? 1500 + below(1500) : below(8);
        // The place of the fault, from before the first piece to after the last. Without a fault
        // it is `pieces + 1`, which the loop does not reach.
        const std::size_t fault = chance(3) ? below(pieces + 1) : pieces + 1;
        // Takes one step more than there are pieces, so that a fault can also stand at the very
        // end, or alone in an empty string.
        for (std::size_t i = 0; i <= pieces; ++i) {
            if (i == fault) out += pick(kFaults);
            if (i < pieces) out += pick(kPieces);
        }
        out += '"';
    }

    void corrupt(std::string& out) {
        // With no bytes, `below(out.size())` would divide by zero.
        if (out.empty()) return;
        switch (below(4)) {
        // Drops at least one byte and perhaps all of them.
        case 0: out.resize(below(out.size())); return;
        // The extra 1 allows an insertion after the last byte.
        case 1: out.insert(below(out.size() + 1), 1, static_cast<char>(below(256))); return;
        case 2: out[below(out.size())] = static_cast<char>(below(256)); return;
        default: {
            // The NUL needs its length given, since a view made from the bare literal would be
            // empty. Some of these can leave valid JSON behind, such as a `1` after a number.
            static constexpr std::string_view kGarbage[] = {"x", "}", "]", ",", "1", " 1", "{}", std::string_view("\0", 1)};
            out += pick(kGarbage);
            return;
        }
        }
    }

    // One generator runs through all documents, so a draw added or removed anywhere changes every
    // document after it. To get a single document back, the ones before it have to be made first.
    std::mt19937 random_;
};

TEST(JsonText, GeneratedDocumentsAreReadAndWrittenAsNlohmannDoes) {
    constexpr std::uint32_t kSeed = 20240611;
    constexpr int kDocuments = 4000;
    constexpr int kShownFailures = 10;
    DocumentMaker maker(kSeed);
    int failures = 0;
    int json = 0;
    for (int i = 0; i < kDocuments; ++i) {
        const std::string document = maker.document();
        // Counted by the reference alone, so a fault in the fast path cannot shift the balance
        // checked at the end.
        if (!read_as_outside_json<Ordered>(document).is_discarded()) ++json;
        const std::string found = disagreements(document);
        if (found.empty()) continue;
        // The increment comes first in the condition, so each failure is counted even when only
        // the first ten are printed in full.
        if (++failures <= kShownFailures) ADD_FAILURE() << "document " << i << " of seed " << kSeed << ": " << shown(document) << found;
    }
    EXPECT_EQ(failures, 0) << "documents on which the fast path and nlohmann/json disagree";
    // Neither all refused nor all accepted, or the comparison would prove little.
    EXPECT_GT(json, kDocuments / 2);
    // At least one document must be refused, so that the paths for bad input are known to have
    // run.
    EXPECT_LT(json, kDocuments);
}

TEST(JsonText, TextsAreWrittenAsNlohmannWritesThem) {
    // Given to the writer directly as memory, so they may hold bytes that no JSON reader would let
    // through, such as sequences cut short or a lone 0xFF.
    std::vector<std::string> texts = {
        "",
        "plain",
        "\"quoted\" and \\back\\slash/",
        "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80",
        "\x7F",
        "a\x7F" "b",
        "\xE2\x80\xA8\xE2\x80\xA9",  // line and paragraph separators
        "\xEF\xBF\xBF\xF4\x8F\xBF\xBF",  // U+FFFF, U+10FFFF
        "\xEF\xBB\xBF" "bom",
        // Neighbours of the bytes that need escaping, alone and as parts of characters.
        " !#[]^\x7F",
        "\xC2\xA2\xDC\x80\xC2\x9F",
        // Not UTF-8.
        "\xFF",
        "a\xFF" "b",
        "\x80\x80",
        "\xC0\xAF",
        "\xE0\x80\xAF",
        "\xED\xA0\x80",
        "\xF4\x90\x80\x80",
        "\xF5\x80\x80\x80",
        "\xE2\x82" "x",
        "\xF0\x9F\x98",
        "\xF0\x9F\x98\xC3\xA9",
        "\xC3",
        "\xFE\xFF",
        "\xFF\n\x01\"\\",
        "\xC3\x28\x0A",
        // Long runs.
        std::string(5000, 'a'),
        std::string(5000, '\n'),
        std::string(5000, '\x01'),
        std::string(5000, '"'),
        std::string(4096, 'a') + "\"",
        std::string(4097, '\\'),
        repeated("\xC3\xA9", 3000),
        repeated("\xFF", 5000),
        std::string(5000, 'a') + "\xFF",
        repeated("a\x1F\x7F\xC3\xA9\"", 1000),
    };
    for (int byte = 0; byte < 0x20; ++byte) texts.push_back("a" + std::string(1, static_cast<char>(byte)) + "b");
    // Each byte that needs escaping at every place in and around a word of eight bytes.
    for (const char special : {'"', '\\', '\x1F', '\0', '\n'}) {
        // Lengths 1 to 17 cover less than a word, exactly one and two words, and one byte beyond
        // each. With every place tried, that makes 153 texts for each special byte.
        for (std::size_t length = 1; length <= 17; ++length) {
            for (std::size_t at = 0; at < length; ++at) {
                std::string text(length, 'a');
                text[at] = special;
                texts.push_back(text);
            }
        }
    }
    for (const std::string& text : texts) {
        std::string out = "[0,";
        append_json_string(out, text);
        // The prefix must still be there, so the writer has to append to the buffer and not start
        // it afresh.
        EXPECT_EQ(out, "[0," + dumped(Ordered(text))) << shown(text);
    }
}

TEST(JsonText, ValuesBuiltInMemoryAreWrittenAsNlohmannWritesThem) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        // Built directly because some of these cannot come from reading a JSON text: NaN and
        // infinities, binary values, and keys that are not UTF-8. nlohmann/json writes the numbers
        // that are not finite as null.
        Ordered value;
    } cases[] = {
        {"keys and texts that are not UTF-8", Ordered{{"\xFF", "\xC3"}, {"a\xED\xA0\x80", {"\xF0\x9F\x98", "ok"}}}},
        {"members kept in the order they were added", Ordered{{"b", 1}, {"a", Ordered{{"d", 1}, {"c", 2}}}}},
        {"numbers that are not finite", Ordered::array({nan, infinity, -infinity})},
        {"floating point edges", Ordered::array({-0.0, 0.0, 1.0, 1e300, 5e-324, 0.1, 1e21, 123456789.0})},
        {"whole number edges",
         Ordered::array({std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::int64_t>::min(),
                         std::numeric_limits<std::int64_t>::max(), 0, -1})},
        {"bytes", Ordered::binary({1, 2, 255})},
        {"empty containers", Ordered::array({Ordered::object(), Ordered::array(), ""})},
        {"a scalar", Ordered("\x01\x7F")},
        {"null", Ordered()},
    };
    for (const auto& c : cases) {
        std::string out = "[0,";
        append_json(out, c.value);
        // The expected text comes from dumping the same value, so `b` stays before `a` where it
        // was added first. `append_json` keeps the order and leaves sorting to
        // `append_sorted_json`.
        EXPECT_EQ(out, "[0," + dumped(c.value)) << c.name;
    }
}

}  // namespace
}  // namespace vantrel
