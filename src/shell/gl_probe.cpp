/*
 * Gathers the facts about drawing on this machine and leaves the verdict to compositing_wanted().
 * The environment and the device folder are read first, because they are cheap; a GL context is
 * made only when they leave the question open.
 */
#include "gl_probe.h"

#include "compositing.h"

#include <EGL/egl.h>
#include <GLES2/gl2.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

namespace {

// With an error code the iterator does not throw: a missing or unreadable folder gives an empty
// range, and so false.
bool has_render_node() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
        if (entry.path().filename().string().starts_with("renderD")) return true;
    }
    return false;
}

bool software_forced() {
    const char* value = std::getenv("LIBGL_ALWAYS_SOFTWARE");
    if (!value) return false;
    const std::string_view text(value);
    return !text.empty() && text != "0" && text != "false";
}

// The name of the renderer an OpenGL ES context gets on the default display.
std::optional<std::string> gl_renderer() {
    EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return std::nullopt;
    std::optional<std::string> name;
    // A one-pixel off-screen buffer is enough to make a context current, so the probe needs no
    // window.
    const EGLint wanted[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint found = 0;
    // eglChooseConfig also succeeds when nothing matches, so the count has to be checked as well.
    if (eglBindAPI(EGL_OPENGL_ES_API) && eglChooseConfig(display, wanted, &config, 1, &found) && found == 1) {
        const EGLint version[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
        const EGLint size[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
        EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, version);
        EGLSurface surface = eglCreatePbufferSurface(display, config, size);
        if (context != EGL_NO_CONTEXT && surface != EGL_NO_SURFACE && eglMakeCurrent(display, surface, surface, context)) {
            // The string belongs to GL, so it is copied while the context still exists. A null
            // result leaves the name empty.
            if (const auto* text = reinterpret_cast<const char*>(glGetString(GL_RENDERER))) name = text;
            // A context that is still current would only be marked for deletion by the destroy
            // calls below.
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
        if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
        if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
    }
    // The driver's display goes with the probe; the web view opens displays of its own.
    eglTerminate(display);
    eglReleaseThread();
    return name;
}

}  // namespace

bool gpu_compositing_wanted() {
    RendererFacts facts;
    const char* override_value = std::getenv("VANTREL_COMPOSITING");
    if (override_value) facts.override_value = override_value;
    facts.software_forced = software_forced();
    facts.has_render_node = has_render_node();
    // Without a render node there is no GPU to ask; no GL driver is loaded for nothing.
    std::optional<std::string> renderer;
    if (!facts.override_value && !facts.software_forced && facts.has_render_node) renderer = gl_renderer();
    // facts holds a view, not a copy, so renderer must live until compositing_wanted() has
    // returned.
    if (renderer) facts.renderer = *renderer;
    return compositing_wanted(facts);
}

}  // namespace vantrel
