/*
 * Compares the table of UI files built into the program with the ui folder of the source tree,
 * then checks lookup, unpacking and content types. The source folder must therefore be present
 * when the tests run. Lookup by path gives an entry, and unpacking the entry gives the file's
 * bytes.
 */
#include "asset_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vantrel {
namespace {

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty text.
std::string read_source(const std::string& relative) {
    std::ifstream in(std::string(VANTREL_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::ostringstream data;
    data << in.rdbuf();
    return data.str();
}

TEST(AssetTable, HoldsEveryUiFileUnchanged) {
    const std::filesystem::path ui = std::filesystem::path(VANTREL_SOURCE_DIR) / "ui";
    std::size_t files = 0;
    for (const auto& item : std::filesystem::recursive_directory_iterator(ui)) {
        if (!item.is_regular_file()) continue;
        ++files;
        // Keys start with a slash and are relative to ui, so ui/shell/titlebar.css is looked up as
        // /shell/titlebar.css.
        std::string path = "/";
        path += std::filesystem::relative(item.path(), ui).generic_string();
        const AssetEntry* entry = find_asset(asset_entries(), path);
        ASSERT_NE(entry, nullptr) << path;
        const auto body = unpack_asset(*entry);
        ASSERT_TRUE(body.has_value()) << path;
        EXPECT_EQ(*body, read_source(std::string("ui").append(path))) << path;
    }
    // With an empty folder the loop would check nothing and still pass.
    EXPECT_GT(files, 0u);
}

TEST(AssetTable, CarriesRobotoInFourWeightsWithItsLicence) {
    for (const char* path : {"/fonts/roboto/Roboto-Regular.ttf", "/fonts/roboto/Roboto-Medium.ttf",
                             "/fonts/roboto/Roboto-Bold.ttf", "/fonts/roboto/Roboto-Black.ttf",
                             "/fonts/roboto/LICENSE.txt"}) {
        const AssetEntry* entry = find_asset(asset_entries(), path);
        ASSERT_NE(entry, nullptr) << path;
        // Shows that the entry is really stored compressed.
        EXPECT_LT(entry->packed_size, entry->size) << path;
    }
}

TEST(AssetTable, MatchesWholePathsOnly) {
    // Lookup compares the path as given: no index page for "/", no folding of case, no resolving
    // of "..", no cutting of a query.
    for (const char* path : {"", "/", "index.html", "/index.htm", "/index.html/", "/INDEX.HTML", "/../ui/index.html",
                             "/fonts", "/fonts/roboto/", "/mark.svg?x=1"}) {
        EXPECT_EQ(find_asset(asset_entries(), path), nullptr) << path;
    }
}

TEST(AssetTable, IsSortedForLookup) {
    const auto entries = asset_entries();
    // Strictly less, so a path that appears twice fails as well as one out of order.
    for (std::size_t i = 1; i < entries.size(); ++i) EXPECT_LT(entries[i - 1].path, entries[i].path);
}

TEST(AssetTable, ADamagedEntryIsRefused) {
    // Bytes that do not unpack must give an empty result rather than a partial body.
    const unsigned char junk[] = {0xff, 0xff, 0xff, 0xff};
    const AssetEntry entry{"/broken.js", junk, sizeof junk, 10};
    EXPECT_FALSE(unpack_asset(entry).has_value());
}

// Text types carry a charset. "/js" has no dot, so it gets the fallback type, like the unknown
// ".bin".
TEST(ContentTypes, FollowTheExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"/index.html", "text/html; charset=utf-8"},
        {"/main.js", "text/javascript; charset=utf-8"},
        {"/shell/titlebar.css", "text/css; charset=utf-8"},
        {"/mark.svg", "image/svg+xml"},
        {"/assets/vantrel-mark.png", "image/png"},
        {"/fonts/roboto/Roboto-Regular.ttf", "font/ttf"},
        {"/fonts/roboto/LICENSE.txt", "text/plain; charset=utf-8"},
        {"/data.bin", "application/octet-stream"},
        {"/js", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

}  // namespace
}  // namespace vantrel
