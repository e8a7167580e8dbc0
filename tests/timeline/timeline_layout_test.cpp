// The timeline's layout: every control the screen looks up exists, and the ruler draws the
// playhead where the timeline logic says it is.
#include <gtest/gtest.h>

#include <holo/ui/Image.h>
#include <holo/ui/ScrollRect.h>

#include "TimelineFixture.h"
#include "timeline/ScrollRectEx.h"

using namespace holostage;

namespace {

// Compares where controls are drawn, read as world corners, with positions worked out from ruler
// and block values. Corner 0 is the bottom left, 1 the top left and 2 the top right, so x is taken
// from corners 0 and 2 and edges are compared through y. The first fixture works on an open
// timeline and steps frames so the layout follows a changed value. The second starts the
// application itself, sends insets and checks that the timeline fills the band between two parts
// of the free creation screen.
class TimelineLayout : public holostage::test::TimelineFixture {};

TEST_F(TimelineLayout, EveryControlTheScreenUsesIsInTheLayout) {
    EXPECT_NE(timeline->g_scrollview, nullptr);
    EXPECT_NE(timeline->g_animation, nullptr);
    EXPECT_NE(timeline->button_play, nullptr);
    EXPECT_NE(timeline->button_pause, nullptr);
    EXPECT_NE(timeline->tmp_time, nullptr);
    EXPECT_NE(timeline->image_mask, nullptr);
    EXPECT_NE(timeline->image_loading, nullptr);
    EXPECT_NE(timeline->rec_maintimeline, nullptr);
    EXPECT_NE(timeline->rec_trackcontent, nullptr);
    EXPECT_NE(timeline->rec_timecontent, nullptr);
    ASSERT_NE(ruler->Line(), nullptr);
    // The ruler must run from 1 down to 0; the other timeline tests compute elapsed time as 1 -
    // value.
    EXPECT_TRUE(ruler->ValueIsOne2Zero);
    auto* list = timeline->g_scrollview->GetComponent<ScrollRectEx>();
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(list->isHorizontal);
    EXPECT_EQ(list->MainBlockLine(), ruler->Line()) << "the list scrubs the ruler's playhead";
}

TEST_F(TimelineLayout, ThePlayheadSitsAtTheElapsedFractionFromTheTracksStart) {
    BlockLineDesign* block = AddTrack(MakeTarget(6));
    ASSERT_NE(block, nullptr);
    // The track's own lane is the yardstick, so playhead and blocks share one time scale.
    const auto lane = block->BlockParent->GetWorldCorners();
    for (float e : {0.0f, 0.25f, 0.6f, 1.0f}) {
        // The loop counts elapsed shares while the ruler counts down: 0.25 elapsed is set as 0.75
        // and expected a quarter of the lane's width from its left edge.
        ruler->SetValue(1.0f - e);
        Frames(1);
        const auto handle = ruler->Line()->handleRect()->GetWorldCorners();
        // The middle of the handle marks the time, not its left edge.
        const float x = (handle[0].x + handle[2].x) * 0.5f;
        EXPECT_NEAR(x, lane[0].x + e * (lane[2].x - lane[0].x), 0.5f) << "elapsed " << e;
    }
}

TEST_F(TimelineLayout, ABlockIsDrawnWhereItsGeometrySaysItIs) {
    BlockLineDesign* block = AddTrack(MakeTarget(6));
    block->Line()->SetValue(0.5f);
    Frames(1);
    const auto lane = block->BlockParent->GetWorldCorners();
    const auto bar = block->Slider->GetWorldCorners();
    // The block's value is a share of the holder's width, so 0.5 puts the bar's left edge half
    // that width into the lane.
    const float H = block->RectHolder->rect().width;
    EXPECT_NEAR(bar[0].x - lane[0].x, 0.5f * H, 0.5f);
    EXPECT_NEAR(bar[2].x - bar[0].x, block->Slider->rect().width, 0.5f);
}

TEST_F(TimelineLayout, NewTracksStackDownwardsAndTheListScrollsToTheNewest) {
    std::vector<BlockLineDesign*> blocks;
    for (int i = 0; i < 5; ++i) blocks.push_back(AddTrack(MakeTarget(3)));
    // Gives the layout and the scroll position time to settle after the last track.
    Frames(2);
    // World y grows upwards, so a later row must have the smaller y.
    for (std::size_t i = 1; i < blocks.size(); ++i)
        EXPECT_LT(PointIn(*blocks[i]->BlockParent).y, PointIn(*blocks[i - 1]->BlockParent).y)
            << "row " << i;
    auto* list = timeline->g_scrollview->GetComponent<holo::ui::ScrollRect>();
    // 0 is the bottom of a vertical scroll range, 1 the top.
    EXPECT_NEAR(list->verticalNormalizedPosition(), 0.0f, 0.01f) << "the newest (last) track shows";
}

}  // namespace

namespace {

class TimelineBand : public holostage::test::AppFixture {};

TEST_F(TimelineBand, SitsBetweenTheLiveViewAndTheAddButtonsWithAndWithoutInsets) {
    struct Case {
        int top, bottom;
    } cases[] = {{0, 0}, {30, 40}};
    for (const Case& c : cases) {
        // Starts again for each case, so the second one does not build on screens opened with the
        // first insets.
        Start();
        // The insets go out before the mode, so they are known by the time the screens open.
        Send(R"({"message":"layout","layout":{"inset":{"top":")" + std::to_string(c.top) +
             R"(","bottom":")" + std::to_string(c.bottom) + R"("}}})");
        Send(R"({"message":"unityStartMode","mode":"free"})");
        Frames(4);
        auto* timeline =
            UIExtension::GetUIForm<TimeLineForm>(GameEntry::UI(), UIFormId::TimeLineForm);
        UGuiForm* freeCreate = UIExtension::GetUIForm(GameEntry::UI(), UIFormId::FreeCreateForm);
        ASSERT_TRUE(timeline && freeCreate);
        // Lays both trees out now, so the corners read below belong to the current sizes.
        holo::ui::RectTransform::LayoutTree(*freeCreate->node());
        holo::ui::RectTransform::LayoutTree(*timeline->node());
        // A missing path is recorded as a failure and yields zero corners, so the case runs on
        // instead of dereferencing null.
        auto rectOf = [](holo::Node* root, const char* path) {
            holo::Node* node = root->Find(path);
            EXPECT_NE(node, nullptr) << path;
            return node ? node->GetComponent<holo::ui::RectTransform>()->GetWorldCorners()
                        : std::array<holo::Vec3, 4>{};
        };
        const auto view = rectOf(freeCreate->node(), "Panel/Image");
        const auto bar = rectOf(freeCreate->node(), "Panel/BottomSetting");
        const auto header = rectOf(timeline->node(), "TimeLine");
        const auto ruler = rectOf(timeline->node(), "Rec_MainTimeLine");
        EXPECT_NEAR(header[1].y, view[0].y, 0.5f)
            << "insets " << c.top << "/" << c.bottom << ": under the view";
        EXPECT_NEAR(ruler[1].y, view[0].y, 0.5f) << "insets " << c.top << "/" << c.bottom;
        // The ruler's bottom edge must meet the top of the button bar; with its top edge on the
        // view's bottom, the band has neither gap nor overlap.
        EXPECT_NEAR(ruler[0].y, bar[1].y, 0.5f)
            << "insets " << c.top << "/" << c.bottom << ": above the buttons";
    }
}

}  // namespace
