#pragma once

#include "app_identity.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace vantrel {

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
