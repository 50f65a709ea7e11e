#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace devservice {

using Json = nlohmann::ordered_json;

// Field name -> the problems with it, as the 400 body names them.
using FieldErrors = std::map<std::string, std::vector<std::string>>;

inline constexpr std::size_t max_upload_file = 25u * 1024 * 1024;
// Room for the multipart framing around a file of the maximum size.
inline constexpr std::size_t max_upload_body = max_upload_file + 64u * 1024;

// Sends a JSON reply. A 200 or 201 answer carries the ETag of its body; for
// GET a matching If-None-Match turns it into 304 without a body.
void send_json(const httplib::Request& req, httplib::Response& res, int status, const Json& body);
void send_no_content(httplib::Response& res);
void send_detail(httplib::Response& res, int status, const std::string& detail);
void send_field_errors(httplib::Response& res, const FieldErrors& errors);
void send_html(httplib::Response& res, int status, const std::string& html);

std::string entity_tag(const std::string& body);
bool if_none_match_hits(const std::string& header, const std::string& tag);
bool if_match_hits(const std::string& header, const std::string& tag);

std::string html_escape(std::string_view text);
std::string percent_encode(std::string_view text);

// An id from a path or query: 1 to 18 digits, not zero.
std::optional<std::int64_t> parse_id(std::string_view text);

}  // namespace devservice
