/*
 * Creates and destroys the single graphics device, presents its picture and delivers queued
 * read-backs. Create makes an EGL surfaceless or SDL window context at once, or leaves a headless
 * one to a thread or to first use, in which case BecomeReady finishes the work on the calling
 * thread. g_current and g_currentId identify the live device; GPU objects register with it and
 * compare ids to learn whether their GL names are still valid. Finished read-backs reach their
 * receivers only through PollReadbacks, which the destructor also runs before it releases
 * anything.
 */
#include "holo/render/GraphicsDevice.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <SDL2/SDL.h>

#include <spdlog/spdlog.h>
#include <algorithm>
#include <cstring>

#include "DeviceImpl.h"

namespace holo {

namespace {

GraphicsDevice* g_current = nullptr;
// 0 while there is no device. Kept apart from g_current so that Live() can tell a new device from
// an earlier one.
uint64_t g_currentId = 0;
// Never reset, so no two devices share an id.
uint64_t g_nextId = 0;

// Touches only the display and context of d, so it can run on another thread while Create fills in
// the rest. On failure it leaves what it has made for DestroyContext to release.
bool CreateHeadlessContext(GraphicsDevice::Impl& d) {
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) {
        spdlog::error("GraphicsDevice: EGL has no eglGetPlatformDisplayEXT");
        return false;
    }
    d.display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (d.display == EGL_NO_DISPLAY || !eglInitialize(d.display, &major, &minor)) {
        spdlog::error("GraphicsDevice: EGL surfaceless platform unavailable (error 0x{:x})",
                      eglGetError());
        return false;
    }
    if (!eglBindAPI(EGL_OPENGL_ES_API)) {
        spdlog::error("GraphicsDevice: EGL cannot bind OpenGL ES");
        return false;
    }
    // Surfaceless contexts need no config; ask for one anyway where the driver offers it.
    const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // If this fails, count stays 0 and the context is requested without a config.
    eglChooseConfig(d.display, configAttribs, &config, 1, &count);
    const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0,
                                     EGL_NONE};
    d.context = eglCreateContext(d.display, count > 0 ? config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT,
                                 contextAttribs);
    if (d.context == EGL_NO_CONTEXT) {
        spdlog::error("GraphicsDevice: cannot create an OpenGL ES 3 context (error 0x{:x})",
                      eglGetError());
        return false;
    }
    if (!eglMakeCurrent(d.display, EGL_NO_SURFACE, EGL_NO_SURFACE, d.context)) {
        spdlog::error("GraphicsDevice: surfaceless context cannot be made current (0x{:x})",
                      eglGetError());
        return false;
    }
    return true;
}

bool CreateWindowContext(GraphicsDevice::Impl& d, const DeviceOptions& o) {
    // GLES through EGL keeps one GL library for both kinds of device.
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        spdlog::error("GraphicsDevice: SDL video unavailable: {}", SDL_GetError());
        return false;
    }
    // These attributes must be set before SDL_CreateWindow, because they choose the framebuffer
    // format of the window.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN;
    if (o.resizable)
        flags |= SDL_WINDOW_RESIZABLE;
    // The window gets a size of its own only when the screen is a separate texture and both window
    // sizes are positive; otherwise it opens at the screen size.
    const bool own = o.offscreenScreen && o.windowWidth > 0 && o.windowHeight > 0;
    d.window = SDL_CreateWindow(o.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                own ? o.windowWidth : o.width, own ? o.windowHeight : o.height,
                                flags);
    if (!d.window) {
        spdlog::error("GraphicsDevice: cannot open a window: {}", SDL_GetError());
        return false;
    }
    d.sdlContext = SDL_GL_CreateContext(d.window);
    if (!d.sdlContext) {
        spdlog::error("GraphicsDevice: cannot create an OpenGL ES 3 context: {}", SDL_GetError());
        return false;
    }
    SDL_GL_SetSwapInterval(o.vsync ? 1 : 0);
    return true;
}

void DestroyContext(GraphicsDevice::Impl& d) {
    if (d.sdlContext)
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(d.sdlContext));
    if (d.window) {
        SDL_DestroyWindow(d.window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    if (d.context != EGL_NO_CONTEXT) {
        // EGL puts off destroying a context that is still current, so it is released first.
        eglMakeCurrent(d.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(d.display, d.context);
    }
    if (d.display != EGL_NO_DISPLAY)
        eglTerminate(d.display);
    // Create calls this after a failed start and the device's destructor then calls it again; the
    // reset leaves the second call nothing to release.
    d = GraphicsDevice::Impl{};
}

}  // namespace

// --- GPU object tracking ---

namespace detail {

GpuObject::GpuObject(const char* k, std::string l) : kind(k), label(std::move(l)) {
    // An object made without a device keeps m_device at 0, so it never counts as live and is never
    // registered.
    if (auto* d = CurrentDeviceImpl()) {
        m_device = d->id;
        d->objects.insert(this);
    }
}

// The derived destructor has already deleted the GL names by now; this only takes the object off
// the device's list.
GpuObject::~GpuObject() {
    if (Live())
        if (auto* d = CurrentDeviceImpl())
            d->objects.erase(this);
}

// After device 1 is destroyed and device 2 created, an object with m_device 1 is not live, so its
// old names are never used or deleted in the new context. The test for 0 covers objects without a
// device while no device exists.
bool GpuObject::Live() const {
    return m_device != 0 && m_device == g_currentId;
}

void GpuMesh::Free() {
    if (vao)
        glDeleteVertexArrays(1, &vao);
    if (vbo)
        glDeleteBuffers(1, &vbo);
    if (ibo)
        glDeleteBuffers(1, &ibo);
    // Zeroed names make a second call do nothing.
    vao = vbo = ibo = 0;
}

// sharedDepth is not deleted, because it belongs to another target.
void GpuTexture::Free() {
    if (fbo)
        glDeleteFramebuffers(1, &fbo);
    if (depth)
        glDeleteRenderbuffers(1, &depth);
    if (texture)
        glDeleteTextures(1, &texture);
    fbo = depth = texture = 0;
}

}  // namespace detail

GraphicsDevice::Impl* CurrentDeviceImpl() {
    return g_current ? &g_current->impl() : nullptr;
}

// Cuts r to the target and returns whether anything is left. For a width of 100, x -5 with width
// 20 becomes x 0, width 15. r is overwritten even when the result is false, so callers that log
// the request keep a copy.
bool ClipRegion(RectInt& r, int width, int height) {
    const int x0 = std::clamp(r.x, 0, width), y0 = std::clamp(r.y, 0, height);
    const int x1 = std::clamp(r.x + r.width, 0, width), y1 = std::clamp(r.y + r.height, 0, height);
    r = {x0, y0, x1 - x0, y1 - y0};
    return r.width > 0 && r.height > 0;
}

// --- Device ---

GraphicsDevice::GraphicsDevice() : m_impl(std::make_unique<Impl>()) {}

namespace {
// What a new context needs before its first use, on the thread that will use it.
void FirstUse() {
    // Clockwise front faces: the engine's left-handed convention.
    glFrontFace(GL_CW);
    // Rows are packed without padding, so a buffer of width x height x pixel size always fits
    // exactly.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
}
}  // namespace

std::unique_ptr<GraphicsDevice> GraphicsDevice::Create(const DeviceOptions& options) {
    if (g_current) {
        spdlog::error("GraphicsDevice: a device already exists; only one at a time");
        return nullptr;
    }
    std::unique_ptr<GraphicsDevice> device(new GraphicsDevice());
    Impl& d = *device->m_impl;
    d.headless = options.kind == DeviceOptions::Kind::Headless;
    device->m_screenWidth = std::max(options.width, 1);
    device->m_screenHeight = std::max(options.height, 1);
    // Takes precedence over background when both are set. Neither mode has a context yet when
    // Create returns, so a failure there shows up only in BecomeReady and not as a null device.
    if (d.headless && options.onFirstUse) {
        device->m_ready = false;
        device->m_onFirstUse = true;
    } else if (d.headless && options.background) {
        device->m_ready = false;
        // Impl is allocated on its own, so d keeps its address when the device pointer is handed
        // to the caller.
        device->m_starting = std::thread([&d, failed = &device->m_startFailed] {
            *failed = !CreateHeadlessContext(d);
            // Released here, made current again on the main thread.
            if (!*failed)
                eglMakeCurrent(d.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        });
    } else {
        const bool ok = d.headless ? CreateHeadlessContext(d) : CreateWindowContext(d, options);
        if (!ok) {
            // GPU work has not begun yet, so only the partly made context has to go.
            DestroyContext(d);
            return nullptr;
        }
    }
    d.id = ++g_nextId;
    g_current = device.get();
    g_currentId = d.id;
    // The drawable size in pixels can differ from the size requested, and here the screen is the
    // window itself, so the real size is taken over.
    if (!d.headless && !options.offscreenScreen) {
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(d.window, &w, &h);
        if (w > 0 && h > 0) {
            device->m_screenWidth = w;
            device->m_screenHeight = h;
        }
    }
    if (d.headless || options.offscreenScreen) {
        d.screen =
            std::make_unique<RenderTexture>(device->m_screenWidth, device->m_screenHeight, 24);
        d.screen->name = "Screen";
    }
    // No context is current on this thread yet; BecomeReady makes the calls below later.
    if (!device->m_ready)
        return device;
    FirstUse();
    spdlog::info("GraphicsDevice: {} ({}), screen {}x{}", device->RendererName(),
                 d.headless ? "headless" : "window", device->m_screenWidth, device->m_screenHeight);
    return device;
}

void GraphicsDevice::BecomeReady() {
    // The thread writes the context and m_startFailed, so both may be read only after the join.
    if (m_starting.joinable())
        m_starting.join();
    // Set before any other work, because RendererName below calls BecomeReady again while this is
    // false.
    m_ready = true;
    Impl& d = *m_impl;
    if (m_onFirstUse) {
        m_onFirstUse = false;
        // A device that is going away unused has nothing to free on a context.
        if (m_closing) {
            m_startFailed = true;
            return;
        }
        m_startFailed = !CreateHeadlessContext(d);
    }
    if (m_startFailed) {
        spdlog::error("GraphicsDevice: no context could be made; nothing will be drawn");
        return;
    }
    // A context is current on one thread at a time; the starting thread has released it, and this
    // thread takes it over.
    if (!eglMakeCurrent(d.display, EGL_NO_SURFACE, EGL_NO_SURFACE, d.context)) {
        spdlog::error("GraphicsDevice: the context cannot be made current (0x{:x})", eglGetError());
        m_startFailed = true;
        return;
    }
    FirstUse();
    spdlog::info("GraphicsDevice: {} (headless), screen {}x{}", RendererName(), m_screenWidth,
                 m_screenHeight);
}

GraphicsDevice* GraphicsDevice::Current() {
    return g_current;
}

GraphicsDevice::~GraphicsDevice() {
    // Set first, so that a BecomeReady during destruction does not create a context only to tear
    // it down.
    m_closing = true;
    Impl& d = impl();
    // Waits for pending read-backs while everything their receivers may use still exists.
    PollReadbacks(true);
    // Hooks may release resources; run the latest first, as they were stacked.
    auto hooks = std::move(d.shutdownHooks);
    // The list was moved out first, so a hook that calls RemoveShutdownHook does not change the
    // sequence being walked.
    for (auto it = hooks.rbegin(); it != hooks.rend(); ++it)
        if (it->second)
            it->second();
    // The device's own textures go before the check below, or they would be reported as leaks.
    // They also need g_currentId still set, since their destructors free GL names only while
    // Live().
    d.screen.reset();
    d.white.reset();
    d.flatNormal.reset();
    if (d.streamVao)
        glDeleteVertexArrays(1, &d.streamVao);
    if (d.streamVbo)
        glDeleteBuffers(1, &d.streamVbo);
    if (d.streamIbo)
        glDeleteBuffers(1, &d.streamIbo);
    for (auto& [name, program] : d.programs) glDeleteProgram(program.id);
    for (auto& [size, pbo] : d.freePbos) glDeleteBuffers(1, &pbo);
    if (!d.objects.empty()) {
        std::size_t bytes = 0;
        for (auto* o : d.objects) bytes += o->Bytes();
        spdlog::warn("GraphicsDevice: {} GPU object(s) ({} bytes) still alive at shutdown",
                     d.objects.size(), bytes);
        std::size_t listed = 0;
        for (auto* o : d.objects) {
            // Only the first 20 are named in the log, but all are freed.
            if (listed++ < 20)
                spdlog::warn("GraphicsDevice: leaked {} '{}'", o->kind, o->label);
            o->Free();
            // The owner still holds this object; once orphaned it is no longer live, so its
            // destructor neither frees the names again nor looks for it in the list.
            o->Orphan();
        }
        d.objects.clear();
    }
    // Cleared before the context goes, so that from here on no object passes for live.
    g_current = nullptr;
    g_currentId = 0;
    DestroyContext(d);
}

bool GraphicsDevice::IsHeadless() const {
    return m_impl->headless;
}
void* GraphicsDevice::NativeWindow() const {
    return m_impl->window;
}

int GraphicsDevice::MaxTextureSize() const {
    // The query needs a current context, so a deferred start is completed here, even from a const
    // method.
    if (!m_ready)
        const_cast<GraphicsDevice*>(this)->BecomeReady();
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    // The smallest limit OpenGL ES 3.0 guarantees, should the query fail.
    return size > 0 ? size : 2048;
}

std::string GraphicsDevice::RendererName() const {
    if (!m_ready)
        const_cast<GraphicsDevice*>(this)->BecomeReady();
    const auto* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const auto* v = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    // glGetString returns null when no context is current.
    return std::string(r ? r : "?") + ", " + (v ? v : "?");
}

void GraphicsDevice::SetScreenSize(int width, int height) {
    m_screenWidth = std::max(width, 1);
    m_screenHeight = std::max(height, 1);
    // PrepareTarget makes the texture again at its next use, when the stored size no longer
    // matches.
    if (m_impl->screen)
        m_impl->screen->Resize(m_screenWidth, m_screenHeight);
}

Image GraphicsDevice::ReadScreen(const RectInt& region) {
    return impl().ReadTarget(nullptr, region);
}

// Without a window there is nothing to swap, so pending commands are only flushed. With a window
// and no screen texture, drawing already went to framebuffer 0 and the swap is enough.
void GraphicsDevice::Present() {
    Impl& d = impl();
    if (!d.window) {
        glFlush();
        return;
    }
    if (d.screen) {
        const IVec2 size = WindowSize();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, size.x, size.y);
        if (m_presenter) {
            m_presenter(size);
        } else if (d.PrepareTarget(*d.screen)) {
            // The screen scaled to fit, aspect kept, on black.
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            // The smaller ratio makes both sides fit. A 1280x720 screen in a 1000x1000 window
            // scales by 0.78125 to 1000x562, placed at x 0, y 219.
            const float scale = std::min(static_cast<float>(size.x) / m_screenWidth,
                                         static_cast<float>(size.y) / m_screenHeight);
            const int w = static_cast<int>(m_screenWidth * scale);
            const int h = static_cast<int>(m_screenHeight * scale);
            const int x = (size.x - w) / 2, y = (size.y - h) / 2;
            // Only the read side changes; framebuffer 0 stays bound for drawing and receives the
            // blit.
            glBindFramebuffer(GL_READ_FRAMEBUFFER, d.screen->Gpu()->fbo);
            glBlitFramebuffer(0, 0, m_screenWidth, m_screenHeight, x, y, x + w, y + h,
                              GL_COLOR_BUFFER_BIT, GL_LINEAR);
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
        }
    }
    SDL_GL_SwapWindow(d.window);
}

RenderTexture* GraphicsDevice::ScreenTexture() {
    return impl().screen.get();
}

IVec2 GraphicsDevice::WindowSize() const {
    if (!m_impl->window)
        return {m_screenWidth, m_screenHeight};
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(m_impl->window, &w, &h);
    // At least 1x1, so callers can divide by the size or allocate an image from it.
    return {std::max(w, 1), std::max(h, 1)};
}

// Reads the back buffer, whose contents are undefined after a swap, so call it between drawing and
// Present. Without a window it reads the screen texture.
Image GraphicsDevice::ReadWindow() {
    Impl& d = impl();
    if (!d.window)
        return ReadScreen();
    const IVec2 size = WindowSize();
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    Image image(size.x, size.y);
    glReadPixels(0, 0, size.x, size.y, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(bound));
    return image;
}

std::size_t GraphicsDevice::LiveObjectCount() const {
    return m_impl->objects.size();
}

// Adds up the sizes noted when each object was filled, not figures from the driver.
std::size_t GraphicsDevice::LiveBytes() const {
    std::size_t bytes = 0;
    for (auto* o : m_impl->objects) bytes += o->Bytes();
    return bytes;
}

// Hooks run in reverse order of adding when the device is destroyed. The id is what
// RemoveShutdownHook needs to take one out earlier.
GraphicsDevice::HookId GraphicsDevice::AddShutdownHook(std::function<void()> fn) {
    const HookId id = ++m_impl->nextHook;
    m_impl->shutdownHooks.emplace_back(id, std::move(fn));
    return id;
}

void GraphicsDevice::RemoveShutdownHook(HookId id) {
    std::erase_if(m_impl->shutdownHooks, [id](const auto& h) { return h.first == id; });
}

// --- Asynchronous read-back ---

void GraphicsDevice::PollReadbacks(bool wait) {
    auto& queue = m_impl->readbacks;
    if (queue.empty())
        return;
    impl();
    // Read-backs finish in the order they were queued, so the first one still pending ends the
    // loop when not waiting.
    while (!queue.empty()) {
        PendingReadback& r = queue.front();
        // A timeout of 0 only asks for the state. When waiting, each read-back gets 5 seconds and
        // then counts as failed.
        const GLuint64 timeout = wait ? 5'000'000'000ull : 0;
        const GLenum status = glClientWaitSync(r.fence, GL_SYNC_FLUSH_COMMANDS_BIT, timeout);
        if (status == GL_TIMEOUT_EXPIRED && !wait)
            break;
        // A failed read-back is still taken off the queue and answered with an empty result, so it
        // cannot block those behind it.
        const bool done = status == GL_ALREADY_SIGNALED || status == GL_CONDITION_SATISFIED;
        if (!done)
            spdlog::error("GraphicsDevice: read-back failed (status 0x{:x})", status);
        glDeleteSync(r.fence);
        // Moved out before pop_front, which destroys the element r refers to.
        PendingReadback finished = std::move(r);
        queue.pop_front();
        const auto size = static_cast<std::size_t>(finished.width) * finished.height * 4;
        const void* mapped = nullptr;
        if (done) {
            glBindBuffer(GL_PIXEL_PACK_BUFFER, finished.pbo);
            mapped = glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, static_cast<GLsizeiptr>(size),
                                      GL_MAP_READ_BIT);
            if (!mapped)
                spdlog::error("GraphicsDevice: read-back buffer cannot be mapped");
        }
        Image image;
        if (mapped && finished.view) {
            // The receiver copies straight out of the buffer (into an encoder's queue, say).
            finished.view({static_cast<const std::uint8_t*>(mapped), size});
        } else if (mapped) {
            image = Image(finished.width, finished.height);
            std::memcpy(image.pixels.data(), mapped, size);
        }
        // The span given to the view ends here, so a receiver must have copied what it needs.
        if (mapped)
            glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        // Keep a few buffers for the next read-backs; drop the rest.
        if (m_impl->freePbos.size() < 4)
            m_impl->freePbos.emplace_back(static_cast<GLsizeiptr>(size), finished.pbo);
        else
            glDeleteBuffers(1, &finished.pbo);
        // Callbacks may start other read-backs; the queue is in a consistent state here.
        if (finished.view && !mapped)
            finished.view({});
        else if (finished.callback)
            finished.callback(std::move(image));
    }
}

// Includes read-backs the GPU has finished but PollReadbacks has not yet delivered.
std::size_t GraphicsDevice::PendingReadbacks() const {
    return m_impl->readbacks.size();
}

}  // namespace holo
