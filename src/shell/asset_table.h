#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vantrel {

// One file of the UI document: its absolute path and its Brotli-compressed bytes.
struct AssetEntry {
    std::string_view path;
    const unsigned char* data;
    std::size_t packed_size;
    std::size_t size;
};

// The generated table, sorted by path.
std::span<const AssetEntry> asset_entries();

const AssetEntry* find_asset(std::span<const AssetEntry> table, std::string_view path);

// The decompressed file, or none when the entry's data is damaged.
std::optional<std::string> unpack_asset(const AssetEntry& entry);

std::string_view content_type_for(std::string_view path);

}  // namespace vantrel
