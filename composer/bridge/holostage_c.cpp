/*
 * Wraps one C++ Application behind plain C functions, so that a host needs neither C++ types nor
 * exceptions. Creation translates the config, builds the Application and connects its event hook
 * to a handle the host keeps. Commands and ticks go through that handle, while touches and the
 * safe area go to process-wide engine state and use the handle just as a null check. Every
 * function that takes a handle accepts null: it does nothing, or returns an error code where it
 * has a result. Logging can be set up before an instance exists.
 */
#include "holostage.h"

#include <cstddef>
#include <malloc.h>
#include <cstring>
#include <string>

#include <holo/core/Log.h>
#include <holo/render/GraphicsDevice.h>
#include <holo/render/RenderPipeline.h>
#include <holo/ui/Input.h>

#include "bridge/Application.h"

// Owns the Application and holds the event callback beside it. The hook set in holostage_create
// reads these fields at the moment of an event, so the host can replace the callback at any time.
struct holostage_app {
    std::unique_ptr<holostage::Application> app;
    holostage_event_fn fn = nullptr;
    void* user = nullptr;
};

namespace {

// The one live instance: the system's state is process-wide.
holostage_app* g_instance = nullptr;

// A host compiled against an older, shorter struct leaves the newer fields at their defaults.
#define HOLOSTAGE_HAS(c, field) \
    ((c).struct_size >= offsetof(holostage_config, field) + sizeof((c).field))

// Reads a field when the whole of it lies within struct_size, so memory past the end of a shorter
// host struct is never touched. Null strings and screen sizes of zero or less also leave the
// ApplicationOptions defaults in place, but a zero in a flag or in frame_delta is a real value and
// overrides the default.
holostage::ApplicationOptions ToOptions(const holostage_config& c) {
    holostage::ApplicationOptions options;
    if (HOLOSTAGE_HAS(c, assets_dir) && c.assets_dir)
        options.assetsDir = c.assets_dir;
    if (HOLOSTAGE_HAS(c, deployment_file) && c.deployment_file)
        options.deploymentFile = c.deployment_file;
    if (HOLOSTAGE_HAS(c, frame_delta))
        options.frameDelta = c.frame_delta;
    if (HOLOSTAGE_HAS(c, debug))
        options.debug = c.debug != 0;
    if (HOLOSTAGE_HAS(c, render))
        options.render = c.render != 0;
    if (HOLOSTAGE_HAS(c, window))
        options.window = c.window != 0;
    if (HOLOSTAGE_HAS(c, screen_width) && c.screen_width > 0)
        options.screenWidth = c.screen_width;
    if (HOLOSTAGE_HAS(c, screen_height) && c.screen_height > 0)
        options.screenHeight = c.screen_height;
    return options;
}

}  // namespace

extern "C" {

const char* holostage_version(void) {
    return HOLOSTAGE_VERSION_STRING;
}

void holostage_set_log_callback(holostage_log_fn fn, void* user) {
    if (!fn) {
        holo::log::SetCallback({});
        return;
    }
    // The text is a string_view, which need not end in a null character, so it is copied into a
    // string first. The pointer the host receives is valid only during the call; a host that keeps
    // the line must copy it.
    holo::log::SetCallback([fn, user](holo::log::Level level, std::string_view text) {
        const std::string line(text);
        fn(user, static_cast<int>(level), line.c_str());
    });
}

void holostage_set_log_level(int level) {
    // Anything at or above the error value becomes Error, the exact warning value becomes Warning,
    // and every other number, including unknown ones, falls back to Info.
    holo::log::SetLevel(level >= HOLOSTAGE_LOG_ERROR     ? holo::log::Level::Error
                        : level == HOLOSTAGE_LOG_WARNING ? holo::log::Level::Warning
                                                         : holo::log::Level::Info);
}

holostage_app* holostage_create(const holostage_config* config) {
    holo::log::Init();
    if (g_instance) {
        spdlog::error(
            "holostage_create: an instance already exists in this process; destroy it first");
        return nullptr;
    }
    // A zero size means the struct was never initialised. Without this test, HOLOSTAGE_HAS would
    // find no field present and the host's settings would be dropped without a word.
    if (config && config->struct_size == 0) {
        spdlog::error(
            "holostage_create: config.struct_size is 0; start from HOLOSTAGE_CONFIG_INIT");
        return nullptr;
    }
    if (config && config->struct_size > sizeof(holostage_config))
        spdlog::warn(
            "holostage_create: the config is newer than this library ({} bytes, {} known); "
            "its newer fields are ignored",
            config->struct_size, sizeof(holostage_config));
    try {
        const holostage::ApplicationOptions options =
            config ? ToOptions(*config) : holostage::ApplicationOptions{};
        auto handle = std::make_unique<holostage_app>();
        handle->app = std::make_unique<holostage::Application>(options);
        holostage_app* raw = handle.get();
        // Captures the raw pointer because the handle's address stays the same after release()
        // below. Events that arrive before the host sets a callback are dropped, and argument
        // strings live only for the length of the call.
        handle->app->SetHost(
            [raw](const std::string& method, const std::optional<std::string>& value) {
                if (raw->fn)
                    raw->fn(raw->user, method.c_str(), value ? value->c_str() : nullptr);
            });
        // Published last: if the Application constructor throws, the unique_ptr frees the handle,
        // g_instance stays null and the host may call create again.
        g_instance = handle.release();
        return g_instance;
    } catch (const std::exception& e) {
        spdlog::error("holostage_create: {}", e.what());
        return nullptr;
    }
}

void holostage_destroy(holostage_app* app) {
    if (!app)
        return;
    // Clearing the pointer is what lets a later holostage_create succeed.
    if (app == g_instance)
        g_instance = nullptr;
    delete app;
#ifdef __GLIBC__
    // What an instance freed goes back to the system, so a host that creates and destroys
    // instances does not keep growing by the allocator's retained pages.
    malloc_trim(0);
#endif
}

void holostage_set_event_callback(holostage_app* app, holostage_event_fn fn, void* user) {
    if (!app)
        return;
    app->fn = fn;
    app->user = user;
}

void holostage_accept_command(holostage_app* app, const char* text) {
    if (app && text)
        app->app->AcceptCommand(text);
}

void holostage_tick(holostage_app* app) {
    if (app)
        app->app->Tick();
}

void holostage_touch(holostage_app* app, int finger, int phase, float x, float y) {
    if (!app)
        return;
    const holo::Vec2 p{x, y};
    switch (phase) {
        case HOLOSTAGE_TOUCH_DOWN:
            holo::Input::TouchDown(finger, p);
            break;
        case HOLOSTAGE_TOUCH_MOVE:
            holo::Input::TouchMove(finger, p);
            break;
        case HOLOSTAGE_TOUCH_UP:
            holo::Input::TouchUp(finger, p);
            break;
        // An unknown phase counts as a cancel, so a bad value ends the touch rather than leaving
        // the finger down. The position is not used here.
        default:
            holo::Input::TouchCancel(finger);
            break;
    }
}

void holostage_set_safe_area(holostage_app* app, float x, float y, float width, float height) {
    if (app)
        holo::Screen::SetSafeArea(holo::Rect{x, y, width, height});
}

// Both outputs are set to zero before the device is looked up, so a caller that gets the no-view
// code reads 0 by 0 and not stale numbers.
int holostage_view_size(const holostage_app* app, int* width, int* height) {
    if (!app)
        return HOLOSTAGE_ERROR_NO_APP;
    if (!width || !height)
        return HOLOSTAGE_ERROR_ARGUMENT;
    *width = *height = 0;
    holo::GraphicsDevice* device = app->app->Device();
    if (!device)
        return HOLOSTAGE_ERROR_NO_VIEW;
    *width = device->ScreenWidth();
    *height = device->ScreenHeight();
    return HOLOSTAGE_OK;
}

int holostage_read_view(holostage_app* app, uint8_t* rgba, int width, int height) {
    if (!app)
        return HOLOSTAGE_ERROR_NO_APP;
    if (!rgba)
        return HOLOSTAGE_ERROR_ARGUMENT;
    holo::GraphicsDevice* device = app->app->Device();
    if (!device || !app->app->Pipeline())
        return HOLOSTAGE_ERROR_NO_VIEW;
    // Nothing is scaled or cropped: the size must match the device exactly, and the buffer must
    // hold width * height * 4 bytes.
    if (width != device->ScreenWidth() || height != device->ScreenHeight())
        return HOLOSTAGE_ERROR_SIZE;
    // Headless, the screen is drawn only for whoever reads it: this draws the current frame.
    holo::Image screen = app->app->Pipeline()->ReadScreen();
    // Bytes per row, with no padding. For a 2 by 2 screen a row is 8 bytes: y = 0 copies from
    // source offset 8 and y = 1 from offset 0, which turns the picture over.
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    // A short read would make the copy below run past the end of the pixels.
    if (screen.pixels.size() < row * static_cast<std::size_t>(height))
        return HOLOSTAGE_ERROR_NO_VIEW;
    // The device reads bottom row first; hosts want the top row first.
    for (int y = 0; y < height; ++y)
        std::memcpy(rgba + row * y, screen.pixels.data() + row * (height - 1 - y), row);
    return HOLOSTAGE_OK;
}

}  // extern "C"
