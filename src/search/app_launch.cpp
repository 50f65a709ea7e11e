#include "app_launch.h"

#include <corvane/system.h>

#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <memory>
#include <system_error>
#include <thread>

extern char** environ;

namespace vantrel::search {

std::optional<std::filesystem::path> app_program() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    for (const std::filesystem::path& place : {self.parent_path(), self.parent_path() / VANTREL_BINDIR_FROM_LIBEXECDIR}) {
        const std::filesystem::path program = place / "vantrel";
        if (::access(program.c_str(), X_OK) == 0) return program.lexically_normal();
    }
    return std::nullopt;
}

Status start_app(const std::vector<std::string>& args) {
    const std::optional<std::filesystem::path> program = app_program();
    if (!program) return fail("List could not be started: it is not installed beside its search provider");
    std::vector<std::string> words{program->string()};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    const int error = posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ);
    if (error != 0) return fail("List could not be started: " + corvane::sys::error_text(error));
    // Not waited for; a thread reaps it so no zombie stays while this program runs.
    std::thread([child] { waitpid(child, nullptr, 0); }).detach();
    return corvane::ok();
}

namespace {

struct Reach {
    std::vector<std::string> args;
    std::function<void(Status)> done;
};

void called_cb(GObject* source, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<Reach> reach(static_cast<Reach*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply) {
        g_variant_unref(reply);
        reach->done(corvane::ok());
        return;
    }
    // Nobody holds the name (or the app ended meanwhile): start one. Any other
    // failure is the running app's own, and a second app would not mend it.
    const bool absent = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
    const std::string text = error->message;
    g_error_free(error);
    reach->done(absent ? start_app(reach->args) : fail("List did not answer: " + text));
}

}  // namespace

void reach_app(GDBusConnection* bus, const char* method, GVariant* parameters, std::vector<std::string> args,
               std::function<void(Status)> done) {
    auto* reach = new Reach{std::move(args), std::move(done)};
    // The app's own bus name has no service file; without this flag the bus would try to start it.
    g_dbus_connection_call(bus, kAppBusName, kAppObjectPath, kAppInterface, method, parameters, nullptr,
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, 10000, nullptr, called_cb, reach);
}

}  // namespace vantrel::search
