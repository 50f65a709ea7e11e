#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace vantrel {

// The inside of a JSON string in the one form this program writes it, the
// form nlohmann/json writes too: quote, backslash and the control characters
// escaped (\b \f \n \r \t where JSON has a short escape, \u00xx with lower-case
// digits for the rest), every other byte of the UTF-8 text as it is. Both
// directions go sixteen bytes at a time: snapshots run to tens of megabytes.

// The letter of the short escape of a byte (`n` for a line feed), or 0 for a
// byte that has none.
constexpr char short_escape(unsigned char byte) {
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

// Writes `text` in that form at `out`, which has room for six bytes for each
// byte of `text`, and returns the end of what was written. `text` must be UTF-8.
char* write_escaped(char* out, std::string_view text);

struct EscapedText {
    std::size_t size;          // the bytes before the closing quote
    std::size_t decoded_size;  // the text's length once read
};

// Reads `bytes`, the rest of a JSON text after a string's opening quote, up to
// the closing quote. None when no quote closes it, or when the bytes before it
// are not UTF-8 or not in the written form: only then does writing the string
// read from them give back the very same bytes.
std::optional<EscapedText> scan_escaped(std::string_view bytes);

}  // namespace vantrel
