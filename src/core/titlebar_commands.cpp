/*
 * Registers the title bar commands, each a short lambda over the calling window. with_window wraps
 * them all, so finding the window and failing without one happens in one place. The lookup is made
 * on each call and not at registration, so the table can be filled before a window exists.
 */
#include "titlebar_commands.h"

#include "caption.h"
#include "host.h"

namespace vantrel {

namespace {

constexpr const char* kNoWindow = "The app's window could not be found.";

// Runs `body` with the calling window, or fails when there is none.
template <class Body>
CommandBody with_window(Body body) {
    // The body is captured by value because the returned wrapper lives on in the table after this
    // function ends.
    return [body](const Args& args, Host& host) -> CommandResult {
        CaptionWindow* window = host.caption_window();
        if (!window) return fail(kNoWindow);
        return body(args, *window);
    };
}

}  // namespace

void add_titlebar_commands(CommandTable& table) {
    table.push_back({"titlebar_default", {}, Runs::ui, with_window([](const Args&, CaptionWindow& window) -> CommandResult {
                         return ReplyJson(window.integrated_by_default());
                     })});
    table.push_back({"titlebar_appearance", {}, Runs::ui, with_window([](const Args&, CaptionWindow& window) -> CommandResult {
                         return appearance_record(window.appearance());
                     })});
    table.push_back({"titlebar_install", {}, Runs::ui, with_window([](const Args&, CaptionWindow& window) -> CommandResult {
                         // Success has no data to report, so the reply is null; a failure passes
                         // on the window's own message.
                         if (auto installed = window.install(); !installed) return fail(installed.error());
                         return ReplyJson(nullptr);
                     })});
    table.push_back({"titlebar_set_max_button",
                     {{"x", ArgKind::number}, {"y", ArgKind::number}, {"width", ArgKind::number}, {"height", ArgKind::number}},
                     Runs::ui, with_window([](const Args& args, CaptionWindow& window) -> CommandResult {
                         // The scale is read on every call, so the rectangle is worked out with
                         // the scale the window has at that moment.
                         window.set_max_button(scale_caption_rect(args.number("x"), args.number("y"), args.number("width"),
                                                                  args.number("height"), window.scale()));
                         return ReplyJson(nullptr);
                     })});
    table.push_back({"titlebar_max_hovered", {}, Runs::ui, with_window([](const Args&, CaptionWindow& window) -> CommandResult {
                         return ReplyJson(window.max_hovered());
                     })});
}

}  // namespace vantrel
