#pragma once

#include "result.h"

#include <curl/curl.h>

#include <memory>
#include <string>
#include <string_view>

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

class Origin;

// A handle set up as new_http_handle sets one up, for one operation with the
// origin (scheme, host and port) of the address it was asked for. When it is
// dropped its settings are cleared and it waits, with the connection it left
// open, for the next operation with that origin: handles, and so connections,
// never pass from one origin to another, and each is used by one operation at
// a time. The handles of an origin share its DNS answers and TLS sessions.
class OriginHandle {
public:
    OriginHandle(OriginHandle&&) noexcept;
    OriginHandle& operator=(OriginHandle&&) noexcept;
    ~OriginHandle();

    CURL* get() const { return easy_.get(); }

private:
    OriginHandle(std::shared_ptr<Origin> origin, EasyHandle easy);
    friend Result<OriginHandle> origin_handle(std::string_view url, long connect_seconds);

    std::shared_ptr<Origin> origin_;
    EasyHandle easy_;
};

// Fails with "Could not start a connection: …".
Result<OriginHandle> origin_handle(std::string_view url, long connect_seconds);

// Appends "Name: value" to the list; false when there was no memory for it.
bool append_header(HeaderList& headers, const std::string& line);

}  // namespace corvane
