#pragma once

#include "list_reply.h"
#include "result.h"

#include <corvane/http_handle.h>

#include <curl/curl.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// One HTTP client for one list-service operation: 10 s to connect, 60 s for
// the whole request, no redirects, no user agent, no decompression, HTTP/2
// where a TLS server offers it. Its connection stays open for the next
// operation with the same origin (see corvane::OriginHandle).
class ListClient {
public:
    // For settings an operation adds itself, such as a multipart body.
    CURL* handle() const { return handle_.get(); }

private:
    explicit ListClient(corvane::OriginHandle handle) : handle_(std::move(handle)) {}
    friend Result<ListClient> list_client(std::string_view url);

    corvane::OriginHandle handle_;
};

// A client for requests to the origin of `url`.
Result<ListClient> list_client(std::string_view url);

struct ListRequest {
    std::string_view method;
    std::string url;
    std::string token;                 // sent as the bearer credential
    std::vector<std::string> headers;  // further "Name: value" lines
    std::optional<std::string> body;   // sent as it stands
    curl_mime* form = nullptr;         // a multipart body instead, owned by the caller
};

// The most body bytes to read for a response of the given status.
using BodyCap = std::function<std::size_t(long status)>;

// Sends the request and reads the response to the cap. Fails with
// `no_response` when nothing answers, "The server response is too large", or
// "Could not read the response: …".
Result<ReceivedResponse> send_list_request(const ListClient& client, const ListRequest& request, std::string_view no_response,
                                           const BodyCap& cap);

}  // namespace vantrel
