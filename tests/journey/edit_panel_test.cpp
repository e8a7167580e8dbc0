// The edit panel and the entity base as a user meets them in free mode: every slider restored
// by cancel, a path swap that keeps the item where it was, content that is not loaded twice,
// the selection you can see, the sheet docked under a timeline that stays in sight, and a
// recording that can be cancelled.
#include <gtest/gtest.h>

#include <holo/anim/Animation.h>
#include <holo/core/Time.h>
#include <holo/io/Zip.h>
#include <holo/render/Renderer.h>
#include <holo/ui/Button.h>
#include <holo/ui/Graphic.h>
#include <holo/ui/RectTransform.h>
#include <holo/ui/Slider.h>
#include <holo/ui/Text.h>
#include <holo/ui/Toggle.h>

#include "JourneyFixture.h"
#include "content/AssetBundleUtility.h"
#include "entities/EffectEntity.h"
#include "entities/LoadEntityManager.h"
#include "entities/ModelEntity.h"
#include "render/CommonLoadingForm.h"
#include "render/VideoData.h"
#include "screens/CommonButtonForm.h"
#include "screens/FreeCreateForm.h"
#include "timeline/BlockLineDesign.h"
#include "timeline/ScaleLineDesign.h"
#include "timeline/SelectionFrame.h"

using namespace holostage;
using holostage::test::Journey;
namespace fs = std::filesystem;

namespace {

// Prefix of the node paths to the controls in the slider sheet, counted from the root of the
// panel's form.
constexpr const char* kPanel = "Panel/Rec_CommonSlider/";

// The sample content plus a package whose one mesh lies wholly off the origin, at
// x 2..4, y 2..3, z 2..2.5.
class EditPanel : public Journey {
protected:
    // The base SetUp calls this while it configures the cloud. The samples are copied because a
    // package is added to them; process id and test name keep parallel runs from sharing the copy.
    fs::path ContentDir() override {
        const fs::path content = fs::temp_directory_path() /
                                 ("holostage-edit-panel-" + std::to_string(::getpid()) + "-" +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(content);
        fs::copy(fs::path(HOLO_SOURCE_DIR) / "samples" / "content", content, fs::copy_options::recursive);
        // Eight corners and eight triangles, with indices counted from 1. The two x ends stay
        // open, but every corner is used by some face, so the bounds still cover the full box.
        const std::string obj =
            "v 2 2 2\nv 4 2 2\nv 4 3 2\nv 2 3 2\nv 2 2 2.5\nv 4 2 2.5\nv 4 3 2.5\nv 2 3 2.5\n"
            "f 1 2 3\nf 1 3 4\nf 5 7 6\nf 5 8 7\nf 1 5 6\nf 1 6 2\nf 4 3 7\nf 4 7 8\n";
        holo::ZipWriteEntry entry{"offset.obj", {}, std::vector<std::uint8_t>(obj.begin(), obj.end())};
        // EXPECT is used because googletest's ASSERT macros return without a value and so do not
        // compile in a function that returns a path.
        EXPECT_TRUE(holo::WriteZip(content / "models" / "offset.zip", {entry}));
        m_content = content;
        return content;
    }
    void TearDown() override {
        // The base goes first, so the composer and the cloud have stopped before the folder they
        // serve from is deleted.
        Journey::TearDown();
        std::error_code ec;
        fs::remove_all(m_content, ec);
    }

    // Selects a package and waits until the newest item has both its content and its path. A
    // timeout is recorded as a non-fatal failure and the newest item is returned all the same;
    // null means that there is no item at all, so callers assert on it.
    ModelEntity* ModelWithContent(const std::string& id, const std::string& package) {
        SelectModel(id, package);
        EXPECT_TRUE(FramesUntil([&] {
            auto models = Items<ModelEntity>();
            return !models.empty() && ContentArrived(models.back()) && models.back()->Path();
        }, 900));
        auto models = Items<ModelEntity>();
        return models.empty() ? nullptr : models.back();
    }
    // The item travels to the form as its open argument. The form is looked up a few frames later,
    // and the result is null if it has not opened by then.
    CommonButtonForm* OpenPanel(EntityObject* e) {
        UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::CommonButtonForm, std::any(holo::Ref<EntityObject>(e)));
        Frames(3);
        return UIExtension::GetUIForm<CommonButtonForm>(GameEntry::UI(), UIFormId::CommonButtonForm);
    }
    template <class T>
    T* Control(CommonButtonForm* panel, const std::string& path) {
        holo::Node* n = panel->node()->Find(path);
        return n ? n->GetComponent<T>() : nullptr;
    }
    // Invokes the click handler directly, without a pointer event. A path that finds no button
    // does nothing, so a misspelt one shows only in the checks that follow.
    void Tap(CommonButtonForm* panel, const std::string& path) {
        if (auto* b = Control<holo::ui::Button>(panel, path)) b->onClick.Invoke();
    }

    fs::path m_content;
};

TEST_F(EditPanel, CancelRestoresAllThreeCoordinatesAndConfirmCommitsThem) {
    ModelEntity* model = ModelWithContent("64", "models/robot.zip");
    ASSERT_NE(model, nullptr);
    CommonButtonForm* panel = OpenPanel(model);
    ASSERT_NE(panel, nullptr);
    // Ties each slider to its readout and to a different value, so that two swapped axes cannot
    // pass unnoticed.
    struct Slider {
        const char* path;
        const char* value;
        float set;
    } sliders[] = {{"G_Slider_Up/Slider_Up", "G_Slider_Up/Slider_Up/Text_Up_Value", 1.5f},
                   {"G_Slider_Up/Slider_Mid", "G_Slider_Up/Slider_Mid/Text_Mid_Value", -2.5f},
                   {"Slider_S", "Slider_S/Text_Value", 4.0f}};
    // The sheet has to be opened again after each confirm or cancel, because closing it ends the
    // edit that the sliders belong to.
    panel->PositionBtn();
    for (const Slider& s : sliders) Control<holo::ui::Slider>(panel, std::string(kPanel) + s.path)->SetValue(s.set);
    EXPECT_EQ(model->node()->LocalPosition(), holo::Vec3(1.5f, -2.5f, 4.0f)) << "horizontal is x, vertical y, depth z";
    // Each slider reads out what it is set to.
    const char* shown[] = {"1.5", "-2.5", "4.0"};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Control<holo::ui::Text>(panel, std::string(kPanel) + sliders[i].value)->text(), shown[i]) << sliders[i].path;
    Tap(panel, std::string(kPanel) + "line/Button_Cancel");
    EXPECT_EQ(model->node()->LocalPosition(), holo::Vec3(0, 0, 0)) << "cancel restores every coordinate";

    panel->PositionBtn();
    for (const Slider& s : sliders) Control<holo::ui::Slider>(panel, std::string(kPanel) + s.path)->SetValue(s.set);
    Tap(panel, std::string(kPanel) + "line/Button_Confirm");
    EXPECT_FLOAT_EQ(model->HorizontalDefaultValue, 1.5f);
    EXPECT_FLOAT_EQ(model->VerticalDefaultValue, -2.5f);
    EXPECT_FLOAT_EQ(model->DepthDefaultValue, 4.0f);
    panel->PositionBtn();
    EXPECT_FLOAT_EQ(Control<holo::ui::Slider>(panel, std::string(kPanel) + "G_Slider_Up/Slider_Mid")->value(), -2.5f)
        << "the sliders open at the committed values";
    // Only the vertical slider moves this time. Cancel has to bring y back from 3 to -2.5, the
    // confirmed value, and not to the 0 that the first cancel returned to.
    Control<holo::ui::Slider>(panel, std::string(kPanel) + "G_Slider_Up/Slider_Mid")->SetValue(3);
    Tap(panel, std::string(kPanel) + "line/Button_Cancel");
    EXPECT_EQ(model->node()->LocalPosition(), holo::Vec3(1.5f, -2.5f, 4.0f)) << "cancel goes back to the last confirm";
}

TEST_F(EditPanel, APathSwapKeepsThePlaceAndCancelRewindsToThePlayhead) {
    ModelEntity* model = ModelWithContent("64", "models/robot.zip");
    ASSERT_NE(model, nullptr);
    // Where the user left the path instance stays where the next path starts.
    model->Path()->SetLocalPosition({0.5f, -0.25f, 0.75f});
    // The depth is committed by the next call, so 2 and not 0 is the value that cancel must come
    // back to.
    model->SetDepth(2);
    model->SetDefaultValue();
    const std::string original = model->Path()->Name();
    // The scale value counts down from 1 at the start to 0 at 30 s, so 0.6 means that (1 - 0.6) *
    // 30 = 12 s have passed.
    Timeline()->GetScaleLineDesign()->SetValue(0.6f);  // 12 s of 30 elapsed
    Frames(2);
    CommonButtonForm* panel = OpenPanel(model);
    panel->ShowPath();
    holo::Node* content = panel->node()->Find(std::string(kPanel) + "G_PathScrollView/Viewport/Rec_PathContent");
    ASSERT_TRUE(FramesUntil([&] { return content->ChildCount() >= 5; }));
    for (const auto& card : content->Children()) {
        auto* length = card->Find("Text_Length")->GetComponent<holo::ui::Text>();
        EXPECT_FALSE(length->text().empty()) << card->Name() << " says how long its path is";
    }
    auto toggles = content->GetComponentsInChildren<holo::ui::Toggle>();
    // Takes a path that is not the current one. Switching on the toggle that is already on would
    // swap nothing.
    holo::ui::Toggle* other = toggles[0]->isOn() ? toggles[1] : toggles[0];
    other->SetIsOn(true);
    Frames(2);
    ASSERT_NE(model->Path()->Name(), original);
    EXPECT_EQ(model->Path()->LocalPosition(), holo::Vec3(0.5f, -0.25f, 0.75f)) << "the new path keeps the old one's place";
    EXPECT_FLOAT_EQ(model->node()->LocalPosition().z, 2) << "and the item its depth";
    Tap(panel, std::string(kPanel) + "line/Button_Cancel");
    Frames(1);
    ASSERT_EQ(model->Path()->Name(), original);
    // The path is asked for again after the cancel, because the swaps change what Path() returns.
    auto* animation = model->Path()->GetComponent<holo::Animation>();
    ASSERT_NE(animation, nullptr);
    ASSERT_FALSE(animation->States().empty());
    // At 12 s of 30 the path must stand at 0.4. One that simply started over after the cancel
    // would be near 0.
    EXPECT_NEAR(animation->States().front()->normalizedTime(), 0.4f, 1e-3f) << "the old path is shown at the playhead";
    EXPECT_FLOAT_EQ(model->node()->LocalPosition().z, 2);
}

// The scale tells which box was measured. The mesh alone has half extents (1, 0.5, 0.25), which
// would give 1.5 / 1 = 1.5; with the origin included the largest is 2, which gives 0.75.
TEST_F(EditPanel, ContentIsMeasuredFromTheOriginLoadedOnceAndUnloadedWithItsDefaults) {
    ModelEntity* model = ModelWithContent("70", "models/offset.zip");
    ASSERT_NE(model, nullptr);
    // The box that holds the origin and the mesh reaches (4, 3, 2.5): half extents (2, 1.5, 1.25).
    EXPECT_NEAR(model->ModelNode()->LocalScale().x, 1.5f / 2.0f, 1e-4f);

    // The user turns it; a replacement keeps the turn.
    const holo::Quat turned = glm::angleAxis(glm::radians(90.0f), holo::Vec3(0, 1, 0));
    model->ModelNode()->SetLocalRotation(turned);
    // Marks this item as the one the next selection fills, so the robot goes into the same entity
    // and can take over its turn.
    LoadEntityManager::Instance()->ReplaceEntity(model);
    SelectModel("64", "models/robot.zip");
    // The item may show nothing or still the old mesh while the package loads, so the wait ends
    // only when there is a node with another name.
    ASSERT_TRUE(FramesUntil([&] { return model->ModelNode() && model->ModelNode()->Name() != "offset"; }, 900));
    const holo::Quat kept = model->ModelNode()->LocalRotation();
    // A quaternion and its negative describe the same turn, so the dot product of two equal turns
    // can be 1 or -1; hence the absolute value.
    EXPECT_NEAR(std::abs(glm::dot(kept, turned)), 1.0f, 1e-4f) << "the replacement faces the way the user turned the first";

    // Bundle content of the same name is kept, not made again.
    EffectEntity* effect = nullptr;
    SelectEffect("647", "assets/Android/effects/halo");
    ASSERT_TRUE(FramesUntil([&] {
        auto effects = Items<EffectEntity>();
        // The assignment inside the call keeps the item for the steps after the wait.
        return !effects.empty() && ContentArrived(effect = effects.back());
    }, 900));
    holo::Node* first = effect->ModelNode();
    effect->LoadModel("3", "647", base + "/assets/Android/effects/halo");
    // Gives a second load time to show itself. The same node pointer proves that the content was
    // not replaced, and the child count that no copy was added beside it.
    Frames(30);
    EXPECT_EQ(effect->ModelNode(), first);
    EXPECT_EQ(effect->Model()->ChildCount(), 1u);

    // All three defaults are made non-zero first; otherwise the zeros expected after unloading
    // would prove nothing.
    model->SetDepth(3);
    model->SetHorizontal(1);
    model->SetVertical(-1);
    model->SetDefaultValue();
    model->UnLoadModel();
    EXPECT_EQ(model->DepthDefaultValue, 0);
    EXPECT_EQ(model->HorizontalDefaultValue, 0);
    EXPECT_EQ(model->VerticalDefaultValue, 0);
}

TEST_F(EditPanel, TheSelectedItemIsFramedAndTheSheetDocksUnderTheWholeTimeline) {
    ModelEntity* model = ModelWithContent("64", "models/robot.zip");
    ASSERT_NE(model, nullptr);
    BlockLineDesign* block = Timeline()->Blocks()[0];
    // Selects the item as a tap on its block does. This also opens the edit panel, which is why
    // the panel is only looked up further down.
    block->SendSelectEntity();
    Frames(3);
    const SelectionFrame* frame = Timeline()->GetSelectionFrame();
    ASSERT_TRUE(frame && frame->FrameNode() && frame->FrameNode()->ActiveInHierarchy()) << "the tapped item is framed";
    holo::Bounds content;
    bool any = false;
    for (holo::Renderer* r : model->ModelNode()->GetComponentsInChildren<holo::Renderer>()) {
        // The first renderer's bounds are taken as they are. Growing a default-constructed box
        // instead could bring in space that the model does not fill.
        if (!any) content = r->bounds();
        else content.Encapsulate(r->bounds());
        any = true;
    }
    EXPECT_NEAR(glm::length(frame->Framed().center - content.center), 0.0f, 1e-3f);
    EXPECT_NEAR(glm::length(frame->Framed().extents - content.extents), 0.0f, 1e-3f);

    auto* panel = UIExtension::GetUIForm<CommonButtonForm>(GameEntry::UI(), UIFormId::CommonButtonForm);
    ASSERT_NE(panel, nullptr);
    panel->PositionBtn();
    // The sheet and the timeline need some frames to reach their final places before they are
    // measured.
    Frames(30);
    // The timeline's lowest row must end above the sheet's top edge.
    auto* sheet = panel->node()->Find("Panel/Rec_CommonSlider")->GetComponent<holo::ui::RectTransform>();
    auto* tracks = Timeline()->node()->Find("Rec_MainTimeLine")->GetComponent<holo::ui::RectTransform>();
    ASSERT_TRUE(sheet && tracks);
    const float sheetTop = sheet->node()->Position().y + sheet->Size().y;
    // The position is that of the pivot, so the part of the height below it is subtracted. With a
    // height of 200 and a pivot of 0.5, the bottom lies 100 below the position.
    const float timelineBottom = tracks->node()->Position().y - tracks->Size().y * tracks->pivot().y;
    EXPECT_GE(timelineBottom + 0.5f, sheetTop) << "no track row hides under the slider sheet";
    EXPECT_GT(Timeline()->Raise(), 0.0f);
    Tap(panel, std::string(kPanel) + "line/Button_Confirm");
    Frames(30);
    EXPECT_EQ(Timeline()->Raise(), 0.0f) << "the timeline goes back down with the sheet";

    panel->CloseBtn();
    Frames(2);
    // The frame object outlives the selection; only its node is switched off, so the pointer from
    // above still serves.
    EXPECT_FALSE(frame->FrameNode()->ActiveInHierarchy()) << "no frame without a selection";
}

TEST_F(EditPanel, OutputTurnsTheAccentBlueWithATrackAndACancelledRecordingLeavesNothing) {
    ModelEntity* model = ModelWithContent("64", "models/robot.zip");
    ASSERT_NE(model, nullptr);
    auto* free = UIExtension::GetUIForm<FreeCreateForm>(GameEntry::UI(), UIFormId::FreeCreateForm);
    const holo::Color accent{0.0f, 0.34f, 0.996f, 1.0f};  // the look's accent for the enabled output button
    EXPECT_EQ(free->button_confirm->node()->GetComponent<holo::ui::Graphic>()->color, accent);

    // The download and the recording use the same form id. The download's form must be gone first,
    // or the lookups below could find that one.
    ASSERT_TRUE(FramesUntil([&] { return !UIExtension::HasUIForm(GameEntry::UI(), UIFormId::CommonLoadingForm); }));
    // With an item selected the frame would normally show, which gives the check during the
    // recording its meaning.
    Timeline()->Blocks()[0]->SendSelectEntity();
    Frames(2);
    Timeline()->RePlay();
    UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::CommonLoadingForm, std::any(VideoData{"cancelled", 512, 512}));
    // The capture rate changes when recording starts, so it serves as the signal that the
    // recording is running.
    ASSERT_TRUE(FramesUntil([&] { return holo::Time::captureFramerate == 30; }, 10));
    // At 30 frames a second this is 2 s of a 30 s composition, so the cancel below comes well
    // before the end.
    Frames(60);
    EXPECT_FALSE(Timeline()->GetSelectionFrame()->FrameNode()->ActiveInHierarchy()) << "the frame is never recorded";
    auto* loading = UIExtension::GetUIForm<CommonLoadingForm>(GameEntry::UI(), UIFormId::CommonLoadingForm);
    ASSERT_NE(loading, nullptr);
    auto* cancel = loading->node()->Find("Panel/Button_Cancel");
    ASSERT_TRUE(cancel && cancel->ActiveInHierarchy()) << "the recording screen offers cancel";
    cancel->GetComponent<holo::ui::Button>()->onClick.Invoke();
    Frames(2);
    EXPECT_EQ(holo::Time::captureFramerate, 0) << "the capture rate is restored";
    EXPECT_FALSE(UIExtension::HasUIForm(GameEntry::UI(), UIFormId::CommonLoadingForm));
    // The encoder finishes the abandoned file on its own thread; then it is removed.
    auto videos = [] {
        int n = 0;
        // With an error code, a cache folder that does not exist counts as holding no videos and
        // does not throw.
        std::error_code ec;
        for (const auto& f : fs::recursive_directory_iterator(AppConst::TemporaryCachePath(), ec))
            n += f.path().extension() == ".mp4";
        return n;
    };
    EXPECT_TRUE(FramesUntil([&] { return videos() == 0; }, 120)) << "the abandoned video is removed";
    for (const std::string& e : events) EXPECT_EQ(e.find("\"pay\""), std::string::npos) << "nothing is published";
    EXPECT_EQ(Tracks(), 1u) << "the composition is still there";
}

}  // namespace
