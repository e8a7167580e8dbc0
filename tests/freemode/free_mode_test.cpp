/*
 * Checks free mode around the video output: how models are scaled to fit, how a finished file is
 * renamed, and when the render settings and loading forms may open, close or record. The first two
 * tests call static helpers directly, the rename one on real files in a temporary folder. The
 * others use the FreeMode fixture, which starts the app in free mode and steps frames so that
 * forms can open and close. The data passed on opening decides whether the loading form records,
 * and the global capture rate shows which mode is active.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <holo/core/Time.h>
#include <holo/ui/Button.h>
#include <holo/ui/Dropdown.h>
#include <holo/ui/InputField.h>

#include "../support/AppFixture.h"
#include "entities/ModelEntity.h"
#include "localization/TextElement.h"
#include "render/CommonLoadingForm.h"
#include "render/RenderSettingForm.h"
#include "render/VideoData.h"
#include "screens/FreeCreateForm.h"
#include "timeline/TimeLineForm.h"

using namespace holostage;
using holostage::test::AppFixture;
namespace fs = std::filesystem;

TEST(ModelScale, LargestHalfExtentBecomesOneAndAHalfUnits) {
    struct Case {
        holo::Bounds box;
        float scale;
    };
    // The scale is 1.5 divided by the largest half extent: 1.5 / 4 = 0.375 in the first case. A
    // box without any size gives 1 instead of a division by zero.
    const Case cases[] = {
        {holo::Bounds{{0, 0, 0}, {2, 4, 1}}, 0.375f},
        {holo::Bounds{{0, 0, 0}, {0.5f, 0.5f, 3}}, 0.5f},
        {holo::Bounds{{0, 0, 0}, {3, 1, 3}}, 0.5f},
        {holo::Bounds{{0, 0, 0}, {0, 0, 0}}, 1.0f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(ModelEntity::FitScale(c.box), c.scale) << c.box.extents.x;
    // A model entirely on one side of the origin is measured by the box that also holds it.
    holo::Bounds grown;
    // Growing from the origin gives a box from 0 to (4, 3, 2.5), whose largest half extent is 2,
    // so the scale is 0.75. Measured alone, the model's half extent would be 1 and the scale 1.5.
    grown.Encapsulate(holo::Bounds::FromMinMax({2, 2, 2}, {4, 3, 2.5f}));
    EXPECT_FLOAT_EQ(ModelEntity::FitScale(grown), 1.5f / 2.0f);
}

TEST(VideoRename, TitlesBecomeSafeFileNamesInTheSameFolder) {
    // Separators and reserved characters are removed, not replaced, while dots and non-ASCII text
    // stay. A title of dots alone, such as "..", falls back to "video".
    const std::pair<std::string, std::string> names[] = {
        {"My video", "My video"}, {"../../etc/passwd", "....etcpasswd"}, {"a/b\\c:d*e?f\"g<h>i|j", "abcdefghij"},
        {"..", "video"},          {"", "video"},                           {"视频 1", "视频 1"},
    };
    for (const auto& [title, expected] : names) EXPECT_EQ(CommonLoadingForm::SanitizeFileName(title), expected) << title;

    const fs::path dir = holostage::test::UniqueTempDir("holostage-rename-test");
    // The temporary streams close at the end of their statements, so both files are fully written
    // before the rename.
    std::ofstream(dir / "rec.mp4") << "first";
    std::ofstream(dir / "Title.mp4") << "older";
    const std::string renamed = CommonLoadingForm::ReNameVideo((dir / "rec.mp4").string(), "Title");
    EXPECT_EQ(renamed, (dir / "Title.mp4").string());
    std::ifstream in(renamed);
    std::string body;
    in >> body;
    EXPECT_EQ(body, "first") << "an earlier file of that name is replaced";
    EXPECT_EQ(CommonLoadingForm::ReNameVideo(renamed, "Title"), renamed) << "renaming onto itself keeps the file";
    EXPECT_TRUE(fs::exists(renamed));
    EXPECT_EQ(CommonLoadingForm::ReNameVideo("rec.mp4", "x"), "") << "a path without a folder is refused";
    // The checks above are all non-fatal, so the folder is removed even when one of them fails.
    fs::remove_all(dir);
}

class FreeMode : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        Send(R"({"message":"unityStartMode","mode":"free"})");
        Frames(5);
    }
    template <class T>
    T* Form(UIFormId id) {
        return UIExtension::GetUIForm<T>(GameEntry::UI(), id);
    }
};

TEST_F(FreeMode, OutputButtonStartsDisabledAndGrey) {
    auto* free = Form<FreeCreateForm>(UIFormId::FreeCreateForm);
    ASSERT_NE(free, nullptr);
    ASSERT_NE(free->button_confirm, nullptr);
    EXPECT_FALSE(free->button_confirm->IsInteractable());
}

TEST_F(FreeMode, RenderSettingsNeedANameAndATrack) {
    UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::RenderSettingForm);
    Frames(2);
    auto* settings = Form<RenderSettingForm>(UIFormId::RenderSettingForm);
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->IsFreeCreateModel);
    EXPECT_EQ(settings->tmpinput_videoname->text(), "");
    EXPECT_EQ(settings->dropdown_select->value(), 0);
    // The name is filled in first, so the missing track is the only thing left to stop the output.
    // The form stays open, which keeps the settings pointer usable for the second attempt.
    settings->tmpinput_videoname->SetText("clip");
    settings->ConfirmBtn();
    Frames(30);
    EXPECT_TRUE(UIExtension::HasUIForm(GameEntry::UI(), UIFormId::RenderSettingForm))
        << "without a timeline block the form stays open";
    EXPECT_FALSE(UIExtension::HasUIForm(GameEntry::UI(), UIFormId::CommonLoadingForm));
    settings->tmpinput_videoname->SetText("");
    settings->ConfirmBtn();
    Frames(30);
    EXPECT_FALSE(UIExtension::HasUIForm(GameEntry::UI(), UIFormId::RenderSettingForm)) << "an empty name closes it";
    EXPECT_FALSE(UIExtension::HasUIForm(GameEntry::UI(), UIFormId::CommonLoadingForm));
}

TEST_F(FreeMode, LoadingFormWithoutDataIsAlwaysLoadingMode) {
    // Looks the form up again on each call, because the test closes and reopens it. The ids tell
    // the modes apart: "38" for loading, "19" for recording.
    auto title = [&] {
        auto* form = Form<CommonLoadingForm>(UIFormId::CommonLoadingForm);
        auto* element = form->node()->Find("Panel/TMP_Text")->GetComponent<TextElement>();
        return element->Id();
    };
    UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::CommonLoadingForm);
    Frames(2);
    auto* form = Form<CommonLoadingForm>(UIFormId::CommonLoadingForm);
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->IsLoadingMode());
    EXPECT_EQ(title(), "38");
    form->OnLoading(0.42f);
    EXPECT_EQ(holo::Time::captureFramerate, 0) << "loading mode records nothing";
    form->Close(true);
    Frames(2);
    // Passing VideoData is what switches the form to recording.
    UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::CommonLoadingForm, std::any(VideoData{"t", 512, 512}));
    Frames(2);
    form = Form<CommonLoadingForm>(UIFormId::CommonLoadingForm);
    ASSERT_NE(form, nullptr);
    EXPECT_FALSE(form->IsLoadingMode());
    EXPECT_EQ(title(), "19");
    EXPECT_EQ(holo::Time::captureFramerate, 30);
    // Closed while recording: the capture rate comes back and nothing is uploaded.
    Send(R"({"message":"unityStartMode","mode":"template"})");
    // Checked before any frame runs: the capture rate must be back as soon as the mode message has
    // been handled.
    EXPECT_EQ(holo::Time::captureFramerate, 0);
    Frames(2);
    UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::CommonLoadingForm);
    Frames(2);
    form = Form<CommonLoadingForm>(UIFormId::CommonLoadingForm);
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->IsLoadingMode()) << "a form once used for recording must not record again";
    EXPECT_EQ(holo::Time::captureFramerate, 0);
}
