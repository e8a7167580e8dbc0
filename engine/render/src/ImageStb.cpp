// BMP and TGA decoding through stb_image, compiled here with internal linkage so no other copy
// of the library can clash with it.
#include "ImageStb.h"

#include <spdlog/spdlog.h>
#include <cstdlib>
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

namespace {

uint32_t Le(std::span<const uint8_t> b, size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<size_t>(i)];
    return v;
}

// stb reads zeros past the end of the bytes; a cut-off file must not pass for a picture with
// black rows. Only uncompressed layouts have a size to check.
bool Truncated(std::span<const uint8_t> b) {
    if (IsBmp(b)) {
        if (b.size() < 30)
            return true;
        const uint64_t offset = Le(b, 10, 4);
        const uint32_t header = Le(b, 14, 4);
        if (header < 40 || b.size() < 34)
            return false;  // old OS/2 headers: left to the decoder
        const uint64_t width = Le(b, 18, 4);
        const int32_t height = static_cast<int32_t>(Le(b, 22, 4));
        const uint64_t bits = Le(b, 28, 2), compression = Le(b, 30, 4);
        if (compression != 0 && compression != 3)
            return false;
        const uint64_t row = (width * bits + 31) / 32 * 4;
        const uint64_t rows =
            static_cast<uint64_t>(height < 0 ? -static_cast<int64_t>(height) : height);
        return offset + row * rows > b.size();
    }
    const uint8_t type = b[2];
    if (type != 1 && type != 2 && type != 3)
        return false;  // run-length: the decoder's own checks
    const uint64_t idLength = b[0];
    const uint64_t mapEntries = Le(b, 5, 2), mapBits = b[7];
    const uint64_t width = Le(b, 12, 2), height = Le(b, 14, 2), bits = b[16];
    const uint64_t need =
        18 + idLength + mapEntries * ((mapBits + 7) / 8) + width * height * ((bits + 7) / 8);
    return need > b.size();
}

}  // namespace

std::optional<Image> DecodeBmpOrTga(std::span<const uint8_t> bytes) {
    if (bytes.size() > static_cast<size_t>(INT32_MAX))
        return std::nullopt;
    if (Truncated(bytes)) {
        spdlog::error("Image: {} picture of {} bytes is cut off", IsBmp(bytes) ? "BMP" : "TGA",
                      bytes.size());
        return std::nullopt;
    }
    int w = 0, h = 0, channels = 0;
    // The size the header claims is checked before anything is allocated for it.
    if (stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels) &&
        // A top-down BMP reports its height negative.
        !DecodeSizeAllowed(static_cast<std::uint64_t>(std::abs(static_cast<long long>(w))),
                           static_cast<std::uint64_t>(std::abs(static_cast<long long>(h))),
                           IsBmp(bytes) ? "BMP" : "TGA"))
        return std::nullopt;
    // Rows come top first; the image stores the bottom row first.
    stbi_uc* data =
        stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4);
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
