/*
 * Answers WebKit's requests for the private scheme from the table of packed files. A request has
 * its address checked, its path looked up and the file unpacked in memory; failing at any of these
 * steps ends in the same 404. Both outcomes go through respond, so the error reply carries the
 * content policy too.
 */
#include "asset_scheme.h"

#include "asset_table.h"
#include "page_policy.h"

#include <string>

namespace vantrel {

namespace {

void respond(WebKitURISchemeRequest* request, int status, std::string_view content_type, std::string body) {
    // g_bytes_new copies the body, so the stream does not depend on `body` staying alive.
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, std::string(content_type).c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", std::string(page_policy()).c_str());
    // The response takes ownership of the headers, which is why they are not released below with
    // the other objects.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void serve_cb(WebKitURISchemeRequest* request, gpointer) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    const AssetEntry* entry = nullptr;
    // The whole address is checked first, because the path alone does not tell which host was
    // asked for.
    if (uri && path && is_private_address(uri)) entry = find_asset(asset_entries(), path);
    if (entry) {
        if (auto body = unpack_asset(*entry)) {
            respond(request, 200, content_type_for(entry->path), std::move(*body));
            return;
        }
    }
    respond(request, 404, "text/plain; charset=utf-8", "Not found");
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context) {
    webkit_web_context_register_uri_scheme(context, std::string(kPrivateScheme).c_str(), serve_cb, nullptr, nullptr);
}

}  // namespace vantrel
