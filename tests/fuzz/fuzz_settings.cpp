// The settings file: whatever text is in it reads as a map, and the map the
// app writes back reads as the same map and is written the same way again.
#include "fuzz_check.h"

#include <corvane/outside_json.h>
#include <corvane/settings.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

std::filesystem::path config_root;

// A private configuration folder, in memory when the system has one, gone at exit.
void make_config_root() {
    const char* tmp = std::getenv("TMPDIR");
    const std::filesystem::path parent = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : tmp && *tmp ? tmp : "/tmp";
    std::string pattern = (parent / "vantrel-fuzz-settings-XXXXXX").string();
    FUZZ_REQUIRE(::mkdtemp(pattern.data()) != nullptr);
    config_root = pattern;
    ::setenv("XDG_CONFIG_HOME", config_root.c_str(), 1);
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(config_root, ignored);
    });
}

const corvane::SettingsFile& settings() {
    static const corvane::SettingsFile file("app.pellory.list");
    return file;
}

nlohmann::json read_text(std::string_view text) {
    static const std::filesystem::path path = *settings().locate();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        FUZZ_REQUIRE(out.good());
    }
    return settings().read();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    make_config_root();
    FUZZ_REQUIRE(settings().locate().ok());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::bytes_of(data, size);

    const nlohmann::json map = read_text(input);
    FUZZ_REQUIRE(map.is_object());
    const nlohmann::json parsed = corvane::parse_outside_json(input);
    FUZZ_REQUIRE(parsed.is_object() ? map == parsed : map.empty());

    const std::string text = corvane::serialise_settings(map);
    FUZZ_REQUIRE(!text.ends_with('\n'));
    const nlohmann::json reread = read_text(text);
    FUZZ_REQUIRE(reread == map);
    FUZZ_REQUIRE(corvane::serialise_settings(reread) == text);

    for (const auto& [key, value] : map.items()) {
        if (corvane::window_may_write(key)) FUZZ_REQUIRE(corvane::window_may_read(key));
    }
    return 0;
}
