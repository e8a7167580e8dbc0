// Picture decoders (PNG, JPEG and whatever else DecodeImage sniffs) on arbitrary bytes.
#include <spdlog/spdlog.h>

#include <cstdint>
#include <span>

#include "holo/render/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (spdlog::set_level(spdlog::level::off), true);
    (void)quiet;
    // Small enough that an allowed picture never makes the fuzzer run out of memory.
    holo::SetMaxDecodePixels(4096 * 4096);
    if (auto image = holo::DecodeImage(std::span(data, size)))
        if (image->pixels.size() != static_cast<std::size_t>(image->width) * image->height * 4)
            __builtin_trap();
    return 0;
}
