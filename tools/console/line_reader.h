#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

namespace vantrel {

// One line, in a buffer that has room to spare beyond its end.
class Line {
public:
    std::string_view text() const { return {buffer_.get() + offset_, size_}; }
    // Bytes of the buffer beyond the end of the text.
    std::size_t spare() const { return capacity_ - offset_ - size_; }

private:
    friend class LineReader;
    struct Free {
        void operator()(char* buffer) const { std::free(buffer); }
    };
    std::unique_ptr<char[], Free> buffer_;
    std::size_t offset_ = 0;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Reads a file descriptor a line at a time. A line of tens of megabytes is
// read straight into the buffer it is handed over in, which grows in place
// where the allocator can (remapping pages rather than copying bytes), and
// each line keeps `padding` bytes to spare beyond its end.
class LineReader {
public:
    LineReader(int fd, std::size_t padding);

    // The next line without its newline, or none once the input has ended or cannot be read.
    std::optional<Line> next();

private:
    bool fill();
    Line take(std::size_t end);

    int fd_;
    std::size_t padding_;
    Line pending_;        // what has been read and not handed over
    std::size_t scanned_ = 0;  // of it, the bytes known to hold no newline
    bool ended_ = false;
};

}  // namespace vantrel
