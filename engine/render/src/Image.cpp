/*
 * Stores pictures as 8-bit RGBA with the bottom row first, and converts them to and from PNG,
 * JPEG, BMP and TGA bytes. Loading reads a whole file, picks a decoder from the leading bytes, and
 * checks the claimed size against one process-wide pixel limit before the picture is allocated.
 * Saving encodes in memory first and touches the disk only when that gave bytes. File formats
 * count rows from the top, so each codec path has to flip them. Failures come back as an empty
 * optional, an empty vector or false.
 */
#include "holo/render/Image.h"

#include "ImageStb.h"

#include <libexif/exif-data.h>
#include <png.h>
#include <turbojpeg.h>

#include <spdlog/spdlog.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>

namespace holo {

// --- Pixels ---

Image::Image(int w, int h, Rgba8 fill) : width(std::max(w, 0)), height(std::max(h, 0)) {
    // Negative sizes have become 0 by now, giving an empty buffer. The cast comes first so that
    // the product is formed in size_t: 40000 x 40000 x 4 is 6.4 billion, too much for an int.
    pixels.resize(static_cast<size_t>(width) * height * 4);
    Fill(fill);
}

// A position outside the picture yields a default Rgba8 instead of an error, so callers may sample
// past the edges. Row 0 is the bottom row.
Rgba8 Image::GetPixelBytes(int x, int y) const {
    if (!Contains(x, y))
        return {};
    const uint8_t* p = pixels.data() + (static_cast<size_t>(y) * width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

void Image::SetPixelBytes(int x, int y, Rgba8 value) {
    if (!Contains(x, y))
        return;
    uint8_t* p = pixels.data() + (static_cast<size_t>(y) * width + x) * 4;
    p[0] = value.r;
    p[1] = value.g;
    p[2] = value.b;
    p[3] = value.a;
}

Color Image::GetPixel(int x, int y) const {
    return ToColor(GetPixelBytes(x, y));
}
// Storage is 8 bits per channel, so GetPixel may return a value up to half a step (1/510) away
// from what was set, and values outside 0..1 come back clamped.
void Image::SetPixel(int x, int y, const Color& value) {
    SetPixelBytes(x, y, ToRgba8(value));
}

void Image::Fill(Rgba8 value) {
    // Writing the test as i + 3 < size avoids the unsigned wrap that size - 3 would give on an
    // empty buffer, and it leaves an incomplete last pixel alone.
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        pixels[i] = value.r;
        pixels[i + 1] = value.g;
        pixels[i + 2] = value.b;
        pixels[i + 3] = value.a;
    }
}

void Image::FlipVertically() {
    const size_t stride = static_cast<size_t>(width) * 4;
    std::vector<uint8_t> tmp(stride);
    // Only half the rows are visited, since each step swaps a pair; going on to the full height
    // would swap them back. With height 5, rows 0 and 4 then 1 and 3 trade places and row 2 stays.
    for (int y = 0; y < height / 2; ++y) {
        uint8_t* a = Row(y);
        uint8_t* b = Row(height - 1 - y);
        std::memcpy(tmp.data(), a, stride);
        std::memcpy(a, b, stride);
        std::memcpy(b, tmp.data(), stride);
    }
}

// The rectangle is clipped to the picture, so the result can be smaller than asked: x = -2, w = 5
// on a picture 10 wide gives x0 = 0, x1 = 3 and a width of 3. A rectangle fully outside, or with a
// negative size, ends as an empty image. y counts from the bottom row.
Image Image::Crop(int x, int y, int w, int h) const {
    const int x0 = std::clamp(x, 0, width), y0 = std::clamp(y, 0, height);
    const int x1 = std::clamp(x + w, 0, width), y1 = std::clamp(y + h, 0, height);
    Image out(x1 - x0, y1 - y0);
    for (int row = 0; row < out.height; ++row)
        std::memcpy(out.Row(row), Row(y0 + row) + static_cast<size_t>(x0) * 4,
                    static_cast<size_t>(out.width) * 4);
    return out;
}

Rgba8 ToRgba8(const Color& c) {
    auto q = [](float v) {
        // Clamping has to precede the cast, as a value above 255 would wrap in a uint8_t. Rounding
        // goes to the nearest step: 0.5 becomes 127.5 and is stored as 128.
        return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
    };
    return {q(c.x), q(c.y), q(c.z), q(c.w)};
}

// Dividing by 255 mirrors the scale in ToRgba8, so a byte converted to float and back keeps its
// value.
Color ToColor(Rgba8 c) {
    return Color(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
}

// --- Decoding ---

namespace {
// Shared by all decoders. Being atomic, it can be changed while other threads decode; a picture
// already past its size check is not affected.
std::atomic<std::uint64_t> g_maxDecodePixels{kDefaultMaxDecodePixels};
}  // namespace

void SetMaxDecodePixels(std::uint64_t pixels) {
    g_maxDecodePixels = pixels;
}

std::uint64_t MaxDecodePixels() {
    return g_maxDecodePixels;
}

// Each decoder calls this after reading the header and before allocating pixels, so a tiny file
// that claims a huge size costs no memory. The format text is used only in the log.
bool DecodeSizeAllowed(std::uint64_t width, std::uint64_t height, const char* format) {
    if (width == 0 || height == 0) {
        spdlog::error("Image: {} of {} x {} pixels is empty", format, width, height);
        return false;
    }
    // Read once, so the comparison and the logged limit agree even if another thread changes it in
    // between. A picture of exactly the limit passes. The per-side bound of INT32_MAX / 4 keeps a
    // row's byte count, width * 4, within an int for the strides used by the codecs.
    const std::uint64_t limit = MaxDecodePixels();
    // Each side is below 2^32, so the product cannot wrap; an image also has to fit an int.
    if (width > INT32_MAX / 4 || height > INT32_MAX / 4 || width * height > limit) {
        spdlog::error("Image: {} of {} x {} pixels refused: more than the limit of {} pixels",
                      format, width, height, limit);
        return false;
    }
    return true;
}

namespace {

// The length is tested first so that memcmp never reads past a short input.
bool IsPng(std::span<const uint8_t> b) {
    static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    return b.size() >= 8 && std::memcmp(b.data(), sig, 8) == 0;
}

bool IsJpeg(std::span<const uint8_t> b) {
    return b.size() >= 3 && b[0] == 0xff && b[1] == 0xd8 && b[2] == 0xff;
}

std::optional<Image> DecodePng(std::span<const uint8_t> bytes) {
    // libpng's simplified API expects the struct zeroed and its version set before the first call.
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
        spdlog::error("Image: PNG header unreadable: {}", png.message);
        return std::nullopt;
    }
    // The format must be set before the stride is computed, because PNG_IMAGE_ROW_STRIDE derives
    // the channel count from it. It also has libpng convert grey, palette and 16-bit files to
    // 8-bit RGBA.
    png.format = PNG_FORMAT_RGBA;
    if (!DecodeSizeAllowed(png.width, png.height, "PNG")) {
        // The begin call left read state attached to png; giving up before the finish call means
        // releasing it here.
        png_image_free(&png);
        return std::nullopt;
    }
    Image image(static_cast<int>(png.width), static_cast<int>(png.height));
    // A negative stride makes libpng write the last file row first, i.e. bottom row first.
    const auto stride = -static_cast<png_int_32>(PNG_IMAGE_ROW_STRIDE(png));
    if (!png_image_finish_read(&png, nullptr, image.pixels.data(), stride, nullptr)) {
        spdlog::error("Image: PNG data unreadable: {}", png.message);
        png_image_free(&png);
        return std::nullopt;
    }
    return image;
}

// Returns the EXIF orientation, 1 to 8, falling back to 1 (upright) when the data, the tag or a
// sensible value is absent.
int ExifOrientation(std::span<const uint8_t> bytes) {
    ExifData* exif = exif_data_new_from_data(bytes.data(), static_cast<unsigned>(bytes.size()));
    if (!exif)
        return 1;
    int orientation = 1;
    if (ExifEntry* e = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION)) {
        // Type, count and pointer are checked before two bytes are read. The byte order comes from
        // the EXIF block, which may be little or big endian.
        if (e->format == EXIF_FORMAT_SHORT && e->components >= 1 && e->data)
            orientation = exif_get_short(e->data, exif_data_get_byte_order(exif));
    }
    exif_data_unref(exif);
    return (orientation >= 1 && orientation <= 8) ? orientation : 1;
}

// Applies an EXIF orientation to a top-first RGBA buffer and returns the upright picture.
Image Orient(const std::vector<uint8_t>& top, int w, int h, int orientation) {
    // Orientations 5 to 8 exchange the axes, so a 4 x 2 source gives a 2 x 4 result.
    const bool swap = orientation >= 5;
    const int ow = swap ? h : w, oh = swap ? w : h;
    Image out(ow, oh);
    // The loop runs over output pixels and looks up the source of each, so each output pixel is
    // written exactly once. ox, oy, sx and sy all count from the top left.
    for (int oy = 0; oy < oh; ++oy) {
        for (int ox = 0; ox < ow; ++ox) {
            int sx = ox, sy = oy;
            switch (orientation) {
                case 2:
                    sx = w - 1 - ox;
                    break;
                case 3:
                    sx = w - 1 - ox;
                    sy = h - 1 - oy;
                    break;
                case 4:
                    sy = h - 1 - oy;
                    break;
                case 5:
                    sx = oy;
                    sy = ox;
                    break;
                // A quarter turn clockwise. With a 4 x 2 source, output (0, 0) reads sx = 0, sy =
                // 1, so the bottom left corner moves to the top left.
                case 6:
                    sx = oy;
                    sy = h - 1 - ox;
                    break;
                case 7:
                    sx = w - 1 - oy;
                    sy = h - 1 - ox;
                    break;
                case 8:
                    sx = w - 1 - oy;
                    sy = ox;
                    break;
                default:
                    break;
            }
            const uint8_t* s = top.data() + (static_cast<size_t>(sy) * w + sx) * 4;
            // oy counts from the top; the image stores the bottom row first.
            uint8_t* d = out.Row(oh - 1 - oy) + static_cast<size_t>(ox) * 4;
            std::memcpy(d, s, 4);
        }
    }
    return out;
}

std::optional<Image> DecodeJpeg(std::span<const uint8_t> bytes) {
    // The handle has to be destroyed on every return below, and the error text is fetched before
    // that because it belongs to the handle.
    tjhandle tj = tjInitDecompress();
    if (!tj)
        return std::nullopt;
    int w = 0, h = 0, subsamp = 0, colorspace = 0;
    auto* data = const_cast<unsigned char*>(bytes.data());
    const auto size = static_cast<unsigned long>(bytes.size());
    if (tjDecompressHeader3(tj, data, size, &w, &h, &subsamp, &colorspace) != 0 || w <= 0 ||
        h <= 0) {
        spdlog::error("Image: JPEG header unreadable: {}", tjGetErrorStr2(tj));
        tjDestroy(tj);
        return std::nullopt;
    }
    if (!DecodeSizeAllowed(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h), "JPEG")) {
        tjDestroy(tj);
        return std::nullopt;
    }
    const int orientation = ExifOrientation(bytes);
    std::optional<Image> result;
    // Upright pictures decode straight into the image, with TurboJPEG flipping the rows. Others
    // need a second buffer of w * h * 4 bytes, kept top first because Orient works in those
    // coordinates and does the flip itself.
    if (orientation == 1) {
        Image image(w, h);
        if (tjDecompress2(tj, data, size, image.pixels.data(), w, w * 4, h, TJPF_RGBA,
                          TJFLAG_BOTTOMUP) == 0)
            result = std::move(image);
    } else {
        std::vector<uint8_t> top(static_cast<size_t>(w) * h * 4);
        if (tjDecompress2(tj, data, size, top.data(), w, w * 4, h, TJPF_RGBA, 0) == 0)
            result = Orient(top, w, h, orientation);
    }
    if (!result)
        spdlog::error("Image: JPEG data unreadable: {}", tjGetErrorStr2(tj));
    tjDestroy(tj);
    return result;
}

}  // namespace

// The content decides, not a file name. TGA is tried last because its test only asks whether the
// header is plausible, whereas the other formats start with fixed bytes.
std::optional<Image> DecodeImage(std::span<const uint8_t> bytes) {
    if (IsPng(bytes))
        return DecodePng(bytes);
    if (IsJpeg(bytes))
        return DecodeJpeg(bytes);
    if (detail::IsBmp(bytes) || detail::IsTga(bytes))
        return detail::DecodeBmpOrTga(bytes);
    spdlog::error("Image: {} bytes are neither PNG, JPEG, BMP nor TGA", bytes.size());
    return std::nullopt;
}

// --- Encoding ---

std::vector<uint8_t> EncodePng(const Image& image) {
    // The pixel buffer can be resized apart from width and height, so its length is checked before
    // libpng reads that many bytes from it.
    if (image.Empty() || image.pixels.size() < static_cast<size_t>(image.width) * image.height * 4)
        return {};
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGBA;
    const auto stride = -static_cast<png_int_32>(image.width * 4);
    // Room for the worst case, so the picture is deflated once; asking libpng for the exact size
    // first would compress it twice.
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(png);
    // size goes in as the capacity of out and comes back as the bytes written, which is why the
    // vector is cut to it afterwards.
    std::vector<uint8_t> out(size);
    if (!png_image_write_to_memory(&png, out.data(), &size, 0, image.pixels.data(), stride,
                                   nullptr)) {
        spdlog::error("Image: PNG encode failed: {}", png.message);
        return {};
    }
    out.resize(size);
    out.shrink_to_fit();
    return out;
}

// The alpha channel is lost, as JPEG has none, and 4:2:0 sampling stores colour at half resolution
// in both directions. Quality is clamped to 1..100.
std::vector<uint8_t> EncodeJpeg(const Image& image, int quality) {
    if (image.Empty() || image.pixels.size() < static_cast<size_t>(image.width) * image.height * 4)
        return {};
    tjhandle tj = tjInitCompress();
    if (!tj)
        return {};
    // A null buffer asks TurboJPEG to allocate the output itself. That memory must go back through
    // tjFree, so the bytes are copied into the vector.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    std::vector<uint8_t> out;
    if (tjCompress2(tj, image.pixels.data(), image.width, image.width * 4, image.height, TJPF_RGBA,
                    &buffer, &size, TJSAMP_420, std::clamp(quality, 1, 100),
                    TJFLAG_BOTTOMUP) == 0) {
        out.assign(buffer, buffer + size);
    } else {
        spdlog::error("Image: JPEG encode failed: {}", tjGetErrorStr2(tj));
    }
    tjFree(buffer);
    tjDestroy(tj);
    return out;
}

// --- Files ---

namespace {

bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    // Empty input means the encoder had nothing to give. Returning before the stream opens keeps
    // an existing file from being truncated.
    if (bytes.empty())
        return false;
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
    // A failed open also leaves the stream in a failed state and turns the write into a no-op, so
    // this one test covers both.
    if (!f) {
        spdlog::error("Image: cannot write {}", path.string());
        return false;
    }
    return true;
}

}  // namespace

std::optional<Image> LoadImageFile(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        spdlog::error("Image: cannot open {}", path.string());
        return std::nullopt;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)),
                               std::istreambuf_iterator<char>());
    auto image = DecodeImage(bytes);
    // The decoders log the cause but do not know the path; this second line supplies it. An empty
    // file also ends here.
    if (!image)
        spdlog::error("Image: {} is not a readable picture", path.string());
    return image;
}

// False covers an empty image, a failed encode and a failed write alike.
bool SavePng(const Image& image, const std::filesystem::path& path) {
    return WriteFile(path, EncodePng(image));
}

bool SaveJpeg(const Image& image, const std::filesystem::path& path, int quality) {
    return WriteFile(path, EncodeJpeg(image, quality));
}

}  // namespace holo
