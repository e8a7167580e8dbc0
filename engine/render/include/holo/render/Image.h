// A picture in memory: 8-bit RGBA, no GPU involved.
//
// Rows are stored bottom row first, the same way textures, texture coordinates (v = 0 at the
// bottom) and framebuffer read-back run, so pixel (x, y) has y = 0 at the bottom edge. Decoding
// and encoding flip to and from the top-first order of image files. Plain value type, any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "holo/core/Math.h"

namespace holo {

struct Rgba8 {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const Rgba8&, const Rgba8&) = default;
};

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // width * height * 4 bytes, bottom row first

    Image() = default;
    Image(int w, int h, Rgba8 fill = {});

    bool Empty() const { return width <= 0 || height <= 0; }
    bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }

    // Out-of-range reads give transparent black; out-of-range writes are ignored.
    Rgba8 GetPixelBytes(int x, int y) const;
    void SetPixelBytes(int x, int y, Rgba8 value);
    Color GetPixel(int x, int y) const;
    void SetPixel(int x, int y, const Color& value);  // components clamped to 0..1

    uint8_t* Row(int y) { return pixels.data() + static_cast<size_t>(y) * width * 4; }
    const uint8_t* Row(int y) const { return pixels.data() + static_cast<size_t>(y) * width * 4; }

    void Fill(Rgba8 value);
    void FlipVertically();
    // The part of this image inside (x, y, w, h), clipped to the image.
    Image Crop(int x, int y, int w, int h) const;
};

// The largest picture any decoder produces, in pixels (width × height): a setting, so that a
// header claiming a huge size is refused before anything is allocated. The default passes
// any camera photo (8192 × 8192 and below).
inline constexpr std::uint64_t kDefaultMaxDecodePixels = 8192ull * 8192ull;
void SetMaxDecodePixels(std::uint64_t pixels);
std::uint64_t MaxDecodePixels();
// Every decoder calls this with the size its header claims, before allocating; false (with
// one logged line naming the format and the size) when the picture is empty or too large.
bool DecodeSizeAllowed(std::uint64_t width, std::uint64_t height, const char* format);

// PNG, JPEG, BMP or TGA (sniffed from the bytes). JPEG EXIF orientation is applied, so the result is
// upright. Returns nothing and logs one line when the bytes are not a readable picture.
std::optional<Image> DecodeImage(std::span<const uint8_t> bytes);
std::vector<uint8_t> EncodePng(const Image& image);
// quality 1..100; alpha is dropped.
std::vector<uint8_t> EncodeJpeg(const Image& image, int quality = 75);

std::optional<Image> LoadImageFile(const std::filesystem::path& path);
bool SavePng(const Image& image, const std::filesystem::path& path);
bool SaveJpeg(const Image& image, const std::filesystem::path& path, int quality = 75);

Rgba8 ToRgba8(const Color& c);
Color ToColor(Rgba8 c);

}  // namespace holo
