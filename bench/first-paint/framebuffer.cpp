/*
 * Maps an Xvfb screen file and samples its pixels for colours that mark content. Opening checks
 * the header once and works out where the pixels start and how to cut each channel out of a pixel.
 * The polling check then uses only those stored values and reads the live mapping afresh on every
 * call. One object at a time owns the mapping and releases it when destroyed.
 */
#include "framebuffer.h"

#include <X11/X.h>
#include <X11/XWDFile.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <utility>

namespace vantrel::bench {

namespace {

constexpr int kContentMargin = 0x50;
constexpr int kDarkLimit = 0x60;

std::string system_error(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

bool is_content_colour(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    const bool dark = red < kDarkLimit && green < kDarkLimit && blue < kDarkLimit;
    // The sums are int, so red + 80 does not wrap at 255: white fails because 255 is below 335,
    // while 0, 128, 128 passes.
    const bool teal = green >= red + kContentMargin && blue >= red + kContentMargin;
    return dark || teal;
}

std::variant<Framebuffer, std::string> Framebuffer::open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return system_error("cannot open", path);
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        std::string error = system_error("cannot read", path);
        ::close(fd);
        return error;
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    // The header is copied out of the mapping below, so a file too short to hold one is not
    // mapped. MAP_SHARED lets later reads see what the X server draws.
    void* map = size >= sizeof(XWDFileHeader) ? mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
    // Built before close, which may change errno; the mapping itself outlives the descriptor.
    std::string map_error = map == MAP_FAILED ? system_error("cannot map", path) : std::string();
    ::close(fd);
    if (map == MAP_FAILED) return map_error;

    Framebuffer screen;
    // From here on the destructor unmaps the file, on the error returns below as well.
    screen.map_ = map;
    screen.map_size_ = size;

    // The header is written most significant byte first.
    XWDFileHeader header;
    std::memcpy(&header, map, sizeof header);
    const auto field = [](CARD32 value) { return ntohl(value); };
    // A zero mask would make countr_zero give 32, and shifting a 32-bit pixel that far is
    // undefined.
    if (field(header.file_version) != XWD_FILE_VERSION || field(header.pixmap_format) != ZPixmap ||
        field(header.bits_per_pixel) != 32 || field(header.byte_order) != LSBFirst || header.red_mask == 0 ||
        header.green_mask == 0 || header.blue_mask == 0) {
        return std::string("unexpected framebuffer format in ") + path + ": start Xvfb with a 24-bit screen";
    }
    screen.width_ = field(header.pixmap_width);
    screen.height_ = field(header.pixmap_height);
    screen.bytes_per_line_ = field(header.bytes_per_line);
    const std::size_t offset = field(header.header_size) + std::size_t{field(header.ncolors)} * sizeof(XWDColor);
    if (offset + std::size_t{screen.bytes_per_line_} * screen.height_ > size) {
        return std::string("framebuffer file ") + path + " is shorter than its header says";
    }
    screen.pixels_ = static_cast<const unsigned char*>(map) + offset;
    // A mask of 0x00ff00 gives shift 8, so pixel 0x123456 yields 0x34 for that channel.
    const auto channel = [](CARD32 mask) { return Channel{mask, std::countr_zero(mask)}; };
    screen.red_ = channel(field(header.red_mask));
    screen.green_ = channel(field(header.green_mask));
    screen.blue_ = channel(field(header.blue_mask));
    return screen;
}

// Clearing map_ in the source keeps its destructor from unmapping what this object now owns. The
// source's pixels_ still points there, so a moved-from screen must not be read.
Framebuffer::Framebuffer(Framebuffer&& other) noexcept
    : map_(std::exchange(other.map_, nullptr)),
      map_size_(std::exchange(other.map_size_, 0)),
      pixels_(other.pixels_),
      width_(other.width_),
      height_(other.height_),
      bytes_per_line_(other.bytes_per_line_),
      red_(other.red_),
      green_(other.green_),
      blue_(other.blue_) {}

Framebuffer::~Framebuffer() {
    if (map_) munmap(map_, map_size_);
}

bool Framebuffer::shows_content() const {
    const auto component = [](std::uint32_t pixel, Channel c) {
        return static_cast<std::uint8_t>((pixel & c.mask) >> c.shift);
    };
    for (std::uint32_t y = 0; y < height_; y += 2) {
        const unsigned char* row = pixels_ + std::size_t{y} * bytes_per_line_;
        for (std::uint32_t x = 0; x < width_; x += 2) {
            std::uint32_t pixel;
            std::memcpy(&pixel, row + std::size_t{x} * 4, sizeof pixel);
            if (is_content_colour(component(pixel, red_), component(pixel, green_), component(pixel, blue_))) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace vantrel::bench
