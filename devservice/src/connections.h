#pragma once

namespace devservice {

// cpp-httplib keeps the sockets of its connections to itself, so these find
// them among the process's open files by their ports.

// Ends one connection both ways at once, without an answer.
void drop_connection(int local_port, int remote_port);

// Ends the reading side of every connection accepted on the port: an idle
// kept-alive connection closes at once, a reply being written still goes out.
void stop_reading_connections(int local_port);

}  // namespace devservice
