#pragma once

#include "clock.h"
#include "database.h"
#include "options.h"
#include "service.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <thread>

namespace devservice::testing {

struct Reply {
    int status = 0;
    nlohmann::json body;  // null when the body is empty or not JSON
    std::string text;
    httplib::Headers headers;
    std::string header(const std::string& key) const;
};

// The real service on 127.0.0.1 (a free port), in memory, with the demo data
// and the test hooks, served from a thread of this process.
class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    httplib::Client client() const;
    std::string sign_in(const std::string& email);

    Reply get(const std::string& path, const std::string& token, const httplib::Headers& extra = {});
    Reply send(const std::string& method, const std::string& path, const std::string& token,
               const nlohmann::json& body = nullptr, const httplib::Headers& extra = {});

    // An id from the demo data by its title or name.
    std::int64_t todo_id(const std::string& title);
    std::int64_t category_id(const std::string& name);

    Options options_;
    Database db_{":memory:"};
    Clock clock_;
    std::unique_ptr<Service> service_;
    std::thread thread_;
    std::string base_;
    int port_ = 0;
};

// The code the sign-in page sends the browser back with, from a Location header.
std::string query_value(const std::string& address, const std::string& key);

inline constexpr const char* alex = "alex@example.com";
inline constexpr const char* sam = "sam@example.com";

}  // namespace devservice::testing
