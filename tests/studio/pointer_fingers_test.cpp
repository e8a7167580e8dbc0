// The desktop's mouse and wheel as the phone's fingers.
#include <gtest/gtest.h>

#include <vector>

#include "studio/PointerFingers.h"

using holo::Vec2;
using holostage::studio::PointerFingers;

namespace {

// Anything but two fingers counts as no spread, so a lifted pinch reads as 0.
float Spread(const std::vector<Vec2>& f) {
    return f.size() == 2 ? glm::distance(f[0], f[1]) : 0.0f;
}

// Frame gives the fingers on the screen for one frame, and an empty list means that none is down.
TEST(PointerFingers, TheMouseIsOneFingerThatLiftsWithTheButton) {
    PointerFingers fingers;
    EXPECT_TRUE(fingers.Frame().empty());
    fingers.MouseDown(Vec2(100, 200), false);
    EXPECT_EQ(fingers.Frame(), std::vector<Vec2>{Vec2(100, 200)});
    fingers.MouseMove(Vec2(130, 180), false);
    EXPECT_EQ(fingers.Frame(), std::vector<Vec2>{Vec2(130, 180)});
    fingers.MouseUp();
    EXPECT_TRUE(fingers.Frame().empty());
    EXPECT_FALSE(fingers.Active());
}

TEST(PointerFingers, CtrlDragMirrorsASecondFingerAboutThePressPoint) {
    PointerFingers fingers;
    fingers.MouseDown(Vec2(500, 500), true);
    // Both land together once the drag is long enough to tell their distance.
    EXPECT_TRUE(fingers.Frame().empty());
    // At 3 units from the press point both fingers are still held back. The next move is 50 units
    // away, (40, 30), and lands them.
    fingers.MouseMove(Vec2(503, 500), true);
    EXPECT_TRUE(fingers.Frame().empty());
    fingers.MouseMove(Vec2(540, 530), true);
    // The second finger is twice the press point minus the mouse: (1000 - 540, 1000 - 530) = (460,
    // 470).
    EXPECT_EQ(fingers.Frame(), (std::vector<Vec2>{Vec2(540, 530), Vec2(460, 470)}));
    fingers.MouseMove(Vec2(600, 500), true);
    EXPECT_EQ(fingers.Frame(), (std::vector<Vec2>{Vec2(600, 500), Vec2(400, 500)}));
    // Letting go of Ctrl keeps the mouse's finger alone.
    fingers.MouseMove(Vec2(610, 500), false);
    EXPECT_EQ(fingers.Frame(), std::vector<Vec2>{Vec2(610, 500)});
    // Pressing it again mirrors about where the finger is then.
    fingers.MouseMove(Vec2(610, 500), true);
    // The new centre is (610, 500), where Ctrl went down again, so the mirror of 630 is 1220 - 630
    // = 590. With the first press point as centre it would be 370.
    fingers.MouseMove(Vec2(630, 500), true);
    EXPECT_EQ(fingers.Frame(), (std::vector<Vec2>{Vec2(630, 500), Vec2(590, 500)}));
}

// Positive notches move the fingers apart and negative ones together. Several notches and a
// fraction go through the same checks.
TEST(PointerFingers, AWheelNotchPinchesAboutTheCursorThenLifts) {
    struct Case {
        float notches;
        bool spreads;
    };
    for (const Case c : {Case{1, true}, Case{-1, false}, Case{3, true}, Case{-2.5f, false}}) {
        SCOPED_TRACE(c.notches);
        PointerFingers fingers;
        fingers.Wheel(Vec2(300, 400), c.notches);
        std::vector<float> spreads;
        // The bound ends the loop should the fingers stay down; the check for fewer than 100
        // frames then fails.
        for (int frame = 0; frame < 100; ++frame) {
            const auto f = fingers.Frame();
            if (f.empty())
                break;
            ASSERT_EQ(f.size(), 2u);
            EXPECT_EQ((f[0] + f[1]) * 0.5f, Vec2(300, 400)) << "the pinch is about the cursor";
            spreads.push_back(Spread(f));
        }
        ASSERT_GE(spreads.size(), 3u);
        EXPECT_LT(spreads.size(), 100u) << "the fingers lift once the wheel rests";
        // Equal neighbours are allowed, as the spread may rest for a frame. The comparison of the
        // first and last spread below rules out a pinch that stands still throughout.
        for (std::size_t i = 1; i < spreads.size(); ++i)
            EXPECT_TRUE(c.spreads ? spreads[i] >= spreads[i - 1] : spreads[i] <= spreads[i - 1]);
        EXPECT_NE(spreads.front(), spreads.back()) << "the fingers moved";
        EXPECT_FALSE(fingers.Active());
    }
}

TEST(PointerFingers, WheelNotchesGoOnFromWhereThePinchIs) {
    PointerFingers fingers;
    fingers.Wheel(Vec2(0, 0), 1);
    // These frames and the one read on the next line make kWheelFrames + 1, the same number the
    // second notch gets below. The fingers must still be down then, or once would be 0.
    for (int i = 0; i < PointerFingers::kWheelFrames; ++i) fingers.Frame();
    const float once = Spread(fingers.Frame());
    fingers.Wheel(Vec2(50, 50), 1);  // the cursor moved: the pinch stays where it began
    std::vector<Vec2> last;
    for (int i = 0; i <= PointerFingers::kWheelFrames; ++i) last = fingers.Frame();
    EXPECT_EQ((last[0] + last[1]) * 0.5f, Vec2(0, 0));
    // The second notch adds to the spread already reached. A pinch started over would end at about
    // the same spread as once.
    EXPECT_GT(Spread(last), once * 1.1f);
}

TEST(PointerFingers, TheMouseTakesOverFromAWheelPinch) {
    PointerFingers fingers;
    fingers.Wheel(Vec2(0, 0), 2);
    fingers.Frame();
    // Pressing the button drops the unfinished pinch at once: the next frame has the mouse's
    // finger alone.
    fingers.MouseDown(Vec2(10, 10), false);
    EXPECT_EQ(fingers.Frame(), std::vector<Vec2>{Vec2(10, 10)});
    fingers.Wheel(Vec2(10, 10), 1);  // ignored while the button is down
    EXPECT_EQ(fingers.Frame().size(), 1u);
    // Cancel lifts the finger although no MouseUp came.
    fingers.Cancel();
    EXPECT_TRUE(fingers.Frame().empty());
}

}  // namespace
