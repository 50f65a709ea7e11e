#pragma once

namespace vantrel {

// Whether the web view should composite on the GPU here, from the
// environment, the render nodes and, where there is one, the GL renderer.
bool gpu_compositing_wanted();

}  // namespace vantrel
