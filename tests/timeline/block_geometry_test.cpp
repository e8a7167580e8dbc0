// Where a block ends, the loop point that follows, and the local progress an item is shown at.
#include <gtest/gtest.h>

#include <cmath>

#include <holo/ui/Image.h>

#include "TimelineFixture.h"

using namespace holostage;
using holostage::test::TestTarget;

namespace {

// Checks the arithmetic that links a block's width, its start and the playhead, using tracks added
// to a running timeline. A target's seconds become a width, the block's line value places that
// width within the room left over, and the latest end sets the ruler's Percent(). Ruler values run
// backwards: 1 is 00:00 and 0 is 00:30. Moving either the playhead or a block reaches the item
// through OnSliderDrag as one minus its local progress.
class BlockGeometry : public holostage::test::TimelineFixture {
protected:
    // The block's own width, the room its start can move in, and the whole lane; the first two add
    // up to the third.
    float S(BlockLineDesign* b) const { return b->Slider->rect().width; }
    float H(BlockLineDesign* b) const { return b->RectHolder->rect().width; }
    float Lane(BlockLineDesign* b) const { return b->BlockParent->rect().width; }
    // Moves a block's start and waits for its end to be worked out.
    void MoveTo(BlockLineDesign* b, float start) {
        // The value is a share of the free room, not of the lane: 0.5 puts a 6 s block at 12 s,
        // half of the remaining 24 s.
        b->Line()->SetValue(start);
        Frames(1);
    }
};

TEST_F(BlockGeometry, LaneIsAsWideAsTheRulerAndABlockLastsItsAnimation) {
    BlockLineDesign* block = AddTrack(MakeTarget(6));
    ASSERT_NE(block, nullptr);
    ASSERT_GT(W(), 0.0f);
    EXPECT_NEAR(Lane(block), W(), 0.01f) << "a track's lane stands for the same 30 s as the ruler";
    EXPECT_NEAR(S(block), W() * 6 / 30, 0.01f);
    EXPECT_NEAR(H(block), W() - S(block), 0.01f);
    EXPECT_EQ(block->Line()->value(), 0.0f) << "a new block starts at 00:00";
}

TEST_F(BlockGeometry, AFullWidthBlockCannotMoveAndEndsAtTheEnd) {
    BlockLineDesign* block = AddTrack(MakeTarget(30));
    ASSERT_NE(block, nullptr);
    EXPECT_NEAR(H(block), 0.0f, 0.01f);
    holo::ui::PointerEventData drag;
    drag.position = holo::Vec2(500, 500);
    drag.delta = holo::Vec2(120, 0);
    block->ShowSelectSlider();
    block->Line()->OnDrag(drag);
    Frames(1);
    EXPECT_EQ(block->Line()->value(), 0.0f) << "no room to move in";
    EXPECT_NEAR(block->EndPercent(), 1.0f, 1e-4f);
    EXPECT_NEAR(ruler->Percent(), 0.0f, 1e-4f) << "loop point at 00:30";
}

TEST_F(BlockGeometry, EndPercentFollowsTheBlocksStart) {
    BlockLineDesign* block = AddTrack(MakeTarget(6));
    ASSERT_NE(block, nullptr);
    for (float start : {0.0f, 0.5f, 1.0f}) {
        MoveTo(block, start);
        // With S = 0.2 and H = 0.8 of the lane, the three starts end at 0.2, 0.6 and 1.0, so the
        // ruler reads 0.8, 0.4 and 0.
        const float expected = (S(block) + start * H(block)) / Lane(block);
        EXPECT_NEAR(block->EndPercent(), expected, 1e-4f) << "start " << start;
        EXPECT_NEAR(ruler->Percent(), 1.0f - expected, 1e-4f) << "start " << start;
    }
}

TEST_F(BlockGeometry, TheLoopPointIsTheLatestEndAndMovesWhenThatBlockGoes) {
    BlockLineDesign* early = AddTrack(MakeTarget(12));  // ends at 40 %
    BlockLineDesign* late = AddTrack(MakeTarget(21));   // ends at 70 %
    ASSERT_TRUE(early && late);
    EXPECT_NEAR(ruler->Percent(), 0.3f, 1e-4f);
    // No frame runs before the next check, so removal itself must work out the loop point again.
    timeline->RemoveLine(late);
    EXPECT_NEAR(ruler->Percent(), 0.6f, 1e-4f) << "the next-latest block's end";
    timeline->RemoveLine(early);
    EXPECT_EQ(ruler->Percent(), 0.0f);
}

TEST_F(BlockGeometry, AnItemLeftOutOfTheDurationDoesNotSetTheLoopPoint) {
    AddTrack(MakeTarget(9));  // ends at 30 %
    TestTarget* longOne = MakeTarget(24);
    // Set before the track is added, so the first calculation already skips it; counted, its end
    // at 80 % would give 0.2 instead of 0.7.
    longOne->excluded = true;
    AddTrack(longOne);
    EXPECT_NEAR(ruler->Percent(), 0.7f, 1e-4f);
}

TEST_F(BlockGeometry, LocalProgressIsTheShareOfTheBlockThePlayheadPassed) {
    // 6 s block starting half-way along its room: it spans 12 s .. 18 s.
    TestTarget* target = MakeTarget(6);
    BlockLineDesign* block = AddTrack(target);
    ASSERT_NE(block, nullptr);
    MoveTo(block, 0.5f);
    const float startSeconds = 0.5f * H(block) / Lane(block) * 30.0f;
    ASSERT_NEAR(startSeconds, 12.0f, 0.01f);
    struct Case {
        float seconds, progress;
    } cases[] = {{12.0f, 0.0f}, {15.0f, 0.5f}, {18.0f, 1.0f}, {6.0f, -1.0f}, {24.0f, 2.0f}};
    // Progress is (time - start) / length and is not clamped: 6 s gives (6 - 12) / 6 = -1, and 24
    // s gives 2. The item therefore receives values from 2 down to -1.
    for (const Case& c : cases) {
        const float rulerValue = 1.0f - c.seconds / 30.0f;
        EXPECT_NEAR(block->LocalProgress(rulerValue), c.progress, 1e-3f) << c.seconds << " s";
        target->dragValues.clear();
        ruler->SetValue(rulerValue);
        ASSERT_FALSE(target->dragValues.empty()) << "the playhead tells every block";
        EXPECT_NEAR(target->dragValues.back(), 1.0f - c.progress, 1e-3f) << c.seconds << " s";
    }
}

TEST_F(BlockGeometry, MovingABlockShowsItsItemAtThePlayhead) {
    TestTarget* target = MakeTarget(6);
    BlockLineDesign* block = AddTrack(target);
    ruler->SetValue(0.8f);  // 6 s
    // Drops what the ruler move sent, so the single entry expected below can come only from moving
    // the block. That move starts it at 0.25 * 24 = 6 s, right under the playhead.
    target->dragValues.clear();
    block->Line()->SetValue(0.25f);
    ASSERT_EQ(target->dragValues.size(), 1u);
    EXPECT_NEAR(target->dragValues.back(), 1.0f - block->LocalProgress(0.8f), 1e-5f);
}

TEST_F(BlockGeometry, AZeroLengthBlockGivesFullProgressNeverNaN) {
    TestTarget* target = MakeTarget(0);
    BlockLineDesign* block = AddTrack(target);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(S(block), 0.0f);
    for (float v : {1.0f, 0.5f, 0.0f}) {
        EXPECT_EQ(block->LocalProgress(v), 1.0f);
        target->dragValues.clear();
        ruler->SetValue(v);
        // Tells the item even if SetValue found the ruler already at v.
        ruler->InvokeWithCurrentValue();
        ASSERT_FALSE(target->dragValues.empty());
        EXPECT_EQ(target->dragValues.back(), 0.0f) << "the item holds its last frame";
    }
    EXPECT_TRUE(std::isfinite(block->EndPercent()));
    EXPECT_TRUE(std::isfinite(ruler->Percent()));
}

TEST_F(BlockGeometry, ABadWidthIsTakenAsZero) {
    BlockLineDesign* block = AddTrack(MakeTarget(6));
    for (float bad : {-50.0f, std::nanf("")}) {
        block->SetWidth(bad);
        // The end is worked out in a later frame, so a bad width could still spoil the loop point
        // after SetWidth returns.
        Frames(1);
        EXPECT_EQ(S(block), 0.0f);
        EXPECT_TRUE(std::isfinite(ruler->Percent()));
    }
}

TEST_F(BlockGeometry, ADestroyedItemIsNeverToldAgain) {
    TestTarget* target = MakeTarget(6);
    BlockLineDesign* block = AddTrack(target);
    holo::Node::Destroy(target->node());
    Frames(1);
    EXPECT_FALSE(block->Target);
    // Both routes that normally call OnSliderDrag now run with an empty Target and must simply
    // pass it over.
    ruler->SetValue(0.3f);
    block->Line()->SetValue(0.7f);
}

}  // namespace
