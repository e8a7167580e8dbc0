// While an editor or a sheet is open, the item it edits is seen whole in the live view, even
// where other items stand in front of it; a sheet that moves it out of the view says so at the
// view's edge, and says nothing once it is back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

#include <holo/core/Time.h>
#include <holo/render/Camera.h>
#include <holo/render/Image.h>
#include <holo/render/RenderPipeline.h>
#include <holo/render/Renderer.h>
#include <holo/render/Texture.h>
#include <holo/ui/Button.h>
#include <holo/ui/Canvas.h>
#include <holo/ui/InputField.h>
#include <holo/ui/RectTransform.h>
#include <holo/ui/Slider.h>

#include "../journey/JourneyFixture.h"
#include "entities/EditFocus.h"
#include "entities/EffectEntity.h"
#include "entities/LabelEntity.h"
#include "entities/LoadEntityManager.h"
#include "entities/ModelEntity.h"
#include "entities/VTextEntity.h"
#include "screens/CommonButtonForm.h"
#include "screens/CommonEditForm.h"
#include "screens/FreeCreateForm.h"
#include "screens/LabelEditForm.h"

using namespace holostage;

namespace {

// Ends in a slash so that a child's path can be appended directly; looked up from the button
// form's node.
constexpr const char* kSheet = "Panel/Rec_CommonSlider/";

// Each helper works on the running app: items are read back from the entity list, and forms are
// looked up again when needed, so a test drives the same objects the screens do.
class EditingShowsTheItem : public test::Journey {
protected:
    template <class T>
    T* Form(UIFormId id) {
        return UIExtension::GetUIForm<T>(GameEntry::UI(), id);
    }

    // Two models and an effect, all at the centre on their default paths.
    void Crowd() {
        SelectModel("64", "models/robot.zip");
        ASSERT_TRUE(FramesUntil(
            [&] {
                return !Items<ModelEntity>().empty() && ContentArrived(Items<ModelEntity>()[0]);
            },
            900));
        // The first selection needed no such call. Here a second model item is requested before
        // its file is chosen, and the wait below accepts nothing less than two models, the newer
        // one loaded and with its path.
        LoadEntityManager::Instance()->CreateEntity(LoadType::Model);
        SelectModel("65", "models/lantern.zip");
        ASSERT_TRUE(FramesUntil(
            [&] {
                auto models = Items<ModelEntity>();
                return models.size() == 2 && ContentArrived(models[1]) && models[1]->Path();
            },
            900));
        SelectEffect("647", "assets/Android/effects/halo");
        // Loaded content alone is not enough: the loading form must also be gone before the tests
        // start to open forms.
        ASSERT_TRUE(FramesUntil(
            [&] {
                return !Items<EffectEntity>().empty() && ContentArrived(Items<EffectEntity>()[0]) &&
                       !UIExtension::HasUIForm(GameEntry::UI(), UIFormId::CommonLoadingForm);
            },
            900));
        Frames(10);
    }

    // The live view as drawn now (a test composer draws the screen only when asked).
    holo::Image View() {
        if (holo::RenderPipeline* pipeline = application->Pipeline())
            pipeline->RenderFrame();
        holo::Camera* camera = holo::Camera::Main();
        return camera && camera->targetTexture() ? camera->targetTexture()->ReadPixels()
                                                 : holo::Image{};
    }

    // The share of the item's own pixels (drawn with every other item off) that the full view
    // shows unchanged; 0 when the item draws nothing.
    double VisibleShare(EntityObject& item, int& ownPixels) {
        // The full view is captured first, while every item is still on; then the others go off
        // for one frame and the item is captured alone. The two images are compared pixel by
        // pixel, so the item must stand still between them. One that moves by its own clock gives
        // a share that means nothing, though the pixel count still holds.
        const holo::Image full = View();
        // Meshes and world-space canvases (a label's words) of every other item.
        std::vector<holo::Component*> others;
        for (auto* record : GameEntry::Entity().GetAllLoadedEntities())
            if (auto* e = dynamic_cast<EntityObject*>(record->logic); e && e != &item) {
                for (holo::Renderer* r : e->node()->GetComponentsInChildren<holo::Renderer>())
                    others.push_back(r);
                for (holo::ui::Canvas* c : e->node()->GetComponentsInChildren<holo::ui::Canvas>())
                    others.push_back(c);
            }
        // Keeps only the components that are on now, so that switching the list back on below
        // cannot turn on something its item had hidden itself.
        std::erase_if(others, [](holo::Component* c) { return !c->Enabled(); });
        for (holo::Component* c : others) c->SetEnabled(false);
        Frames(1);
        const holo::Image alone = View();
        for (holo::Component* c : others) c->SetEnabled(true);
        // Runs a frame with the others back on, so the caller goes on with the scene as it was
        // before the measurement.
        Frames(1);
        // Pictures are saved only when the variable is set. The counter moves on after the second
        // name, so both images of one measurement share a number: focus0-full and focus0-alone.
        if (const char* dir = std::getenv("HOLO_SHOT_DIR")) {
            static int n = 0;
            holo::SavePng(full, std::string(dir) + "/focus" + std::to_string(n) + "-full.png");
            holo::SavePng(alone, std::string(dir) + "/focus" + std::to_string(n++) + "-alone.png");
        }
        ownPixels = 0;
        int same = 0;
        // Steps of two in both directions test one pixel in four, so ownPixels counts samples: 400
        // of them stand for about 1600 pixels of the view.
        for (int y = 0; y < alone.height; y += 2)
            for (int x = 0; x < alone.width; x += 2) {
                const holo::Rgba8 a = alone.GetPixelBytes(x, y);
                // A pixel belongs to the item when its brightest channel is above 24: (25, 0, 0)
                // counts, (24, 24, 24) is taken as background. Very dark parts of an item are
                // therefore left out of both counts.
                if (std::max({a.r, a.g, a.b}) <= 24)
                    continue;
                ++ownPixels;
                const holo::Rgba8 f = full.GetPixelBytes(x, y);
                // Each channel may differ by up to 12, so small shading differences still count as
                // the same pixel: 200 against 212 matches, 200 against 213 does not.
                if (std::abs(f.r - a.r) <= 12 && std::abs(f.g - a.g) <= 12 &&
                    std::abs(f.b - a.b) <= 12)
                    ++same;
            }
        return ownPixels > 0 ? static_cast<double>(same) / ownPixels : 0.0;
    }

    // The item's box as the camera that draws it sees it, in view fractions (0..1 inside).
    static holo::Vec4 SeenBox(EntityObject& item) {
        // The focus camera counts only while it is active; otherwise the main camera draws the
        // item and its projection is the one to measure with.
        holo::Camera* camera = EditFocus::FocusCamera();
        if (!camera || !camera->IsActiveAndEnabled())
            camera = holo::Camera::Main();
        holo::Bounds box;
        bool any = false;
        for (holo::Renderer* r : item.node()->GetComponentsInChildren<holo::Renderer>()) {
            // The first renderer sets the box instead of extending it, so the default box's own
            // position never becomes part of the item's extent.
            if (!any)
                box = r->bounds();
            else
                box.Encapsulate(r->bounds());
            any = true;
        }
        // Starts inside out, minimum at 1 and maximum at 0, for the corners to widen. An item
        // wholly to the right, from 1.2 to 1.5, yields a left edge of 1 and a right edge of 1.5,
        // which still fails the right-edge check. The result reads left, bottom, right, top.
        holo::Vec4 seen(1, 1, 0, 0);
        const holo::Vec3 lo = box.Min(), hi = box.Max();
        for (int i = 0; i < 8; ++i) {
            // The three low bits of i choose the low or high side on x, y and z, which gives all
            // eight corners: i = 5 is high x, low y, high z.
            const holo::Vec3 v = camera->WorldToViewportPoint(
                {i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z});
            seen = {std::min(seen.x, v.x), std::min(seen.y, v.y), std::max(seen.z, v.x),
                    std::max(seen.w, v.y)};
        }
        return seen;
    }

    CommonButtonForm* OpenRow(EntityObject* e) {
        // The reference is built as the base type explicitly, because std::any keeps the exact
        // type it is given; a model or an effect thus reaches the form in the same type.
        UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::CommonButtonForm,
                                std::any(holo::Ref<EntityObject>(e)));
        Frames(3);
        return Form<CommonButtonForm>(UIFormId::CommonButtonForm);
    }
    holo::ui::Slider* SheetSlider(CommonButtonForm* row, const std::string& path) {
        // Null when the path finds no node or the node has no slider, so callers assert the result
        // before use.
        holo::Node* n = row->node()->Find(std::string(kSheet) + path);
        return n ? n->GetComponent<holo::ui::Slider>() : nullptr;
    }
};

TEST_F(EditingShowsTheItem, TheEditedItemIsSeenWholeInsideTheViewWhileEachEditorIsOpen) {
    Crowd();
    ModelEntity* lantern = Items<ModelEntity>()[1];
    struct Case {
        const char* what;
        std::function<EntityObject*()> open;
        std::function<void()> close;
        // An item that moves by its own clock (an effect's rings) differs from one frame to
        // the next: only its place in the view is checked.
        bool ownClock = false;
    };
    // The cases run in this order on one scene and lean on each other: the track counts grow from
    // case to case, and the sheets of the lantern open from the row that an earlier case left
    // open.
    const Case cases[] = {
        {"a new 3D text in its editor",
         [&]() -> EntityObject* {
             Form<FreeCreateForm>(UIFormId::FreeCreateForm)->VTextButton();
             // EXPECT, not ASSERT: a fatal assertion returns without a value, which does not
             // compile in a lambda that returns a pointer.
             EXPECT_TRUE(
                 FramesUntil([&] { return Form<CommonEditForm>(UIFormId::CommonEditForm); }));
             Form<CommonEditForm>(UIFormId::CommonEditForm)->tmpinput_vtext->SetText("Hello 世界");
             Frames(3);
             return Items<VTextEntity>().back();
         },
         [&] {
             Form<CommonEditForm>(UIFormId::CommonEditForm)->ConfirmBtn();
             // Crowd's two models and effect plus this text make four tracks; the label makes the
             // fifth.
             FramesUntil([&] { return Tracks() == 4; });
         }},
        {"a new label in its editor",
         [&]() -> EntityObject* {
             Form<FreeCreateForm>(UIFormId::FreeCreateForm)->LabelButton();
             EXPECT_TRUE(FramesUntil([&] { return Form<LabelEditForm>(UIFormId::LabelEditForm); }));
             LabelEntity* label = Items<LabelEntity>().back();
             // The label's design and text object must both be there before words are typed into
             // the editor.
             EXPECT_TRUE(FramesUntil([&] { return label->Design() && label->LabelText(); }));
             Form<LabelEditForm>(UIFormId::LabelEditForm)->tmpinput_vtext->SetText("New 新品");
             Frames(3);
             return label;
         },
         [&] {
             Form<LabelEditForm>(UIFormId::LabelEditForm)->ConfirmBtn();
             FramesUntil([&] { return Tracks() == 5; });
         }},
        {"a model behind another, in its edit row",
         [&]() -> EntityObject* {
             // The row stays open on purpose, and so this case's close is empty: the next two
             // cases open their sheets from it.
             OpenRow(lantern);
             return lantern;
         },
         [] {
         }},
        {"the same model in its position sheet",
         [&]() -> EntityObject* {
             Form<CommonButtonForm>(UIFormId::CommonButtonForm)->PositionBtn();
             Frames(20);
             return lantern;
         },
         [&] {
             // Cancel is pressed through its button, which leaves the row itself open for the path
             // sheet.
             Form<CommonButtonForm>(UIFormId::CommonButtonForm)
                 ->node()
                 ->Find(std::string(kSheet) + "line/Button_Cancel")
                 ->GetComponent<holo::ui::Button>()
                 ->onClick.Invoke();
             Frames(20);
         }},
        {"the same model in its path sheet",
         [&]() -> EntityObject* {
             Form<CommonButtonForm>(UIFormId::CommonButtonForm)->ShowPath();
             Frames(20);
             return lantern;
         },
         [&] {
             Form<CommonButtonForm>(UIFormId::CommonButtonForm)->CloseBtn();
         }},
        {"the effect in its edit row",
         [&]() -> EntityObject* {
             OpenRow(Items<EffectEntity>()[0]);
             return Items<EffectEntity>()[0];
         },
         [&] { Form<CommonButtonForm>(UIFormId::CommonButtonForm)->CloseBtn(); }, true},
    };
    for (const Case& c : cases) {
        EntityObject* item = c.open();
        ASSERT_NE(item, nullptr) << c.what;
        int own = 0;
        const double share = VisibleShare(*item, own);
        EXPECT_GT(own, 400) << c.what << ": the item draws in the view";
        if (!c.ownClock) {
            EXPECT_GE(share, 0.9) << c.what << ": " << share * 100
                                  << "% of the item's pixels show; the rest is hidden by others";
        }
        // Measured before close runs, since the view to check is the one shown while the editor is
        // open.
        const holo::Vec4 seen = SeenBox(*item);
        // A little air on every side: nothing of it touches the view's edges.
        EXPECT_GE(seen.x, 0.03f) << c.what << ": left edge at " << seen.x;
        EXPECT_GE(seen.y, 0.03f) << c.what << ": bottom edge at " << seen.y;
        EXPECT_LE(seen.z, 0.97f) << c.what << ": right edge at " << seen.z;
        EXPECT_LE(seen.w, 0.97f) << c.what << ": top edge at " << seen.w;
        c.close();
    }
    Frames(2);
    EXPECT_EQ(EditFocus::Focused(), nullptr) << "every editor closed: the scene is drawn as it is";
}

TEST_F(EditingShowsTheItem, ASheetThatMovesTheItemOutOfTheViewShowsWhereItWent) {
    SelectModel("64", "models/robot.zip");
    ASSERT_TRUE(FramesUntil(
        [&] {
            return !Items<ModelEntity>().empty() && ContentArrived(Items<ModelEntity>()[0]) &&
                   Items<ModelEntity>()[0]->Path();
        },
        900));
    CommonButtonForm* row = OpenRow(Items<ModelEntity>()[0]);
    ASSERT_NE(row, nullptr);
    row->PositionBtn();
    Frames(20);
    // Baseline: opening the sheet does not by itself bring up the hint.
    EXPECT_FALSE(EditFocus::HintShown()) << "the item at its place is in the view";
    struct Case {
        const char* what;
        float horizontal, vertical, depth;
        int x, y;  // the side the hint points to: -1, 0 or 1 (0: hidden)
    } cases[] = {
        {"left and close to the camera", -6, 0, -8, -1, 0},
        {"far right", 8, 0, 0, 1, 0},
        {"high above", 0, 8, 0, 0, 1},
        {"back at the centre", 0, 0, 0, 0, 0},
        {"low below, further back", 0, -10, 2, 0, -1},
        {"slightly left, still in the view", -2, 0, 0, 0, 0},
    };
    holo::ui::Slider* horizontal = SheetSlider(row, "G_Slider_Up/Slider_Up");
    holo::ui::Slider* vertical = SheetSlider(row, "G_Slider_Up/Slider_Mid");
    holo::ui::Slider* depth = SheetSlider(row, "Slider_S");
    ASSERT_TRUE(horizontal && vertical && depth);
    for (const Case& c : cases) {
        // Every case sets all three sliders, so none inherits a position from the one before; only
        // the hint's state carries over, which lets the centre case prove that it goes away.
        horizontal->SetValue(c.horizontal);
        vertical->SetValue(c.vertical);
        depth->SetValue(c.depth);
        Frames(2);
        const bool out = c.x != 0 || c.y != 0;
        if (const char* dir = std::getenv("HOLO_SHOT_DIR"); dir && application->Pipeline()) {
            static int n = 0;
            holo::Image screen = application->Pipeline()->CaptureScreen();
            holo::SavePng(screen, std::string(dir) + "/hint" + std::to_string(n++) + ".png");
        }
        // Fatal, because direction and place below are read only from a hint that is showing.
        ASSERT_EQ(EditFocus::HintShown(), out) << c.what;
        if (!out)
            continue;
        const holo::Vec2 d = EditFocus::HintDirection();
        if (c.x != 0) {
            // Multiplying by the expected sign lets one check serve both sides: pointing left,
            // -0.9 times -1 gives 0.9, while a hint pointing the wrong way comes out negative.
            EXPECT_GT(d.x * c.x, 0.7f) << c.what << ": points along x " << d.x;
        }
        if (c.y != 0) {
            EXPECT_GT(d.y * c.y, 0.7f) << c.what << ": points along y " << d.y;
        }
        // Whole, at the edge it points to, inside the view.
        auto* hint = EditFocus::Hint()->GetComponent<holo::ui::RectTransform>();
        auto* view = EditFocus::Hint()->Parent()->GetComponent<holo::ui::RectTransform>();
        ASSERT_TRUE(hint && view) << c.what;
        // The position is taken from the view's centre. In a view 1000 wide with a hint 100 wide,
        // half is 500 and reach 450, so a hint pointing sideways must sit more than 300 and at
        // most 450 from the centre.
        const holo::Vec2 at = hint->anchoredPosition(), half = 0.5f * view->Size();
        const holo::Vec2 reach = half - 0.5f * hint->Size();
        EXPECT_LE(std::abs(at.x), reach.x) << c.what;
        EXPECT_LE(std::abs(at.y), reach.y) << c.what;
        if (c.x != 0) {
            EXPECT_GT(at.x * c.x, 0.6f * half.x) << c.what << ": near the edge it points to";
        }
        if (c.y != 0) {
            EXPECT_GT(at.y * c.y, 0.6f * half.y) << c.what << ": near the edge it points to";
        }
    }
    // Out again, then the sheet closes: no hint is left behind.
    horizontal->SetValue(-9);
    Frames(2);
    // Confirms that the hint is up before the row closes; without this, its absence afterwards
    // would prove nothing.
    EXPECT_TRUE(EditFocus::HintShown());
    row->CloseBtn();
    Frames(2);
    EXPECT_FALSE(EditFocus::HintShown()) << "no sheet, no hint";
}

}  // namespace
