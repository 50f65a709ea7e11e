/*
 * Checks when compositing is wanted: an override of on or off decides alone; otherwise software
 * rendering must not be forced, and both a render node and a hardware renderer are needed.
 */
#include "compositing.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(Compositing, OnlyWhereARealGpuRenders) {
    struct Case {
        const char* name;
        RendererFacts facts;
        bool wanted;
    };
    // The facts are the override, software forced, render node present and renderer name. The
    // GPU's name mentions LLVM just as llvmpipe's does, so that word alone must not mark a
    // software renderer.
    const Case cases[] = {
        {"a GPU", {std::nullopt, false, true, "AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)"}, true},
        {"llvmpipe", {std::nullopt, false, true, "llvmpipe (LLVM 15.0.6, 256 bits)"}, false},
        {"softpipe", {std::nullopt, false, true, "softpipe"}, false},
        {"swrast", {std::nullopt, false, true, "Mesa X11 SWRast"}, false},
        {"no GL context", {std::nullopt, false, true, std::nullopt}, false},
        {"no render node", {std::nullopt, false, false, "Intel(R) UHD Graphics 620 (KBL GT2)"}, false},
        {"software forced", {std::nullopt, true, true, "Intel(R) UHD Graphics 620 (KBL GT2)"}, false},
        {"forced on", {"on", false, false, std::nullopt}, true},
        {"forced off", {"off", false, true, "Intel(R) UHD Graphics 620 (KBL GT2)"}, false},
        {"an unknown override is ignored", {"yes", false, true, "llvmpipe (LLVM 15.0.6, 256 bits)"}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(compositing_wanted(c.facts), c.wanted) << c.name;
}

}  // namespace
}  // namespace vantrel
