/*
 * Records short scenes through RecorderScreen and checks what reaches the disk. Engine ticks make
 * it write numbered JPEGs into RecordingCash under the cache folder, StopRecorder hands them to
 * FFmpeg, and a finish callback brings the video's path, or an empty string on failure. The
 * fixture stores that path in m_finished, and tests pump until it is set, because FFmpeg works on
 * after StopRecorder returns.
 */
#include "render/RecorderScreen.h"

#include <gtest/gtest.h>

#include <fstream>
#include <locale>
#include <optional>

#include "MediaTestSupport.h"
#include "SceneSupport.h"
#include "bridge/AppConst.h"
#include "holo/media/FFmpegRunner.h"

namespace holostage {
namespace {

namespace fs = std::filesystem;
using holo::test::ProbeVideo;
using holo::test::PumpUntil;

class RecorderScreenTest : public holo::test::SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        m_dir =
            holo::test::ScratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        UseCache(m_dir / "cache");
        // The main camera renders into a 1024 x 1024 target, as the frame recorder expects.
        BuildScene(holo::RenderTexture::Create(1024, 1024));
    }
    void TearDown() override {
        // A test may end with FFmpeg still working in the scratch folder, so runs are waited for
        // and the dispatcher emptied before the base class tears down.
        PumpUntil([] { return holo::FFmpegRunner::RunningCount() == 0; });
        holo::Dispatcher::Drain();
        SceneFixture::TearDown();
    }

    void UseCache(const fs::path& cache) {
        m_cache = cache;
        AppConst::SetPlatformPaths((m_dir / "data").string(), cache.string(),
                                   (m_dir / "assets").string());
    }

    // Starts with a finish callback that keeps what it was given.
    void Start(RecorderScreen& screen, const std::string& name, int size = 320) {
        // Without the reset, WaitForFinish would return at once with the previous run's path in
        // tests that record in a loop.
        m_finished.reset();
        screen.StartRecorder(size, size, name, [this](std::string path) { m_finished = path; });
    }

    bool WaitForFinish() {
        return PumpUntil([&] { return m_finished.has_value(); });
    }

    // A missing folder gives an empty list. Directory order is unspecified, hence the sort.
    static std::vector<std::string> FrameFiles(const fs::path& dir) {
        std::vector<std::string> names;
        if (fs::exists(dir))
            for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Sorted as text to match FrameFiles: 10_Frame.jpg comes before 1_Frame.jpg, because '0' sorts
    // before '_'.
    static std::vector<std::string> Numbered(int count) {
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) names.push_back(std::to_string(i) + "_Frame.jpg");
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path m_dir;
    fs::path m_cache;
    // Unset means the callback has not run; an empty string means it ran and reported failure.
    std::optional<std::string> m_finished;
};

TEST_F(RecorderScreenTest, ComposesTheNumberedFramesIntoAVideoAndRemovesThem) {
    holo::Time::captureFramerate = 30;
    RecorderScreen screen;
    Start(screen, "Clip");
    engine->Tick();
    // The first end of frame after the start captures at once.
    EXPECT_EQ(FrameFiles(m_cache / "RecordingCash"), Numbered(1));
    engine->RunFrames(44);
    EXPECT_EQ(FrameFiles(m_cache / "RecordingCash"), Numbered(45)) << "0.._Frame.jpg, no gaps";

    screen.StopRecorder();
    EXPECT_FALSE(screen.isREC());
    EXPECT_TRUE(screen.isProducing());
    engine->RunFrames(3);
    EXPECT_EQ(screen.FramesCount(), 45) << "no capture after the stop";
    const std::string cash = (m_cache / "RecordingCash").string();
    // The paths stand unquoted in the command, so a space would split them into separate
    // arguments.
    EXPECT_EQ(screen.LastCommand(), "-y -framerate 30 -f image2 -i " + cash +
                                        "/%0d_Frame.jpg -s 320x320 -vcodec libx264 -crf 25 "
                                        "-pix_fmt yuv420p " +
                                        (m_cache / "Clip.mp4").string());

    ASSERT_TRUE(WaitForFinish());
    EXPECT_EQ(*m_finished, (m_cache / "Clip.mp4").string());
    EXPECT_FALSE(screen.isProducing());
    EXPECT_FALSE(fs::exists(m_cache / "RecordingCash"));
    const auto probe = ProbeVideo(*m_finished);
    ASSERT_TRUE(probe.ok) << probe.error;
    EXPECT_EQ(probe.codec, "h264");
    EXPECT_EQ(probe.width, 320);
    EXPECT_EQ(probe.height, 320);
    EXPECT_EQ(probe.frames, 45);
    // 45 frames at 30 per second last 1.5 s; the tolerance is one and a half frames.
    EXPECT_NEAR(probe.duration, 1.5, 0.05);
}

TEST_F(RecorderScreenTest, FramesShowTheCameraPictureUpright) {
    // A main camera that sees a white quad over the upper half of its view only.
    holo::Camera::Main()->SetEnabled(false);
    holo::Node* camNode = engine->CreateNode("Flat Camera");
    camNode->SetTag("MainCamera");
    camNode->SetLocalPosition({0, 0, -5});
    auto* camera = camNode->AddComponent<holo::Camera>();
    camera->orthographic = true;
    camera->orthographicSize = 1.0f;
    camera->backgroundColor = holo::Color(0, 0, 0, 1);
    camera->SetTargetTexture(holo::RenderTexture::Create(1024, 1024));
    holo::Node* quad = engine->CreateNode("Quad");
    // The view spans y from -1 to 1, and a quad 1 high centred at 0.5 covers 0 to 1, the upper
    // half.
    quad->SetLocalPosition({0, 0.5f, 0});
    quad->AddComponent<holo::MeshFilter>(holo::shapes::Quad(2.0f, 1.0f));
    auto white = holo::Material::Create("Unlit");
    white->SetColor("_Color", holo::Color(1, 1, 1, 1));
    quad->AddComponent<holo::MeshRenderer>(white);

    RecorderScreen screen;
    Start(screen, "Upright", 64);
    engine->RunFrames(2);
    screen.StopRecorder();
    ASSERT_TRUE(WaitForFinish());
    ASSERT_FALSE(m_finished->empty());
    const auto rgb = holo::test::FirstFrameRgb(*m_finished);
    ASSERT_EQ(rgb.size(), 64u * 64u * 3u);
    // The index is (row * 64 + column) * 3, the red byte, with rows counted from the top. Rows 10
    // and 54 lie well away from the edge at 32, and the loose limits allow for lossy compression.
    EXPECT_GT(rgb[(10 * 64 + 32) * 3], 200) << "upper rows should be the white quad";
    EXPECT_LT(rgb[(54 * 64 + 32) * 3], 50) << "lower rows should be the black background";
}

TEST_F(RecorderScreenTest, CapturesAtMostOneFramePerEndOfFrameAtTheTargetRate) {
    struct Case {
        double gameFps;
        int ticks;
        int minFiles, maxFiles;
        float rate;  // the measured rate handed to FFmpeg
    };
    // 60 ticks at 60 per second are one second, so about 30 files at the target of 30. At 20 per
    // second they are three seconds, which would need 90 files, but 60 ends of frame give 60; the
    // rate passed on drops to 20, so the video still lasts 60 / 20 = 3 s.
    const Case cases[] = {
        {60, 60, 29, 31, 30},  // about every second frame
        {30, 60, 60, 60, 30},
        {20, 60, 60, 60, 20},  // behind the target: one per frame, never caught up
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.gameFps << " frames per second");
        engine->SetSimulatedDelta(1.0 / c.gameFps);
        RecorderScreen screen;
        Start(screen, "Rate");
        engine->RunFrames(c.ticks);
        // Counted before the stop, because the frames folder is deleted once composing finishes.
        const int files = static_cast<int>(FrameFiles(m_cache / "RecordingCash").size());
        EXPECT_GE(files, c.minFiles);
        EXPECT_LE(files, c.maxFiles);
        screen.StopRecorder();
        EXPECT_EQ(screen.FramesCount(), files);
        EXPECT_NEAR(screen.ActualFPS(), c.rate, 1.0);
        ASSERT_TRUE(WaitForFinish());
        EXPECT_EQ(ProbeVideo(*m_finished).frames, files);
    }
}

TEST_F(RecorderScreenTest, StartWhileCapturingOrComposingChangesNothing) {
    holo::Time::captureFramerate = 30;
    RecorderScreen screen;
    Start(screen, "First");
    engine->RunFrames(5);
    // Neither call may clear the folder, restart the numbering or replace the name, size and
    // callback of the running capture.
    screen.StartREC();
    screen.StartRecorder(64, 64, "Second", [](std::string) { ADD_FAILURE() << "second start"; });
    EXPECT_EQ(FrameFiles(m_cache / "RecordingCash"), Numbered(5)) << "the frames stay";
    engine->RunFrames(2);
    EXPECT_EQ(screen.FramesCount(), 7);
    EXPECT_EQ(screen.OutputVideoPath(), (m_cache / "First.mp4").string());

    screen.StopRecorder();
    // The same calls in the other busy state: capture has ended, but the video is still being
    // composed.
    screen.StartREC();
    screen.StartRecorder(64, 64, "Third", [](std::string) { ADD_FAILURE() << "third start"; });
    EXPECT_FALSE(screen.isREC());
    EXPECT_TRUE(screen.isProducing());
    engine->RunFrames(2);
    EXPECT_EQ(screen.FramesCount(), 7);
    ASSERT_TRUE(WaitForFinish());
    EXPECT_EQ(*m_finished, (m_cache / "First.mp4").string());
    EXPECT_EQ(ProbeVideo(*m_finished).width, 320);
}

TEST_F(RecorderScreenTest, StopWithoutACaptureDoesNothing) {
    RecorderScreen screen;
    screen.StopREC();
    EXPECT_FALSE(screen.isProducing());
    EXPECT_EQ(holo::FFmpegRunner::RunningCount(), 0);
    screen.StopRecorder();
    EXPECT_FALSE(screen.isProducing());
    EXPECT_EQ(holo::FFmpegRunner::RunningCount(), 0);
}

TEST_F(RecorderScreenTest, AFailedRunReportsAnEmptyPathAndLeavesNoOldVideoBehind) {
    // A video of the same name from an earlier run must not pass for this run's result.
    fs::create_directories(m_cache);
    std::ofstream(m_cache / "Clip.mp4") << "an earlier video";
    RecorderScreen screen;
    Start(screen, "Clip");
    screen.StopRecorder();  // before any frame: FFmpeg finds no input
    ASSERT_TRUE(WaitForFinish());
    // The callback has to run on failure too, or a caller would wait for ever.
    EXPECT_EQ(*m_finished, "");
    EXPECT_FALSE(fs::exists(m_cache / "Clip.mp4"));
    EXPECT_FALSE(fs::exists(m_cache / "RecordingCash"));
    EXPECT_FALSE(screen.isProducing());
}

TEST_F(RecorderScreenTest, APathWithASpaceIsRefusedBeforeFfmpegRuns) {
    UseCache(m_dir / "my cache");
    holo::Time::captureFramerate = 30;
    RecorderScreen screen;
    Start(screen, "Clip");
    engine->RunFrames(3);
    screen.StopRecorder();
    EXPECT_EQ(holo::FFmpegRunner::RunningCount(), 0);
    // Checked without pumping, so the callback must have run inside StopRecorder.
    ASSERT_TRUE(m_finished.has_value()) << "the refusal finishes the run at once";
    EXPECT_EQ(*m_finished, "");
    EXPECT_FALSE(screen.isProducing());
    EXPECT_FALSE(fs::exists(m_dir / "my cache" / "RecordingCash"));
}

TEST_F(RecorderScreenTest, VideoNamesAreReducedToSafeCharacters) {
    struct Case {
        const char* name;
        const char* file;
    };
    // Letters, digits, '_' and '-' stay and other characters are dropped without a substitute.
    // Losing dots and slashes keeps "../../etc/passwd" inside the cache folder, and a name with
    // nothing left becomes ScreenCapture.
    const Case cases[] = {
        {"Holiday_2024-v2", "Holiday_2024-v2.mp4"},        {"../../etc/passwd", "etcpasswd.mp4"},
        {"my video;rm -rf x", "myvideorm-rfx.mp4"},        {"", "ScreenCapture.mp4"},
        {"\xe8\xa7\x86\xe9\xa2\x91", "ScreenCapture.mp4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecorderScreen screen;
        Start(screen, c.name);
        EXPECT_EQ(screen.OutputVideoPath(), (m_cache / c.file).string());
        // No frame was captured, so these runs fail; the output path is already settled at the
        // start. Waiting keeps one case's run from overlapping the next.
        screen.StopRecorder();
        ASSERT_TRUE(WaitForFinish());
    }
}

// A locale that writes 1234.5 as "1.234,5".
struct CommaDecimal : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // The byte value 3, not the character '3', asks for groups of three digits.
    std::string do_grouping() const override { return "\3"; }
};

TEST(RecorderScreenRate, IsWrittenWithADecimalPointUnderAnyLocale) {
    // The new locale owns the facet and deletes it. The global locale is process-wide, so the old
    // one is kept and put back for later tests.
    const std::locale saved =
        std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
    struct Case {
        float rate;
        const char* text;
    };
    // 1234.5 is large enough to show a thousands separator, and 30 must come out without trailing
    // zeros.
    const Case cases[] = {
        {29.87f, "29.87"}, {30.0f, "30"}, {20.5f, "20.5"}, {1234.5f, "1234.5"}, {0.25f, "0.25"},
    };
    // EXPECT rather than ASSERT, so a mismatch cannot skip restoring the locale.
    for (const auto& c : cases) EXPECT_EQ(RecorderScreen::FormatRate(c.rate), c.text);
    std::locale::global(saved);
}

TEST_F(RecorderScreenTest, NotificationsAfterTheScreenIsGoneReachNobody) {
    holo::Time::captureFramerate = 30;
    {
        RecorderScreen screen;
        Start(screen, "Gone");
        engine->RunFrames(5);
        screen.StopRecorder();
    }
    // The screen was destroyed in the middle of composing, so its destructor must have taken its
    // handler off the runner.
    EXPECT_EQ(holo::FFmpegRunner::Handler(), nullptr);
    // Pumping until the run ends gives a late notification its chance to arrive; only then does an
    // unset m_finished prove anything.
    EXPECT_TRUE(PumpUntil([] { return holo::FFmpegRunner::RunningCount() == 0; }));
    EXPECT_FALSE(m_finished.has_value());
}

}  // namespace
}  // namespace holostage
