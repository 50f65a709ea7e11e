/*
 * Performs one HTTP exchange over libcurl and keeps the reply body within a size the caller
 * chooses by status. list_client prepares a handle for an origin, and send_list_request puts one
 * request on it and runs the transfer. During the transfer libcurl calls on_header and on_body,
 * which share one Reception: the head sets the limit, then the body is collected against it.
 * Afterwards the Reception tells an oversized reply, no answer and a broken-off answer apart.
 */
#include "list_client.h"

#include <utility>

namespace vantrel {

namespace {

constexpr long kConnectSeconds = 10;
constexpr long kWholeRequestSeconds = 60;
// A large reply comes in fewer, larger pieces than with libcurl's 16 KiB.
constexpr long kReceiveBuffer = 512 * 1024;
constexpr const char* kTooLarge = "The server response is too large";

using corvane::HeaderList;

Error could_not_start(std::string_view why) { return fail("Could not start a connection: " + std::string(why)); }

// What the callbacks learn while a response arrives.
struct Reception {
    CURL* handle = nullptr;
    // Borrowed from the caller of send_list_request, which outlives the transfer.
    const BodyCap* cap = nullptr;
    // Zero until the final head arrives; the collected body never grows past it.
    std::size_t limit = 0;
    bool answered = false;  // the head of a final response has arrived
    bool too_large = false;
    std::string body;
};

// Reads the first ETag of the last response on the handle. The value is copied because libcurl may
// overwrite the header it points to on a later call.
std::optional<std::string> etag_of(CURL* handle) {
    curl_header* header = nullptr;
    if (curl_easy_header(handle, "ETag", 0, CURLH_HEADER, -1, &header) != CURLHE_OK || !header) return std::nullopt;
    return std::string(header->value);
}

// libcurl passes one header line at a time. Only the blank line ending a head matters here, since
// status and announced length are then known.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* target) {
    auto& reception = *static_cast<Reception*>(target);
    const std::size_t length = size * count;
    const std::string_view line(data, length);
    if (line != "\r\n" && line != "\n") return length;
    long status = 0;
    curl_easy_getinfo(reception.handle, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200) return length;  // an interim response; the real one follows
    reception.answered = true;
    reception.limit = (*reception.cap)(status);
    curl_off_t announced = -1;
    curl_easy_getinfo(reception.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    // Without a Content-Length `announced` stays -1 and passes; on_body then enforces the limit as
    // bytes arrive.
    if (announced > static_cast<curl_off_t>(reception.limit)) {
        reception.too_large = true;
        // Any count other than `length` makes libcurl abort, so no body is downloaded.
        return 0;
    }
    if (announced > 0) {
        const auto etag = etag_of(reception.handle);
        // One allocation up front, with spare room that travels along when the body is moved into
        // the response.
        reception.body.reserve(static_cast<std::size_t>(announced) + record_room(etag ? etag->size() : 0));
    }
    return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* target) {
    auto& reception = *static_cast<Reception*>(target);
    const std::size_t length = size * count;
    // Subtracting cannot wrap, as the body is never above the limit. With a limit of 100 and 90
    // bytes held, a piece of 10 fits and one of 11 ends the transfer.
    if (length > reception.limit - reception.body.size()) {
        reception.too_large = true;
        return CURL_WRITEFUNC_ERROR;
    }
    reception.body.append(data, length);
    return length;
}

}  // namespace

Result<ListClient> list_client(std::string_view url) {
    auto handle = corvane::origin_handle(url, kConnectSeconds);
    if (!handle) return fail(handle.error());
    // curl_easy_setopt is variadic and reads these options as long, so each value must have
    // exactly that type.
    for (const auto& [option, value] : {std::pair{CURLOPT_TIMEOUT, kWholeRequestSeconds},
                                        std::pair{CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_2TLS}},
                                        std::pair{CURLOPT_BUFFERSIZE, kReceiveBuffer}}) {
        if (const CURLcode code = curl_easy_setopt(handle->get(), option, value); code != CURLE_OK) {
            return could_not_start(curl_easy_strerror(code));
        }
    }
    return ListClient(std::move(*handle));
}

Result<ReceivedResponse> send_list_request(const ListClient& client, const ListRequest& request, std::string_view no_response,
                                           const BodyCap& cap) {
    CURL* handle = client.handle();
    HeaderList headers;
    const auto add_header = [&](const std::string& line) { return corvane::append_header(headers, line); };
    // The credential goes only into this request: nothing here turns on the
    // client's diagnostic output, no error text carries a header, the kept
    // handle forgets the headers when it is put back, and HTTP/2's header
    // compression never keeps an Authorization header in its table.
    bool built = add_header("Authorization: Bearer " + request.token);
    // libcurl's own additions that the service has no use for.
    built = built && add_header("Expect:");
    // After the first failure `built` stays false and the remaining steps are skipped; it is
    // checked once, before the transfer.
    for (const std::string& line : request.headers) built = built && add_header(line);

    const std::string method(request.method);
    Reception reception;
    reception.handle = handle;
    reception.cap = &cap;
    char error_text[CURL_ERROR_SIZE] = {};
    built = built && curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str()) == CURLE_OK;
    built = built && curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.c_str()) == CURLE_OK;
    // A form wins over a body when both are set.
    if (request.form) {
        built = built && curl_easy_setopt(handle, CURLOPT_MIMEPOST, request.form) == CURLE_OK;
    } else if (request.body) {
        // The explicit size lets the body contain NUL bytes. libcurl does not copy the data, so
        // `request` must stay alive until the transfer ends.
        built = built && curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size())) == CURLE_OK;
        built = built && curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body->data()) == CURLE_OK;
    } else if (method == "POST" || method == "PUT" || method == "PATCH") {
        // An empty body with its length, and without libcurl's form content type.
        built = built && add_header("Content-Type:");
        built = built && curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0}) == CURLE_OK;
        built = built && curl_easy_setopt(handle, CURLOPT_POSTFIELDS, "") == CURLE_OK;
    }
    // Set only after the last add_header, so the list includes the Content-Type line of an empty
    // body.
    built = built && curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK;
    built = built && curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header) == CURLE_OK;
    built = built && curl_easy_setopt(handle, CURLOPT_HEADERDATA, &reception) == CURLE_OK;
    built = built && curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK;
    built = built && curl_easy_setopt(handle, CURLOPT_WRITEDATA, &reception) == CURLE_OK;
    built = built && curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text) == CURLE_OK;
    if (!built) return could_not_start("the HTTP client refused its settings");

    const CURLcode performed = curl_easy_perform(handle);
    // The handle outlives this call but `error_text` does not, so the pointer must not stay
    // behind.
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
    // Checked before `performed`, because stopping in a callback also surfaces as a libcurl error.
    if (reception.too_large) return fail(kTooLarge);
    if (performed != CURLE_OK) {
        if (!reception.answered) return fail(std::string(no_response));
        return fail("Could not read the response: " + std::string(error_text[0] ? error_text : curl_easy_strerror(performed)));
    }
    ReceivedResponse response;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
    response.etag = etag_of(handle);
    response.body = std::move(reception.body);
    return response;
}

}  // namespace vantrel
