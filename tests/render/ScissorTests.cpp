// Clip rectangles become scissor boxes without overflow for any float input: the part of the
// rectangle inside ±2^24 pixels, rounded outwards.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "holo/render/Draw2D.h"

namespace holo {
namespace {

TEST(Scissor, EveryClipRectangleGivesABoxInsideTheLimits) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    // The far edges of a box lie between -kLimit and kLimit, so the widest possible size is 2 *
    // kLimit = 33554432, which still fits an int.
    constexpr int kLimit = 1 << 24;
    struct Case {
        const char* name;
        Rect rect;
        ScissorBox expected;
    };
    // Both edges are rounded and the size is their difference. For y = 1.25 and height 10 the far
    // edge 11.25 goes up to 12 and the near edge down to 1, so the height is 11. With the largest
    // floats, x + width is 0, so the box runs from -kLimit to 0 and is kLimit wide.
    const Case cases[] = {
        {"whole pixels", {0, 0, 16, 32}, {0, 0, 16, 32}},
        {"fractions round outwards", {0.5f, 1.25f, 10, 10}, {0, 1, 11, 11}},
        {"negative size is empty", {10, 10, -5, -5}, {10, 10, 0, 0}},
        {"extreme inset below", {640, 0, -2147483520.0f, 100}, {640, 0, 0, 100}},
        {"extreme inset above",
         {0, -2147483520.0f, 1080, 4294967040.0f},
         {0, -kLimit, 1080, 2 * kLimit}},
        {"largest floats",
         {-3.4e38f, -3.4e38f, 3.4e38f, 3.4e38f},
         {-kLimit, -kLimit, kLimit, kLimit}},
        {"infinities", {-kInf, 0, kInf, kInf}, {-kLimit, 0, kLimit, kLimit}},
        {"not a number is empty", {kNaN, kNaN, kNaN, 20}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // The trace adds the case name to a failure, which would otherwise show only the differing
        // numbers.
        SCOPED_TRACE(c.name);
        const ScissorBox box = ScissorFor(c.rect);
        EXPECT_EQ(box.x, c.expected.x);
        EXPECT_EQ(box.y, c.expected.y);
        EXPECT_EQ(box.width, c.expected.width);
        EXPECT_EQ(box.height, c.expected.height);
    }
}

}  // namespace
}  // namespace holo
