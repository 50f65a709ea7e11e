#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

namespace devservice {

inline constexpr std::size_t max_json_body = 16u * 1024 * 1024;
// How deep arrays and objects in a body may nest, as in the app. Copying or
// writing a value walks it recursively, so a deeper one would overflow the
// stack; nothing a client sends comes near it.
inline constexpr std::size_t max_json_depth = 512;

// Why a body was not read: the status and the detail to answer with.
struct BodyRefusal {
    int status = 400;
    std::string detail;
};

// A request body as the JSON object a route reads (an empty body or null
// reads as an object without fields), or why it is refused.
std::variant<nlohmann::json, BodyRefusal> read_json_object(std::string_view body);

}  // namespace devservice
