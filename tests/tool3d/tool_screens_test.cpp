// The 3D-tool home screen, the notices and the developer start screen, without drawing.
#include <filesystem>
#include <fstream>

#include <holo/io/Files.h>
#include <holo/io/Zip.h>
#include <holo/ui/Button.h>
#include <holo/ui/Image.h>
#include <holo/ui/Text.h>

#include "../support/Contrast.h"
#include "ToolFixture.h"
#include "bridge/AcceptMobileCommand.h"
#include "content/InterfaceWithServer.h"
#include "content/LoadLocalModelFile.h"
#include "entities/SphereEntity.h"
#include "screens/BackgroundForm.h"
#include "screens/HttpErrorToastForm.h"
#include "screens/MainForm.h"
#include "screens/NormalToastForm.h"
#include "screens/ToastData.h"

using namespace holostage;
using holostage::test::ToolFixture;

namespace fs = std::filesystem;

namespace {
// Opens screens and notices, presses their buttons through onClick and checks what follows: which
// forms are open, what colours they carry, what the host is told and what lands on disk. Looks
// depend on the mode set by a unityStartMode message, so the mode is sent before the notice opens.
// Opening gets two or three frames and closing by a button gets thirty, so a check made sooner may
// see the earlier state. ToolScreens runs without debug mode and ToolScreensDebug with it, because
// the back button and the start screen's buttons act differently in the two.
class ToolScreens : public ToolFixture {
protected:
    void SetUp() override { Start(); }
    // Opens the form, runs two frames and returns it as T, or null if no such form is open by
    // then. When the caller gives no data, an empty std::any is passed on.
    template <class T>
    T* OpenForm(UIFormId id, std::any data = {}) {
        UIExtension::OpenUIForm(GameEntry::UI(), id, std::move(data));
        Frames(2);
        return UIExtension::GetUIForm<T>(GameEntry::UI(), id);
    }
    holo::Color Caption(holo::ui::Button* button) {
        return button->node()->GetComponentInChildren<holo::ui::Text>(true)->GetColor();
    }
};
}  // namespace

// --- Confirmation notice ---

TEST_F(ToolScreens, ToastTakesItsTextAndCallbacksAndKeepsThemWithoutData) {
    // The counters are captured by reference and the notice keeps its callbacks after closing, so
    // its buttons must not be pressed once this test has returned.
    int confirmed = 0, cancelled = 0;
    auto* toast = OpenForm<NormalToastForm>(UIFormId::NormalToastForm,
                                            ToastData{"Delete it?", [&] { ++confirmed; },
                                                      [&] {
                                                          ++cancelled;
                                                      }});
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->tmp_toasttext->text(), "Delete it?");
    toast->button_confirm->onClick.Invoke();
    EXPECT_EQ(confirmed, 1);
    EXPECT_EQ(cancelled, 0);
    Frames(30);
    EXPECT_FALSE(IsOpen(UIFormId::NormalToastForm)) << "confirm closes the notice";

    // Opened again without a ToastData, or with data of another kind: the old text and callbacks.
    for (std::any other : {std::any{}, std::any(std::string("not a toast"))}) {
        // The first opening brought the last usable ToastData, so both rounds must show its text
        // and run its callbacks.
        toast = OpenForm<NormalToastForm>(UIFormId::NormalToastForm, other);
        ASSERT_NE(toast, nullptr);
        EXPECT_EQ(toast->mContent, "Delete it?");
        toast->button_cancel->onClick.Invoke();
        Frames(30);
        EXPECT_FALSE(IsOpen(UIFormId::NormalToastForm)) << "cancel closes the notice";
    }
    EXPECT_EQ(cancelled, 2) << "the kept cancel callback ran each time";
}

TEST_F(ToolScreens, ToastWithEmptyCallbacksOnlyCloses) {
    // A button whose callback is empty must skip the call and still close the notice. Both are
    // tried, since each has its own callback.
    for (bool confirm : {true, false}) {
        auto* toast =
            OpenForm<NormalToastForm>(UIFormId::NormalToastForm, ToastData{"Sure?", {}, {}});
        ASSERT_NE(toast, nullptr);
        (confirm ? toast->button_confirm : toast->button_cancel)->onClick.Invoke();
        Frames(30);
        EXPECT_FALSE(IsOpen(UIFormId::NormalToastForm));
    }
}

TEST_F(ToolScreens, ToastLooksFollowTheScreenBeneathAndConfirmStaysRed) {
    struct Case {
        const char* mode;
        holo::Color background, lines, cancel, text;
    };
    const Case cases[] = {
        {"3dTool",
         {1, 1, 1, 1},
         {0.93f, 0.93f, 0.93f, 1},
         {0.2f, 0.2f, 0.2f, 1},
         {0.2f, 0.2f, 0.2f, 1}},
        {"free", {0.13f, 0.13f, 0.13f, 1}, {1, 1, 1, 0.1f}, {1, 1, 1, 1}, {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        Send(std::string(R"({"message":"unityStartMode","mode":")") + c.mode + R"("})");
        Frames(3);
        auto* toast = OpenForm<NormalToastForm>(UIFormId::NormalToastForm, ToastData{"?", {}, {}});
        ASSERT_NE(toast, nullptr) << c.mode;
        EXPECT_EQ(toast->image_bg->GetColor(), c.background) << c.mode;
        EXPECT_EQ(toast->image_line->GetColor(), c.lines) << c.mode;
        EXPECT_EQ(toast->image_line1->GetColor(), c.lines) << c.mode;
        EXPECT_EQ(Caption(toast->button_cancel), c.cancel) << c.mode;
        EXPECT_EQ(toast->tmp_toasttext->GetColor(), c.text) << c.mode;
        // The red is checked by its make-up and not by an exact value, since no single shade reads
        // on both grounds. By the WCAG formula, 4.5:1 on white allows a luminance of at most 1.05
        // / 4.5 - 0.05 = 0.183. The dark ground has about 0.0153, which asks for at least 0.0653 *
        // 4.5 - 0.05 = 0.244.
        const holo::Color confirm = Caption(toast->button_confirm);
        EXPECT_GT(confirm.x, 0.8f) << c.mode << ": confirm stays red";
        EXPECT_EQ(confirm.y, confirm.z) << c.mode;
        EXPECT_LT(confirm.y, 0.5f * confirm.x) << c.mode;
        EXPECT_GE(test::ContrastRatio(confirm, c.background), 4.5f) << c.mode;
        // Each round needs a notice opened under its own mode, so this one goes before the next
        // mode is sent.
        toast->Close(true);
        Frames(2);
    }
}

// --- Network-failure notice ---

TEST_F(ToolScreens, NetworkNoticeIsLightOutsideFreeModeAndOpensOnceForTwoFailures) {
    struct Case {
        const char* mode;
        holo::Color background, back;
    };
    const Case cases[] = {
        {"3dTool", {1, 1, 1, 1}, {0.29f, 0.277f, 0.277f, 1}},
        {"template", {1, 1, 1, 1}, {0.29f, 0.277f, 0.277f, 1}},
        {"free", {0.066f, 0.066f, 0.066f, 1}, {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        Send(std::string(R"({"message":"unityStartMode","mode":")") + c.mode + R"("})");
        Frames(3);
        // The first two calls come before any frame runs, when the notice may still be opening;
        // the third comes when it is up. Neither case may add a second notice.
        InterfaceWithServer::Instance()->ShowHttpErrorToast();
        InterfaceWithServer::Instance()->ShowHttpErrorToast();
        Frames(3);
        InterfaceWithServer::Instance()->ShowHttpErrorToast();
        Frames(3);
        // GetUIForm hands back a single form and would hide a duplicate, so the loaded forms are
        // counted by asset name.
        int notices = 0;
        for (holo::fw::UIForm* form : GameEntry::UI().GetAllLoadedUIForms())
            notices += form->assetName == "ui/HttpErrorToastForm.json";
        EXPECT_EQ(notices, 1) << c.mode;
        auto* notice = UIExtension::GetUIForm<HttpErrorToastForm>(GameEntry::UI(),
                                                                  UIFormId::HttpErrorToastForm);
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->image_bg->GetColor(), c.background) << c.mode;
        const holo::Color text = notice->tmp_text->GetColor();
        EXPECT_TRUE(text.x == text.y && text.y == text.z) << c.mode << ": the text stays grey";
        EXPECT_GE(test::ContrastRatio(text, c.background), 4.5f) << c.mode;
        EXPECT_EQ(notice->button_back->node()->GetComponent<holo::ui::Image>()->GetColor(), c.back)
            << c.mode;
        notice->button_back->onClick.Invoke();
        Frames(30);
        EXPECT_FALSE(IsOpen(UIFormId::HttpErrorToastForm));
    }
}

// --- Home screen ---

TEST_F(ToolScreens, HomeScreenShowsTheLiveViewAndOpensTheChooser) {
    auto* home = UIExtension::GetUIForm<MainForm>(GameEntry::UI(), UIFormId::MainForm);
    ASSERT_NE(home, nullptr);
    EXPECT_TRUE(IsOpen(UIFormId::ChooseModuleForm));
    EXPECT_NE(home->tmp_save, nullptr);
    EXPECT_NE(home->rec_rawimage, nullptr);
}

TEST_F(ToolScreens, BackTellsTheHostAndMakesSelectionsCreateItemsAgain) {
    AcceptMobileCommand& receiver = *AcceptMobileCommand::Instance();
    // Both hooks are emptied first, so finding them set afterwards shows that the back button set
    // them.
    receiver.selectModel = nullptr;
    receiver.selectEffect = nullptr;
    UIExtension::GetUIForm<MainForm>(GameEntry::UI(), UIFormId::MainForm)
        ->button_backward->onClick.Invoke();
    EXPECT_EQ(events.back(), R"({"message":"back"})");
    EXPECT_TRUE(receiver.selectModel);
    EXPECT_TRUE(receiver.selectEffect);
    // Thirty frames are enough for a close to finish in the other tests, so a screen still open
    // here has really stayed.
    Frames(30);
    EXPECT_TRUE(IsOpen(UIFormId::MainForm)) << "without the debug switch the screen stays";
    EXPECT_FALSE(IsOpen(UIFormId::BackgroundForm));
}

TEST_F(ToolScreens, SaveWithNoItemGoesStraightToTheRenderingScreen) {
    // The sphere that comes with the chooser counts as the last item, so it is hidden to reach the
    // state without one.
    SingleEntityManager::HideLastEntity();
    Frames(2);
    ASSERT_EQ(SingleEntityManager::LastEntity(), nullptr);
    UIExtension::GetUIForm<MainForm>(GameEntry::UI(), UIFormId::MainForm)->SaveBtn();
    Frames(3);
    EXPECT_TRUE(IsOpen(UIFormId::RenderingForm));
}

TEST_F(ToolScreens, SaveWithTheSphereShownGoesStraightToTheRenderingScreen) {
    // The cast gives null for no item and for an item of another kind, so the wait ends only on a
    // sphere. Saving then has to act as it does with no item at all.
    ASSERT_TRUE(FramesUntil(
        [&] { return dynamic_cast<SphereEntity*>(SingleEntityManager::LastEntity()); }, 30));
    UIExtension::GetUIForm<MainForm>(GameEntry::UI(), UIFormId::MainForm)->SaveBtn();
    Frames(3);
    EXPECT_TRUE(IsOpen(UIFormId::RenderingForm));
}

// --- Developer start screen ---

TEST_F(ToolScreens, StartScreenButtonsDoNothingWithoutTheDebugSwitch) {
    auto* start = OpenForm<BackgroundForm>(UIFormId::BackgroundForm);
    ASSERT_NE(start, nullptr);
    for (holo::ui::Button* button :
         {start->button_free, start->button_template, start->button_test, start->button_3dtool})
        button->onClick.Invoke();
    Frames(3);
    EXPECT_EQ(AppConst::Mode, "3dTool");
    EXPECT_TRUE(IsOpen(UIFormId::MainForm));
}

// The second argument of Start turns debug mode on, which puts the start screen up and lets its
// buttons act.
class ToolScreensDebug : public ToolFixture {
protected:
    void SetUp() override { Start(false, true); }
};

TEST_F(ToolScreensDebug, StartScreenButtonsFeedTheCannedCommands) {
    ASSERT_TRUE(IsOpen(UIFormId::BackgroundForm))
        << "debug mode opens the start screen after start-up";
    struct Case {
        // A pointer to member lets the table name a button before its form exists. It is applied
        // to the form looked up in that round, since the one from the round before has been
        // closed.
        holo::ui::Button* BackgroundForm::*button;
        const char* mode;
    };
    // Template stands last, so the check after the loop reads the state its button left.
    const Case cases[] = {{&BackgroundForm::button_free, "free"},
                          {&BackgroundForm::button_3dtool, "3dTool"},
                          {&BackgroundForm::button_template, "template"}};
    for (const Case& c : cases) {
        // A mode switch closes every screen, this one too.
        UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::BackgroundForm);
        Frames(2);
        auto* start =
            UIExtension::GetUIForm<BackgroundForm>(GameEntry::UI(), UIFormId::BackgroundForm);
        ASSERT_NE(start, nullptr);
        (start->*c.button)->onClick.Invoke();
        Frames(3);
        EXPECT_EQ(AppConst::Mode, c.mode);
    }
    EXPECT_FALSE(AcceptMobileCommand::Instance()->_template[0].empty())
        << "the template button also selects a template";
    UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::BackgroundForm);
    Frames(2);
    UIExtension::GetUIForm<BackgroundForm>(GameEntry::UI(), UIFormId::BackgroundForm)
        ->button_test->onClick.Invoke();
    EXPECT_EQ(fs::path(AppConst::ResourcePath).filename(), "TestResource");
}

TEST_F(ToolScreensDebug, BackInDebugModeReturnsToTheStartScreen) {
    Send(R"({"message":"unityStartMode","mode":"3dTool"})");
    Frames(3);
    auto* home = UIExtension::GetUIForm<MainForm>(GameEntry::UI(), UIFormId::MainForm);
    ASSERT_NE(home, nullptr);
    home->BackButton();
    Frames(30);
    EXPECT_FALSE(IsOpen(UIFormId::MainForm));
    EXPECT_FALSE(IsOpen(UIFormId::ChooseModuleForm));
    EXPECT_TRUE(IsOpen(UIFormId::BackgroundForm));
}

TEST_F(ToolScreens, PackageToolStoresAProtectedCacheCopyAndRefusesEscapingEntries) {
    // The process id keeps test runs side by side out of each other's folder, and remove_all
    // clears what an earlier run with the same id left behind.
    const fs::path root =
        fs::temp_directory_path() / ("tool-package-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "res");
    AppConst::SetResourcePath((root / "res").string());
    const fs::path archive = root / "download.zip";
    std::string error;
    const std::string obj = "v 0 0 0\n";
    // The archive mixes an ordinary entry with one whose name climbs out of its folder. Refusing
    // the second must not keep the first from being unpacked.
    ASSERT_TRUE(holo::WriteZip(archive,
                               {{"lamp.obj", {}, std::vector<std::uint8_t>(obj.begin(), obj.end())},
                                {"../escaped.txt", {}, std::vector<std::uint8_t>{'x'}}},
                               {}, &error))
        << error;
    auto bytes = holo::ReadFileBytes(archive);
    ASSERT_TRUE(bytes);
    auto* start = OpenForm<BackgroundForm>(UIFormId::BackgroundForm);
    ASSERT_NE(start, nullptr);
    // The name "lamp" leads to three paths under the resource folder: the unpacked folder lamp,
    // the download lamp.zip, which is gone at the end, and the copy Model/lamp, which has no
    // extension.
    start->StorePackage("lamp", *bytes);
    // Two places are checked: from res/lamp the entry would land in res, and from res itself it
    // would land one level higher, in root.
    EXPECT_FALSE(fs::exists(root / "res" / "escaped.txt"))
        << "an entry that leaves its folder is refused";
    EXPECT_FALSE(fs::exists(root / "escaped.txt"));
    EXPECT_TRUE(fs::exists(root / "res" / "lamp" / "lamp.obj"));
    EXPECT_FALSE(fs::exists(root / "res" / "lamp.zip")) << "the download is removed once unpacked";
    const fs::path copy = root / "res" / "Model" / "lamp";
    ASSERT_TRUE(fs::exists(copy));
    EXPECT_FALSE(holo::ExtractZip(copy, root / "nopass").ok) << "the cache copy is protected";
    // The password is worked out from the package name, so a copy stored under one name cannot be
    // expected to open with the password of another.
    const auto opened = holo::ExtractZip(copy, root / "open", LoadLocalModelFile::Encrypt("lamp"));
    EXPECT_TRUE(opened.ok) << opened.error;
    EXPECT_TRUE(fs::exists(root / "open" / "lamp.obj")) << "with the loader's own password";
    fs::remove_all(root);
}
