/*
 * Decides from facts the caller has gathered whether the web view draws on the GPU. An override
 * settles it first; after that, any missing sign of a real GPU means no.
 */
#include "compositing.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace vantrel {

bool is_software_renderer(std::string_view renderer) {
    std::string lower(renderer);
    // Taking unsigned char matters: tolower is undefined for negative values other than EOF.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    constexpr std::array<std::string_view, 4> kSoftware{"llvmpipe", "softpipe", "swrast", "software"};
    return std::any_of(kSoftware.begin(), kSoftware.end(),
                       [&lower](std::string_view name) { return lower.find(name) != std::string::npos; });
}

bool compositing_wanted(const RendererFacts& facts) {
    // An empty optional equals no text, so an unset override passes both comparisons.
    if (facts.override_value == "on") return true;
    if (facts.override_value == "off") return false;
    if (facts.software_forced || !facts.has_render_node || !facts.renderer) return false;
    return !is_software_renderer(*facts.renderer);
}

}  // namespace vantrel
