#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

namespace vantrel::bench {

// A colour the start-up screen has and an empty screen has not: the dark
// title text or the teal mark. Xvfb's root is white (-wr) and the window and
// page backgrounds are light, so neither counts.
bool is_content_colour(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// Xvfb's screen as the XWD file it keeps mapped with -fbdir. Reading it
// costs the X server nothing, so polling does not slow the program under test.
class Framebuffer {
public:
    static std::variant<Framebuffer, std::string> open(const std::string& path);
    Framebuffer(Framebuffer&& other) noexcept;
    Framebuffer& operator=(Framebuffer&&) = delete;
    Framebuffer(const Framebuffer&) = delete;
    Framebuffer& operator=(const Framebuffer&) = delete;
    ~Framebuffer();

    // Whether any pixel on screen has a content colour. Every second pixel
    // of every second row is enough: the smallest glyph stroke is wider.
    bool shows_content() const;

private:
    struct Channel {
        std::uint32_t mask = 0;
        int shift = 0;
    };

    Framebuffer() = default;

    void* map_ = nullptr;
    std::size_t map_size_ = 0;
    const unsigned char* pixels_ = nullptr;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::uint32_t bytes_per_line_ = 0;
    Channel red_, green_, blue_;
};

}  // namespace vantrel::bench
