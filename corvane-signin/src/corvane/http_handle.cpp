/*
 * Builds configured libcurl handles and header lists for HTTP calls. The handle and the list are
 * owned by unique_ptr types, so early returns release what was made.
 */
#include "http_handle.h"

#include <mutex>

namespace corvane {

Result<EasyHandle> new_http_handle(long connect_seconds) {
    static std::once_flag global_init;
    static CURLcode global_code = CURLE_OK;
    // The result stays in a static, so a failed global set-up is reported again by later calls,
    // not retried.
    std::call_once(global_init, [] { global_code = curl_global_init(CURL_GLOBAL_DEFAULT); });
    const auto could_not_start = [](std::string_view why) { return fail("Could not start a connection: " + std::string(why)); };
    if (global_code != CURLE_OK) return could_not_start(curl_easy_strerror(global_code));

    EasyHandle easy(curl_easy_init());
    if (!easy) return could_not_start("the HTTP client could not be created");
    // curl_easy_setopt is variadic and reads these options as long, hence 0L and 1L.
    for (const auto& [option, value] : {std::pair{CURLOPT_CONNECTTIMEOUT, connect_seconds}, std::pair{CURLOPT_FOLLOWLOCATION, 0L},
                                        std::pair{CURLOPT_NOSIGNAL, 1L}}) {
        if (const CURLcode code = curl_easy_setopt(easy.get(), option, value); code != CURLE_OK) {
            return could_not_start(curl_easy_strerror(code));
        }
    }
    if (const CURLcode code = curl_easy_setopt(easy.get(), CURLOPT_PROTOCOLS_STR, "http,https"); code != CURLE_OK) {
        return could_not_start(curl_easy_strerror(code));
    }
    return easy;
}

bool append_header(HeaderList& headers, const std::string& line) {
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    // On failure the caller's list is unchanged. On success libcurl returns the existing head for
    // a non-empty list, so ownership is released first; otherwise reset would free the list it is
    // about to hold.
    if (!grown) return false;
    (void)headers.release();
    headers.reset(grown);
    return true;
}

}  // namespace corvane
