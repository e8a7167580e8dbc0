// BMP and TGA pictures, written byte by byte from the formats' own descriptions, decode upright
// (the image's highest y is the picture's top row) with their alpha.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "holo/render/Image.h"

namespace holo {
namespace {

using Bytes = std::vector<std::uint8_t>;

void U16(Bytes& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void U32(Bytes& b, std::uint32_t v) {
    U16(b, v & 0xffff);
    U16(b, v >> 16);
}

// A 2 x 2 picture: top row red, green; bottom row blue, white (half transparent where the
// format has alpha).
constexpr Rgba8 kTopLeft{255, 0, 0, 255}, kTopRight{0, 255, 0, 255}, kBottomLeft{0, 0, 255, 255},
    kBottomRight{255, 255, 255, 128};

// BMP with BITMAPINFOHEADER: a positive height stores the bottom row first, a negative one the
// top row first; 24-bit rows are BGR padded to 4 bytes, 32-bit ones BGRA.
Bytes Bmp(int bits, bool topDown) {
    const int row = 8;  // 2 pixels: 6 bytes padded to 8, or 8
    const std::uint32_t offset = 14 + 40;
    Bytes b = {'B', 'M'};
    U32(b, offset + 2 * row);
    U32(b, 0);
    U32(b, offset);
    U32(b, 40);
    U32(b, 2);
    U32(b, static_cast<std::uint32_t>(topDown ? -2 : 2));
    U16(b, 1);
    U16(b, static_cast<unsigned>(bits));
    U32(b, 0);  // BI_RGB
    U32(b, 2 * row);
    U32(b, 2835);
    U32(b, 2835);
    U32(b, 0);
    U32(b, 0);
    const Rgba8 rows[2][2] = {{kTopLeft, kTopRight}, {kBottomLeft, kBottomRight}};
    for (int r = 0; r < 2; ++r) {
        const Rgba8* px = rows[topDown ? r : 1 - r];
        for (int x = 0; x < 2; ++x) {
            b.insert(b.end(), {px[x].b, px[x].g, px[x].r});
            if (bits == 32)
                b.push_back(px[x].a);
        }
        if (bits == 24)
            b.insert(b.end(), {0, 0});
    }
    return b;
}

// TGA: image type 2 (true colour) or 10 (run-length), 32 bits BGRA; descriptor bit 5 set means
// the first stored row is the top one, clear means the bottom one.
Bytes Tga(bool rle, bool topFirst) {
    Bytes b = {0, 0, static_cast<std::uint8_t>(rle ? 10 : 2), 0, 0, 0, 0, 0, 0, 0, 0, 0};
    U16(b, 2);
    U16(b, 2);
    b.push_back(32);
    b.push_back(static_cast<std::uint8_t>(8 | (topFirst ? 0x20 : 0)));
    const Rgba8 rows[2][2] = {{kTopLeft, kTopRight}, {kBottomLeft, kBottomRight}};
    for (int r = 0; r < 2; ++r) {
        const Rgba8* px = rows[topFirst ? r : 1 - r];
        for (int x = 0; x < 2; ++x) {
            if (rle)
                b.push_back(0);  // a raw packet of one pixel
            b.insert(b.end(), {px[x].b, px[x].g, px[x].r, px[x].a});
        }
    }
    return b;
}

TEST(ImageBmpTga, DecodeUprightWithTheirAlpha) {
    struct Case {
        const char* what;
        Bytes bytes;
        bool alpha;
    } cases[] = {
        {"BMP 24-bit bottom-up", Bmp(24, false), false},
        {"BMP 24-bit top-down", Bmp(24, true), false},
        {"BMP 32-bit", Bmp(32, false), true},
        {"TGA true colour, top row first", Tga(false, true), true},
        {"TGA true colour, bottom row first", Tga(false, false), true},
        {"TGA run-length", Tga(true, true), true},
    };
    for (const Case& c : cases) {
        auto image = DecodeImage(c.bytes);
        ASSERT_TRUE(image) << c.what;
        ASSERT_EQ(image->width, 2) << c.what;
        ASSERT_EQ(image->height, 2) << c.what;
        Rgba8 bottomRight = kBottomRight;
        if (!c.alpha)
            bottomRight.a = 255;
        EXPECT_EQ(image->GetPixelBytes(0, 1), kTopLeft) << c.what;
        EXPECT_EQ(image->GetPixelBytes(1, 1), kTopRight) << c.what;
        EXPECT_EQ(image->GetPixelBytes(0, 0), kBottomLeft) << c.what;
        EXPECT_EQ(image->GetPixelBytes(1, 0), bottomRight) << c.what;
    }
}

TEST(ImageBmpTga, DamagedFilesGiveNothing) {
    Bytes shortBmp = Bmp(24, false);
    shortBmp.resize(40);
    Bytes shortTga = Tga(false, true);
    shortTga.resize(20);
    Bytes badTga = Tga(false, true);
    badTga[16] = 7;  // no such pixel depth
    for (const Bytes& b : {shortBmp, shortTga, badTga}) EXPECT_FALSE(DecodeImage(b));
}

}  // namespace
}  // namespace holo
