/*
 * Drives a whole composer the way its host does: JSON messages go in, frames are ticked by hand,
 * and the outcome is read from items, forms, the bill and files. Downloads and forms complete over
 * later frames, so the tests wait for a condition and then often allow a few more frames for what
 * follows from it. Content comes from the local cloud or from packages named by a file URL. The
 * tests follow an item through selection, track, path, position and recording, and cover downloads
 * and packages that fail.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <holo/core/Time.h>
#include <holo/devcloud/Server.h>
#include <holo/io/HttpUrl.h>
#include <holo/io/Zip.h>
#include <holo/ui/Image.h>
#include <holo/ui/Text.h>
#include <holo/ui/Button.h>
#include <holo/ui/Slider.h>
#include <holo/ui/Toggle.h>

#include "JourneyFixture.h"
#include "content/AssetBundleUtility.h"
#include "entities/EffectEntity.h"
#include "entities/LoadEntityManager.h"
#include "entities/ModelEntity.h"
#include "render/VideoData.h"
#include "screens/CommonButtonForm.h"
#include "screens/FreeCreateForm.h"
#include "timeline/BlockLineDesign.h"
#include "timeline/ScaleLineDesign.h"
#include "timeline/TimeLineForm.h"

using namespace holostage;
namespace fs = std::filesystem;

using holostage::test::Journey;

TEST_F(Journey, ModelGetsPathTrackThenContentScaledAndBilled) {
    SelectModel("64", "models/robot.zip");
    // Track and content are awaited separately, because the track comes with the path and does not
    // wait for the package.
    ASSERT_TRUE(FramesUntil([&] { return Tracks() == 1; })) << "a track once the path has arrived";
    auto models = Items<ModelEntity>();
    ASSERT_EQ(models.size(), 1u);
    ASSERT_TRUE(FramesUntil([&] { return ContentArrived(models[0]); })) << "the package is loaded after the track";
    EXPECT_NE(models[0]->Path(), nullptr);
    EXPECT_TRUE(models[0]->Model()->IsChildOf(models[0]->Path())) << "the content holder rides the path";
    const float s = models[0]->ModelNode()->LocalScale().x;
    EXPECT_GT(s, 0.0f);
    // The bill lists the type and id of what is in the composition, as the strings given in the
    // selection message.
    EXPECT_EQ(AssetBundleUtility::Instance()->GetBill(), R"([{"type":"2","id":"64"}])");
    auto* free = UIExtension::GetUIForm<FreeCreateForm>(GameEntry::UI(), UIFormId::FreeCreateForm);
    EXPECT_TRUE(free->button_confirm->IsInteractable()) << "output is enabled with a track";
}

TEST_F(Journey, ReplaceReusesTheItemWhileCreateAddsOne) {
    SelectModel("64", "models/robot.zip");
    // The test for an empty list has to come first, since the right-hand side indexes the first
    // item.
    ASSERT_TRUE(FramesUntil([&] { return !Items<ModelEntity>().empty() && ContentArrived(Items<ModelEntity>()[0]); }));
    ModelEntity* model = Items<ModelEntity>()[0];
    // Directs the next selection into this item, so the pointer stays good for the checks after
    // the swap.
    LoadEntityManager::Instance()->ReplaceEntity(model);
    SelectModel("65", "models/lantern.zip");
    // The old robot may stay visible until the lantern is ready, so the wait is for a node with a
    // different name and not just for any node.
    ASSERT_TRUE(FramesUntil([&] { return model->ModelNode() && model->ModelNode()->Name() != "robot"; }, 900));
    EXPECT_EQ(Items<ModelEntity>().size(), 1u) << "replace keeps one item";
    // The exact text matters: id 65 must be listed and id 64 must be gone, so a replaced item is
    // not billed along with its successor.
    ASSERT_TRUE(FramesUntil([&] { return AssetBundleUtility::Instance()->GetBill() == R"([{"type":"2","id":"65"}])"; }));
    // Ends replace mode, so that the next selection adds an item. That selection names the robot
    // package again under another id, and it must still become an item of its own.
    LoadEntityManager::Instance()->CreateEntity(LoadType::Model);
    SelectModel("66", "models/robot.zip");
    ASSERT_TRUE(FramesUntil([&] { return Items<ModelEntity>().size() == 2u && Tracks() == 2; }));
}

TEST_F(Journey, EffectBlockSpansTheWholeTimelineAndRemovingTheLastTrackRewinds) {
    SelectEffect("647", "assets/Android/effects/halo");
    ASSERT_TRUE(FramesUntil([&] { return Tracks() == 1; }));
    TimeLineForm* timeline = Timeline();
    BlockLineDesign* block = timeline->Blocks()[0];
    Frames(2);
    EXPECT_NEAR(block->EndPercent(), 1.0f, 1e-3f) << "an effect runs for the whole 30 s";
    // The scale value is 1 at 00:00 and falls to 0 at 30 s, so 0.975 stands for (1 - 0.975) * 30 =
    // 0.75 s.
    EXPECT_NEAR(timeline->GetScaleLineDesign()->Value(), 0.975f, 1e-4f) << "a new track moves a stopped playhead to 0.75 s";
    ASSERT_TRUE(FramesUntil([&] { return !Items<EffectEntity>().empty() && ContentArrived(Items<EffectEntity>()[0]); }));
    // Playing for a while moves the playhead away from the start, so the rewind after the removal
    // can be seen.
    timeline->Play(true);
    Frames(30);
    timeline->RemoveLine(block);
    Frames(2);
    EXPECT_EQ(Tracks(), 0u);
    EXPECT_FLOAT_EQ(timeline->GetScaleLineDesign()->Value(), 1.0f) << "playhead back at 00:00";
    EXPECT_TRUE(Items<EffectEntity>().empty()) << "the item goes with its track";
    EXPECT_EQ(AssetBundleUtility::Instance()->GetBill(), "[]");
    auto* free = UIExtension::GetUIForm<FreeCreateForm>(GameEntry::UI(), UIFormId::FreeCreateForm);
    EXPECT_FALSE(free->button_confirm->IsInteractable());
}

TEST_F(Journey, PositionSlidersCommitOnConfirmAndRestoreOnCancel) {
    SelectModel("64", "models/robot.zip");
    // The track is enough here. The sliders move the item's own node, so the test does not wait
    // for the package.
    ASSERT_TRUE(FramesUntil([&] { return Tracks() == 1; }));
    ModelEntity* model = Items<ModelEntity>()[0];
    UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::CommonButtonForm, std::any(holo::Ref<EntityObject>(model)));
    Frames(3);
    auto* panel = UIExtension::GetUIForm<CommonButtonForm>(GameEntry::UI(), UIFormId::CommonButtonForm);
    ASSERT_NE(panel, nullptr);
    panel->PositionBtn();
    // The controls are looked up once and used again after confirm and cancel, which relies on the
    // sheet being hidden and not destroyed.
    auto* sliderS = panel->node()->Find("Panel/Rec_CommonSlider/Slider_S")->GetComponent<holo::ui::Slider>();
    auto* sliderUp = panel->node()->Find("Panel/Rec_CommonSlider/G_Slider_Up/Slider_Up")->GetComponent<holo::ui::Slider>();
    auto* confirm = panel->node()->Find("Panel/Rec_CommonSlider/line/Button_Confirm")->GetComponent<holo::ui::Button>();
    auto* cancel = panel->node()->Find("Panel/Rec_CommonSlider/line/Button_Cancel")->GetComponent<holo::ui::Button>();
    sliderS->SetValue(3);
    sliderUp->SetValue(-2);
    // Slider_Up drives x and Slider_S drives z; y stays 0 because its slider is not touched.
    EXPECT_EQ(model->node()->LocalPosition(), holo::Vec3(-2, 0, 3)) << "sliders move the item live";
    confirm->onClick.Invoke();
    EXPECT_FLOAT_EQ(model->DepthDefaultValue, 3);
    panel->PositionBtn();
    // Depth 3 has been confirmed by now, so cancelling from 7 must lead back to 3 and not to the
    // original 0.
    sliderS->SetValue(7);
    cancel->onClick.Invoke();
    EXPECT_EQ(model->node()->LocalPosition(), holo::Vec3(-2, 0, 3)) << "cancel restores the committed values";
    // The slider still exists after the cancel and can change its value. If it were still
    // connected, the item would jump to 9 outside of any edit.
    sliderS->SetValue(9);
    EXPECT_FLOAT_EQ(model->node()->LocalPosition().z, 3) << "a hidden panel's sliders no longer drive the item";
}

TEST_F(Journey, APathChangeCanBeCancelled) {
    SelectModel("64", "models/robot.zip");
    // An item exists once there is a track, so the track count guards the index that follows it.
    ASSERT_TRUE(FramesUntil([&] { return Tracks() == 1 && Items<ModelEntity>()[0]->Path(); }));
    ModelEntity* model = Items<ModelEntity>()[0];
    const std::string original = model->Path()->Name();
    UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::CommonButtonForm, std::any(holo::Ref<EntityObject>(model)));
    Frames(3);
    auto* panel = UIExtension::GetUIForm<CommonButtonForm>(GameEntry::UI(), UIFormId::CommonButtonForm);
    panel->ShowPath();
    holo::Node* content = panel->node()->Find("Panel/Rec_CommonSlider/G_PathScrollView/Viewport/Rec_PathContent");
    // The path cards arrive over several frames, and at least two are needed to have another one
    // to switch to.
    ASSERT_TRUE(FramesUntil([&] { return content->ChildCount() > 1; }));
    auto toggles = content->GetComponentsInChildren<holo::ui::Toggle>();
    // Exactly one toggle may be on. The choice of the other path below depends on it: if the first
    // is on, the second must be off.
    int on = 0;
    for (auto* t : toggles) on += t->isOn() ? 1 : 0;
    EXPECT_EQ(on, 1) << "the current path is switched on";
    holo::ui::Toggle* other = toggles[0]->isOn() ? toggles[1] : toggles[0];
    other->SetIsOn(true);
    Frames(2);
    EXPECT_NE(model->Path()->Name(), original);
    panel->node()->Find("Panel/Rec_CommonSlider/line/Button_Cancel")->GetComponent<holo::ui::Button>()->onClick.Invoke();
    Frames(2);
    EXPECT_EQ(model->Path()->Name(), original) << "cancel brings the old path back";
    // The content holder has to move back along with the path. Left under the discarded one, the
    // model would no longer follow the path that the item reports.
    EXPECT_TRUE(model->Model()->IsChildOf(model->Path()));
}

TEST_F(Journey, AFailedDownloadShowsExactlyOneNotice) {
    // The two requests fail in different ways: the first goes to a local port where normally
    // nothing listens, the second reaches the cloud but asks for something it does not have. Both
    // are sent before a frame runs, so the failures can overlap.
    Send(R"({"message":"selectMaterial","materials":[{"type":"3","id":"9","url":"http://127.0.0.1:9/missing"}]})");
    Send(R"({"message":"selectMaterial","materials":[{"type":"3","id":"9","url":")" + base + R"(/nothing/here"}]})");
    // A fixed number of frames is used on purpose. Waiting for the first notice would end the test
    // before a second one had a chance to open.
    Frames(300);
    int notices = 0;
    // Asking whether the form is open could not tell one notice from two, so the loaded forms are
    // counted by asset name.
    for (holo::fw::UIForm* f : GameEntry::UI().GetAllLoadedUIForms()) notices += f->assetName == "ui/HttpErrorToastForm.json";
    EXPECT_EQ(notices, 1);
    EXPECT_FALSE(UIExtension::HasUIForm(GameEntry::UI(), UIFormId::CommonLoadingForm)) << "the loading form is closed";
}

TEST_F(Journey, RecordingRunsAtThirtyFramesASecondAndTakesTheCoverHalfWay) {
    SelectEffect("647", "assets/Android/effects/halo");
    ASSERT_TRUE(FramesUntil([&] { return Tracks() == 1; }));
    const fs::path cover = fs::path(AppConst::TemporaryCachePath()) / "Screenshot.png";
    std::error_code ec;
    // The appearance of this file is the signal awaited below, so one left from earlier would end
    // the wait at once. The error code keeps an absent file from throwing.
    fs::remove(cover, ec);
    // A form that is still being opened is not yet counted as open, so both states are ruled out.
    // Otherwise the download's form could get in the way of the recording's, which has the same
    // id.
    ASSERT_TRUE(FramesUntil([&] {
        return !Items<EffectEntity>().empty() && ContentArrived(Items<EffectEntity>()[0]) &&
               !UIExtension::HasUIForm(GameEntry::UI(), UIFormId::CommonLoadingForm) &&
               !UIExtension::IsLoadingUIForm(GameEntry::UI(), UIFormId::CommonLoadingForm);
    })) << "the download's loading form has closed";
    UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::CommonLoadingForm, std::any(VideoData{"half", 512, 512}));
    ASSERT_TRUE(FramesUntil([&] { return holo::Time::captureFramerate == 30; }, 10));
    // This is scene time, not wall time. At 1/30 s a frame, 15 s take 450 ticks, which fits into
    // the 600 allowed below however fast the machine is.
    const double start = holo::Time::time;
    ASSERT_TRUE(FramesUntil([&] { return fs::exists(cover); }, 600));
    const double at = holo::Time::time - start;
    // The tolerance of 0.35 s is about ten frames at this rate.
    EXPECT_NEAR(at, 15.0, 0.35) << "the cover is taken half-way through the 30 s";
    Frames(1);
    EXPECT_NEAR(holo::Time::deltaTime, 1.0f / 30.0f, 1e-6f) << "each frame is 1/30 s of scene time while recording";
    // Changing the start mode closes the recording screen without its cancel button, so the
    // capture rate must be restored on this way out too.
    Send(R"({"message":"unityStartMode","mode":"template"})");
    Frames(2);
    EXPECT_EQ(holo::Time::captureFramerate, 0) << "closing the screen mid-recording restores the capture rate";
}

namespace {

// The notice's text, or empty when it is not open.
std::string NoticeText() {
    auto* form = UIExtension::GetUIForm(GameEntry::UI(), UIFormId::HttpErrorToastForm);
    if (!form) return {};
    holo::Node* text = form->node()->Find("Image_Bg/TMP_Text");
    // An open notice without the expected label gives an empty text as well, so a changed layout
    // fails the comparison and does not crash.
    auto* label = text ? text->GetComponent<holo::ui::Text>() : nullptr;
    return label ? label->text() : std::string();
}

}  // namespace

TEST_F(Journey, APackageThatCannotBeUsedUncoversRemovesItsEmptyTrackAndSaysSoInTheUsersLanguage) {
    // The cases fail at different stages. The first archive holds no file with a model extension;
    // the second holds an OBJ, but its face names only two vertices and none are defined. Each
    // case uses another language, so the text also shows that the setting took effect.
    struct Case {
        const char* what;
        std::vector<holo::ZipWriteEntry> entries;
        const char* language;
        const char* text;
    } cases[] = {
        {"no model inside", {{"Body_D.png", {}, {1, 2, 3}}, {"readme.txt", {}, {'h', 'i'}}}, "en",
         "Cannot open this package. Use FBX, OBJ, glTF or glb."},
        {"a model the importer rejects", {{"Broken.obj", {}, {'f', ' ', '1', ' ', '2'}}}, "cn",
         "无法打开该模型包，请使用 FBX、OBJ、glTF 或 glb 模型。"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The language is set before the selection, so it is in force when the notice opens.
        Send(std::string(R"({"message":"language","language":")") + c.language + R"("})");
        // Each case gets a file name and therefore a URL of its own, so the second cannot be
        // answered with the first one's package.
        const fs::path zip = work / ("bad" + std::to_string(n++) + ".zip");
        ASSERT_TRUE(holo::WriteZip(zip, c.entries));
        Send(R"({"message":"selectMaterial","materials":[{"type":"2","id":"70","url":")" + holo::FileUrl(zip) + R"("}]})");
        ASSERT_TRUE(FramesUntil([&] { return UIExtension::HasUIForm(GameEntry::UI(), UIFormId::HttpErrorToastForm); }, 900))
            << c.what << ": a notice opens";
        Frames(3);
        EXPECT_EQ(NoticeText(), c.text) << c.what;
        EXPECT_EQ(Tracks(), 0u) << c.what << ": no empty block is left";
        // The cover is raised while content loads. If a failure left it up, the timeline would
        // stay hidden behind it.
        EXPECT_FALSE(Timeline()->image_loading->node()->ActiveSelf()) << c.what << ": the cover is down";
        EXPECT_EQ(AssetBundleUtility::Instance()->GetBill(), "[]") << c.what;
        auto* notice = UIExtension::GetUIForm(GameEntry::UI(), UIFormId::HttpErrorToastForm);
        // The notice must be closed before the next round; otherwise the wait there would end at
        // once and the old text would be compared.
        UIExtension::CloseUIForm(GameEntry::UI(), notice);
        Frames(3);
    }
}

TEST_F(Journey, AFailedReplacementKeepsTheItemAndWhatItShows) {
    SelectModel("64", "models/robot.zip");
    ASSERT_TRUE(FramesUntil([&] { return !Items<ModelEntity>().empty() && ContentArrived(Items<ModelEntity>()[0]); }, 900));
    ModelEntity* model = Items<ModelEntity>()[0];
    const fs::path zip = work / "empty.zip";
    ASSERT_TRUE(holo::WriteZip(zip, {{"readme.txt", {}, {'h', 'i'}}}));
    // This is what sets the test apart from a failed first load: the failure now meets an item
    // that already shows a model, so one track is expected afterwards and not none.
    LoadEntityManager::Instance()->ReplaceEntity(model);
    Send(R"({"message":"selectMaterial","materials":[{"type":"2","id":"71","url":")" + holo::FileUrl(zip) + R"("}]})");
    ASSERT_TRUE(FramesUntil([&] { return UIExtension::HasUIForm(GameEntry::UI(), UIFormId::HttpErrorToastForm); }, 900));
    Frames(3);
    EXPECT_EQ(Tracks(), 1u) << "the item keeps its track";
    // The pointer from before the failure is used again, which is only valid because the item
    // itself must survive.
    EXPECT_TRUE(ContentArrived(model)) << "and the model it showed";
    EXPECT_FALSE(Timeline()->image_loading->node()->ActiveSelf());
}
