/*
 * Registers one command that sends the page's request to the list service with the stored
 * sign-in's token and hands back the reply as ready-written JSON. list_request checks the method,
 * address, body and conditional tags before it makes a client, so a refused argument ends the
 * command before anything is sent. Once the reply is in, it reads the sign-in again and drops the
 * reply if that has changed.
 */
#include "list_request_command.h"

#include "api_url.h"
#include "list_client.h"
#include "list_reply.h"
#include "service_context.h"

#include <array>
#include <utility>

namespace vantrel {

namespace {

constexpr std::size_t kTagLimit = 200;

CommandResult list_request(const corvane::AccountStore& account, const Args& args) {
    const auto prompt = corvane::UnlockPrompt::allowed;
    auto context = service_context(account, prompt);
    if (!context) return fail(context.error());
    const std::string& method = args.text("method");
    if (auto checked = check_method(method); !checked) return fail(checked.error());
    auto url = api_url(context->base, args.text("path"));
    if (!url) return fail(url.error());

    ListRequest request{method, std::move(*url), context->token, {}, std::nullopt};
    if (const auto body = args.optional_value("body")) {
        auto serialised = serialise_request_body(*body);
        if (!serialised) return fail(serialised.error());
        request.body = std::move(*serialised);
        request.headers.push_back("Content-Type: application/json");
    }
    // The two tags are independent, so a request may carry both headers. An empty tag still
    // produces one; only an absent tag is skipped.
    for (const auto& [key, header] : {std::pair{"ifNoneMatch", "If-None-Match"}, std::pair{"ifMatch", "If-Match"}}) {
        const auto tag = args.optional_text(key);
        if (!tag) continue;
        auto line = entity_tag_header(header, *tag);
        if (!line) return fail(line.error());
        request.headers.push_back(std::move(*line));
    }

    auto client = list_client(request.url);
    if (!client) return fail(client.error());
    auto response = send_list_request(*client, request, "Could not reach Vantrel. Your changes have not been replayed.",
                                      [](long) { return kListBodyLimit; });
    if (!response) return fail(response.error());
    Reply reply = Reply::written(reply_record_text(std::move(*response)));
    // The reply is given up if the address or token changed meanwhile. The service may already
    // have acted on the request by then, so an error from here does not mean that nothing
    // happened.
    if (auto confirmed = confirm_service_context(account, *context, prompt); !confirmed) return fail(confirmed.error());
    return reply;
}

}  // namespace

Status check_method(std::string_view method) {
    constexpr std::array kMethods = {"GET", "POST", "PUT", "PATCH", "DELETE"};
    // The match is exact, so lower-case "get" is refused.
    for (const std::string_view allowed : kMethods) {
        if (method == allowed) return corvane::ok();
    }
    return fail("Vantrel only sends GET, POST, PUT, PATCH and DELETE requests");
}

Result<std::string> serialise_request_body(const Json& body) {
    // The replace handler writes U+FFFD for bytes that are not UTF-8, where the default one would
    // throw. The size is taken afterwards, so escapes and quotes count: 16777216 bytes pass and
    // one more fails.
    std::string text = body.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (text.size() > kListBodyLimit) return fail("The request is too large");
    return text;
}

Result<std::string> entity_tag_header(std::string_view name, std::string_view tag) {
    if (tag.size() > kTagLimit) return fail("The entity tag is invalid");
    for (const char c : tag) {
        const auto byte = static_cast<unsigned char>(c);
        // Keeps a carriage return or line feed from ending the header line early. A tab is refused
        // here, though visible_etag lets one through.
        if (byte < 0x20 || byte > 0x7E) return fail("The entity tag is invalid");
    }
    // libcurl drops a header written "Name:" with nothing after it; "Name;" sends it empty.
    if (tag.empty()) return std::string(name) + ";";
    return std::string(name) + ": " + std::string(tag);
}

void add_list_request_commands(CommandTable& table, const corvane::AccountStore& account) {
    // The handler holds `account` by reference, so the store must outlive the table.
    table.push_back({"list_request",
                     {{"method", ArgKind::text}, {"path", ArgKind::text}, {"body", ArgKind::optional_json_value}, {"ifNoneMatch", ArgKind::optional_text},
                      {"ifMatch", ArgKind::optional_text}},
                     Runs::list_service,
                     [&account](const Args& args, Host&) { return list_request(account, args); }});
}

}  // namespace vantrel
