// vantrel-devservice: the local list service and account site.
#include "access.h"
#include "clock.h"
#include "database.h"
#include "options.h"
#include "schema.h"
#include "seed.h"
#include "service.h"

#include <csignal>
#include <iostream>
#include <thread>

using namespace devservice;

// Runs the service from start to shutdown. Returns 0 after help or a normal stop, 1 when running
// fails and 2 when the arguments cannot be used.
int main(int argc, char** argv) {
    auto parsed = parse_options(std::vector<std::string>(argv + 1, argv + argc));
    if (auto* problem = std::get_if<std::string>(&parsed)) {
        std::cerr << "vantrel-devservice: " << *problem << "\n" << usage_text;
        return 2;
    }
    const Options& options = std::get<Options>(parsed);
    if (options.help) {
        std::cout << usage_text;
        return 0;
    }

    // Stop cleanly on SIGINT and SIGTERM: every thread inherits the blocked mask
    // and one thread waits for the signal.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    // Has to come before the first thread is started, since a thread takes its mask from its
    // creator.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    try {
        // service is declared after db and clock, so it is destroyed before them.
        Database db(options.db);
        Clock clock;
        apply_schema(db);
        if (options.seed == Seed::demo) seed_demo(db, clock.now_ms());
        // Runs after seeding because it needs the demo account. The option is tested for presence,
        // so a count of 0 also gets here.
        if (options.demo_tasks && !fill_demo_account(db, *options.demo_tasks, clock.now_ms())) {
            std::cerr << "vantrel-devservice: --demo-tasks needs the demo account (--seed demo)\n";
            return 2;
        }
        if (options.auto_approve && !account_by_email(db, *options.auto_approve)) {
            std::cerr << "vantrel-devservice: no account has the e-mail address " << *options.auto_approve << "\n";
            return 2;
        }
        Service service(options, db, clock);
        if (service.bind() < 0) {
            std::cerr << "vantrel-devservice: could not listen on 127.0.0.1 port " << options.port << "\n";
            return 1;
        }
        // Printed only once bind() has succeeded, and flushed so that a program reading through a
        // pipe gets the address at once.
        std::cout << service.base() << std::endl;

        std::thread waiter([&] {
            int signal = 0;
            sigwait(&stop_signals, &signal);
            service.stop();
        });
        bool served = service.run();
        // Wake the waiter if the server ended by itself.
        pthread_kill(waiter.native_handle(), SIGTERM);
        waiter.join();
        return served ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << "vantrel-devservice: " << e.what() << "\n";
        return 1;
    }
}
