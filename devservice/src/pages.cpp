/*
 * Renders the HTML pages of the account site as complete strings. Each page function assembles its
 * own body and passes it to document(), which adds the head, the styles and the closing tags. Text
 * from accounts, tasks and requests is escaped where it is inserted, because document() takes the
 * body as finished markup.
 */
#include "pages.h"

#include "http_reply.h"

namespace devservice {
namespace {

// Sits inside the page itself, so the pages need no second request and work under a policy that
// allows inline styles only. The class names done, meta, actions and primary are used by the
// markup below.
constexpr const char* style =
    "body{font-family:system-ui,sans-serif;background:#f6f7f9;color:#16181d;margin:0;display:flex;"
    "justify-content:center}main{background:#fff;margin:48px 16px;padding:28px 32px;border-radius:12px;"
    "box-shadow:0 2px 12px rgba(0,0,0,.08);max-width:520px;width:100%}h1{font-size:22px;margin:0 0 12px}"
    "p{color:#4b5263}label{display:block;margin:16px 0 6px;font-weight:600}select{width:100%;padding:6px}"
    ".actions{display:flex;gap:12px;margin-top:24px}button{padding:8px 18px;border-radius:8px;border:1px solid "
    "#c5cad5;background:#fff;font-size:15px;cursor:pointer}button.primary{background:#0f766e;color:#fff;"
    "border-color:#0f766e}ul{padding-left:20px}li{margin:6px 0}.done{text-decoration:line-through;color:#6b7488}"
    ".meta{color:#6b7488;font-size:13px}";

// Escapes the title but not the body. Callers pass a plain title and a body whose text they have
// already escaped.
std::string document(const std::string& title, const std::string& body) {
    return "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
           "content=\"width=device-width\"><title>" +
           html_escape(title) + "</title><style>" + style + "</style></head><body><main>" + body +
           "</main></body></html>";
}

}  // namespace

// Builds a form that posts ticket, account and decision to /account/authorize/. The ticket travels
// in a hidden field, so the handler gets it back with the choice. Renaming a field here means
// changing whatever reads the form.
std::string sign_in_page(const SignInPage& page) {
    std::string options;
    for (const auto& account : page.accounts) {
        // The id is a number and needs no escaping; the name and address are free text and do.
        options += "<option value=\"" + std::to_string(account.id) + "\">" + html_escape(account.name) + " (" +
                   html_escape(account.email) + ")</option>";
    }
    // A browser submits only the button that was pressed, so both can share the name decision and
    // differ in value, approve or deny.
    std::string body = "<h1>Sign in to Pellory</h1><p><strong>" + html_escape(page.device) +
                       "</strong> is asking to use your Pellory account for the app <strong>" +
                       html_escape(page.app) +
                       "</strong>.</p><form method=\"post\" action=\"/account/authorize/\">"
                       "<input type=\"hidden\" name=\"ticket\" value=\"" +
                       html_escape(page.ticket) +
                       "\"><label for=\"account\">Account</label><select id=\"account\" name=\"account\">" +
                       options +
                       "</select><div class=\"actions\"><button class=\"primary\" type=\"submit\" "
                       "name=\"decision\" value=\"approve\">Approve</button><button type=\"submit\" "
                       "name=\"decision\" value=\"deny\">Deny</button></div></form>";
    return document("Sign in to Pellory", body);
}

std::string home_page(const std::vector<Account>& accounts) {
    std::string body = "<h1>Pellory development service</h1><p>The list service answers under /api/; apps sign in "
                       "through /account/authorize/, which they open in the browser for you.</p>";
    // Without accounts the page says how to add some instead of showing an empty list.
    if (accounts.empty()) {
        body += "<p>There are no accounts yet. Start the service with --seed demo to add the demo accounts.</p>";
    } else {
        body += "<p>Accounts you can choose when signing in:</p><ul>";
        for (const auto& account : accounts) {
            body += "<li>" + html_escape(account.name) + " (" + html_escape(account.email) + ")</li>";
        }
        body += "</ul>";
    }
    return document("Pellory development service", body);
}

std::string message_page(const std::string& title, const std::string& text) {
    // The title is used twice: document() escapes it for the head, and it is escaped here for the
    // heading. Passing an already escaped title would show entities such as the one for an
    // ampersand as literal text.
    return document(title, "<h1>" + html_escape(title) + "</h1><p>" + html_escape(text) + "</p>");
}

// Shows a published list read-only, with no form or link. The tasks appear in the order given, and
// completed ones are struck through, not dropped, so any filtering has to happen before the call.
std::string published_page(const PublishedList& list) {
    std::string body = "<p class=\"meta\">" + html_escape(list.kind) + " published by " + html_escape(list.owner) +
                       "</p><h1>" + html_escape(list.heading) + "</h1>";
    if (list.tasks.empty()) {
        body += "<p>Nothing to show.</p>";
    } else {
        body += "<ul>";
        for (const auto& task : list.tasks) {
            body += "<li><span" + std::string(task.completed ? " class=\"done\"" : "") + ">" +
                    html_escape(task.title) + "</span>";
            // Due and notes are left out when empty, so a task with neither shows just its title.
            if (!task.due.empty()) body += " <span class=\"meta\">due " + html_escape(task.due) + "</span>";
            if (!task.notes.empty()) body += "<br><span class=\"meta\">" + html_escape(task.notes) + "</span>";
            body += "</li>";
        }
        body += "</ul>";
    }
    // The heading goes in unescaped because document() escapes titles itself.
    return document(list.heading, body);
}

}  // namespace devservice
