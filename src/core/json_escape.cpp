#include "json_escape.h"

#include <simdjson.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vantrel {

namespace {

// What each byte is written as, padded to eight bytes so that it can be
// stored in one move whatever its length.
struct Escape {
    char bytes[8];
    std::size_t size;
};

constexpr std::array<Escape, 256> make_escapes() {
    constexpr char kHex[] = "0123456789abcdef";
    std::array<Escape, 256> table{};
    for (unsigned byte = 0; byte < table.size(); ++byte) {
        Escape& escape = table[byte];
        if (const char letter = short_escape(static_cast<unsigned char>(byte))) {
            escape = {{'\\', letter}, 2};
        } else if (byte < 0x20) {
            escape = {{'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0x0F]}, 6};
        } else {
            escape = {{static_cast<char>(byte)}, 1};
        }
    }
    return table;
}

constexpr std::array<Escape, 256> kEscapes = make_escapes();

constexpr std::size_t kBlock = 16;

// One bit for each of sixteen bytes, lowest bit first: which are quotes,
// backslashes, control characters.
struct Classes {
    std::uint32_t quote;
    std::uint32_t backslash;
    std::uint32_t control;
};

#if defined(__SSE2__)
Classes classify(const unsigned char* bytes) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    const auto bits = [](__m128i lanes) { return static_cast<std::uint32_t>(_mm_movemask_epi8(lanes)); };
    // A byte is at most 0x1F when the smaller of it and 0x1F is itself.
    const __m128i at_most_1f = _mm_cmpeq_epi8(_mm_min_epu8(block, _mm_set1_epi8(0x1F)), block);
    return {bits(_mm_cmpeq_epi8(block, _mm_set1_epi8('"'))), bits(_mm_cmpeq_epi8(block, _mm_set1_epi8('\\'))),
            bits(at_most_1f)};
}
#else
Classes classify(const unsigned char* bytes) {
    Classes classes{};
    for (std::size_t i = 0; i < kBlock; ++i) {
        classes.quote |= static_cast<std::uint32_t>(bytes[i] == '"') << i;
        classes.backslash |= static_cast<std::uint32_t>(bytes[i] == '\\') << i;
        classes.control |= static_cast<std::uint32_t>(bytes[i] < 0x20) << i;
    }
    return classes;
}
#endif

struct WideClasses {
    std::uint64_t quote = 0;
    std::uint64_t backslash = 0;
    std::uint64_t control = 0;
};

constexpr std::size_t kWideBlock = 64;

WideClasses classify_wide(const unsigned char* bytes) {
    WideClasses wide;
    for (std::size_t part = 0; part < kWideBlock / kBlock; ++part) {
        const Classes classes = classify(bytes + part * kBlock);
        const auto shift = static_cast<unsigned>(part * kBlock);
        wide.quote |= std::uint64_t{classes.quote} << shift;
        wide.backslash |= std::uint64_t{classes.backslash} << shift;
        wide.control |= std::uint64_t{classes.control} << shift;
    }
    return wide;
}

const unsigned char* unsigned_bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

// Whether the six bytes at `at` are the \u00xx escape written for a control character.
bool is_written_unicode_escape(std::string_view bytes, std::size_t at) {
    if (at >= bytes.size() || bytes.size() - at < 6) return false;
    const char high = bytes[at + 4];
    const char low = bytes[at + 5];
    if (high != '0' && high != '1') return false;
    int digit = -1;
    if (low >= '0' && low <= '9') digit = low - '0';
    if (low >= 'a' && low <= 'f') digit = low - 'a' + 10;
    if (digit < 0) return false;
    const Escape& escape = kEscapes[static_cast<std::size_t>((high - '0') * 16 + digit)];
    return std::string_view(escape.bytes, escape.size) == bytes.substr(at, 6);
}

}  // namespace

char* write_escaped(char* out, std::string_view text) {
    const unsigned char* bytes = unsigned_bytes(text);
    std::size_t i = 0;
    // Each block is stored whole, again after each escape, so a block's stores
    // reach up to sixteen bytes past what it writes; while another block
    // follows, its bytes are written there later.
    for (; i + 2 * kBlock <= text.size(); i += kBlock) {
        const Classes classes = classify(bytes + i);
        std::uint32_t escapes = classes.quote | classes.backslash | classes.control;
        std::memcpy(out, bytes + i, kBlock);
        std::size_t done = 0;
        for (; escapes != 0; escapes &= escapes - 1) {
            const auto at = static_cast<std::size_t>(std::countr_zero(escapes));
            out += at - done;
            const Escape& escape = kEscapes[bytes[i + at]];
            std::memcpy(out, escape.bytes, sizeof escape.bytes);
            out += escape.size;
            done = at + 1;
            std::memcpy(out, bytes + i + done, kBlock);
        }
        out += kBlock - done;
    }
    for (; i < text.size(); ++i) {
        const Escape& escape = kEscapes[bytes[i]];
        std::memcpy(out, escape.bytes, escape.size);
        out += escape.size;
    }
    return out;
}

std::optional<EscapedText> scan_escaped(std::string_view bytes) {
    // The bits of odd positions: a run of backslashes escapes every second byte from its start.
    constexpr std::uint64_t kOddBits = 0xAAAA'AAAA'AAAA'AAAAULL;
    std::uint64_t carried = 0;  // 1 when the block's first byte is escaped by the previous block's last
    std::size_t escapes = 0;
    std::size_t unicode_escapes = 0;
    for (std::size_t i = 0; i < bytes.size(); i += kWideBlock) {
        const unsigned char* block = unsigned_bytes(bytes) + i;
        // The last, short block is read from a copy padded with spaces, which are plain text.
        unsigned char padded[kWideBlock];
        if (bytes.size() - i < kWideBlock) {
            std::memset(padded, ' ', sizeof padded);
            std::memcpy(padded, block, bytes.size() - i);
            block = padded;
        }
        const WideClasses classes = classify_wide(block);

        // Which backslashes escape the next byte (every second one from the
        // start of a run) and which bytes are escaped, for all 64 at once: the
        // borrow of one subtraction runs along each run of backslashes.
        const std::uint64_t starts = classes.backslash & ~carried;
        const std::uint64_t code = (((starts << 1) | kOddBits) - starts) ^ kOddBits;
        const std::uint64_t escaped = code ^ (classes.backslash | carried);
        const std::uint64_t escaping = code & classes.backslash;
        carried = escaping >> 63;

        const std::uint64_t closing = classes.quote & ~escaped;
        const std::uint64_t inside = closing != 0 ? (closing & (0 - closing)) - 1 : ~std::uint64_t{0};
        if ((classes.control & inside) != 0) return std::nullopt;
        escapes += static_cast<std::size_t>(std::popcount(escaping & inside));
        // Escaped quotes and backslashes are all the written form has, but for control characters.
        for (std::uint64_t rare = escaped & ~(classes.quote | classes.backslash) & inside; rare != 0; rare &= rare - 1) {
            const auto at = static_cast<std::size_t>(std::countr_zero(rare));
            const auto letter = block[at];
            if (letter == 'b' || letter == 'f' || letter == 'n' || letter == 'r' || letter == 't') continue;
            if (letter != 'u' || !is_written_unicode_escape(bytes, i + at - 1)) return std::nullopt;
            ++unicode_escapes;
        }
        if (closing != 0) {
            const std::size_t size = i + static_cast<std::size_t>(std::countr_zero(closing));
            if (!simdjson::validate_utf8(bytes.data(), size)) return std::nullopt;
            return EscapedText{size, size - escapes - 4 * unicode_escapes};
        }
    }
    return std::nullopt;
}

}  // namespace vantrel
