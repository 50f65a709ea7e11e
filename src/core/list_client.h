#pragma once

#include "list_reply.h"
#include "result.h"

#include <corvane/http_handle.h>

#include <curl/curl.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// One HTTP client for one list-service operation: 10 s to connect, 60 s for
// the whole request, no redirects, no user agent, no decompression.
class ListClient {
public:
    // For settings an operation adds itself, such as a multipart body.
    CURL* handle() const { return easy_.get(); }

private:
    explicit ListClient(corvane::EasyHandle easy) : easy_(std::move(easy)) {}
    friend Result<ListClient> list_client();

    corvane::EasyHandle easy_;
};

Result<ListClient> list_client();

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
