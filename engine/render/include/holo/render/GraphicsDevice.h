// The graphics device: one OpenGL ES 3.0 context, headless (EGL surfaceless platform, e.g.
// Mesa llvmpipe) or in an SDL2 window. Everything after creation is the same code path.
//
// One device exists at a time (Current()). It owns the GL context and tracks every GPU object
// that meshes and textures create; destroying the device runs the shutdown hooks (caches drop
// what they hold), then frees and reports as leaked whatever is still alive. The "screen" is
// the window's back buffer, or an offscreen buffer of the same size when headless. A window
// may also keep its screen offscreen (a phone's screen inside a desktop tool): Present then
// draws the window through a presenter, which shows the screen wherever and however large it
// likes. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "holo/render/Image.h"
#include "holo/render/Texture.h"

namespace holo {

struct DeviceOptions {
    enum class Kind { Headless, Window };
    Kind kind = Kind::Headless;
    int width = 1080;  // screen size in pixels
    int height = 1920;
    std::string title = "holostage";
    bool vsync = true;
    bool resizable = false;
    // Window only: the screen is an offscreen buffer of width x height, and the window opens at
    // windowWidth x windowHeight (0: the screen's size).
    bool offscreenScreen = false;
    int windowWidth = 0;
    int windowHeight = 0;
    // Headless only: the context is made on a worker thread, and Create returns at once; the
    // first use of the device on the main thread waits for it (a host gets going while the GL
    // library loads). A context that cannot be made is then logged, and nothing draws.
    bool background = false;
    // Headless only: the context is made, on the main thread, when the device is first used;
    // until then the GL library is not even loaded. For hosts that may never draw.
    bool onFirstUse = false;
};

class GraphicsDevice {
public:
    // nullptr (with a logged reason) when no context can be made.
    static std::unique_ptr<GraphicsDevice> Create(const DeviceOptions& options = {});
    static GraphicsDevice* Current();
    ~GraphicsDevice();
    GraphicsDevice(const GraphicsDevice&) = delete;
    GraphicsDevice& operator=(const GraphicsDevice&) = delete;

    bool IsHeadless() const;
    // The SDL_Window* of a windowed device, else nullptr.
    void* NativeWindow() const;
    std::string RendererName() const;
    // The largest width or height a texture may have on this device.
    int MaxTextureSize() const;

    int ScreenWidth() const { return m_screenWidth; }
    int ScreenHeight() const { return m_screenHeight; }
    // Headless: resizes the offscreen screen. Window: call after the window changed size.
    void SetScreenSize(int width, int height);
    // The screen's pixels as last drawn (before Present), bottom row first.
    Image ReadScreen(const RectInt& region);
    Image ReadScreen() { return ReadScreen({0, 0, m_screenWidth, m_screenHeight}); }
    // Shows the frame (window) or finishes it (headless). A window with an offscreen screen is
    // drawn by the presenter first, or shows the screen scaled to fit without one.
    void Present();

    // --- A window around an offscreen screen ---
    // The offscreen screen (headless, or a window's offscreenScreen), else nullptr.
    RenderTexture* ScreenTexture();
    // The window's drawable size in pixels (the screen's size without a window).
    IVec2 WindowSize() const;
    // Draws the window's back buffer, bound when called, `size` its pixels; Draw2D::BeginWindow
    // draws into it.
    using Presenter = std::function<void(IVec2 size)>;
    void SetPresenter(Presenter presenter) { m_presenter = std::move(presenter); }
    // The window's back buffer as drawn so far, bottom row first (for a presenter that wants a
    // screenshot of the whole window).
    Image ReadWindow();

    // --- Resource tracking ---
    std::size_t LiveObjectCount() const;
    std::size_t LiveBytes() const;
    using HookId = uint64_t;
    // Runs before the leak check at shutdown, last added first.
    HookId AddShutdownHook(std::function<void()> fn);
    void RemoveShutdownHook(HookId id);

    // --- Asynchronous read-back ---
    // Delivers the read-backs whose GPU work is done (wait: all of them). The renderer calls this
    // every frame; callbacks run on the calling (main) thread.
    void PollReadbacks(bool wait = false);
    std::size_t PendingReadbacks() const;

    struct Impl;
    Impl& impl() {
        if (!m_ready)
            BecomeReady();
        return *m_impl;
    }

private:
    GraphicsDevice();
    // Waits for a context being made in the background and makes it current here.
    void BecomeReady();
    std::unique_ptr<Impl> m_impl;
    std::thread m_starting;
    bool m_ready = true;
    bool m_onFirstUse = false;  // no context yet; BecomeReady makes it
    bool m_closing = false;     // a context not made by now is never made
    bool m_startFailed = false;
    int m_screenWidth = 0;
    int m_screenHeight = 0;
    Presenter m_presenter;
};

}  // namespace holo
