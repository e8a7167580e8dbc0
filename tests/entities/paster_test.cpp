/*
 * Runs stickers through the app as a user would, from the drawing of each picture to the planes a
 * recording makes of them. The fixture starts free mode, and its helpers look up the open forms,
 * live stickers and panel toggles afresh on each call. Tests act through buttons, toggles and
 * touch points, then read back the image node's sprite, position and scale. Forms and entities
 * need frames to appear or go, so button presses are followed by Frames before the result is
 * looked up.
 */
#include <gtest/gtest.h>

#include <holo/core/Engine.h>
#include <holo/core/Time.h>
#include <holo/render/Renderer.h>
#include <holo/render/Texture.h>
#include <holo/ui/Canvas.h>
#include <holo/ui/Image.h>
#include <holo/ui/Input.h>
#include <holo/ui/RectTransform.h>
#include <holo/ui/Sprite.h>
#include <holo/ui/Toggle.h>

#include "../support/AppFixture.h"
#include "bridge/EntityExtension.h"
#include "entities/EntityKinds.h"
#include "entities/PasterEntity.h"
#include "entities/PasterScaling.h"
#include "entities/PasterSprites.h"
#include "render/VideoData.h"
#include "screens/CommonButtonForm.h"
#include "screens/FreeCreateForm.h"
#include "screens/ShowPasterForm.h"
#include "timeline/BlockLineDesign.h"
#include "timeline/TimeLineForm.h"

using namespace holostage;
using holostage::test::AppFixture;

TEST(PasterSprites, FourteenDistinctColourfulPicturesWithATransparentCorner) {
    std::vector<std::vector<uint8_t>> seen;
    for (int n = 0; n < PasterSprites::kCount; ++n) {
        const holo::Image image = PasterSprites::Draw(n);
        ASSERT_EQ(image.width, 512) << n;
        ASSERT_EQ(image.height, 512) << n;
        EXPECT_EQ(image.GetPixelBytes(0, 0).a, 0)
            << "sticker " << n << " has a transparent background";
        // Every fourth pixel on both axes is sampled, so 512 / 4 = 128 each way gives the 16384
        // samples that the limits below divide: at least 3277 must be opaque and 820 coloured.
        int opaque = 0, coloured = 0;
        for (int y = 0; y < 512; y += 4)
            for (int x = 0; x < 512; x += 4) {
                const holo::Rgba8 p = image.GetPixelBytes(x, y);
                if (p.a < 250)
                    continue;
                ++opaque;
                // The spread between the strongest and weakest channel tells colour from grey:
                // (220, 120, 60) gives 160 and counts, (200, 190, 180) gives 20 and does not.
                if (std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b}) > 80)
                    ++coloured;
            }
        EXPECT_GT(opaque, 16384 / 5) << "sticker " << n << " is mostly empty";
        EXPECT_GT(coloured, 16384 / 20) << "sticker " << n << " is not colourful";
        for (const auto& other : seen)
            EXPECT_NE(other, image.pixels) << "sticker " << n << " repeats another";
        seen.push_back(image.pixels);
    }
    EXPECT_TRUE(PasterSprites::Draw(14).Empty());
    EXPECT_TRUE(PasterSprites::Draw(-1).Empty());
}

TEST(PasterSprites, NumberIsTheTextAfterTheUnderscore) {
    // 0 is a valid sticker, so a name without a usable number has to give -1: no underscore,
    // nothing after it, or text that is not a number.
    const std::pair<std::string, int> cases[] = {{"Stickers_7", 7}, {"Stickers_13", 13},
                                                 {"Stickers_0", 0}, {"Stickers_", -1},
                                                 {"Stickers", -1},  {"Stickers_x1", -1}};
    for (const auto& [name, number] : cases)
        EXPECT_EQ(PasterSprites::NumberOf(name), number) << name;
}

namespace {

class Stickers : public AppFixture {
protected:
    // The base fixture has to be up before a message can be sent. The frames let the mode change
    // finish, as NewSticker uses the free creation form straight away.
    void SetUp() override {
        AppFixture::SetUp();
        holo::Input::Reset();
        Send(R"({"message":"unityStartMode","mode":"free"})");
        Frames(5);
    }
    // A failed ASSERT returns from a test before its closing Touch({}), so fingers may still be
    // down here. They are cleared so that the next test does not inherit them.
    void TearDown() override {
        holo::Input::Reset();
        AppFixture::TearDown();
    }
    template <class T>
    T* Form(UIFormId id) {
        return UIExtension::GetUIForm<T>(GameEntry::UI(), id);
    }
    std::vector<PasterEntity*> Pasters() {
        std::vector<PasterEntity*> out;
        for (auto* record : GameEntry::Entity().GetAllLoadedEntities())
            if (auto* e = dynamic_cast<PasterEntity*>(record->logic); e && e->Available())
                out.push_back(e);
        return out;
    }
    // A new sticker, its panel open showing sticker 0.
    PasterEntity* NewSticker() {
        // Ten frames cover showing the entity and opening its panel. The last entry is taken as
        // the new one, which holds while a test makes a single sticker. Null means none appeared,
        // so callers assert first.
        Form<FreeCreateForm>(UIFormId::FreeCreateForm)->PasterButton();
        Frames(10);
        auto pasters = Pasters();
        return pasters.empty() ? nullptr : pasters.back();
    }
    std::vector<holo::ui::Toggle*> PanelToggles() {
        std::vector<holo::ui::Toggle*> out;
        auto* panel = Form<ShowPasterForm>(UIFormId::ShowPasterForm);
        if (!panel || !panel->rec_pastercontent)
            return out;
        // Children waiting to be destroyed are still in the list, so they are skipped; otherwise
        // stale toggles could be counted. Child order is kept, so index n is sticker n.
        for (const auto& child : panel->rec_pastercontent->node()->Children())
            if (!child->IsDestroyPending())
                if (auto* t = child->GetComponent<holo::ui::Toggle>())
                    out.push_back(t);
        return out;
    }
    std::size_t Tracks() { return Form<TimeLineForm>(UIFormId::TimeLineForm)->Blocks().size(); }
    // Null while the sticker has no image. FrameShown and ScalingOn use the result without a
    // check, so call them only for a sticker that has one.
    holo::Node* Image(PasterEntity* p) {
        return p->PasterImage() ? p->PasterImage()->node() : nullptr;
    }
    bool FrameShown(PasterEntity* p) { return Image(p)->Child(0)->ActiveSelf(); }
    bool ScalingOn(PasterEntity* p) { return Image(p)->GetComponent<PasterScaling>()->Enabled(); }

    // The overlay's centre on the screen.
    holo::Vec2 Centre() {
        // A layout pass is forced first so that the corners are current. Corners 0 and 2 lie
        // opposite each other: (0, 400) and (1000, 1400) would give (500, 900).
        holo::ui::Canvas::LayoutAll();
        const auto c =
            Form<FreeCreateForm>(UIFormId::FreeCreateForm)->rec_pasterpos->GetWorldCorners();
        return holo::Vec2((c[0] + c[2]) * 0.5f);
    }
    // The list replaces all fingers of the frame before: a point left out is a finger lifted, and
    // an empty list lifts them all. Exactly one frame runs, because gestures work on the movement
    // between frames.
    void Touch(std::initializer_list<holo::Vec2> points) {
        std::vector<holo::Vec2> p(points);
        holo::Input::SetTouchPoints(p);
        Frames(1);
    }
};

}  // namespace

TEST_F(Stickers, NewStickerShowsStickerZeroWithItsFrameAndAFullWidthTrack) {
    PasterEntity* p = NewSticker();
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(UIExtension::HasUIForm(GameEntry::UI(), UIFormId::ShowPasterForm));
    ASSERT_NE(p->PasterImage(), nullptr) << "sticker 0 is applied as the panel opens";
    EXPECT_EQ(p->PasterImage()->sprite->name, "Stickers_0");
    EXPECT_EQ(PanelToggles().size(), 14u);
    EXPECT_TRUE(FrameShown(p));
    EXPECT_TRUE(ScalingOn(p));
    EXPECT_EQ(p->btnList,
              (std::vector<EditButtonType>{EditButtonType::Replace, EditButtonType::Delete}));
    EXPECT_EQ(p->NameIndex, 9);
    ASSERT_EQ(Tracks(), 1u);
    auto* timeline = Form<TimeLineForm>(UIFormId::TimeLineForm);
    ASSERT_NE(p->BlockLine(), nullptr);
    ASSERT_TRUE(p->BlockLine()->Slider);
    // Checked first because two zero widths would satisfy the comparison below and prove nothing.
    EXPECT_GT(timeline->MainTrackWidth(), 0.0f);
    EXPECT_FLOAT_EQ(p->BlockLine()->Slider->rect().width, timeline->MainTrackWidth())
        << "a sticker spans the timeline";
    // Confirm without touching anything keeps sticker 0 and switches the gestures off.
    Form<ShowPasterForm>(UIFormId::ShowPasterForm)->ConfirmBtn();
    Frames(30);
    EXPECT_FALSE(UIExtension::HasUIForm(GameEntry::UI(), UIFormId::ShowPasterForm));
    EXPECT_EQ(p->PasterImage()->sprite->name, "Stickers_0");
    EXPECT_FALSE(ScalingOn(p));
    EXPECT_FALSE(FrameShown(p));
}

TEST_F(Stickers, CancellingANewStickerRemovesItAndItsTrack) {
    PasterEntity* p = NewSticker();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(Tracks(), 1u);
    // Taken before the cancel, which destroys the image. The Ref turns false once its component is
    // gone, whereas the raw pointer p must not be used after that.
    holo::Ref<holo::Component> image = p->PasterImage();
    Form<ShowPasterForm>(UIFormId::ShowPasterForm)->CancelBtn();
    Frames(30);
    EXPECT_TRUE(Pasters().empty());
    EXPECT_EQ(Tracks(), 0u);
    EXPECT_FALSE(image) << "the sticker image is gone from the overlay";
}

TEST_F(Stickers, ReplaceModePreselectsTheCurrentStickerAndCancelRestoresIt) {
    PasterEntity* p = NewSticker();
    ASSERT_NE(p, nullptr);
    // Moves off the default so that the later cancel has a distinct value to restore. The pick is
    // applied inside SetIsOn, so no frame is needed before the check.
    PanelToggles()[11]->SetIsOn(true);
    EXPECT_EQ(p->PasterImage()->sprite->name, "Stickers_11");
    Form<ShowPasterForm>(UIFormId::ShowPasterForm)->ConfirmBtn();
    Frames(30);
    // Selected on the timeline, then Replace: the panel opens in replace mode.
    auto* timeline = Form<TimeLineForm>(UIFormId::TimeLineForm);
    p->BlockLine()->SendSelectEntity();
    Frames(5);
    auto* edit = Form<CommonButtonForm>(UIFormId::CommonButtonForm);
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(ScalingOn(p)) << "selecting a sticker switches its gestures on";
    events.clear();
    edit->ReplaceBtn();
    Frames(10);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().method, "ReceiveUnityMessage");
    EXPECT_FALSE(events.back().arg.has_value())
        << "Replace on a sticker also sends an empty message";
    auto* panel = Form<ShowPasterForm>(UIFormId::ShowPasterForm);
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->IsReplace());
    auto toggles = PanelToggles();
    ASSERT_EQ(toggles.size(), 14u) << "each opening starts with exactly fourteen toggles";
    EXPECT_TRUE(toggles[11]->isOn()) << "the twelfth toggle shows sticker 11";
    toggles[3]->SetIsOn(true);
    EXPECT_EQ(p->PasterImage()->sprite->name, "Stickers_3") << "a pick applies at once";
    panel->CancelBtn();
    Frames(30);
    EXPECT_EQ(p->PasterImage()->sprite->name, "Stickers_11");
    EXPECT_TRUE(ScalingOn(p)) << "cancel in replace mode leaves the gestures on";
    EXPECT_EQ(Pasters().size(), 1u);
    EXPECT_EQ(Tracks(), 1u);
    // Closing the edit panel switches them off; selecting another block does too.
    edit->CloseBtn();
    Frames(5);
    EXPECT_FALSE(ScalingOn(p));
    (void)timeline;
}

// The panel's cells are 120 across: it shows each sticker drawn at 256, and only the chosen
// one is held at its full 512 for the view and the recording.
TEST_F(Stickers, ThePanelShowsSmallDrawingsOfEachStickerAndTheViewTheFullOne) {
    PasterEntity* p = NewSticker();
    ASSERT_NE(p, nullptr);
    auto toggles = PanelToggles();
    ASSERT_EQ(toggles.size(), 14u);
    for (int n = 0; n < PasterSprites::kCount; ++n) {
        holo::Node* picture = toggles[n]->node()->Find("Image");
        ASSERT_NE(picture, nullptr) << n;
        const auto& sprite = picture->GetComponent<holo::ui::Image>()->sprite;
        ASSERT_TRUE(sprite && sprite->texture) << n;
        EXPECT_EQ(sprite->name, PasterSprites::Name(n));
        EXPECT_EQ(sprite->texture->Width(), 256) << n;
        // Comparing all pixels with a fresh drawing ties cell n to sticker n, so a swapped or
        // repeated cell fails even if its sprite name is right.
        EXPECT_EQ(sprite->texture->GetImage().pixels, PasterSprites::Draw(n, 256).pixels) << n;
    }
    const auto& shown = p->PasterImage()->sprite;
    ASSERT_TRUE(shown && shown->texture);
    EXPECT_EQ(shown->texture->Width(), 512) << "the view and the recording keep the full picture";
}

TEST_F(Stickers, UnloadingAStickerThatNeverGotAnImageLeavesItShown) {
    // Without the free creation screen's overlay the panel's first pick makes no image.
    UIExtension::CloseUIForm(GameEntry::UI(), Form<FreeCreateForm>(UIFormId::FreeCreateForm));
    Frames(2);
    EntityExtension::ShowEntity(
        GameEntry::Entity(), EntityKinds::Get(EntityId::PasterEntity), "Paster", 40,
        std::make_shared<EntityPasterData>(EntityExtension::GenerateSerialId(GameEntry::Entity()),
                                           static_cast<int>(EntityId::PasterEntity)));
    Frames(5);
    ASSERT_EQ(Pasters().size(), 1u);
    PasterEntity* bare = Pasters().front();
    ASSERT_EQ(bare->PasterImage(), nullptr);
    bare->UnLoadModel();
    Frames(2);
    EXPECT_EQ(Pasters().size(), 1u) << "nothing to unload: the sticker stays shown";
    const VPasterData data = bare->GetMyPasterData();
    EXPECT_EQ(data.Scale, 0.0f) << "a sticker without an image records nothing";
    EXPECT_FALSE(data.ImagePath);
}

TEST_F(Stickers, RecordedSizeAndPlaceFollowTheOverlay) {
    PasterEntity* p = NewSticker();
    ASSERT_NE(p, nullptr);
    holo::Node* image = Image(p);
    auto* rect = image->GetComponent<holo::ui::RectTransform>();
    struct Case {
        holo::Vec2 local;
        float width, pinch;
        float scale;
        holo::Vec3 pos;
    };
    // Scale is width times pinch scale over 200, and the place is the local position over -20,
    // with y going to z. So 300 * 1.0 / 200 = 1.5, and (40, -100) becomes x = -2 and z = 5; the
    // height stays 0.
    const Case cases[] = {
        {{40, -100}, 300, 1.0f, 1.5f, {-2, 0, 5}},
        {{0, 0}, 200, 1.0f, 1.0f, {0, 0, 0}},
        {{-200, 60}, 200, 1.5f, 1.5f, {10, 0, -3}},  // the pinch scale is part of the size
        {{100, 100}, 400, 0.5f, 1.0f, {-5, 0, -5}},
    };
    for (const Case& c : cases) {
        rect->SetSizeDelta({c.width, c.width});
        rect->SetAnchoredPosition(c.local);
        image->SetLocalScale(holo::Vec3(c.pinch));
        const VPasterData data = p->GetMyPasterData();
        EXPECT_FLOAT_EQ(data.Scale, c.scale) << c.local.x << "," << c.local.y;
        EXPECT_NEAR(data.Pos.x, c.pos.x, 1e-5f);
        EXPECT_NEAR(data.Pos.y, c.pos.y, 1e-5f);
        EXPECT_NEAR(data.Pos.z, c.pos.z, 1e-5f);
        EXPECT_EQ(data.ImagePath.value_or(""), "Stickers_0");
    }
    const VPasterData empty = PasterEntity().GetMyPasterData();
    EXPECT_EQ(empty.Scale, 0.0f);
    EXPECT_EQ(empty.Pos, holo::Vec3(0.0f));
    EXPECT_FALSE(empty.ImagePath);
}

TEST_F(Stickers, OneFingerMovesWithinThreeHundredUnitsOfHome) {
    PasterEntity* p = NewSticker();
    ASSERT_NE(p, nullptr);
    holo::Node* image = Image(p);
    const holo::Vec2 c = Centre();
    // Each step moves the finger by (dx, dy) pixels; the sticker follows by 0.6 of it unless
    // that would take it more than 300 from home on an axis.
    struct Step {
        holo::Vec2 finger;  // movement this frame, screen pixels
        holo::Vec2 expected;
    };
    // A step is taken whole or not at all. From 294, 20 pixels would add 12 and reach 306, so
    // nothing moves; then -420 pixels would take y from -60 to -312, which also holds back x.
    // Dropped movement is not made up later: the last step goes from 294 by -54 to 240.
    const Step steps[] = {
        {{100, 0}, {60, 0}},
        {{0, -100}, {60, -60}},
        {{300, 0}, {240, -60}},
        {{90, 0}, {294, -60}},
        {{20, 0}, {294, -60}},      // 306 is beyond the bound: the frame's
                                    // movement is dropped
        {{-50, -420}, {294, -60}},  // y beyond: x does not move either
        {{-90, 0}, {240, -60}},
    };
    // The first touch only starts the gesture, as there is no earlier position to measure from.
    Touch({c});
    holo::Vec2 finger = c;
    for (const Step& s : steps) {
        // The finger advances even when the sticker stays put, so the next movement is measured
        // from where the finger is, not from where the sticker stopped.
        finger += s.finger;
        Touch({finger});
        EXPECT_NEAR(image->LocalPosition().x, s.expected.x, 1e-3f)
            << "after " << s.finger.x << "," << s.finger.y;
        EXPECT_NEAR(image->LocalPosition().y, s.expected.y, 1e-3f)
            << "after " << s.finger.x << "," << s.finger.y;
    }
    Touch({});
}

TEST_F(Stickers, ADragThatStartsOutsideTheOverlayDoesNothingUntilAllFingersLift) {
    PasterEntity* p = NewSticker();
    ASSERT_NE(p, nullptr);
    holo::Node* image = Image(p);
    const holo::Vec2 c = Centre();
    const holo::Vec2 outside(c.x, 300);  // over the bottom bar
    Touch({outside});
    Touch({outside + holo::Vec2(0, 100)});
    Touch({c});  // the same finger now inside: still ignored
    Touch({c + holo::Vec2(50, 0)});
    EXPECT_EQ(image->LocalPosition(), holo::Vec3(0.0f));
    Touch({});  // the finger reports its lift in this frame
    // A frame without any finger has to pass before the next touch, because the ignored drag ends
    // only when all fingers are up.
    Frames(1);
    Touch({c});
    Touch({c + holo::Vec2(50, 0)});
    EXPECT_NEAR(image->LocalPosition().x, 30, 1e-3f) << "a fresh touch inside moves it";
    Touch({});
}

TEST_F(Stickers, PinchAndSpreadStepWithinTheGuards) {
    PasterEntity* p = NewSticker();
    ASSERT_NE(p, nullptr);
    holo::Node* image = Image(p);
    const holo::Vec2 c = Centre();
    // Off home first, to see the re-centring at the floor.
    image->GetComponent<holo::ui::RectTransform>()->SetAnchoredPosition({80, -40});
    float gap = 400;
    // Captures gap by reference, so each call uses its latest value. Each finger moves by half the
    // change, which keeps the pair centred on the overlay, where a pinch is allowed.
    auto fingers = [&] {
        Touch({c - holo::Vec2(gap / 2, 0), c + holo::Vec2(gap / 2, 0)});
    };
    fingers();  // the routine remembers the fingers
    // Each pinch frame takes off 0.1 down to 0.5; the last two entries show that pinching further
    // changes nothing.
    const float pinch[] = {0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.5f, 0.5f};
    for (float want : pinch) {
        gap -= 20;
        fingers();
        EXPECT_NEAR(image->LocalScale().x, want, 1e-4f) << "gap " << gap;
    }
    // Several frames are spent at the floor, yet the position is halved once, from (80, -40) to
    // (40, -20). Halving on each of those frames would have left x at 20 or less.
    EXPECT_NEAR(image->LocalPosition().x, 40, 1e-3f) << "at the floor it moves halfway home, once";
    EXPECT_NEAR(image->LocalPosition().y, -20, 1e-3f);
    fingers();  // same distance: nothing
    EXPECT_NEAR(image->LocalScale().x, 0.5f, 1e-4f);
    // Spreading adds 0.15 a frame, more than a pinch takes off. Ten steps lead from 0.5 to 2.0,
    // and the eleventh, which would give 2.15, is dropped.
    const float spread[] = {0.65f, 0.8f, 0.95f, 1.1f, 1.25f, 1.4f, 1.55f, 1.7f, 1.85f, 2.0f, 2.0f};
    for (float want : spread) {
        gap += 20;
        fingers();
        EXPECT_NEAR(image->LocalScale().x, want, 1e-4f) << "gap " << gap;
    }
    Touch({});
}

TEST_F(Stickers, FromOneScaleStepsToTwoPointZeroFiveAtMost) {
    PasterEntity* p = NewSticker();
    ASSERT_NE(p, nullptr);
    holo::Node* image = Image(p);
    const holo::Vec2 c = Centre();
    // The first of the eleven touches sets the gap to 200 and each later one widens it by 20.
    // Seven steps of 0.15 give 2.05 and the other three are dropped. Steps are not clamped, so the
    // end value depends on the start: 2.0 from 0.5, but 2.05 from 1.
    for (int i = 0; i <= 10; ++i)
        Touch({c - holo::Vec2(100 + 10 * i, 0), c + holo::Vec2(100 + 10 * i, 0)});
    EXPECT_NEAR(image->LocalScale().x, 2.05f, 1e-4f) << "seven spread steps from 1";
    Touch({});
}

// A pinch counts only where the sticker lives: two fingers that close over the timeline (or with
// one of them there) leave the sticker's size alone, while spreading has no such guard.
TEST_F(Stickers, APinchThatStartsOutsideTheOverlayLeavesTheSizeAlone) {
    PasterEntity* p = NewSticker();
    ASSERT_NE(p, nullptr);
    holo::Node* image = Image(p);
    const holo::Vec2 c = Centre();
    holo::ui::Canvas::LayoutAll();
    const auto t = Form<TimeLineForm>(UIFormId::TimeLineForm)->rec_maintimeline->GetWorldCorners();
    const holo::Vec2 track((t[0] + t[2]) * 0.5f);
    ASSERT_FALSE(holo::ui::RectTransformUtility::RectangleContainsScreenPoint(
        *Form<FreeCreateForm>(UIFormId::FreeCreateForm)->rec_pasterpos, track))
        << "the timeline lies outside the overlay";
    struct Case {
        const char* what;
        holo::Vec2 first, second;
        float step;  // change of the gap per frame: < 0 pinches, > 0 spreads
        float scale;
    };
    // From scale 1, one pinch gives 0.9 and one spread 1.15, while 1.0 means that the pinch was
    // refused. A single finger on the timeline is enough for that, whichever of the two it is.
    const Case cases[] = {
        {"both fingers pinch inside", c, c, -20, 0.9f},
        {"both fingers pinch on the timeline", track, track, -20, 1.0f},
        {"one finger pinches on the timeline", c, track, -20, 1.0f},
        {"the other finger pinches on the timeline", track, c, -20, 1.0f},
        {"both fingers spread on the timeline", track, track, 20, 1.15f},
    };
    for (const Case& k : cases) {
        image->SetLocalScale(holo::Vec3(1.0f));
        const holo::Vec2 dx(100, 0);
        // Where both fingers share a point they start 200 apart. With a step of -20 each moves 10
        // inwards, which leaves 180.
        Touch({k.first - dx, k.second + dx});  // the routine remembers the fingers
        Touch(
            {k.first - dx - holo::Vec2(k.step / 2, 0), k.second + dx + holo::Vec2(k.step / 2, 0)});
        EXPECT_NEAR(image->LocalScale().x, k.scale, 1e-4f) << k.what;
        // Lifting the fingers and running a spare frame ends the gesture, so the next case's first
        // touch is remembered as a new start.
        Touch({});
        Frames(1);
    }
}

TEST_F(Stickers, SwitchingFingersStartsTheMatchingGesture) {
    PasterEntity* p = NewSticker();
    ASSERT_NE(p, nullptr);
    holo::Node* image = Image(p);
    const holo::Vec2 c = Centre();
    Touch({c});
    Touch({c + holo::Vec2(50, 0)});
    EXPECT_NEAR(image->LocalPosition().x, 30, 1e-3f);
    // A second finger lands: the pinch routine takes over at once, the move stops.
    Touch({c + holo::Vec2(50, 0), c + holo::Vec2(250, 0)});
    // The gap grows from 200 to 260, yet the scale gains the same 0.15 as for 20 pixels elsewhere:
    // these steps follow the direction of the change, not its size.
    Touch({c + holo::Vec2(40, 0), c + holo::Vec2(300, 0)});
    EXPECT_NEAR(image->LocalScale().x, 1.15f, 1e-4f);
    EXPECT_NEAR(image->LocalPosition().x, 30, 1e-3f) << "two fingers do not drag";
    // One of the two lifts: a fresh one-finger routine moves the sticker again.
    Touch({c + holo::Vec2(40, 0)});
    // The frame before only set a new starting point, so the change from two fingers to one does
    // not make the sticker jump. This one adds 100 * 0.6 = 60 to the 30 already there.
    Touch({c + holo::Vec2(140, 0)});
    EXPECT_NEAR(image->LocalPosition().x, 90, 1e-3f);
    Touch({});
}

TEST_F(Stickers, RecordingTurnsStickersIntoPlanesAndRemovesThemAfterwards) {
    PasterEntity* p = NewSticker();
    ASSERT_NE(p, nullptr);
    // Not the default sticker, so the texture name checked below shows that the pick reached the
    // plane.
    PanelToggles()[7]->SetIsOn(true);
    Form<ShowPasterForm>(UIFormId::ShowPasterForm)->ConfirmBtn();
    Frames(30);
    holo::Node* image = Image(p);
    image->GetComponent<holo::ui::RectTransform>()->SetAnchoredPosition({40, -100});
    image->GetComponent<holo::ui::RectTransform>()->SetSizeDelta({300, 300});
    image->SetLocalScale(holo::Vec3(1.2f));
    holo::Node* parent = holo::Engine::Current()->FindNode("PasterParent");
    ASSERT_NE(parent, nullptr);
    // Opening the loading form with the video's data starts the recording. Two frames later it is
    // still running, so its planes can be looked at.
    UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::CommonLoadingForm,
                            std::any(VideoData{"clip", 512, 512}));
    Frames(2);
    ASSERT_EQ(parent->ChildCount(), 1u) << "one plane per sticker with a track";
    holo::Node* plane = parent->Child(0);
    // 300 * 1.2 / 200 = 1.8, the same sum as in GetMyPasterData; the position follows from (40,
    // -100) in the same way.
    EXPECT_NEAR(plane->LocalScale().x, 1.8f, 1e-5f) << "300 wide at pinch scale 1.2";
    EXPECT_NEAR(plane->LocalPosition().x, -2.0f, 1e-5f);
    EXPECT_NEAR(plane->LocalPosition().z, 5.0f, 1e-5f);
    auto* renderer = plane->GetComponent<holo::Renderer>();
    ASSERT_NE(renderer, nullptr);
    auto texture = renderer->material()->GetTexture("_BaseMap");
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->name, "Stickers_7");
    // A recording that ends early (here: leaving free mode) takes its planes with it.
    Send(R"({"message":"unityStartMode","mode":"template"})");
    Frames(2);
    EXPECT_EQ(parent->ChildCount(), 0u);
}
