#include "service.h"

#include "connections.h"
#include "request_body.h"
#include "routes.h"

#include <regex>

namespace devservice {
namespace {

const char* status_detail(int status) {
    switch (status) {
        case 400: return "The request could not be read.";
        case 401: return "Sign in to continue.";
        case 403: return "You do not have permission to do that.";
        case 404: return "Not found.";
        case 405: return "That method is not allowed here.";
        case 413: return "The request body is too large.";
        case 414: return "The address is too long.";
        default: return status >= 500 ? "The service failed." : "The request failed.";
    }
}

// Clients keep connections open between refreshes (every 15 s): an idle one
// lasts longer than libcurl reuses one (118 s), so the client, not the
// service, ends it and never sends on a connection being closed.
constexpr time_t keep_alive_seconds = 120;
constexpr std::size_t keep_alive_requests = 10000;
// Each open connection holds a pool thread while it idles: room for a few
// apps with four each, a browser signing in, and the tests beside them.
constexpr std::size_t connection_threads = 64;

bool is_upload(const httplib::Request& req) {
    static const std::regex upload_path(R"(/api/todos/[^/]+/attachments/?)");
    return req.method == "POST" && std::regex_match(req.path, upload_path);
}

}  // namespace

// ctx_ is built from the member options_, so options_ must stay declared before ctx_ in the class:
// members are initialised in declaration order.
Service::Service(const Options& options, Database& db, Clock& clock)
    : options_(options), ctx_{db, clock, options_, ""} {
    configure();
}

void Service::configure() {
    server_.set_payload_max_length(max_upload_body);
    server_.set_read_timeout(30, 0);
    server_.set_write_timeout(30, 0);
    server_.set_keep_alive_timeout(keep_alive_seconds);
    server_.set_keep_alive_max_count(keep_alive_requests);
    server_.new_task_queue = [] { return new httplib::ThreadPool(connection_threads); };
    // A reply goes out as a head and a body: on a kept-alive connection Nagle's
    // algorithm would hold the body back until the client's delayed ACK, 40 ms later.
    server_.set_tcp_nodelay(true);

    server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        // Refuse an announced oversized body before reading any of it.
        if (req.has_header("Content-Length")) {
            auto length = req.get_header_value<std::uint64_t>("Content-Length");
            bool upload = is_upload(req);
            if (length > (upload ? max_upload_body : max_json_body)) {
                res.set_header("Connection", "close");
                send_detail(res, 413, upload ? "Choose a file of 25 MB or less." : "The request body is too large.");
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        if (options_.test_hooks && req.path.rfind("/test-hooks/", 0) != 0) {
            if (auto rule = hooks_.take(req.method, req.path); rule && apply_hook(*rule, req, res)) {
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    server_.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        // Every refusal carries a readable detail, unless a test hook shaped it on purpose.
        if (res.body.empty() && !res.has_header("X-Test-Hook") && !res.content_provider_) {
            send_detail(res, res.status, status_detail(res.status));
        }
    });

    add_account_routes(server_, ctx_);
    add_todo_routes(server_, ctx_);
    add_category_routes(server_, ctx_);
    add_sharing_routes(server_, ctx_);
    add_attachment_routes(server_, ctx_);
    add_calendar_routes(server_, ctx_);
    add_profile_routes(server_, ctx_);
    if (options_.test_hooks) add_test_hook_routes(server_, hooks_, ctx_.clock);
}

int Service::bind() {
    int port = options_.port == 0 ? server_.bind_to_any_port("127.0.0.1")
                                  : (server_.bind_to_port("127.0.0.1", options_.port) ? options_.port : -1);
    if (port > 0) {
        port_ = port;
        ctx_.base = "http://127.0.0.1:" + std::to_string(port);
    }
    return port;
}

bool Service::run() { return server_.listen_after_bind(); }

void Service::stop() {
    server_.stop();
    // The library waits out each idle connection's keep-alive time before it
    // lets its thread go; end them so that stopping takes no longer than the replies in flight.
    stop_reading_connections(port_);
}

}  // namespace devservice
