#pragma once

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>

namespace vantrel {

// An address held by curl's URL API, freed with it.
struct CurlUrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

// One part of the address, or none when it has no such part.
inline std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK || !text) return std::nullopt;
    std::string value = text;
    curl_free(text);
    return value;
}

}  // namespace vantrel
