/*
 * Works out the address and token an operation may use from one reading of the stored sign-in.
 * service_context_of refuses a reading without a usable token before it looks at the address, then
 * brings the configured address into its written form. confirm_service_context takes a second
 * reading later and compares it with the first, which tells a caller whether the sign-in held
 * while it worked.
 */
#include "service_context.h"

#include "curl_url.h"
#include "list_reply.h"

#include <corvane/text.h>


namespace vantrel {

namespace {

bool has_part(CURLU* url, CURLUPart part) { return url_part(url, part).has_value(); }

std::string part_of(CURLU* url, CURLUPart part) { return url_part(url, part).value_or(""); }

constexpr const char* kNotSecure = "The List API address must use HTTPS or a local development address";

// One reading of the address and its written form.
Result<std::string> written_once(std::string_view address) {
    const std::string text(corvane::trim_white_space(address));
    CurlUrl url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
        return fail("The List API address is invalid");
    }
    const std::string scheme = part_of(url.get(), CURLUPART_SCHEME);
    const std::string host = part_of(url.get(), CURLUPART_HOST);
    // The parser decodes escapes in the host; bytes that are not UTF-8 then name no host.
    if (utf8_lossy(host) != host) return fail("The List API address is invalid");
    const bool local = host == "localhost" || host == "127.0.0.1" || host == "[::1]";
    if (!(scheme == "https" || (scheme == "http" && local))) return fail(kNotSecure);
    if (has_part(url.get(), CURLUPART_USER) || has_part(url.get(), CURLUPART_PASSWORD) ||
        has_part(url.get(), CURLUPART_QUERY) || has_part(url.get(), CURLUPART_FRAGMENT)) {
        return fail(kNotSecure);
    }
    // Trailing slashes become exactly one: "/api//" is cut to "/api" and ends as "/api/", while a
    // path of slashes alone ends as "/".
    std::string path = part_of(url.get(), CURLUPART_PATH);
    while (!path.empty() && path.back() == '/') path.pop_back();
    path += '/';
    if (curl_url_set(url.get(), CURLUPART_PATH, path.c_str(), 0) != CURLUE_OK) return fail("The List API address is invalid");
    return part_of(url.get(), CURLUPART_URL);
}

}  // namespace

Result<std::string> normalise_list_api_base(std::string_view address) {
    // An escaped host is decoded once per reading, and what it decodes to may
    // read as another host the next time ("%38" gives "8", which reads as
    // 0.0.0.8): the written form is the one that reads back as itself.
    Result<std::string> written = written_once(address);
    for (int reading = 0; reading < 3 && written; ++reading) {
        Result<std::string> again = written_once(*written);
        if (!again || *again == *written) return again;
        written = std::move(again);
    }
    // Holds an error here only if the very first reading failed, because later failures return
    // inside the loop.
    if (!written) return written;
    return fail("The List API address is invalid");
}

namespace {

std::string configured_list_api_base(const Json& map) {
    const auto stored = map.find("listApiBase");
    // A stored value that is not a string, such as a number, counts as unset and gives the
    // default.
    return stored != map.end() && stored->is_string() ? stored->get<std::string>() : std::string(kDefaultListApiBase);
}

}  // namespace

std::string list_service_of(const Json& settings_map) {
    const std::string address = configured_list_api_base(settings_map);
    auto base = normalise_list_api_base(address);
    return base ? *base : address;
}

Result<ServiceContext> service_context_of(const corvane::AccountStore::TokenState& state) {
    // The order picks the message: a silent store is refused even if the reading carries a token,
    // and `locked` matters only when there is no token.
    if (state.silent) return fail(std::string(kKeyringSilentForList));
    if (!state.token) return fail(std::string(state.locked ? kKeyringLockedForList : kSignInFirst));
    auto base = normalise_list_api_base(configured_list_api_base(state.settings_map));
    if (!base) return fail(base.error());
    return ServiceContext{std::move(*base), *state.token};
}

Result<ServiceContext> service_context(const corvane::AccountStore& account, corvane::UnlockPrompt prompt) {
    return service_context_of(account.token_state(prompt));
}

Status confirm_service_context(const corvane::AccountStore& account, const ServiceContext& started,
                               corvane::UnlockPrompt prompt) {
    auto fresh = service_context(account, prompt);
    if (!fresh) return fail(fresh.error());
    // Both members are compared, so a new token fails this even when the address is the same.
    if (!(*fresh == started)) return fail("The sign-in changed during this operation. Refresh before continuing.");
    return corvane::ok();
}

}  // namespace vantrel
