/*
 * Records small scenes through CameraInput into an Mp4Recorder and checks the finished file. The
 * cameras' picture passes through the input, which commits it to the recorder at the recorder's
 * size. Each test runs some engine frames, disposes the input so that pending frames are
 * delivered, and only then finishes the recorder. The file is then probed or its first frame
 * decoded, so the checks cover what was really written.
 */
#include "holo/media/CameraInput.h"

#include <gtest/gtest.h>

#include <optional>

#include "MediaTestSupport.h"
#include "SceneSupport.h"
#include "holo/media/FixedIntervalClock.h"
#include "holo/media/Mp4Recorder.h"

// Registered while statics are initialised, before the tests run, so one headless device serves
// the whole program. GoogleTest takes ownership of the environment, so nothing here deletes it.
static auto* const g_device = ::testing::AddGlobalTestEnvironment(new holo::test::HeadlessDevice);

namespace holo {
namespace {

class CameraInputTest : public test::SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        // A directory named after the running test keeps the files of different tests apart.
        m_dir = test::ScratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The same rate as the recorder settings and the clocks below, so one engine frame stands
        // for one video frame.
        Time::captureFramerate = 30;
    }

    std::unique_ptr<Mp4Recorder> Recorder(int w, int h, const std::string& name) {
        Mp4Settings s;
        s.width = w;
        s.height = h;
        s.frameRate = 30;
        s.videoBitRate = 1'000'000;
        s.keyframeInterval = 1;
        s.outputPath = m_dir / name;
        return std::make_unique<Mp4Recorder>(s);
    }

    // Pumps while it waits instead of blocking on the future. A time-out is recorded as a failure
    // and also returned as a result with an error text, so the caller's check on the result ends
    // the test before the file is opened.
    static RecordingResult Finish(Mp4Recorder& recorder) {
        auto future = recorder.FinishWriting();
        EXPECT_TRUE(test::PumpUntil([&] { return future.Ready(); }));
        return future.Ready() ? future.Value() : RecordingResult{"", "timed out"};
    }

    std::filesystem::path m_dir;
};

TEST_F(CameraInputTest, CommitsEveryRenderedFrameAtTheRecordersSize) {
    // The camera's own target is 64 x 64 while the recorder asks for 96 x 80, so the probe shows
    // which of the two sizes was used.
    auto view = RenderTexture::Create(64, 64);
    Camera* camera = BuildScene(view);
    auto recorder = Recorder(96, 80, "frames.mp4");
    FixedIntervalClock clock(30);
    CameraInput input(*recorder, clock, {camera});
    engine->RunFrames(45);
    input.Dispose();
    // Frames still in flight at Dispose are delivered, not lost.
    EXPECT_EQ(input.FramesCaptured(), 45);
    EXPECT_EQ(input.FramesCommitted(), 45);
    EXPECT_EQ(camera->targetTexture(), view) << "the camera keeps its own target";
    engine->RunFrames(5);
    EXPECT_EQ(input.FramesCaptured(), 45) << "nothing is captured after Dispose";

    const auto result = Finish(*recorder);
    ASSERT_TRUE(result.Ok()) << result.error;
    const auto probe = test::ProbeVideo(result.path);
    EXPECT_EQ(probe.width, 96);
    EXPECT_EQ(probe.height, 80);
    EXPECT_EQ(probe.frames, 45);
    // 45 frames at 30 a second last 1.5 seconds.
    EXPECT_NEAR(probe.duration, 1.5, 1e-3);
}

TEST_F(CameraInputTest, VideoShowsTheCameraPictureUpright) {
    // An orthographic camera sees a white quad over the upper half of the view only.
    Node* camNode = engine->CreateNode("Cam");
    camNode->SetLocalPosition({0, 0, -5});
    Camera* camera = camNode->AddComponent<Camera>();
    camera->orthographic = true;
    camera->orthographicSize = 1.0f;
    camera->backgroundColor = Color(0, 0, 0, 1);
    Node* quad = engine->CreateNode("Quad");
    // The view reaches from -1 to 1 in height. A quad 1 high and centred at 0.5 covers 0 to 1, the
    // upper half.
    quad->SetLocalPosition({0, 0.5f, 0});
    quad->AddComponent<MeshFilter>(shapes::Quad(2.0f, 1.0f));
    auto white = Material::Create("Unlit");
    white->SetColor("_Color", Color(1, 1, 1, 1));
    quad->AddComponent<MeshRenderer>(white);

    auto recorder = Recorder(64, 64, "upright.mp4");
    FixedIntervalClock clock(30);
    CameraInput input(*recorder, clock, {camera});
    engine->RunFrames(2);
    input.Dispose();
    const auto result = Finish(*recorder);
    ASSERT_TRUE(result.Ok()) << result.error;
    const auto rgb = test::FirstFrameRgb(result.path);
    ASSERT_EQ(rgb.size(), 64u * 64u * 3u);
    // Rows count from the top, and (row * 64 + column) * 3 is the red byte of a pixel. Row 10 lies
    // in the upper half and row 54 in the lower, so a flipped picture would fail both checks. The
    // wide limits leave room for lossy coding.
    EXPECT_GT(rgb[(10 * 64 + 32) * 3], 200) << "upper rows should be the white quad";
    EXPECT_LT(rgb[(54 * 64 + 32) * 3], 50) << "lower rows should be the black background";
}

TEST_F(CameraInputTest, CapturesOnlyWhileACameraIsEnabledAndSurvivesItsDestruction) {
    Camera* camera = BuildScene(RenderTexture::Create(64, 64));
    auto recorder = Recorder(64, 64, "gaps.mp4");
    FixedIntervalClock clock(30);
    CameraInput input(*recorder, clock, {camera});
    engine->RunFrames(3);
    // The input is not told about the switch; it has to stop and resume by following the camera.
    camera->SetEnabled(false);
    engine->RunFrames(4);
    camera->SetEnabled(true);
    engine->RunFrames(2);
    Node::Destroy(camera->node());
    engine->RunFrames(3);
    input.Dispose();
    // 3 + 2, and one more: a destroyed node lives on until the end of its frame.
    EXPECT_EQ(input.FramesCaptured(), 6);
    EXPECT_EQ(input.FramesCommitted(), 6);
    const auto result = Finish(*recorder);
    ASSERT_TRUE(result.Ok()) << result.error;
    // Twelve engine frames were run but the file holds six: gaps are left out, not filled with
    // repeated pictures.
    EXPECT_EQ(test::ProbeVideo(result.path).frames, 6);
}

TEST_F(CameraInputTest, DrawsSeveralCamerasLowestDepthFirst) {
    // The far camera clears to red; the near one draws a green quad without clearing.
    Node* backNode = engine->CreateNode("Back");
    backNode->SetLocalPosition({0, 0, -5});
    Camera* back = backNode->AddComponent<Camera>();
    back->backgroundColor = Color(1, 0, 0, 1);
    back->depth = -1;
    // With an empty mask this camera draws no objects and adds only its red background; otherwise
    // it would show the quad too.
    back->cullingMask = 0;
    Node* frontNode = engine->CreateNode("Front");
    frontNode->SetLocalPosition({0, 0, -5});
    Camera* front = frontNode->AddComponent<Camera>();
    // Clearing depth alone keeps the red wherever the quad does not cover it.
    front->clearFlags = CameraClearFlags::Depth;
    front->orthographic = true;
    front->orthographicSize = 1.0f;
    Node* quad = engine->CreateNode("Quad");
    // A quad 1 wide and centred at 0.5 covers 0 to 1, the right half of a square view from -1 to
    // 1.
    quad->SetLocalPosition({0.5f, 0, 0});
    quad->AddComponent<MeshFilter>(shapes::Quad(1.0f, 2.0f));
    auto green = Material::Create("Unlit");
    green->SetColor("_Color", Color(0, 1, 0, 1));
    quad->AddComponent<MeshRenderer>(green);

    auto recorder = Recorder(64, 64, "layers.mp4");
    FixedIntervalClock clock(30);
    // If the list order were followed, the far camera would clear last and the whole picture would
    // be red.
    CameraInput input(*recorder, clock, {front, back});  // given out of order
    engine->RunFrames(1);
    input.Dispose();
    const auto result = Finish(*recorder);
    ASSERT_TRUE(result.Ok()) << result.error;
    const auto rgb = test::FirstFrameRgb(result.path);
    ASSERT_EQ(rgb.size(), 64u * 64u * 3u);
    // Middle row, columns 12 and 52 of 64: both are far from the colour edge at column 32, where
    // lossy coding blurs.
    const std::uint8_t* left = &rgb[(32 * 64 + 12) * 3];
    const std::uint8_t* right = &rgb[(32 * 64 + 52) * 3];
    EXPECT_GT(left[0], 200) << "left half: the far camera's red";
    EXPECT_LT(left[1], 60);
    EXPECT_GT(right[1], 200) << "right half: the near camera's green quad on top";
    EXPECT_LT(right[0], 60);
}

}  // namespace
}  // namespace holo
