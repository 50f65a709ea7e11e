#include "attachment_commands.h"

#include "api_url.h"
#include "host.h"
#include "list_client.h"
#include "list_reply.h"
#include "service_context.h"
#include "transfer_rules.h"
#include "user_file.h"

#include <memory>

namespace vantrel {

namespace {

constexpr const char* kTooBig = "Choose a file of 25 MB or less";
constexpr auto kPrompt = corvane::UnlockPrompt::allowed;

struct MimeDeleter {
    void operator()(curl_mime* form) const { curl_mime_free(form); }
};
using Form = std::unique_ptr<curl_mime, MimeDeleter>;

// The body of one part, "file", carrying the bytes under the cleaned name.
Result<Form> upload_form(const ListClient& client, const std::string& name, const std::string& bytes) {
    // curl_mime_init ties the form to this client's handle, so the form has to be used with the
    // same client. curl_mime_data copies the bytes.
    Form form(curl_mime_init(client.handle()));
    curl_mimepart* part = form ? curl_mime_addpart(form.get()) : nullptr;
    const bool built = part && curl_mime_name(part, "file") == CURLE_OK &&
                       curl_mime_filename(part, name.c_str()) == CURLE_OK &&
                       curl_mime_type(part, "application/octet-stream") == CURLE_OK &&
                       curl_mime_data(part, bytes.data(), bytes.size()) == CURLE_OK;
    if (!built) return fail("Could not start a connection: the upload could not be prepared");
    return form;
}

CommandResult upload(const corvane::AccountStore& account, const Args& args, Host& host) {
    auto id = validate_id(args.value("todoId"));
    if (!id) return fail(id.error());
    auto context = service_context(account, kPrompt);
    if (!context) return fail(context.error());

    auto chosen = host.choose_file_to_open("Attach a file");
    if (!chosen) return fail(chosen.error());
    if (!*chosen) return ReplyJson(nullptr);
    const std::filesystem::path& path = **chosen;
    auto bytes = read_chosen_file(path, kAttachmentLimit, kTooBig);
    if (!bytes) return fail(bytes.error());
    const std::string name = safe_file_name(path.filename().string());

    if (auto confirmed = confirm_service_context(account, *context, kPrompt); !confirmed) return fail(confirmed.error());
    if (bytes->size() > kAttachmentLimit) return fail(kTooBig);

    auto url = api_url(context->base, "todos/" + *id + "/attachments/");
    if (!url) return fail(url.error());
    auto client = list_client(*url);
    if (!client) return fail(client.error());
    auto form = upload_form(*client, name, *bytes);
    if (!form) return fail(form.error());
    ListRequest request{"POST", std::move(*url), context->token, {}, std::nullopt, form->get()};
    auto response = send_list_request(*client, request, "Could not upload the file. Check the task before trying again.",
                                      [](long) { return kListBodyLimit; });
    if (!response) return fail(response.error());
    Reply reply = Reply::written(reply_record_text(*response));
    if (auto confirmed = confirm_service_context(account, *context, kPrompt); !confirmed) return fail(confirmed.error());
    return reply;
}

// The refusal of a download: the service's own `detail` text when it gave one.
Error refused_download(const ReceivedResponse& response) {
    // The body may be something other than an object with a text `detail`, and the general message
    // covers those cases.
    const ReplyJson body = reply_body(response.body);
    if (body.is_object() && body.contains("detail") && body["detail"].is_string()) return fail(body["detail"].get<std::string>());
    return fail("The attachment could not be downloaded");
}

CommandResult download(const corvane::AccountStore& account, const Args& args, Host& host) {
    auto id = validate_id(args.value("attachmentId"));
    if (!id) return fail(id.error());
    auto context = service_context(account, kPrompt);
    if (!context) return fail(context.error());
    auto url = api_url(context->base, "attachments/" + *id + "/download/");
    if (!url) return fail(url.error());
    auto client = list_client(*url);
    if (!client) return fail(client.error());

    ListRequest request{"GET", std::move(*url), context->token, {}, std::nullopt, nullptr};
    auto response = send_list_request(*client, request, "Could not download the attachment", [](long status) {
        return status >= 200 && status <= 299 ? kAttachmentLimit : kListBodyLimit;
    });
    if (!response) return fail(response.error());
    if (response->status < 200 || response->status > 299) return refused_download(*response);
    if (auto confirmed = confirm_service_context(account, *context, kPrompt); !confirmed) return fail(confirmed.error());

    const std::string suggested = safe_file_name(args.optional_text("name").value_or(args.optional_text("suggestedName").value_or("attachment")));
    auto chosen = host.choose_file_to_save("Save attachment", suggested, {});
    if (!chosen) return fail(chosen.error());
    if (!*chosen) return ReplyJson(nullptr);
    // The dialog may have stayed open across a sign-out or a change of account.
    if (auto confirmed = confirm_service_context(account, *context, kPrompt); !confirmed) return fail(confirmed.error());
    if (auto written = write_user_file(**chosen, response->body); !written) {
        return fail("Could not save the attachment: " + written.error());
    }
    return ReplyJson(utf8_lossy((*chosen)->string()));
}

}  // namespace

// The handlers capture the account by reference, so it has to outlive the table. The ids are
// declared as plain JSON values, which leaves judging them to validate_id.
void add_attachment_commands(CommandTable& table, const corvane::AccountStore& account) {
    table.push_back({"list_attachment_upload",
                     {{"todoId", ArgKind::json_value}},
                     Runs::waiting,
                     [&account](const Args& args, Host& host) { return upload(account, args, host); }});
    table.push_back({"list_attachment_download",
                     {{"attachmentId", ArgKind::json_value}, {"name", ArgKind::optional_text}, {"suggestedName", ArgKind::optional_text}},
                     Runs::waiting,
                     [&account](const Args& args, Host& host) { return download(account, args, host); }});
}

}  // namespace vantrel
