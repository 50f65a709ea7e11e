/*
 * Registers the list_notify command, which shows a desktop notification for the caller. Its
 * handler checks the texts and the optional task, asks the host for a notification service, and
 * hands both to deliver_notification, turning each failure into an error result.
 */
#include "notification_commands.h"

#include "host.h"
#include "notification_delivery.h"
#include "notification_text.h"

#include <exception>

namespace vantrel {

namespace {

constexpr std::string_view kNoNotificationService =
    "Could not send the notification: this program has no desktop notification service";

}  // namespace

void add_notification_commands(CommandTable& table) {
    // Runs on the waiting pool: it waits up to eight seconds for the desktop.
    table.push_back({"list_notify",
                     {{"title", ArgKind::text}, {"body", ArgKind::text}, {"todoId", ArgKind::optional_text}},
                     Runs::waiting,
                     [](const Args& args, Host& host) -> CommandResult {
                         Notice notice{args.text("title"), args.text("body"), args.optional_text("todoId")};
                         // The arguments are checked before the host is asked for a service, so an
                         // invalid notice is reported as such even where no service exists.
                         if (!notification_text_acceptable(notice.title, notice.body)) {
                             return fail(std::string(kNotificationTextInvalid));
                         }
                         if (notice.todo_id && !notification_task_acceptable(*notice.todo_id)) {
                             return fail(std::string(kNotificationTaskInvalid));
                         }
                         auto service = host.notification_service();
                         if (!service) return fail(std::string(kNoNotificationService));
                         try {
                             // The service and the notice are moved away here, so neither may be
                             // used afterwards.
                             Status delivered = deliver_notification(process_notification_gate(), std::move(service),
                                                                     std::move(notice), kNotificationAnswerWait);
                             if (!delivered) return fail(delivered.error());
                             // Success carries no data, so the reply is a JSON null.
                             return ReplyJson(nullptr);
                         } catch (const std::exception& e) {
                             return fail(std::string("Notification delivery stopped: ") + e.what());
                         }
                     }});
}

}  // namespace vantrel
