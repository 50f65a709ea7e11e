#include "line_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <unistd.h>

namespace vantrel {

namespace {

constexpr std::size_t kFirstBuffer = 64 * 1024;
// Room asked of each read: as much as a large pipe holds.
constexpr std::size_t kReadSize = 1024 * 1024;

char* allocated(char* old, std::size_t capacity) {
    void* grown = std::realloc(old, capacity);
    if (!grown) throw std::bad_alloc();
    return static_cast<char*>(grown);
}

}  // namespace

LineReader::LineReader(int fd, std::size_t padding) : fd_(fd), padding_(padding) {}

std::optional<Line> LineReader::next() {
    while (true) {
        const std::string_view unread = pending_.text();
        const std::size_t found = unread.find('\n', scanned_);
        if (found != std::string_view::npos) return take(found);
        scanned_ = unread.size();
        if (ended_) {
            if (unread.empty()) return std::nullopt;
            return take(unread.size());
        }
        if (!fill()) ended_ = true;
    }
}

bool LineReader::fill() {
    Line& p = pending_;
    if (p.capacity_ - p.offset_ - p.size_ < kReadSize / 2 + padding_) {
        // What is left of a buffer whose lines were copied out moves to its start first.
        if (p.offset_ > 0) {
            std::memmove(p.buffer_.get(), p.buffer_.get() + p.offset_, p.size_);
            p.offset_ = 0;
        }
        if (p.capacity_ - p.size_ < kReadSize / 2 + padding_) {
            const std::size_t capacity = std::max({kFirstBuffer, 2 * p.capacity_, p.size_ + kReadSize + padding_});
            p.buffer_.reset(allocated(p.buffer_.release(), capacity));
            p.capacity_ = capacity;
        }
    }
    while (true) {
        const std::size_t room = p.capacity_ - p.offset_ - p.size_ - padding_;
        const ssize_t got = ::read(fd_, p.buffer_.get() + p.offset_ + p.size_, room);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        p.size_ += static_cast<std::size_t>(got);
        return true;
    }
}

// Hands over the pending bytes up to `end` and keeps those after its newline.
// A line that fills most of the buffer keeps it and what follows is copied;
// shorter lines, many of which may come in one read, are copied out.
Line LineReader::take(std::size_t end) {
    Line& p = pending_;
    const std::size_t rest = end < p.size_ ? p.size_ - end - 1 : 0;
    Line line;
    if (end < p.capacity_ / 2) {
        line.capacity_ = end + padding_;
        line.buffer_.reset(allocated(nullptr, line.capacity_));
        std::memcpy(line.buffer_.get(), p.buffer_.get() + p.offset_, end);
        line.size_ = end;
        p.offset_ += end + 1;
        p.size_ = rest;
    } else {
        Line left;
        if (rest > 0) {
            left.capacity_ = std::max(kFirstBuffer, rest + padding_);
            left.buffer_.reset(allocated(nullptr, left.capacity_));
            std::memcpy(left.buffer_.get(), p.buffer_.get() + p.offset_ + end + 1, rest);
            left.size_ = rest;
        }
        line = std::move(p);
        line.size_ = end;
        p = std::move(left);
    }
    scanned_ = 0;
    return line;
}

}  // namespace vantrel
