// The vantrel-devservice program as scripts start it: a child process whose
// first line of output is its address.
#include "crypto.h"
#include "fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

// POSIX leaves this declaration to the program. It is passed to posix_spawn so the child inherits
// the environment of the tests.
extern char** environ;

namespace devservice::testing {
namespace {

// Owns one child process and the read ends of its two output pipes. The usual order is first_line,
// which waits until the service has printed its address, then requests, then finish. Copying is
// deleted because two owners would close the same descriptors and wait for the same child.
class Program {
public:
    explicit Program(std::vector<std::string> args) {
        // The program's path becomes argv[0] and is also the path that is spawned; posix_spawn
        // does not search PATH.
        args.insert(args.begin(), DEVSERVICE_BINARY);
        int out[2];
        int err[2];
        if (pipe(out) != 0 || pipe(err) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // These actions run in the child before the program starts: its standard output and
        // standard error become the write ends, and it drops its copies of the read ends, which
        // only this process uses.
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, err[0]);
        std::vector<char*> argv;
        // The pointers refer to the strings' own buffers, so args must not change between here and
        // the spawn. The null pointer ends the list, as the call requires.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // posix_spawn returns an error number instead of setting errno. A pid_ of -1 means there
        // is no child for the destructor to end.
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // This process must give up its write ends. While it held one open, error_text would never
        // reach the end of the pipe.
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~Program() {
        // Reached with a live child when a failed ASSERT leaves the test before finish. A child
        // already waited for must not be signalled, since its process id may belong to another
        // process by then. The waitpid keeps the killed child from staying a zombie.
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(out_);
        close(err_);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The first line of standard output, waiting at most 10 seconds.
    std::string first_line() {
        std::string line;
        char c = 0;
        while (true) {
            pollfd p{out_, POLLIN, 0};
            // Reading single bytes leaves whatever follows the newline in the pipe. A time-out, an
            // error or the end of the output also stops the loop, and the caller gets what was
            // read so far, possibly nothing.
            if (poll(&p, 1, 10000) <= 0 || read(out_, &c, 1) != 1 || c == '\n') break;
            line += c;
        }
        return line;
    }
    // Reads until every write end is closed, so it blocks while the child runs. Call it after
    // finish; what the child wrote stays in the pipe after it exits.
    std::string error_text() {
        std::string text;
        char buffer[512];
        for (ssize_t n; (n = read(err_, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }
    // Sends SIGTERM when asked, then gives the exit status.
    int finish(bool terminate) {
        // Without terminate this waits for the program to end by itself, as it does when it
        // refuses its arguments.
        if (terminate) kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        // Tells the destructor that the child has been waited for.
        exited_ = true;
        // A child ended by a signal gives -1, so a result of 0 after SIGTERM shows that the
        // program caught the signal and exited normally.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    bool exited_ = false;
};

httplib::Client client_for(const std::string& address) {
    httplib::Client c(address);
    c.set_read_timeout(10, 0);
    return c;
}

// The whole sign-in as a script does it when the page approves by itself.
std::string auto_approved_token(const std::string& address) {
    // With automatic approval the first request already answers 303 with the code, so the form
    // that ServiceTest::sign_in has to fill in is skipped. Any other answer gives an empty token,
    // which the callers can check.
    auto c = client_for(address);
    std::string verifier = base64url(random_bytes(32));
    auto page = c.Get("/account/authorize/",
                      httplib::Params{{"redirect", "http://127.0.0.1:5000/callback"}, {"device", "tests"},
                                      {"app", "list"}, {"challenge", pkce_challenge(verifier)}, {"state", "s"}},
                      httplib::Headers{});
    if (!page || page->status != 303) return {};
    std::string code = query_value(page->get_header_value("Location"), "code");
    auto token = c.Post("/api/token/", nlohmann::json{{"code", code}, {"verifier", verifier}}.dump(), "application/json");
    if (!token || token->status != 200) return {};
    return nlohmann::json::parse(token->body).at("token");
}

// `depth` arrays (or objects) nested in one another around a number.
std::string nested(std::size_t depth, bool arrays) {
    // For a depth of 2 this gives [[1]] or {"a": {"a": 1}}. The reserve is exact: each level costs
    // its opening text and one closing character, plus one for the number, so 2 * 2 + 1 = 5 and 2
    // * 7 + 1 = 15.
    const std::string open = arrays ? "[" : R"({"a": )";
    std::string text;
    text.reserve(depth * (open.size() + 1) + 1);
    for (std::size_t i = 0; i < depth; ++i) text += open;
    text += '1';
    text.append(depth, arrays ? ']' : '}');
    return text;
}

TEST(Program, PrintsItsAddressAndServesTheSignInPage) {
    Program service({"--seed", "demo"});
    std::string address = service.first_line();
    // Only the part before the port is compared, as the port differs between runs.
    ASSERT_EQ(address.rfind("http://127.0.0.1:", 0), 0u) << address;
    auto home = client_for(address).Get("/");
    ASSERT_TRUE(home);
    EXPECT_NE(home->body.find("Alex Morgan (alex@example.com)"), std::string::npos);
    auto page = client_for(address).Get("/account/authorize/?redirect=pellory-list%3A%2F%2Faccount%2Fcallback&device=d"
                                        "&app=list&challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM&state=s");
    ASSERT_TRUE(page);
    // Started without --auto-approve, the page is shown with its Approve button; with the option
    // the same route answers 303.
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("Approve"), std::string::npos);
    EXPECT_EQ(client_for(address).Get("/test-hooks/rules/")->status, 404) << "hooks exist only with --test-hooks";
    EXPECT_EQ(service.finish(true), 0);
}

TEST(Program, KeepsDataInItsDatabaseFileAcrossRestarts) {
    // The random part keeps test runs that share the temporary directory from using each other's
    // database.
    auto folder = std::filesystem::temp_directory_path() / ("devservice-" + base64url(random_bytes(6)));
    std::filesystem::create_directories(folder);
    std::string db = (folder / "service.db").string();
    std::string token;
    std::int64_t id = 0;
    std::int64_t count = 0;
    {
        // The block ends the first process before the second one opens the same file. The page
        // size of 7 is checked below through the number of results and the link to the next page.
        Program service({"--db", db, "--seed", "demo", "--auto-approve", "alex@example.com", "--page-size", "7"});
        std::string address = service.first_line();
        token = auto_approved_token(address);
        ASSERT_FALSE(token.empty());
        auto c = client_for(address);
        httplib::Headers auth{{"Authorization", "Bearer " + token}};
        auto first = c.Get("/api/todos/?scope=all", auth);
        ASSERT_EQ(first->status, 200);
        auto page = nlohmann::json::parse(first->body);
        EXPECT_EQ(page.at("results").size(), 7u);
        // The link is absolute and keeps the scope filter.
        EXPECT_EQ(page.at("next"), address + "/api/todos/?scope=all&page=2");
        // Taken before the new task is added, so the second run has to report one more.
        count = page.at("count");
        auto made = c.Post("/api/todos/", auth, R"({"title": "Survives a restart"})", "application/json");
        ASSERT_EQ(made->status, 201);
        id = nlohmann::json::parse(made->body).at("id");
        EXPECT_EQ(service.finish(true), 0);
    }
    {
        // This run has no --auto-approve and reuses the earlier token, so it also shows that
        // sign-ins are kept in the file. The address is read again because the port may differ.
        Program service({"--db", db, "--seed", "demo"});
        std::string address = service.first_line();
        auto again = client_for(address).Get("/api/todos/" + std::to_string(id) + "/",
                                             httplib::Headers{{"Authorization", "Bearer " + token}});
        ASSERT_TRUE(again);
        EXPECT_EQ(again->status, 200);
        EXPECT_EQ(nlohmann::json::parse(again->body).at("title"), "Survives a restart");
        // Seeding an existing database adds nothing.
        auto all = client_for(address).Get("/api/todos/", httplib::Headers{{"Authorization", "Bearer " + token}});
        EXPECT_EQ(nlohmann::json::parse(all->body).at("count"), count + 1);
        EXPECT_EQ(service.finish(true), 0);
    }
    std::filesystem::remove_all(folder);
}

TEST(Program, FillsTheDemoAccountUpToTheTasksAskedForOnce) {
    auto folder = std::filesystem::temp_directory_path() / ("devservice-" + base64url(random_bytes(6)));
    std::filesystem::create_directories(folder);
    std::string db = (folder / "service.db").string();
    // Each call is a full start, sign-in, count and stop on the same database file. It gives -1
    // when the list could not be read, which equals none of the expected counts.
    auto seen_tasks = [&](const std::vector<std::string>& args) -> std::int64_t {
        Program service(args);
        std::string address = service.first_line();
        std::string token = auto_approved_token(address);
        auto seen = client_for(address).Get("/api/todos/?scope=all", httplib::Headers{{"Authorization", "Bearer " + token}});
        EXPECT_EQ(service.finish(true), 0);
        return seen && seen->status == 200 ? nlohmann::json::parse(seen->body).at("count").get<std::int64_t>() : -1;
    };
    const std::vector<std::string> base{"--db", db, "--seed", "demo", "--auto-approve", "alex@example.com"};
    auto with = [&](const char* count) {
        auto args = base;
        args.insert(args.end(), {"--demo-tasks", count});
        return args;
    };
    // The plain demo data is counted first, before a fill changes the file for the later runs.
    std::int64_t demo = seen_tasks(base);
    // The number is a total and not an addition: with D demo tasks present, the fill adds 1200 -
    // D.
    EXPECT_EQ(seen_tasks(with("1200")), 1200);
    EXPECT_EQ(seen_tasks(with("1200")), 1200) << "a fill already done adds nothing";
    EXPECT_EQ(seen_tasks(with("10")), 1200) << "a fill never removes tasks";
    // Shows that the demo data alone was below 1200, so the first fill really had tasks to add.
    EXPECT_GT(1200, demo);
    std::filesystem::remove_all(folder);
}

TEST(Program, RefusesBadArgumentsWithAMessage) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"--seed", "lots"}, "--seed takes demo or none"},
        {{"--frobnicate"}, "Unknown argument: --frobnicate"},
        {{"--seed", "demo", "--auto-approve", "nobody@example.com"}, "no account has the e-mail address"},
        {{"--demo-tasks", "lots"}, "--demo-tasks takes a number from 0 to 100000"},
        {{"--demo-tasks", "100"}, "--demo-tasks needs the demo account (--seed demo)"},
    };
    for (const auto& c : cases) {
        Program service(c.args);
        // Waiting comes first, without a signal, because the program has to end by itself. Status
        // 2 marks refused arguments, and the message is searched for within the output, so other
        // text may stand around it.
        EXPECT_EQ(service.finish(false), 2) << c.message;
        EXPECT_NE(service.error_text().find(c.message), std::string::npos) << c.message;
    }
}

// Each body that nests too deep is refused, and the service goes on answering.
TEST(Program, RefusesBodiesNestedTooDeepAndGoesOnAnswering) {
    Program service({"--seed", "demo", "--auto-approve", "alex@example.com"});
    std::string address = service.first_line();
    std::string token = auto_approved_token(address);
    ASSERT_FALSE(token.empty());
    const httplib::Headers auth{{"Authorization", "Bearer " + token}};
    const std::string too_deep = "The request body is nested more than 512 levels deep.";
    // A new task whose extra field takes the whole body to `depth` levels.
    auto task = [](std::size_t depth, bool arrays) {
        // The task object itself is one level, so the extra field gets depth - 1. At 512 that is
        // one object around 511 arrays.
        return R"({"title": "Deep", "extra": )" + nested(depth - 1, arrays) + "}";
    };
    struct Case {
        const char* what;
        const char* method;
        const char* path;
        std::string body;
        int status;
        const char* field;
        std::string text;
    };
    // The last two cases pin the boundary: 513 levels are refused and 512 accepted. The token
    // route reports its message under "error", the others under "detail", so each case names the
    // field to read.
    const Case cases[] = {
        {"a task holding an array 300,000 deep", "POST", "/api/todos/", task(300000, true), 400, "detail", too_deep},
        {"a task holding an object 100,000 deep", "POST", "/api/todos/", task(100000, false), 400, "detail", too_deep},
        {"a profile change 100,000 deep", "PATCH", "/api/auth/me/", nested(100000, false), 400, "detail", too_deep},
        {"a token exchange 300,000 deep", "POST", "/api/token/", nested(300000, true), 400, "error", too_deep},
        {"a task 513 levels deep", "POST", "/api/todos/", task(513, false), 400, "detail", too_deep},
        {"a task 512 levels deep", "POST", "/api/todos/", task(512, true), 201, "title", "Deep"},
    };
    for (const auto& c : cases) {
        // A new connection for each case, so one that was cut off cannot affect the next.
        auto http = client_for(address);
        auto reply = std::string(c.method) == "PATCH" ? http.Patch(c.path, auth, c.body, "application/json")
                                                      : http.Post(c.path, auth, c.body, "application/json");
        // No answer is what a crashed service would look like. It is recorded without leaving the
        // test, so the remaining cases still run.
        if (!reply) {
            ADD_FAILURE() << c.what << ": no answer";
            continue;
        }
        EXPECT_EQ(reply->status, c.status) << c.what;
        auto body = nlohmann::json::parse(reply->body, nullptr, false);
        // value throws on anything but an object, so other bodies count as an empty text and fail
        // the comparison. The reply is cut to 200 characters in the message, as it could be long.
        EXPECT_EQ(body.is_object() ? body.value(c.field, "") : "", c.text) << c.what << ": " << reply->body.substr(0, 200);
        // An ordinary request after each case shows that the process is still serving; 0 stands
        // for no answer.
        auto after = client_for(address).Get("/api/auth/me/", auth);
        EXPECT_EQ(after ? after->status : 0, 200) << "after " << c.what;
    }
    EXPECT_EQ(service.finish(true), 0);
}

}  // namespace
}  // namespace devservice::testing
