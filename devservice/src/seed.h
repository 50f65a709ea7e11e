#pragma once

#include "database.h"

#include <cstdint>
#include <string>

namespace devservice {

inline constexpr const char* demo_email = "alex@example.com";
inline constexpr const char* demo_partner_email = "sam@example.com";
inline constexpr std::int64_t demo_quota_bytes = 100LL * 1024 * 1024;

// Adds an account; gives its id.
std::int64_t add_account(Database& db, const std::string& username, const std::string& name, const std::string& email,
                         const std::string& timezone);

// The demo data set, dated around `now_ms`: two accounts (Alex signs in, Sam
// shares with Alex), nested and shared groups, about forty tasks, invitations,
// attachments and two calendar feeds. Does nothing when accounts exist already.
void seed_demo(Database& db, std::int64_t now_ms);

// Adds generated tasks to the demo account (about two thirds of them in its
// groups, most dated within two months of `now_ms`) until it sees `total`
// tasks, its own and those shared with it; false when there is no demo account.
bool fill_demo_account(Database& db, int total, std::int64_t now_ms);

}  // namespace devservice
