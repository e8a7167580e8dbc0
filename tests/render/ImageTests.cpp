/*
 * Checks decoding, encoding and pixel access of images, with y counted upwards from the bottom
 * row. PNG and JPEG inputs come either from the project's own encoders, for round trips, or
 * straight from libpng and libjpeg-turbo, so that a flip made alike in encoder and decoder cannot
 * cancel out unseen. PNG results are compared exactly, JPEG ones within a tolerance and away from
 * colour edges.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <turbojpeg.h>

#include <cstring>
#include <filesystem>

#include "RenderTestSupport.h"
#include "holo/render/Image.h"

namespace holo {
namespace {

using test::Near;

// A PNG written straight through libpng, top row first as files store it.
std::vector<uint8_t> PngTopFirst(int w, int h, const std::vector<uint8_t>& topFirstRgba) {
    // libpng's simplified interface requires a zeroed structure with its version set before the
    // first call.
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = w;
    png.height = h;
    png.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // This is a macro that takes the address of its arguments itself, hence no & here. It gives an
    // upper bound for the size; a row stride of 0 means tightly packed rows.
    png_image_write_get_memory_size(png, size, 0, topFirstRgba.data(), 0, nullptr);
    std::vector<uint8_t> out(size);
    png_image_write_to_memory(&png, out.data(), &size, 0, topFirstRgba.data(), 0, nullptr);
    // The write call put the true length into size, so the unused tail is cut off.
    out.resize(size);
    return out;
}

TEST(Image, DecodedPngHasItsTopFileRowAtTheHighestY) {
    // 2 x 2: top row red, green; bottom row blue, white.
    const std::vector<uint8_t> top = {255, 0, 0,   255, 0,   255, 0,   255,
                                      0,   0, 255, 255, 255, 255, 255, 128};
    auto image = DecodeImage(PngTopFirst(2, 2, top));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetPixelBytes(0, 1), (Rgba8{255, 0, 0, 255}));
    EXPECT_EQ(image->GetPixelBytes(1, 1), (Rgba8{0, 255, 0, 255}));
    EXPECT_EQ(image->GetPixelBytes(0, 0), (Rgba8{0, 0, 255, 255}));
    EXPECT_EQ(image->GetPixelBytes(1, 0), (Rgba8{255, 255, 255, 128}));
}

TEST(Image, PngRoundTripKeepsEveryByte) {
    Image image(5, 3);
    // Each pixel gets its own red and green pair, and alpha runs from 255 down to 251, so a
    // swapped row, column or channel changes some byte.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            image.SetPixelBytes(x, y, Rgba8{uint8_t(x * 50), uint8_t(y * 80), 7, uint8_t(255 - x)});
    auto back = DecodeImage(EncodePng(image));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 5);
    EXPECT_EQ(back->height, 3);
    EXPECT_EQ(back->pixels, image.pixels);
}

TEST(Image, JpegRoundTripIsCloseAndUpright) {
    Image image(32, 32, Rgba8{0, 0, 255, 255});
    // Rows 16 to 31 are the upper half, because y grows upwards.
    for (int y = 16; y < 32; ++y)
        for (int x = 0; x < 32; ++x) image.SetPixelBytes(x, y, Rgba8{255, 0, 0, 255});
    auto back = DecodeImage(EncodeJpeg(image, 95));
    ASSERT_TRUE(back);
    // Both samples lie at least eleven rows from the colour edge at y = 16, where JPEG's 8 x 8
    // blocks hold one flat colour.
    EXPECT_TRUE(Near(back->GetPixelBytes(8, 28), Rgba8{255, 0, 0, 255}, 12)) << "upper half red";
    EXPECT_TRUE(Near(back->GetPixelBytes(8, 4), Rgba8{0, 0, 255, 255}, 12)) << "lower half blue";
}

// A JPEG whose EXIF block says how to turn it upright.
std::vector<uint8_t> JpegWithOrientation(int w, int h, const std::vector<uint8_t>& topFirst,
                                         uint16_t orientation) {
    tjhandle tj = tjInitCompress();
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    // With a null buffer the library allocates the output, which must go back through tjFree.
    // 4:4:4 sampling keeps colour at full resolution, so red and blue do not bleed into each other
    // at the edge.
    tjCompress2(tj, topFirst.data(), w, w * 4, h, TJPF_RGBA, &buf, &size, TJSAMP_444, 95, 0);
    std::vector<uint8_t> jpeg(buf, buf + size);
    tjFree(buf);
    tjDestroy(tj);
    // APP1: "Exif\0\0", little-endian TIFF header, IFD0 with one SHORT entry 0x0112.
    std::vector<uint8_t> tiff = {'I',
                                 'I',
                                 42,
                                 0,
                                 8,
                                 0,
                                 0,
                                 0,  // header, IFD0 at 8
                                 1,
                                 0,  // one entry
                                 0x12,
                                 0x01,
                                 3,
                                 0,
                                 1,
                                 0,
                                 0,
                                 0,  // tag, SHORT, count 1
                                 uint8_t(orientation),
                                 0,
                                 0,
                                 0,  // value
                                 0,
                                 0,
                                 0,
                                 0};  // no next IFD
    // The two zeros after the marker hold the place of the segment length, known once the TIFF
    // block is appended.
    std::vector<uint8_t> app1 = {0xff, 0xe1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), tiff.begin(), tiff.end());
    // The length counts its own two bytes but not the marker: 10 + 26 - 2 = 34, stored as 0, 34.
    // JPEG lengths are big-endian, although the TIFF block inside is little-endian.
    const size_t len = app1.size() - 2;
    app1[2] = uint8_t(len >> 8);
    app1[3] = uint8_t(len & 0xff);
    // The segment goes right behind the two-byte start-of-image marker, which has to stay first.
    jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
    return jpeg;
}

TEST(Image, JpegFollowsExifOrientation) {
    // 32 x 16 stored: left half red, right half blue.
    const int w = 32, h = 16;
    std::vector<uint8_t> top(w * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Green, p[1], is never written and keeps the vector's initial zero.
            uint8_t* p = &top[(y * w + x) * 4];
            p[0] = x < 16 ? 255 : 0;
            p[2] = x < 16 ? 0 : 255;
            p[3] = 255;
        }
    const Rgba8 red{255, 0, 0, 255}, blue{0, 0, 255, 255};
    struct Case {
        uint16_t orientation;
        int width, height;
        Rgba8 upperOrLeft;  // colour of the upper half (rotated) or left half (not rotated)
    };
    const Case cases[] = {
        {1, 32, 16, red},   // as stored
        {3, 32, 16, blue},  // turned half way: left and right swap
        {6, 16, 32, red},   // turned clockwise: the stored left half ends on top
        {8, 16, 32, blue},  // turned anticlockwise: the stored right half ends on top
    };
    for (const Case& c : cases) {
        auto image = DecodeImage(JpegWithOrientation(w, h, top, c.orientation));
        ASSERT_TRUE(image) << "orientation " << c.orientation;
        ASSERT_EQ(image->width, c.width) << "orientation " << c.orientation;
        ASSERT_EQ(image->height, c.height) << "orientation " << c.orientation;
        const Rgba8 other = c.upperOrLeft == red ? blue : red;
        // Orientations 6 and 8 swap the sides to 16 x 32, so their halves lie one above the other
        // and are sampled along y. For 6, red is expected at y = 28, near the top.
        if (c.width > c.height) {
            EXPECT_TRUE(Near(image->GetPixelBytes(4, 8), c.upperOrLeft, 16)) << c.orientation;
            EXPECT_TRUE(Near(image->GetPixelBytes(28, 8), other, 16)) << c.orientation;
        } else {
            EXPECT_TRUE(Near(image->GetPixelBytes(8, 28), c.upperOrLeft, 16)) << c.orientation;
            EXPECT_TRUE(Near(image->GetPixelBytes(8, 4), other, 16)) << c.orientation;
        }
    }
}

TEST(Image, UnreadableBytesGiveNothing) {
    Image image(4, 4, Rgba8{1, 2, 3, 4});
    auto png = EncodePng(image);
    auto jpeg = EncodeJpeg(image);
    // The inputs are nothing at all, bytes of no picture format, and real files cut short, so both
    // the format check and the decoders have to fail cleanly.
    const std::vector<std::vector<uint8_t>> inputs = {
        {},
        {'h', 'e', 'l', 'l', 'o'},
        std::vector<uint8_t>(png.begin(), png.begin() + png.size() / 2),
        std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 12),
    };
    for (size_t i = 0; i < inputs.size(); ++i)
        EXPECT_FALSE(DecodeImage(inputs[i])) << "input " << i;
    EXPECT_FALSE(LoadImageFile("/nonexistent/picture.png"));
}

// Writes outside are dropped and reads outside give a default pixel. (2, 2) is the first position
// past both edges, so it catches an off-by-one bound.
TEST(Image, PixelAccessOutsideTheImageIsHarmless) {
    Image image(2, 2, Rgba8{9, 9, 9, 9});
    image.SetPixelBytes(-1, 0, Rgba8{1, 1, 1, 1});
    image.SetPixelBytes(2, 2, Rgba8{1, 1, 1, 1});
    EXPECT_EQ(image.GetPixelBytes(5, 5), Rgba8{});
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) EXPECT_EQ(image.GetPixelBytes(x, y), (Rgba8{9, 9, 9, 9}));
    EXPECT_TRUE(EncodePng(Image{}).empty());
    // The crop is clipped to the image: from (1, 1) just one column and one row remain of the ten
    // asked for.
    Image crop = image.Crop(1, 1, 10, 10);
    EXPECT_EQ(crop.width, 1);
    EXPECT_EQ(crop.height, 1);
}

}  // namespace
}  // namespace holo
