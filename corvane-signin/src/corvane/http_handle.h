#pragma once

#include "result.h"

#include <curl/curl.h>

#include <memory>
#include <string>

namespace corvane {

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

// A libcurl handle set up as every call of the app is made: http and https
// only, no redirects followed, no signals (calls run on worker threads), and
// `connect_seconds` to connect. libcurl's global set-up happens once, here.
// Fails with "Could not start a connection: …".
Result<EasyHandle> new_http_handle(long connect_seconds);

// Appends "Name: value" to the list; false when there was no memory for it.
bool append_header(HeaderList& headers, const std::string& line);

}  // namespace corvane
