// The 3D-tool render flow: 16 s of scene time at a capture rate of 30, "save", the result
// notice and its timer; a recording abandoned by a mode switch or failed by the recorder.
#include <filesystem>

#include <holo/anim/VideoPlayer.h>
#include <holo/core/Engine.h>
#include <holo/media/Mp4Recorder.h>
#include <holo/ui/Text.h>

#include "ToolFixture.h"
#include "render/RenderResultForm.h"
#include "render/RenderingForm.h"
#include "screens/MainForm.h"

using namespace holostage;
using holostage::test::ToolFixture;

namespace fs = std::filesystem;

namespace {
// Records the 3D-tool scene through the real screens and follows a recording to its end: finished,
// abandoned or failed. A test points the cache at a folder of its own, starts the application,
// presses save and steps frames until the rendering screen, the save event or the result notice
// shows the outcome. The capture rate is shared by the whole process, so each outcome must also
// set it back to 0. The last test needs no recording and times the notice alone.
class Rendering : public ToolFixture {
protected:
    void UseCache(const fs::path& cache) {
        // Process id and test name make the folder unique, so runs side by side do not delete each
        // other's files.
        work = fs::temp_directory_path() /
               ("tool-rendering-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(work);
        fs::create_directories(work);
        AppConst::SetPlatformPaths((work / "data").string(),
                                   cache.empty() ? (work / "cache").string() : cache.string(),
                                   (work / "streaming").string());
    }
    void TearDown() override {
        // The application goes first, so nothing is still using the folder when it is deleted.
        ToolFixture::TearDown();
        if (!work.empty())
            fs::remove_all(work);
    }
    std::vector<fs::path> Videos() {
        std::vector<fs::path> out;
        // With an error code, a cache folder that does not exist gives an empty list instead of an
        // exception.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(AppConst::TemporaryCachePath(), ec))
            if (e.path().extension() == ".mp4")
                out.push_back(e.path());
        return out;
    }
    void Save() {
        UIExtension::GetUIForm<MainForm>(GameEntry::UI(), UIFormId::MainForm)->SaveBtn();
        ASSERT_TRUE(FramesUntil([&] { return IsOpen(UIFormId::RenderingForm); }, 10));
    }
    // Gives the first save's path, or an empty string while none has come, so it can serve as a
    // wait condition.
    std::string SavedUrl() {
        for (const auto& e : events) {
            const holo::Json j = holo::Json::parse(e, nullptr, false);
            if (j.value("message", "") == "save")
                return j.value("url", "");
        }
        return {};
    }
    fs::path work;
};
}  // namespace

TEST(RenderingText, ProgressReadsAsAPercentageWithTwoDecimals) {
    struct Case {
        float progress;
        const char* shown;
    };
    const Case cases[] = {
        {0.0f, "0.00%"}, {0.4567f, "45.67%"}, {0.99f, "99.00%"}, {1.0f, "100.00%"}};
    for (const Case& c : cases) EXPECT_EQ(RenderingForm::FormatProgress(c.progress), c.shown);
}

TEST_F(Rendering, SixteenSecondsAtThirtyMakeAbout480FramesAndOneSave) {
    UseCache({});
    Start(true);
    // The smallest scene: no item.
    SingleEntityManager::HideLastEntity();
    Frames(2);
    Save();
    auto* form = UIExtension::GetUIForm<RenderingForm>(GameEntry::UI(), UIFormId::RenderingForm);
    ASSERT_NE(form, nullptr);
    // At this rate each tick advances scene time by 1/30 s however long drawing takes, so 16 s
    // need 16 * 30 = 480 ticks.
    EXPECT_EQ(holo::Time::captureFramerate, 30);
    int frames = 0;
    // The limit of 600 ends the loop if the recording never stops.
    while (form->Recording() && frames < 600) {
        app->Tick();
        ++frames;
    }
    EXPECT_NEAR(frames, 480, 2) << "16 s of scene time at 30 frames a second";
    EXPECT_EQ(holo::Time::captureFramerate, 0)
        << "the capture rate comes back when the recording stops";
    EXPECT_NE(form->tmp_progress->text(), "100.00%") << "the last refreshed value is below 100 %";
    // The save event may follow some time after the last recorded frame, so it is waited for
    // separately.
    ASSERT_TRUE(FramesUntil([&] { return !SavedUrl().empty(); }, 600));
    EXPECT_EQ(Count("save"), 1);
    const std::string url = SavedUrl();
    ASSERT_TRUE(fs::exists(url)) << url;
    Frames(2);
    EXPECT_TRUE(IsOpen(UIFormId::RenderResultForm));
    ASSERT_TRUE(FramesUntil([&] { return !IsOpen(UIFormId::RenderingForm); }, 60));

    // Plays the finished file back to check what was really written: 16 s times its frame rate
    // must again give about 480 frames.
    holo::Node* probe = app->GetEngine().CreateNode("Probe");
    auto* player = probe->AddComponent<holo::VideoPlayer>();
    player->playOnAwake = false;
    player->SetUrl(url);
    player->Prepare();
    ASSERT_TRUE(FramesUntil([&] { return player->isPrepared(); }, 10));
    EXPECT_NEAR(player->length(), 16.0, 0.05);
    EXPECT_NEAR(player->length() * player->frameRate(), 480, 1);
    EXPECT_EQ(player->width(), 1024);
    EXPECT_EQ(player->height(), 1024);
}

TEST_F(Rendering, AModeSwitchMidRecordingRestoresTheRateStopsTheRecorderAndSendsNoSave) {
    UseCache({});
    Start(true);
    SingleEntityManager::HideLastEntity();
    Frames(2);
    Save();
    // 60 ticks are 2 s of scene time, well inside the 16 s recording.
    Frames(60);
    EXPECT_EQ(holo::Time::captureFramerate, 30);
    Send(R"({"message":"unityStartMode","mode":"free"})");
    Frames(2);
    EXPECT_EQ(holo::Time::captureFramerate, 0);
    EXPECT_FALSE(IsOpen(UIFormId::RenderingForm));
    // Lets any file still being finished come to its end, and the frames after it deliver late
    // results. Without both, the checks for no save and no file could pass too early.
    holo::Mp4Recorder::WaitForFinishes(std::chrono::seconds(30));
    Frames(5);
    EXPECT_EQ(Count("save"), 0);
    EXPECT_FALSE(IsOpen(UIFormId::RenderResultForm));
    EXPECT_TRUE(Videos().empty()) << "the abandoned recording leaves no file behind";
}

TEST_F(Rendering, ARecorderThatFailsRestoresTheRateAndClosesTheScreen) {
    // /dev/null is a device, so no folder can be created beneath it and the recorder has nowhere
    // to write.
    UseCache("/dev/null/cannot-be-a-folder");
    Start(false);
    Save();
    ASSERT_TRUE(FramesUntil([&] { return !IsOpen(UIFormId::RenderingForm); }, 600))
        << "the screen does not hang at its last progress";
    EXPECT_EQ(holo::Time::captureFramerate, 0);
    EXPECT_EQ(Count("save"), 0);
    EXPECT_FALSE(IsOpen(UIFormId::RenderResultForm));
}

TEST_F(Rendering, TheResultNoticeClosesAfterThreeSecondsAndAnEarlyCloseCancelsItsTimer) {
    Start(false);
    UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::RenderResultForm);
    ASSERT_TRUE(FramesUntil([&] { return IsOpen(UIFormId::RenderResultForm); }, 5));
    auto* notice =
        UIExtension::GetUIForm<RenderResultForm>(GameEntry::UI(), UIFormId::RenderResultForm);
    EXPECT_TRUE(notice->TimerPending());
    // Spends a third of the first notice's 3 s before closing it, so its timer is still pending at
    // that moment.
    Frames(60);  // 1 s
    notice->Close(true);
    Frames(2);
    UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::RenderResultForm);
    ASSERT_TRUE(FramesUntil([&] { return IsOpen(UIFormId::RenderResultForm); }, 5));
    const double reopened = holo::Time::time;
    // With the 60 frames before the close, more than 3 s have passed since the first opening, yet
    // the new notice still has about half a second left. A close now could only come from the old
    // timer.
    Frames(150);  // 2.5 s: past the first opening's 3 s
    EXPECT_TRUE(IsOpen(UIFormId::RenderResultForm))
        << "the cancelled timer did not close the new notice";
    // Half a second of waiting plus the fade must fit into these 120 frames, 2 s.
    ASSERT_TRUE(FramesUntil([&] { return !IsOpen(UIFormId::RenderResultForm); }, 120));
    EXPECT_NEAR(holo::Time::time - reopened, 3.0 + UGuiForm::FadeTime, 0.1)
        << "3 s, then the fade-out";
}
