// Touches on the track list: taps select an item and open or retarget the edit panel, mostly
// horizontal drags scrub the playhead, the selected block can be dragged along its track.
#include <gtest/gtest.h>

#include <holo/ui/EventSystem.h>
#include <holo/ui/Image.h>
#include <holo/ui/ScrollRect.h>

#include "TimelineFixture.h"
#include "bridge/EntityExtension.h"
#include "entities/EntityObject.h"
#include "screens/CommonButtonForm.h"
#include "timeline/ScrollRectEx.h"

using namespace holostage;
using holo::Vec2;

namespace {

// A scene item with a fixed-length block and no content of its own.
class TestEntity : public EntityObject {
    HOLO_COMPONENT(TestEntity)
public:
    float seconds = 6.0f;
    std::vector<float> dragValues;

    // Ties both ends together, the item to its block and the block back to the item, then sizes
    // the block as the share of the track that `seconds` has of the whole duration. Without an
    // open timeline the width is left as it was.
    void InitBlcokLineWidth(BlockLineDesign* blockLine, bool) override {
        SetBlockLine(blockLine);
        blockLine->Target = this;
        if (auto* t = UIExtension::GetUIForm<TimeLineForm>(GameEntry::UI(), UIFormId::TimeLineForm))
            blockLine->SetWidth(t->MainTrackWidth() * seconds / TimeLineForm::Duration);
    }
    void OnSliderDrag(float value) override { dragValues.push_back(value); }
    // Calls Entity's handler directly, so nothing that EntityObject itself may do on showing is
    // run.
    void OnShow(const std::any& userData) override { Entity::OnShow(userData); }
};

// Adds selectable scene items to the timeline fixture. Tests put an item on the list with Add,
// find a reachable point with OnLabel, and touch it through Tap or Swipe, so the input passes
// through the real screens before the selection, the panel or the playhead is checked.
class TrackSelection : public holostage::test::TimelineFixture {
protected:
    // The item is created straight on an engine node and not shown through the entity module. That
    // is enough for selecting and dragging, but a test that asks the module about an item has to
    // use ShowEntity.
    TestEntity* MakeEntity(float seconds = 6.0f) {
        holo::Node* node = app->GetEngine().CreateNode("Entity");
        auto* entity = node->AddComponent<TestEntity>();
        entity->seconds = seconds;
        entity->NameIndex = 4;
        return entity;
    }
    // The frames must pass before the block is read, as the row is not ready as soon as AddLine
    // returns. The result can be null, which some tests assert against first.
    BlockLineDesign* Add(EntityObject* entity) {
        timeline->AddLine(entity);
        Frames(3);
        return entity->BlockLine();
    }
    holo::ui::RectTransform* Row(BlockLineDesign* block) const {
        return block->node()->GetComponent<holo::ui::RectTransform>();
    }
    // A point on the row's label column, away from the block, that no screen above covers (the
    // edit panel's action bar lies over the lower part of the track list).
    Vec2 OnLabel(BlockLineDesign* block) const {
        auto* events = holo::ui::EventSystem::current();
        // Climbs from the middle of the row towards its top in steps of a twentieth of its height,
        // staying a tenth of the way in from the left.
        for (float fy = 0.5f; fy < 1.0f; fy += 0.05f) {
            const Vec2 p = PointIn(*Row(block), 0.1f, fy);
            const auto hits = events->RaycastAll(p);
            // The front hit is what a touch would reach. It is compared with the block's parent,
            // so whatever lies under that parent counts as the list, while a screen on top does
            // not.
            if (!hits.empty() && hits.front().node &&
                hits.front().node->IsChildOf(block->node()->Parent()))
                return p;
        }
        // The failure is recorded without stopping the test, since a helper that returns a value
        // cannot use a fatal assertion; the middle of the row is returned so the caller can go on.
        ADD_FAILURE() << "the track is covered";
        return PointIn(*Row(block), 0.1f, 0.5f);
    }
    // Looked up anew on each call, and null while the panel is not open.
    CommonButtonForm* Panel() const {
        return UIExtension::GetUIForm<CommonButtonForm>(GameEntry::UI(),
                                                        UIFormId::CommonButtonForm);
    }
};

TEST_F(TrackSelection, TappingATrackSelectsItsItemAndOpensTheEditPanel) {
    TestEntity* entity = MakeEntity();
    BlockLineDesign* block = Add(entity);
    ASSERT_NE(block, nullptr);
    EXPECT_FALSE(block->Selected());
    Tap(OnLabel(block));
    EXPECT_EQ(timeline->SelectEntity(), entity);
    EXPECT_TRUE(block->Selected());
    EXPECT_TRUE(block->mSelectImage->raycastTarget) << "the selected block takes drags";
    // The selection is already in place when the tap ends, but the panel needs some more frames to
    // open.
    Frames(3);
    ASSERT_NE(Panel(), nullptr) << "the edit panel opens for the selection";
    EXPECT_EQ(Panel()->mEntity.Get(), entity);
}

TEST_F(TrackSelection, TappingTheSelectedTrackAgainChangesNothing) {
    TestEntity* entity = MakeEntity();
    BlockLineDesign* block = Add(entity);
    Tap(OnLabel(block));
    Frames(3);
    CommonButtonForm* panel = Panel();
    ASSERT_NE(panel, nullptr);
    // The point is worked out again because the panel is open by now and may cover the one used
    // before.
    Tap(OnLabel(block));
    Frames(3);
    EXPECT_EQ(timeline->SelectEntity(), entity);
    EXPECT_TRUE(block->Selected());
    // The same pointer means that the panel stayed open and was not closed and replaced.
    EXPECT_EQ(Panel(), panel);
    EXPECT_EQ(panel->mEntity.Get(), entity);
}

TEST_F(TrackSelection, TappingAnotherTrackHighlightsOnlyItAndRetargetsThePanel) {
    TestEntity* first = MakeEntity();
    TestEntity* second = MakeEntity();
    BlockLineDesign* a = Add(first);
    BlockLineDesign* b = Add(second);
    Tap(OnLabel(a));
    Frames(3);
    ASSERT_NE(Panel(), nullptr);
    Tap(OnLabel(b));
    // One frame is enough here: the panel is already open and only its item changes.
    Frames(1);
    EXPECT_EQ(timeline->SelectEntity(), second);
    EXPECT_FALSE(a->Selected());
    EXPECT_TRUE(b->Selected());
    EXPECT_EQ(Panel()->mEntity.Get(), second);
}

TEST_F(TrackSelection, TappingTheTrackOfSomethingThatIsNotAnItemSelectsNothing) {
    TestEntity* entity = MakeEntity();
    BlockLineDesign* itemBlock = Add(entity);
    // A TestTarget has a track and a block but is no EntityObject, so it can never be what
    // SelectEntity returns.
    BlockLineDesign* plain = AddTrack(MakeTarget(5));
    // An item is selected first, so the null below shows that the tap cleared a selection and did
    // not merely fail to make one.
    Tap(OnLabel(itemBlock));
    Frames(3);
    Tap(OnLabel(plain));
    EXPECT_EQ(timeline->SelectEntity(), nullptr);
    EXPECT_FALSE(itemBlock->Selected());
    EXPECT_FALSE(plain->Selected());
}

TEST_F(TrackSelection, CancellingOrRemovingClearsTheSelection) {
    TestEntity* first = MakeEntity();
    TestEntity* second = MakeEntity();
    BlockLineDesign* a = Add(first);
    Add(second);
    // Selects through the block itself, without a touch, as only the clearing matters here.
    a->SendSelectEntity();
    timeline->CancelSelectEntity();
    EXPECT_EQ(timeline->SelectEntity(), nullptr);
    EXPECT_FALSE(a->Selected());

    // A new selection is needed because the cancel above left none for the removal to clear.
    second->BlockLine()->SendSelectEntity();
    timeline->RemoveLine(second->BlockLine());
    EXPECT_EQ(timeline->SelectEntity(), nullptr);
}

TEST_F(TrackSelection, RemovingATrackHidesItsItemEvenBeforeItsContentArrived) {
    auto data = std::make_shared<EntityData>(EntityExtension::GenerateSerialId(GameEntry::Entity()),
                                             static_cast<int>(EntityId::EffectEntity));
    // Only the number is kept for the last check, so the item need not be touched after its
    // removal.
    const int serial = data->Id();
    // Shown through the entity module, unlike MakeEntity's items, because HasEntity below asks
    // that module.
    EntityExtension::ShowEntity<TestEntity>(GameEntry::Entity(), "Effect", 40, data);
    Frames(3);
    auto* record = GameEntry::Entity().GetEntity(serial);
    ASSERT_NE(record, nullptr);
    auto* entity = dynamic_cast<TestEntity*>(record->logic);
    ASSERT_NE(entity, nullptr);
    BlockLineDesign* block = Add(entity);
    ASSERT_NE(block, nullptr);
    timeline->RemoveLine(block);
    Frames(1);
    EXPECT_FALSE(GameEntry::Entity().HasEntity(serial)) << "the item without content is hidden too";
    EXPECT_TRUE(timeline->Blocks().empty());
}

// --- Drags ---

TEST(TrackListDrag, OnlyMostlyHorizontalDragsGoToThePlayhead) {
    struct Case {
        Vec2 delta;
        bool playhead;
        const char* what;
    } cases[] = {
        {{10, 0}, true, "horizontal"},
        {{-10, 0}, true, "horizontal, leftwards"},
        {{10, 9}, true, "just under 45 degrees"},
        {{10, 10}, false, "exactly 45 degrees"},
        {{10, -10}, false, "exactly 135 degrees"},
        {{-10, 10}, false, "exactly 45 degrees, leftwards"},
        {{0, 10}, false, "vertical"},
        {{0, 0}, false, "no movement"},
    };
    // Together the cases ask for |dx| > |dy|: 10 against 9 passes, while 10 against 10 and 0
    // against 0 do not. The check needs only the movement, so no app is started.
    for (const Case& c : cases)
        EXPECT_EQ(ScrollRectEx::IsPlayheadDrag(c.delta), c.playhead) << c.what;
}

TEST_F(TrackSelection, AHorizontalDragOnTheListScrubsThePlayhead) {
    BlockLineDesign* block = Add(MakeEntity());
    // The ruler's value runs against the screen: 1 is the left end. Starting there leaves the
    // whole track free to the right, and a fifth of its width brings the value down to about 0.8.
    ruler->SetValue(1.0f);
    const Vec2 from = OnLabel(block);
    Swipe(from, from + Vec2(W() * 0.2f, 0.0f));
    EXPECT_NEAR(1.0f - ruler->Value(), 0.2f, 0.01f) << "the playhead follows the finger rightwards";
    EXPECT_EQ(timeline->SelectEntity(), nullptr) << "a drag is not a tap";
}

TEST_F(TrackSelection, DraggingOnTheRulerScrubsThePlayhead) {
    Add(MakeEntity());
    // Starting in the middle leaves room on the left: a quarter of the track leftwards raises the
    // value from 0.5 to 0.75.
    ruler->SetValue(0.5f);
    const Vec2 from = PointIn(*timeline->rec_timecontent, 0.5f, 0.5f);
    Swipe(from, from - Vec2(W() * 0.25f, 0.0f));
    EXPECT_NEAR(ruler->Value(), 0.75f, 0.01f) << "leftwards goes back in time";
}

TEST_F(TrackSelection, AVerticalDragLeavesThePlayheadAlone) {
    BlockLineDesign* block = Add(MakeEntity());
    ruler->SetValue(0.5f);
    const Vec2 from = OnLabel(block);
    // The finger also strays 5 to the side, which would shift the playhead a little if sideways
    // movement were passed on; hence the exact comparison.
    Swipe(from, from + Vec2(5.0f, 60.0f));
    EXPECT_EQ(ruler->Value(), 0.5f);
}

TEST_F(TrackSelection, TheSelectedBlockIsDraggedAlongItsTrack) {
    TestEntity* entity = MakeEntity();
    BlockLineDesign* block = Add(entity);
    Tap(OnLabel(block));
    ASSERT_TRUE(block->Selected());
    ruler->SetValue(1.0f);
    const Vec2 from = PointIn(*block->Slider);
    // The block moves within its holder, not over the whole track, so the distance is measured
    // there: half the holder's width takes its value from 0 to 0.5.
    const float room = block->RectHolder->rect().width;
    Swipe(from, from + Vec2(room * 0.5f, 0.0f));
    EXPECT_NEAR(block->Line()->value(), 0.5f, 0.01f);
    EXPECT_EQ(ruler->Value(), 1.0f) << "the playhead stays";
}

TEST_F(TrackSelection, DraggingAnUnselectedBlockScrubsInstead) {
    BlockLineDesign* block = Add(MakeEntity());
    ruler->SetValue(1.0f);
    // The press lands on the block as in the test before; only the selecting tap is left out, so
    // the drag goes to the playhead and the block stays at 0.
    const Vec2 from = PointIn(*block->Slider);
    Swipe(from, from + Vec2(W() * 0.1f, 0.0f));
    EXPECT_EQ(block->Line()->value(), 0.0f);
    EXPECT_NEAR(1.0f - ruler->Value(), 0.1f, 0.01f);
}

}  // namespace

namespace {

// Rows of the track list: more than its window shows, so it scrolls.
class ScrolledTracks : public TrackSelection {
protected:
    holo::ui::ScrollRect* List() const {
        return timeline->g_scrollview->GetComponent<holo::ui::ScrollRect>();
    }
    holo::ui::RectTransform* Window() const {
        return List()->viewport.Get();
    }
    // Whether the row lies wholly inside the list's window.
    bool InSight(BlockLineDesign* block) const {
        // Corner 0 is at the bottom and corner 1 at the top, so the row has to fit between the
        // window's two edges. Half a unit of slack absorbs rounding.
        const auto row = Row(block)->GetWorldCorners();
        const auto window = Window()->GetWorldCorners();
        return row[0].y >= window[0].y - 0.5f && row[1].y <= window[1].y + 0.5f;
    }
    holo::Node* Hint() const { return timeline->g_scrollview->Find("ScrollHint"); }
    // Goes through Hint without a check, so a test has to make sure first that the hint exists.
    holo::ui::RectTransform* Thumb() const {
        return Hint()->Find("Thumb")->GetComponent<holo::ui::RectTransform>();
    }
    // Drags the list with a finger on the label column until `block` is in sight.
    void ScrollUntilInSight(BlockLineDesign* block) {
        // Ten swipes at most, so a list that does not scroll fails the caller's check instead of
        // looping for ever.
        for (int i = 0; i < 10 && !InSight(block); ++i) {
            const Vec2 from = PointIn(*Window(), 0.1f, 0.3f);
            // The finger moves down and pulls the content with it, so this only reaches rows above
            // the ones in sight. Being vertical, the swipe is not taken for a playhead drag.
            Swipe(from, from - Vec2(0.0f, 140.0f), 6);
            // Gives the list time to come to rest before the row's position is judged again.
            Frames(30);
        }
    }
};

TEST_F(ScrolledTracks, ANewTrackIsScrolledIntoSightAndOneReachedByScrollingTakesATap) {
    std::vector<TestEntity*> entities;
    std::vector<BlockLineDesign*> blocks;
    for (int i = 0; i < 6; ++i) {
        entities.push_back(MakeEntity());
        blocks.push_back(Add(entities.back()));
        Frames(2);
        ASSERT_NE(blocks.back(), nullptr);
        EXPECT_TRUE(InSight(blocks.back())) << "track " << i << " is shown as it is added";
    }
    // If six rows fitted, the scrolling below would prove nothing.
    ASSERT_FALSE(InSight(blocks.front())) << "six rows are more than the window shows";
    ScrollUntilInSight(blocks.front());
    ASSERT_TRUE(InSight(blocks.front())) << "a drag on the list scrolls it back";
    Tap(OnLabel(blocks.front()));
    EXPECT_EQ(timeline->SelectEntity(), entities.front()) << "the tap selects the row it lands on";
    EXPECT_TRUE(blocks.front()->Selected());
    // A tap matched to rows without regard to the scrolling would highlight one of these.
    for (std::size_t i = 1; i < blocks.size(); ++i) EXPECT_FALSE(blocks[i]->Selected()) << i;
}

TEST_F(ScrolledTracks, AListThatScrollsShowsWhereItIs) {
    struct Case {
        int rows;
        bool hint;
    } cases[] = {{1, false}, {2, false}, {4, true}, {7, true}};
    for (const Case& c : cases) {
        // The test framework sets the fixture up once per test, so it is restarted by hand to give
        // each row count an empty list. This first ends the running set-up; the framework's own
        // tear-down ends the last one.
        TearDown();
        SetUp();
        std::vector<BlockLineDesign*> blocks;
        for (int i = 0; i < c.rows; ++i) blocks.push_back(Add(MakeEntity()));
        Frames(3);
        ASSERT_NE(Hint(), nullptr);
        // The hint node is there even for one or two rows, so what counts is whether it is active.
        EXPECT_EQ(Hint()->ActiveInHierarchy(), c.hint) << c.rows << " rows";
        if (c.hint) {
            // The newest row is at the bottom: so is the thumb, sized as the part in sight.
            const auto thumb = Thumb()->GetWorldCorners();
            const auto track = Hint()->GetComponent<holo::ui::RectTransform>()->GetWorldCorners();
            const float trackHeight = track[1].y - track[0].y;
            // The part in sight as a fraction: a window half as high as the content calls for a
            // thumb half as high as its track.
            const float shown = Window()->rect().height / List()->content->rect().height;
            EXPECT_NEAR(thumb[0].y, track[0].y, 1.0f) << c.rows << " rows";
            EXPECT_NEAR((thumb[1].y - thumb[0].y) / trackHeight, shown, 0.02f) << c.rows;
            ScrollUntilInSight(blocks.front());
            // The thumb is measured again, as the earlier corners describe it at the bottom; the
            // track's corners are still used.
            const auto top = Thumb()->GetWorldCorners();
            EXPECT_NEAR(top[1].y, track[1].y, 1.0f) << "scrolled to the first row, " << c.rows;
        }
    }
}

}  // namespace
