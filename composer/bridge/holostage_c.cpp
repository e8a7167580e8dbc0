#include "bridge/holostage.h"

#include <malloc.h>

#include <cstring>

#include <holo/core/Log.h>
#include <holo/render/GraphicsDevice.h>
#include <holo/ui/Input.h>

#include "bridge/Application.h"

struct holostage_app {
    std::unique_ptr<holostage::Application> app;
    holostage_event_fn fn = nullptr;
    void* user = nullptr;
};

extern "C" {

holostage_app* holostage_create(const holostage_config* config) {
    try {
        holostage::ApplicationOptions options;
        if (config) {
            if (config->assets_dir) options.assetsDir = config->assets_dir;
            if (config->deployment_file) options.deploymentFile = config->deployment_file;
            options.frameDelta = config->frame_delta;
            options.debug = config->debug != 0;
            options.render = config->render != 0;
            options.window = config->window != 0;
            if (config->screen_width > 0) options.screenWidth = config->screen_width;
            if (config->screen_height > 0) options.screenHeight = config->screen_height;
        }
        auto* handle = new holostage_app;
        handle->app = std::make_unique<holostage::Application>(options);
        handle->app->SetHost([handle](const std::string& method, const std::optional<std::string>& value) {
            if (handle->fn) handle->fn(handle->user, method.c_str(), value ? value->c_str() : nullptr);
        });
        return handle;
    } catch (const std::exception& e) {
        spdlog::error("holostage_create failed: {}", e.what());
        return nullptr;
    }
}

void holostage_destroy(holostage_app* app) {
    delete app;
#ifdef __GLIBC__
    // What an instance freed goes back to the system, so a host that creates and destroys
    // instances does not keep growing by the allocator's retained pages.
    malloc_trim(0);
#endif
}

void holostage_set_event_callback(holostage_app* app, holostage_event_fn fn, void* user) {
    if (!app) return;
    app->fn = fn;
    app->user = user;
}

void holostage_accept_command(holostage_app* app, const char* text) {
    if (app && text) app->app->AcceptCommand(text);
}

void holostage_tick(holostage_app* app) {
    if (app) app->app->Tick();
}

void holostage_touch(holostage_app* app, int finger, int phase, float x, float y) {
    if (!app) return;
    const holo::Vec2 p{x, y};
    switch (phase) {
        case HOLOSTAGE_TOUCH_DOWN: holo::Input::TouchDown(finger, p); break;
        case HOLOSTAGE_TOUCH_MOVE: holo::Input::TouchMove(finger, p); break;
        case HOLOSTAGE_TOUCH_UP: holo::Input::TouchUp(finger, p); break;
        default: holo::Input::TouchCancel(finger); break;
    }
}

void holostage_set_safe_area(holostage_app* app, float x, float y, float width, float height) {
    if (app) holo::Screen::SetSafeArea(holo::Rect{x, y, width, height});
}

int holostage_read_view(holostage_app* app, uint8_t* rgba, int width, int height) {
    if (!app || !rgba || !app->app->Device()) return -1;
    holo::GraphicsDevice* device = app->app->Device();
    if (width != device->ScreenWidth() || height != device->ScreenHeight()) return -2;
    holo::Image screen = device->ReadScreen();
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    // The device reads bottom row first; hosts want the top row first.
    for (int y = 0; y < height; ++y)
        std::memcpy(rgba + row * y, screen.pixels.data() + row * (height - 1 - y), row);
    return 0;
}

}  // extern "C"
