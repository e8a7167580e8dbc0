/*
 * Records a live scene through MyRecorderVideo and checks the files it leaves in the cache folder.
 * The frames come from the engine: the number run between StartRec and StopRec is the number
 * expected in the video, each worth 1/30 s of game time. StopRec returns a future that completes
 * only while the main-thread queue is pumped, so tests wait through Stop or PumpUntil before they
 * read the result.
 */
#include "render/MyRecorderVideo.h"

#include <gtest/gtest.h>

#include "MediaTestSupport.h"
#include "SceneSupport.h"
#include "bridge/AppConst.h"

namespace holostage {
namespace {

namespace fs = std::filesystem;
using holo::test::ProbeVideo;
using holo::test::PumpUntil;

class MyRecorderVideoTest : public holo::test::SceneFixture {
protected:
    void SetUp() override {
        // The base class must run first, because BuildScene needs its engine.
        SceneFixture::SetUp();
        m_dir =
            holo::test::ScratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Keeps all output inside the test's scratch folder; recordings land in its cache
        // subfolder.
        AppConst::SetPlatformPaths((m_dir / "data").string(), (m_dir / "cache").string(),
                                   (m_dir / "assets").string());
        // The screens fix the capture rate at 30 while they record.
        holo::Time::captureFramerate = 30;
        // The view stays 256 x 256 whatever size a test records at.
        BuildScene(holo::RenderTexture::Create(256, 256));
    }

    // Stops and waits; the result, or an error when nothing arrived.
    static holo::RecordingResult Stop(MyRecorderVideo& recorder) {
        auto future = recorder.StopRec();
        EXPECT_TRUE(PumpUntil([&] { return future.Ready(); })) << "StopRec never completed";
        // The value is read only once the future is ready; a timeout becomes an ordinary error
        // result.
        return future.Ready() ? future.Value() : holo::RecordingResult{"", "timed out"};
    }

    // Restarts engine, pipeline and scene, so game time starts again from zero.
    void FreshScene() {
        // The pipeline was built on a reference to the engine, so it has to go first.
        pipeline.reset();
        engine.reset();
        engine = std::make_unique<holo::Engine>();
        pipeline =
            std::make_unique<holo::RenderPipeline>(*engine, *holo::test::HeadlessDevice::Get());
        pipeline->presentEachFrame = false;
        holo::Time::captureFramerate = 30;
        BuildScene(holo::RenderTexture::Create(256, 256));
    }

    fs::path m_dir;
};

TEST_F(MyRecorderVideoTest, ThirtySecondsAtCaptureRateThirtyMake900FramesAndA30SecondVideo) {
    std::vector<std::string> calls;
    MyRecorderVideo recorder([&](std::string path) { calls.push_back(path); });
    recorder.StartRec(720, 720);
    EXPECT_TRUE(recorder.IsRec());
    engine->RunFrames(900);

    auto future = recorder.StopRec();
    EXPECT_FALSE(recorder.IsRec());
    bool callbackBeforeCompletion = false;
    ASSERT_TRUE(PumpUntil([&] {
        if (future.Ready())
            return true;
        // Overwritten on each pass that finds the future pending, so the last such pass counts.
        // True means the callback had not run by then, so it arrived in the same drain that
        // completed the future.
        callbackBeforeCompletion = calls.empty();
        return false;
    }));
    const auto result = future.Value();
    ASSERT_TRUE(result.Ok()) << result.error;
    ASSERT_EQ(calls, std::vector<std::string>{result.path}) << "the callback runs once, first";
    EXPECT_TRUE(callbackBeforeCompletion);
    EXPECT_EQ(fs::path(result.path).parent_path(), m_dir / "cache");

    const auto probe = ProbeVideo(result.path);
    ASSERT_TRUE(probe.ok) << probe.error;
    EXPECT_EQ(probe.codec, "h264");
    EXPECT_EQ(probe.width, 720);
    EXPECT_EQ(probe.height, 720);
    EXPECT_EQ(probe.frames, 900);
    EXPECT_NEAR(probe.duration, 30.0, 1e-3);
    // Key frames are 3 s apart, which is 90 frames at 30 fps: 0, 90 and so on up to 810.
    std::vector<int> everyThreeSeconds;
    for (int i = 0; i < 900; i += 90) everyThreeSeconds.push_back(i);
    EXPECT_EQ(probe.keyFrames, everyThreeSeconds);
}

TEST_F(MyRecorderVideoTest, SizesOfZeroOrLessKeepTheLastSize) {
    struct Step {
        int width, height;
        int expectWidth, expectHeight;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;  // recordings made one after another with one object
    };
    // The last case treats the sides separately: height 0 falls back to 512, then width -1 keeps
    // the 720 of the step before while height changes to 256.
    const Case cases[] = {
        {"zero at first is 512", {{0, 0, 512, 512}}},
        {"1024 then zero reuses 1024", {{1024, 1024, 1024, 1024}, {0, 0, 1024, 1024}}},
        {"each side on its own", {{720, 0, 720, 512}, {-1, 256, 720, 256}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One recorder serves all steps of a case, because the remembered size lives in the
        // object.
        MyRecorderVideo recorder;
        for (const auto& step : c.steps) {
            recorder.StartRec(step.width, step.height);
            engine->RunFrames(3);
            const auto result = Stop(recorder);
            ASSERT_TRUE(result.Ok()) << result.error;
            const auto probe = ProbeVideo(result.path);
            EXPECT_EQ(probe.width, step.expectWidth);
            EXPECT_EQ(probe.height, step.expectHeight);
            EXPECT_EQ(probe.frames, 3);
            // The object's clock runs on across recordings; each file still starts at zero.
            EXPECT_NEAR(probe.duration, 0.1, 1e-3);
        }
    }
}

TEST_F(MyRecorderVideoTest, StartWhileRecordingKeepsTheRecordingButRemembersTheSize) {
    int calls = 0;
    MyRecorderVideo recorder([&](std::string) { ++calls; });
    recorder.StartRec(0, 0);
    engine->RunFrames(2);
    // The running recording stays at 512 x 512 and goes on to 2 + 2 = 4 frames; 256 x 256 is only
    // stored, and the next StartRec(0, 0) picks it up.
    recorder.StartRec(256, 256);
    engine->RunFrames(2);
    const auto first = Stop(recorder);
    ASSERT_TRUE(first.Ok()) << first.error;
    const auto probe = ProbeVideo(first.path);
    EXPECT_EQ(probe.width, 512);
    EXPECT_EQ(probe.frames, 4) << "one recording, not a restarted one";

    recorder.StartRec(0, 0);
    engine->RunFrames(2);
    const auto second = Stop(recorder);
    ASSERT_TRUE(second.Ok()) << second.error;
    EXPECT_EQ(ProbeVideo(second.path).width, 256);
    EXPECT_NE(first.path, second.path);
    EXPECT_EQ(calls, 2);
}

TEST_F(MyRecorderVideoTest, AnEncoderErrorEndsTheTaskWithItAndSkipsTheCallback) {
    bool called = false;
    MyRecorderVideo recorder([&](std::string) { called = true; });
    // An odd width is refused by the encoder, yet StartRec does not throw and the object still
    // counts as recording. The error comes out through StopRec's future, with an empty path.
    recorder.StartRec(721, 720);
    EXPECT_TRUE(recorder.IsRec());
    engine->RunFrames(3);
    const auto result = Stop(recorder);
    EXPECT_FALSE(result.Ok());
    EXPECT_NE(result.error.find("even"), std::string::npos) << result.error;
    EXPECT_TRUE(result.path.empty());
    EXPECT_FALSE(called);
    EXPECT_FALSE(recorder.IsRec());
}

TEST_F(MyRecorderVideoTest, RecordingTheSameSceneTwiceGivesIdenticalDecodedFrames) {
    std::vector<std::vector<std::string>> hashes;
    for (int run = 0; run < 2; ++run) {
        // The shapes' poses follow game time, so without a restart the second recording would
        // begin where the first one ended.
        FreshScene();
        MyRecorderVideo recorder;
        recorder.StartRec(256, 256);
        engine->RunFrames(90);
        const auto result = Stop(recorder);
        ASSERT_TRUE(result.Ok()) << result.error;
        hashes.push_back(holo::test::FrameHashes(result.path));
    }
    ASSERT_EQ(hashes[0].size(), 90u);
    EXPECT_EQ(hashes[0], hashes[1]);
    // The scene moves: a recording of a still picture would pass the comparison above too.
    EXPECT_NE(hashes[0].front(), hashes[0].back());
}

TEST_F(MyRecorderVideoTest, DestroyedWhileRecordingLeavesNoFileAndNoCallback) {
    bool called = false;
    {
        MyRecorderVideo recorder([&](std::string) { called = true; });
        recorder.StartRec(256, 256);
        engine->RunFrames(5);
    }
    // Runs the engine past the recorder's lifetime, to show that its frames no longer reach the
    // destroyed object.
    engine->RunFrames(2);
    // The condition never holds, so this pumps for the full 200 ms and gives a stray callback time
    // to show up.
    PumpUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_FALSE(called);
    std::vector<fs::path> left;
    if (fs::exists(m_dir / "cache"))
        for (const auto& entry : fs::directory_iterator(m_dir / "cache"))
            left.push_back(entry.path());
    // The message is evaluated only when the check fails, so front() is never called on an empty
    // list.
    EXPECT_TRUE(left.empty()) << left.front();
}

TEST_F(MyRecorderVideoTest, FinishesTheFileEvenWhenDestroyedRightAfterStopping) {
    // Declared outside the block so that it outlives the recorder. Once StopRec has been called,
    // destruction no longer abandons the file, and all 10 frames must be in it.
    holo::Future<holo::RecordingResult> future;
    {
        MyRecorderVideo recorder;
        recorder.StartRec(256, 256);
        engine->RunFrames(10);
        future = recorder.StopRec();
    }
    ASSERT_TRUE(PumpUntil([&] { return future.Ready(); }));
    ASSERT_TRUE(future.Value().Ok()) << future.Value().error;
    EXPECT_EQ(ProbeVideo(future.Value().path).frames, 10);
}

}  // namespace
}  // namespace holostage
