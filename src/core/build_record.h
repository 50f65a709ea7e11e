#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace vantrel {

inline constexpr std::string_view kProductName = "Vantrel";
inline constexpr std::string_view kPackageName = "vantrel";
inline constexpr std::string_view kVersion = "0.8.1";
inline constexpr std::string_view kSuiteVersion = "0.8.1";
inline constexpr std::string_view kShortName = "List";
inline constexpr std::string_view kApplicationId = "app.pellory.list";

// The facts the build gathers (commit, build time, target); see cmake/build-facts.cmake.
struct BuildFacts {
    std::string release;
    std::string build;
    std::string commit;
    std::string commit_date;
    bool modified = true;
    std::string git_state;
    std::string built;
    std::string target;
    std::string profile;
};

// The record `about_info` answers, keys in their fixed order.
nlohmann::ordered_json build_record(const BuildFacts& facts, std::string_view shell_version);

}  // namespace vantrel
