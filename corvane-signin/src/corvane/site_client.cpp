/*
 * Performs one HTTP exchange through libcurl and turns it into a SiteReply or a readable Error.
 * The request's settings are applied to a handle made for this call, then the transfer blocks
 * while append_body gathers the body straight into the reply. The HTTP status is passed on without
 * being judged here, so callers have to look at it themselves.
 */
#include "site_client.h"

#include "account_site.h"
#include "http_handle.h"

namespace corvane {

namespace {

constexpr const char* kUserAgent = "Pellory/0.1.0";
constexpr long kConnectSeconds = 15;

// Replies are read into memory: no more than the list service may send.
constexpr std::size_t kReplyLimit = 16 * 1024 * 1024;
constexpr const char* kTooLarge = "The server response is too large";

// libcurl calls this for each chunk received. The body never grows past kReplyLimit, so the
// subtraction below cannot wrap: with 10 bytes of room left, a 10-byte chunk fits and an 11-byte
// one is refused.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* target) {
    auto* body = static_cast<std::string*>(target);
    const std::size_t length = size * count;
    // Returning less than was given ends the transfer with a write error.
    if (length > kReplyLimit - body->size()) return 0;
    body->append(data, length);
    return length;
}

// An oversized reply shows up as either of two codes: a write error when append_body stops it
// midway, or a file size error when its announced length is already too large.
Error no_reply(CURLcode code) {
    if (code == CURLE_WRITE_ERROR || code == CURLE_FILESIZE_EXCEEDED) return fail(kTooLarge);
    if (code == CURLE_OPERATION_TIMEDOUT) return fail(std::string(kAccountSiteName) + " took too long to answer.");
    return fail("Could not reach " + std::string(kAccountSiteName) + ".");
}

}  // namespace

Result<SiteReply> call_account_site(const SiteRequest& request) {
    auto easy = new_http_handle(kConnectSeconds);
    if (!easy) return fail(easy.error());
    CURL* handle = easy->get();

    HeaderList headers;
    const auto add_header = [&](const std::string& line) { return append_header(headers, line); };

    SiteReply reply;
    // Once one setting fails, the && chain skips the rest, so the single check before the transfer
    // covers them all.
    bool built = curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str()) == CURLE_OK;
    built = built && curl_easy_setopt(handle, CURLOPT_USERAGENT, kUserAgent) == CURLE_OK;
    // This limit spans the whole transfer, connecting included; libcurl takes zero as no limit.
    built = built && curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(request.limit.count())) == CURLE_OK;
    // A body announced as larger is refused before it is read.
    built = built && curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kReplyLimit)) == CURLE_OK;
    built = built && curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, append_body) == CURLE_OK;
    built = built && curl_easy_setopt(handle, CURLOPT_WRITEDATA, &reply.body) == CURLE_OK;
    if (request.bearer_token) built = built && add_header("Authorization: Bearer " + *request.bearer_token);
    // Any other method leaves the handle's request type as it is, and json_body is then ignored.
    if (request.method == "POST") {
        built = built && curl_easy_setopt(handle, CURLOPT_POST, 1L) == CURLE_OK;
        const std::string& body = request.json_body ? *request.json_body : std::string();
        // Without a body, send no content type rather than libcurl's form default.
        built = built && add_header(request.json_body ? "Content-Type: application/json" : "Content-Type:");
        // The size has to be set before COPYPOSTFIELDS, which copies that many bytes; without it
        // libcurl would stop at the first zero byte.
        built = built && curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())) == CURLE_OK;
        built = built && curl_easy_setopt(handle, CURLOPT_COPYPOSTFIELDS, body.c_str()) == CURLE_OK;
    }
    // libcurl keeps only a pointer to the list, so headers must live until the transfer ends.
    if (headers) built = built && curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK;
    if (!built) return fail("Could not start a connection: the HTTP client refused its settings");

    const CURLcode performed = curl_easy_perform(handle);
    if (performed != CURLE_OK) return no_reply(performed);
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &reply.status);
    return reply;
}

}  // namespace corvane
