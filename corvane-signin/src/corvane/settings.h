#pragma once

#include "result.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

namespace corvane {

// The application's settings file: settings.json in the per-user
// configuration folder under the application identifier. Read whole on every
// access; every change is an atomic, serialised rewrite.
class SettingsFile {
public:
    explicit SettingsFile(std::string application_id) : application_id_(std::move(application_id)) {}

    // The configuration folder of this application, created (mode 0700) with its parents.
    Result<std::filesystem::path> folder() const;
    Result<std::filesystem::path> locate() const;

    // The settings map; empty when the file is missing, unreadable or not a JSON object.
    nlohmann::json read() const;

    // Sets the key, or removes it when the value is null.
    Status set(std::string_view key, const nlohmann::json& value) const;
    Status remove(std::initializer_list<std::string_view> keys) const;

private:
    template <class Change>
    Status rewrite(Change change) const;
    // Where the folder is, whether or not it exists yet.
    Result<std::filesystem::path> folder_path() const;

    std::string application_id_;
};

// The file's text: two-space indentation, keys in byte order, no final line break.
std::string serialise_settings(const nlohmann::json& map);

bool window_may_read(std::string_view key);
bool window_may_write(std::string_view key);

}  // namespace corvane
