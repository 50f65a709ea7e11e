/*
 * Checks an address and hands it to the desktop's launcher as a separate process. Success means
 * only that the launcher started, not that a page opened.
 */
#include "browser.h"

#include "system.h"
#include "text.h"

#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace corvane {

Result<std::string> openable_address(std::string_view address) {
    address = trim_white_space(address);
    if (!address.starts_with("https://") && !address.starts_with("http://127.0.0.1:")) {
        return fail("Only a secure web address can be opened");
    }
    return std::string(address);
}

Status open_in_browser(std::string_view address) {
    auto checked = openable_address(address);
    if (!checked) return fail(checked.error());
    std::string program = "xdg-open";
    // The address is an argument of its own and no shell reads it, so characters such as "&" need
    // no quoting.
    char* argv[] = {program.data(), checked->data(), nullptr};
    pid_t child = 0;
    // posix_spawnp returns the error number itself, so errno is not consulted.
    const int error = posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv, environ);
    if (error != 0) return fail("Could not open the browser: " + sys::error_text(error));
    // Not waited for by the caller; a thread reaps it so no zombie stays.
    std::thread([child] { waitpid(child, nullptr, 0); }).detach();
    return ok();
}

}  // namespace corvane
