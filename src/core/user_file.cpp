#include "user_file.h"

#include <corvane/system.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel {

namespace {

// Closes the descriptor when the read ends, whichever way it ends.
class OpenFile {
public:
    explicit OpenFile(int fd) : fd_(fd) {}
    ~OpenFile() { ::close(fd_); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

}  // namespace

Result<std::string> read_chosen_file(const std::filesystem::path& path, std::size_t limit, std::string_view refused) {
    // No blocking on a pipe or device, and a symbolic link is refused rather than followed.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP) return fail(std::string(refused));
        return fail("Could not read the chosen file: " + corvane::sys::error_text(errno));
    }
    const OpenFile file(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) return fail(corvane::sys::error_text(errno));
    if (!S_ISREG(info.st_mode) || static_cast<std::size_t>(info.st_size) > limit) return fail(std::string(refused));

    // One byte beyond the limit is enough to tell that the file grew past it.
    std::string bytes(static_cast<std::size_t>(info.st_size) + 1, '\0');
    std::size_t got = 0;
    while (got <= limit) {
        if (got == bytes.size()) bytes.resize(std::min(bytes.size() * 2, limit + 1));
        const ssize_t count = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (count < 0) {
            if (errno == EINTR) continue;
            return fail(corvane::sys::error_text(errno));
        }
        if (count == 0) break;
        got += static_cast<std::size_t>(count);
    }
    if (got > limit) return fail(std::string(refused));
    bytes.resize(got);
    return bytes;
}

Status write_user_file(const std::filesystem::path& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return fail(corvane::sys::error_text(errno));
    if (auto written = corvane::sys::write_all(fd, bytes); !written) {
        ::close(fd);
        return written;
    }
    return corvane::sys::close_file(fd);
}

}  // namespace vantrel
