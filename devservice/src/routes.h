/*
 * Declares one registration function per area of the HTTP interface; each attaches its handlers to
 * the given server. Some handlers hold `ctx` by reference, so it must outlive the server.
 */
#pragma once

#include "api_context.h"

#include <httplib.h>

namespace devservice {

void add_account_routes(httplib::Server& server, ApiContext& ctx);
void add_todo_routes(httplib::Server& server, ApiContext& ctx);
void add_category_routes(httplib::Server& server, ApiContext& ctx);
void add_sharing_routes(httplib::Server& server, ApiContext& ctx);
void add_attachment_routes(httplib::Server& server, ApiContext& ctx);
void add_calendar_routes(httplib::Server& server, ApiContext& ctx);
void add_profile_routes(httplib::Server& server, ApiContext& ctx);

}  // namespace devservice
