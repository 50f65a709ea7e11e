#pragma once

#include <optional>
#include <string_view>

namespace vantrel {

// What the machine says about drawing with a GPU.
struct RendererFacts {
    // The VANTREL_COMPOSITING variable: "on" or "off" decides; anything else is ignored.
    std::optional<std::string_view> override_value;
    // LIBGL_ALWAYS_SOFTWARE is set to something other than "0" or "false".
    bool software_forced = false;
    // A direct rendering node (/dev/dri/renderD*) exists.
    bool has_render_node = false;
    // The OpenGL renderer's name, when a context could be made; none means no GL at all.
    std::optional<std::string_view> renderer;
};

// llvmpipe, softpipe, swrast and the like: the CPU draws what a GPU would.
bool is_software_renderer(std::string_view renderer);

// Whether the web view composites on the GPU. Only where a real GPU renders:
// on a software renderer every frame is painted by the CPU in GL threads, and
// an idle window keeps a core busy.
bool compositing_wanted(const RendererFacts& facts);

}  // namespace vantrel
