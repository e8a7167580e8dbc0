// BMP and TGA decoding through stb_image, compiled here with internal linkage so no other copy
// of the library can clash with it.
#include "ImageStb.h"

#include <spdlog/spdlog.h>
#include <cstring>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace holo::detail {

bool IsBmp(std::span<const uint8_t> b) {
    return b.size() >= 14 && b[0] == 'B' && b[1] == 'M';
}

// TGA has no signature; stb's header check (image type, colour map, pixel depth) decides.
bool IsTga(std::span<const uint8_t> b) {
    if (b.size() < 18 || b.size() > static_cast<size_t>(INT32_MAX))
        return false;
    stbi__context s;
    stbi__start_mem(&s, b.data(), static_cast<int>(b.size()));
    return stbi__tga_test(&s) != 0;
}

std::optional<Image> DecodeBmpOrTga(std::span<const uint8_t> bytes) {
    if (bytes.size() > static_cast<size_t>(INT32_MAX))
        return std::nullopt;
    int w = 0, h = 0, channels = 0;
    // Rows come top first; the image stores the bottom row first.
    stbi_uc* data = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h,
                                          &channels, 4);
    if (!data || w <= 0 || h <= 0) {
        spdlog::error("Image: {} picture unreadable: {}", IsBmp(bytes) ? "BMP" : "TGA",
                      stbi_failure_reason() ? stbi_failure_reason() : "unknown reason");
        if (data)
            stbi_image_free(data);
        return std::nullopt;
    }
    Image image(w, h);
    const size_t stride = static_cast<size_t>(w) * 4;
    for (int y = 0; y < h; ++y)
        std::memcpy(image.Row(h - 1 - y), data + static_cast<size_t>(y) * stride, stride);
    stbi_image_free(data);
    return image;
}

}  // namespace holo::detail
