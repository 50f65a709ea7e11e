/*
 * Wraps POSIX file calls so that each failure comes back as a value holding the errno text. Used
 * in the order create, write, flush, close, rename, flush folder, they replace a file so that a
 * crash leaves the old or the new content. The error text is taken before any cleanup call can
 * change errno.
 */
#include "system.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::sys {

std::string error_text(int error_number) {
    return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) + ")";
}

namespace {

Error last_error() { return fail(error_text(errno)); }

}  // namespace

Result<int> open_new_file(const std::filesystem::path& path, unsigned mode) {
    // O_EXCL makes an existing path fail, even a symbolic link. On success the caller owns the
    // descriptor and must close it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) return last_error();
    // The mode given to open is narrowed by the umask; the file's mode must be exact.
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
        const Error error = last_error();
        ::close(fd);
        return error;
    }
    return fd;
}

Status write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            // A signal arrived before anything was written, so the same bytes are tried again.
            if (errno == EINTR) continue;
            return last_error();
        }
        // A write may take only part: after 10 of 25 bytes, the loop goes on with the remaining
        // 15.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return ok();
}

Status flush_file(int fd) {
    if (::fsync(fd) != 0) return last_error();
    return ok();
}

Status close_file(int fd) {
    // On Linux the descriptor is already released after EINTR, and closing again could hit one
    // that was opened since.
    if (::close(fd) != 0 && errno != EINTR) return last_error();
    return ok();
}

Status rename_over(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
    return ok();
}

Status flush_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return last_error();
    const int status = ::fsync(fd);
    const int saved = errno;
    ::close(fd);
    if (status != 0) return fail(error_text(saved));
    return ok();
}

Status make_private_folder(const std::filesystem::path& folder) {
    std::error_code error;
    // Missing parents get default permissions; only the last folder is made private.
    if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), error);
    if (error) return fail(error.message() + " (os error " + std::to_string(error.value()) + ")");
    // EEXIST may also mean a plain file or a folder with a wider mode, so the checks below still
    // run.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return last_error();
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return last_error();
    if (!S_ISDIR(info.st_mode)) return fail(error_text(ENOTDIR));
    // The mask includes the setuid, setgid and sticky bits, so 02700 is corrected as well as 0755.
    if ((info.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) return last_error();
    return ok();
}

}  // namespace corvane::sys
