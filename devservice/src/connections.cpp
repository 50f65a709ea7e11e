/*
 * Finds this process's connected IPv4 sockets by walking /proc/self/fd and shuts down those on a
 * given local port. Sockets are shut down but not closed, because the descriptors still belong to
 * the HTTP library.
 */
#include "connections.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>

namespace devservice {
namespace {

// Gives -1 for a descriptor that is not a socket, has no peer when one is asked for, or is not
// IPv4.
int socket_port(int fd, bool peer) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    int rc = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
                  : getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    if (rc != 0 || address.ss_family != AF_INET) return -1;
    return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

// Calls `visit` with each connected socket on the local port and its peer's
// port until it answers false.
template <typename Visit>
void for_each_connection(int local_port, Visit visit) {
    DIR* fds = opendir("/proc/self/fd");
    if (!fds) return;
    while (dirent* entry = readdir(fds)) {
        int fd = std::atoi(entry->d_name);
        // atoi turns "." and ".." into 0, so the test for standard streams skips them too.
        if (fd <= 2 || fd == dirfd(fds) || socket_port(fd, false) != local_port) continue;
        int remote_port = socket_port(fd, true);
        // The listening socket shares the local port but has no peer, so it is passed over here.
        if (remote_port >= 0 && !visit(fd, remote_port)) break;
    }
    closedir(fds);
}

}  // namespace

void drop_connection(int local_port, int remote_port) {
    for_each_connection(local_port, [remote_port](int fd, int peer) {
        if (peer != remote_port) return true;
        shutdown(fd, SHUT_RDWR);
        return false;
    });
}

void stop_reading_connections(int local_port) {
    for_each_connection(local_port, [](int fd, int) {
        shutdown(fd, SHUT_RD);
        return true;
    });
}

}  // namespace devservice
