// The host command entry: each input is one command text given to a running instance
// (headless, no drawing), followed by a few frames so that its effects run.
#include <spdlog/spdlog.h>

#include <cstdint>
#include <string>

#include "holostage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static holostage_app* app = [] {
        holostage_config config = HOLOSTAGE_CONFIG_INIT;
        config.render = 0;  // commands and logic only: drawing is not what is fuzzed here
        config.frame_delta = 1.0 / 30;
        config.screen_width = 270;
        config.screen_height = 480;
        holostage_app* a = holostage_create(&config);
        if (!a)
            __builtin_trap();
        spdlog::set_level(spdlog::level::off);
        return a;
    }();
    std::string text(reinterpret_cast<const char*>(data), size);
    holostage_accept_command(app, text.c_str());
    for (int i = 0; i < 3; ++i) holostage_tick(app);
    return 0;
}
