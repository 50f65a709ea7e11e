/*
 * Finds packed UI files, unpacks them and picks their content type from the path. The functions
 * keep no state and meet only in AssetEntry.
 */
#include "asset_table.h"

#include <brotli/decode.h>

#include <algorithm>

namespace vantrel {

const AssetEntry* find_asset(std::span<const AssetEntry> table, std::string_view path) {
    // The binary search relies on the table being sorted by path. It stops at the first path not
    // below the key, so looking for "/b" among "/a" and "/c" lands on "/c", and the comparison
    // after it is needed.
    auto it = std::lower_bound(table.begin(), table.end(), path,
                               [](const AssetEntry& entry, std::string_view key) { return entry.path < key; });
    if (it == table.end() || it->path != path) return nullptr;
    return &*it;
}

std::optional<std::string> unpack_asset(const AssetEntry& entry) {
    std::string out(entry.size, '\0');
    std::size_t size = out.size();
    // `size` goes in as the room available and comes back as the bytes written, so a file shorter
    // than recorded is caught as well as one that does not fit.
    const auto status = BrotliDecoderDecompress(entry.packed_size, entry.data, &size,
                                                reinterpret_cast<uint8_t*>(out.data()));
    if (status != BROTLI_DECODER_RESULT_SUCCESS || size != entry.size) return std::nullopt;
    return out;
}

std::string_view content_type_for(std::string_view path) {
    struct Type {
        std::string_view extension;
        std::string_view content_type;
    };
    static constexpr Type types[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ttf", "font/ttf"},
        {".txt", "text/plain; charset=utf-8"},
        {".json", "application/json"},
    };
    // The dot belongs to each suffix, so "/app.mjs" does not match ".js"; case matters.
    for (const Type& type : types) {
        if (path.ends_with(type.extension)) return type.content_type;
    }
    return "application/octet-stream";
}

}  // namespace vantrel
