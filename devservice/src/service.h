#pragma once

#include "api_context.h"
#include "clock.h"
#include "database.h"
#include "options.h"
#include "test_hooks.h"

#include <httplib.h>

#include <memory>
#include <string>

namespace devservice {

// The list service and the account site on one HTTP server bound to 127.0.0.1.
class Service {
public:
    Service(const Options& options, Database& db, Clock& clock);
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Binds the port of the options (0: any free port); gives the port, or -1.
    int bind();
    // Serves until stop(); call after bind().
    bool run();
    void stop();
    const std::string& base() const { return ctx_.base; }
    TestHooks& hooks() { return hooks_; }

private:
    void configure();

    Options options_;
    int port_ = -1;
    ApiContext ctx_;
    TestHooks hooks_;
    httplib::Server server_;
};

}  // namespace devservice
