#pragma once

#include "access.h"

#include <string>
#include <vector>

namespace devservice {

struct SignInPage {
    std::string ticket;
    std::string device;
    std::string app;
    std::vector<Account> accounts;
};

std::string sign_in_page(const SignInPage& page);
// The site's front page: what this service is and which accounts it has.
std::string home_page(const std::vector<Account>& accounts);
// A page that explains why the service will not continue.
std::string message_page(const std::string& title, const std::string& text);

struct PublishedTask {
    std::string title;
    std::string notes;
    std::string due;  // "2026-12-14 09:00", or empty
    bool completed = false;
};

struct PublishedList {
    std::string heading;
    std::string kind;  // "Task" or "Group"
    std::string owner;
    std::vector<PublishedTask> tasks;
};

std::string published_page(const PublishedList& list);

}  // namespace devservice
