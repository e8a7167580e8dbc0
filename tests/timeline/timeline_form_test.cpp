// The timeline screen: tracks come and go with their items, playback and the playhead, the
// read-out, and the output button of the free creation screen.
#include <gtest/gtest.h>

#include <holo/core/Time.h>
#include <holo/ui/Button.h>
#include <holo/ui/Image.h>
#include <holo/ui/Text.h>

#include "TimelineFixture.h"
#include "bridge/AppConst.h"
#include "screens/FreeCreateForm.h"
#include "timeline/TrackLine.h"

using namespace holostage;
using holostage::test::TestTarget;

namespace {

// Presses the timeline's buttons and calls its methods, then checks blocks, track nodes, the
// ruler, the read-out and the output button. Ruler values run backwards: 1 is the start and 0 the
// end of 30 s, so elapsed seconds are (1 - value) * 30. A track arrives some frames after it is
// asked for, so tests step frames before looking for it, while playhead and button changes are
// checked at once. The playback tests measure how far the ruler moves per frame and where it
// loops; the last group queues actions before the screen exists and opens it with a host message.
class TimelineTracks : public holostage::test::TimelineFixture {
protected:
    bool PlayShown() const { return timeline->button_play->node()->ActiveSelf(); }
    bool PauseShown() const { return timeline->button_pause->node()->ActiveSelf(); }
    void PressPlay() { timeline->button_play->onClick.Invoke(); }
    void PressPause() { timeline->button_pause->onClick.Invoke(); }
    // Skips children already marked for destruction, so a removed track that still hangs in the
    // tree is not counted.
    std::size_t TrackNodes() const {
        std::size_t n = 0;
        for (const auto& child : timeline->rec_trackcontent->node()->Children())
            if (!child->IsDestroyPending())
                ++n;
        return n;
    }
};

TEST_F(TimelineTracks, AFreshTimelineIsStoppedAtTheStartWithPlayShown) {
    EXPECT_EQ(ruler->Value(), 1.0f);
    EXPECT_FALSE(ruler->Running());
    EXPECT_TRUE(PlayShown());
    EXPECT_FALSE(PauseShown());
    EXPECT_TRUE(timeline->run);
    Frames(1);
    EXPECT_EQ(timeline->tmp_time->text(), "00:00/00:30");
    EXPECT_FALSE(timeline->image_mask->Enabled()) << "the input mask is off once open";
    EXPECT_FALSE(timeline->image_loading->node()->ActiveSelf())
        << "the loading cover is hidden once open";
}

TEST_F(TimelineTracks, PlayWithoutTracksDoesNothingAndPauseAlwaysStops) {
    // Without a track the press must leave both the ruler and the buttons as they were; a swap of
    // the buttons alone would show Pause over a stopped ruler.
    PressPlay();
    EXPECT_FALSE(ruler->Running());
    EXPECT_TRUE(PlayShown());

    AddTrack(MakeTarget(10));
    PressPlay();
    EXPECT_TRUE(ruler->Running());
    EXPECT_FALSE(PlayShown());
    EXPECT_TRUE(PauseShown());
    PressPause();
    EXPECT_FALSE(ruler->Running());
    EXPECT_TRUE(PlayShown());
    EXPECT_FALSE(PauseShown());
}

// Three quarters of a second is 0.75 / 30 = 0.025 of the timeline, so the playhead moves from 1 to
// 0.975. It moves only when it rests exactly at the start and is not playing.
TEST_F(TimelineTracks, AddingATrackMovesAPlayheadRestingAtTheStartToThreeQuartersOfASecond) {
    struct Case {
        const char* name;
        float start;
        bool playing;
        float expected;
    } cases[] = {
        {"stopped at 00:00", 1.0f, false, TimeLineForm::kNewTrackValue},
        {"stopped later than 0.75 s", 0.5f, false, 0.5f},
        {"playing from 00:00", 1.0f, true, 1.0f},
    };
    // The tracks of earlier cases stay, so the second and third cases run with tracks present;
    // playhead and play state decide the outcome, not the number of tracks.
    for (const Case& c : cases) {
        ruler->SetValue(c.start);
        ruler->Play(c.playing);
        timeline->AddLine(MakeTarget(5));
        EXPECT_FLOAT_EQ(ruler->Value(), c.expected)
            << c.name << ": set at once, not when the track arrives";
        // Stops the ruler and lets the requested track arrive, so that neither leaks into the next
        // case's starting value.
        ruler->Play(false);
        Frames(3);
    }
    ruler->SetValue(1.0f);
    timeline->AddLine(MakeTarget(5));
    Frames(1);
    // The read-out rounds 0.75 s up to one second.
    EXPECT_EQ(timeline->tmp_time->text(), "00:01/00:30");
}

TEST_F(TimelineTracks, AddingATrackForAnItemThatHasOneOnlyRefreshesIt) {
    TestTarget* target = MakeTarget(6);
    BlockLineDesign* block = AddTrack(target);
    ASSERT_NE(block, nullptr);
    // Forgets the values recorded while the track was made, so whatever is found below comes from
    // the second request.
    target->dragValues.clear();
    timeline->AddLine(target);
    Frames(3);
    EXPECT_EQ(target->BlockLine(), block);
    // One call came from creating the track, the other from refreshing it.
    EXPECT_EQ(target->initCalls, 2);
    EXPECT_EQ(timeline->Blocks().size(), 1u);
    EXPECT_EQ(TrackNodes(), 1u);
    EXPECT_FALSE(target->dragValues.empty()) << "the refreshed item is shown at the playhead";
}

TEST_F(TimelineTracks, TwoRequestsWaitingForTheTemplateMakeOneTrack) {
    TestTarget* target = MakeTarget(6);
    // Both requests are made before a frame runs, so the item has no block yet when the second one
    // comes. A check for an existing block would therefore not be enough to prevent a duplicate.
    timeline->AddLine(target);
    timeline->AddLine(target);
    Frames(3);
    EXPECT_EQ(timeline->Blocks().size(), 1u);
    EXPECT_EQ(TrackNodes(), 1u);
}

TEST_F(TimelineTracks, ATrackShowsTheItemsNumberAmongItsSiblings) {
    // The first two items get no track, so a label that counted tracks would read 1 here. The
    // sibling index counts from 0, hence the + 1 in the expectation.
    MakeTarget(2);
    MakeTarget(2);
    TestTarget* third = MakeTarget(2);
    BlockLineDesign* block = AddTrack(third);
    ASSERT_NE(block, nullptr);
    auto* track = block->node()->GetComponent<TrackLine>();
    ASSERT_NE(track, nullptr);
    ASSERT_TRUE(track->indexText);
    EXPECT_EQ(track->indexText->text(), std::to_string(third->node()->SiblingIndex() + 1));
}

TEST_F(TimelineTracks, RemovingTheLastTrackReturnsToTheStartAndStops) {
    BlockLineDesign* block = AddTrack(MakeTarget(12));
    PressPlay();
    // Moves the playhead well away from the start, so that finding it at 1 afterwards proves the
    // jump back.
    Frames(30);
    ASSERT_LT(ruler->Value(), 1.0f);
    timeline->RemoveLine(block);
    EXPECT_EQ(ruler->Value(), 1.0f);
    EXPECT_FALSE(ruler->Running());
    EXPECT_TRUE(PlayShown());
    EXPECT_FALSE(PauseShown());
    EXPECT_TRUE(timeline->Blocks().empty());
    EXPECT_EQ(ruler->Percent(), 0.0f) << "with no block the loop runs over the whole 30 s";
    Frames(1);
    EXPECT_EQ(TrackNodes(), 0u);
}

TEST_F(TimelineTracks, RemovingOneOfTwoTracksKeepsPlaying) {
    BlockLineDesign* first = AddTrack(MakeTarget(12));
    AddTrack(MakeTarget(12));
    PressPlay();
    timeline->RemoveLine(first);
    EXPECT_TRUE(ruler->Running());
    EXPECT_EQ(timeline->Blocks().size(), 1u);
}

TEST_F(TimelineTracks, RemovingNothingOrTheSameBlockTwiceIsHarmless) {
    timeline->RemoveLine(nullptr);
    BlockLineDesign* block = AddTrack(MakeTarget(3));
    timeline->RemoveLine(block);
    // Repeated before a frame runs: a removed track's node is gone after the next frame, and the
    // block pointer must not be used beyond that.
    timeline->RemoveLine(block);
    Frames(2);
    EXPECT_TRUE(timeline->Blocks().empty());
}

TEST_F(TimelineTracks, ClearRemovesEveryTrack) {
    std::vector<TestTarget*> targets;
    for (int i = 0; i < 3; ++i) targets.push_back(MakeTarget(4.0f + i));
    for (TestTarget* t : targets) AddTrack(t);
    ASSERT_EQ(timeline->Blocks().size(), 3u);
    timeline->Clear();
    EXPECT_TRUE(timeline->Blocks().empty());
    // The items are still read after their tracks are gone, so removing a track must clear the
    // item's pointer without destroying the item.
    for (TestTarget* t : targets)
        EXPECT_EQ(t->BlockLine(), nullptr) << "items no longer point at removed blocks";
    Frames(1);
    EXPECT_EQ(TrackNodes(), 0u);
}

TEST_F(TimelineTracks, OutputButtonIsBlueWithATrackAndGreyWithout) {
    // The output button belongs to another form, which the timeline updates across screens; both
    // forms must be open here.
    auto* freeCreate =
        UIExtension::GetUIForm<FreeCreateForm>(GameEntry::UI(), UIFormId::FreeCreateForm);
    ASSERT_NE(freeCreate, nullptr);
    ASSERT_NE(freeCreate->button_confirm, nullptr);
    auto* image = freeCreate->button_confirm->node()->GetComponent<holo::ui::Image>();
    ASSERT_NE(image, nullptr);
    // Checks the flag and the colour separately, because a button can be disabled and still be
    // painted blue.
    auto expectState = [&](bool enabled, const char* when) {
        EXPECT_EQ(freeCreate->button_confirm->interactable(), enabled) << when;
        EXPECT_EQ(image->color,
                  enabled ? TimeLineForm::kOutputEnabled : TimeLineForm::kOutputDisabled)
            << when;
    };
    // Called by hand for the state without tracks. The later checks make no such call, so adding
    // and removing tracks must refresh the button themselves.
    timeline->UpdateOutPutState();
    expectState(false, "no track");
    BlockLineDesign* first = AddTrack(MakeTarget(3));
    expectState(true, "one track");
    BlockLineDesign* second = AddTrack(MakeTarget(3));
    timeline->RemoveLine(first);
    expectState(true, "one of two removed");
    timeline->RemoveLine(second);
    expectState(false, "all removed");
}

TEST_F(TimelineTracks, RestartAndStopForRecordingLeaveTheButtonsAlone) {
    AddTrack(MakeTarget(20));
    // Puts the playhead 18 s in, (1 - 0.4) * 30, so the restart has a visible distance to jump.
    ruler->SetValue(0.4f);
    timeline->RePlay();
    EXPECT_EQ(ruler->Value(), 1.0f);
    EXPECT_TRUE(ruler->Running());
    EXPECT_TRUE(PlayShown()) << "buttons unchanged";
    Frames(10);
    timeline->RePause();
    EXPECT_EQ(ruler->Value(), 1.0f);
    EXPECT_FALSE(ruler->Running());
    EXPECT_TRUE(PlayShown());

    // Brings up Pause first, so the reset has something to swap back; the recording calls above
    // left the buttons untouched.
    PressPlay();
    timeline->ReSetTimeLine();
    EXPECT_FALSE(ruler->Running());
    EXPECT_TRUE(PlayShown()) << "a reset swaps the buttons back";
    EXPECT_TRUE(timeline->run);
}

TEST_F(TimelineTracks, LoadingCoverAndMaskSwitch) {
    timeline->ShowLoading(true);
    EXPECT_TRUE(timeline->image_loading->node()->ActiveInHierarchy());
    timeline->ShowLoading(false);
    EXPECT_FALSE(timeline->image_loading->node()->ActiveInHierarchy());
    // The mask is switched as a component, whereas the loading cover is switched through its node,
    // so the two are checked differently.
    timeline->ShowMask(true);
    EXPECT_TRUE(timeline->image_mask->Enabled());
}

TEST_F(TimelineTracks, ClosingTheTimelineRemovesItsTracks) {
    TestTarget* target = MakeTarget(3);
    AddTrack(target);
    timeline->Close(true);
    Frames(2);
    // The item outlives the timeline, so a pointer left in it would refer to a destroyed block.
    EXPECT_EQ(target->BlockLine(), nullptr);
}

// --- Playback ---

class TimelinePlayback : public holostage::test::TimelineFixture {};

TEST_F(TimelinePlayback, PlayingAdvancesThePlayheadByGameTime) {
    // A 30 s block fills the whole timeline, which keeps the loop from cutting in during the
    // measurement.
    AddTrack(MakeTarget(30));
    // Undoes the move to 0.75 s that adding the track caused.
    ruler->SetValue(1.0f);
    timeline->Play(true);
    Frames(60);
    // Each frame takes deltaTime / 30 off the value. At 60 frames a second, 60 frames are one
    // second, or about 0.0333.
    EXPECT_NEAR(1.0f - ruler->Value(), 60 * holo::Time::deltaTime / TimeLineForm::Duration, 1e-4f);
    Frames(1);
    EXPECT_EQ(timeline->tmp_time->text(), "00:01/00:30");
}

TEST_F(TimelinePlayback, LoopsBackToStartAtTheLatestBlockEnd) {
    // A block of 12 s at the start of its track ends at 40 % of the timeline.
    BlockLineDesign* block = AddTrack(MakeTarget(12));
    ASSERT_NE(block, nullptr);
    EXPECT_NEAR(block->EndPercent(), 0.4f, 1e-4f);
    // The ruler's limit is a value, not an elapsed share: a block ending at 0.4 gives 1 - 0.4 =
    // 0.6, and playback jumps when the value gets there.
    EXPECT_NEAR(ruler->Percent(), 0.6f, 1e-4f);
    ruler->SetValue(1.0f);
    timeline->Play(true);
    float latest = 0.0f;
    bool looped = false;
    float previous = 0.0f;
    // 13 s at 60 frames a second: one second more than the block needs, enough to see the jump
    // back.
    for (int frame = 0; frame < 60 * 13; ++frame) {
        Frames(1);
        const float elapsed = (1.0f - ruler->Value()) * TimeLineForm::Duration;
        // Elapsed time only drops when the playhead has jumped back.
        if (elapsed < previous)
            looped = true;
        latest = std::max(latest, elapsed);
        previous = elapsed;
    }
    EXPECT_TRUE(looped);
    EXPECT_LE(latest, 12.0f);
    // The jump may happen in the very frame that reaches the end, so the last time seen can lie a
    // frame or so short of 12 s.
    EXPECT_GT(latest, 12.0f - 2 * holo::Time::deltaTime);
    EXPECT_TRUE(ruler->Running()) << "playback keeps running after the jump";
}

TEST_F(TimelinePlayback, WithoutBlocksTheLoopRunsTheWholeThirtySeconds) {
    EXPECT_EQ(ruler->Percent(), 0.0f);
    // Starts the ruler directly, because the play button does nothing without a track.
    ruler->Play(true);
    // 1798 of 1800 frames leave a value of about 2 / 1800 = 0.0011; three more pass the end and
    // land just after the start.
    Frames(60 * 30 - 2);
    EXPECT_LT(ruler->Value(), 0.01f);
    Frames(3);
    EXPECT_GT(ruler->Value(), 0.99f);
}

TEST_F(TimelinePlayback, ReadOutRoundsToWholeSeconds) {
    // The values straddle the half second: 0.75 s reads 1 and 9.4 s reads 9, so the text rounds to
    // nearest and neither cuts off nor rounds up.
    struct Case {
        float value;
        const char* text;
    } cases[] = {
        {1.0f, "00:00/00:30"}, {TimeLineForm::kNewTrackValue, "00:01/00:30"}, {0.5f, "00:15/00:30"},
        {0.6f, "00:12/00:30"}, {1.0f - 9.4f / 30.0f, "00:09/00:30"},          {0.0f, "00:30/00:30"},
    };
    for (const Case& c : cases) EXPECT_EQ(ScaleLineDesign::FormatTime(c.value), c.text) << c.value;
}

// --- Queued selections ---

class QueuedSelections : public holostage::test::AppFixture {};

TEST_F(QueuedSelections, RunOnceInArrivalOrderWhenTheTimelineOpens) {
    std::vector<int> order;
    // Each action copies i, because it runs long after the loop has moved on.
    for (int i = 0; i < 3; ++i)
        AppConst::SelectMaterialActions.push_back([&order, i] { order.push_back(i); });
    Send(R"({"message":"unityStartMode","mode":"free"})");
    Frames(4);
    ASSERT_NE(UIExtension::GetUIForm<TimeLineForm>(GameEntry::UI(), UIFormId::TimeLineForm),
              nullptr);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(AppConst::SelectMaterialActions.empty());
}

TEST_F(QueuedSelections, OneThatFailsLeavesTheRestQueued) {
    std::vector<int> order;
    AppConst::SelectMaterialActions.push_back([&order] { order.push_back(0); });
    AppConst::SelectMaterialActions.push_back([] { throw std::runtime_error("bad selection"); });
    AppConst::SelectMaterialActions.push_back([&order] { order.push_back(2); });
    Send(R"({"message":"unityStartMode","mode":"free"})");
    Frames(4);
    EXPECT_EQ(order, (std::vector<int>{0}));
    // Of three actions the first ran, and the failing one left the queue although it threw, so it
    // cannot fail again at the next opening. The third stays unrun, and the exception does not
    // escape from the frame loop.
    EXPECT_EQ(AppConst::SelectMaterialActions.size(), 1u);
}

}  // namespace
