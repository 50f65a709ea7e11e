/*
 * Runs a sign-in in steps over one shared PendingSignIn: begin answers with a port, await blocks
 * until there is a callback or an error, and cancel ends that wait. The steps arrive as separate
 * commands, so cancel can be called on `pending` while await is still blocked in it. The handlers
 * hold it by reference, so it must outlive the table.
 */
#include "sign_in_commands.h"

#include <exception>

namespace vantrel {

ReplyJson callback_record(const corvane::Callback& callback) {
    const auto member = [](const std::optional<std::string>& value) { return value ? ReplyJson(*value) : ReplyJson(nullptr); };
    ReplyJson record;
    record["code"] = member(callback.code);
    record["state"] = member(callback.state);
    record["error"] = member(callback.error);
    return record;
}

void add_sign_in_commands(CommandTable& table, corvane::PendingSignIn& pending) {
    table.push_back({"begin_sign_in", {}, Runs::quick, [&pending](const Args&, Host&) -> CommandResult {
                         auto port = pending.begin();
                         if (!port) return fail(port.error());
                         return ReplyJson(*port);
                     }});
    // The wait blocks its thread for up to 300 seconds, or until cancel_sign_in, so it runs on the waiting pool.
    table.push_back({"await_sign_in", {}, Runs::waiting, [&pending](const Args&, Host&) -> CommandResult {
                         // An exception from the wait becomes an ordinary failure, so the page
                         // still gets an answer.
                         try {
                             auto callback = pending.await();
                             if (!callback) return fail(callback.error());
                             return callback_record(*callback);
                         } catch (const std::exception& e) {
                             return fail(std::string("the sign-in task failed: ") + e.what());
                         }
                     }});
    table.push_back({"cancel_sign_in", {}, Runs::ui, [&pending](const Args&, Host&) -> CommandResult {
                         // The null says only that cancel was called; how the wait ended is
                         // await_sign_in's answer.
                         pending.cancel();
                         return ReplyJson(nullptr);
                     }});
}

}  // namespace vantrel
