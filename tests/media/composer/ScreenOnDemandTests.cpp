// Recordings do not depend on whether, or how often, the screen is drawn: the capture pass
// (rendered once per frame, read back a frame later, reused for the screen) gives the decoded
// frames that a render-and-read-at-once capture gives, with the screen drawn every frame or
// never. And a screen drawn on demand shows the frame it is read in.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "MediaTestSupport.h"
#include "SceneSupport.h"
#include "holo/media/CameraInput.h"
#include "holo/media/FixedIntervalClock.h"
#include "holo/media/Mp4Recorder.h"
#include "holo/ui/Canvas.h"
#include "holo/ui/Image.h"
#include "holo/ui/RawImage.h"
#include "holo/ui/RectTransform.h"
#include "holo/ui/Text.h"
#include "holo/ui/UiRenderer.h"

namespace holo {
namespace {

namespace fs = std::filesystem;

constexpr int kSize = 128;
constexpr int kFrames = 40;

// Keeps the videos' folder and attaches the UI renderer to the fixture's pipeline. m_progress
// points into the scene last built by BuildComposerScene and is not owned here, so it is of no use
// once that engine is gone.
class ScreenOnDemandTest : public test::SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        m_dir = test::ScratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        ui::UiRenderer::Attach(*pipeline);
    }
    void TearDown() override {
        // The renderer is attached to the pipeline, so it comes off before the base class tears
        // down.
        ui::UiRenderer::Detach();
        SceneFixture::TearDown();
    }

    // Recorders made here differ only in file name, so a difference between two videos' frames
    // comes from the pictures, not from the encoder settings.
    std::unique_ptr<Mp4Recorder> Recorder(const std::string& name) {
        Mp4Settings s;
        s.width = s.height = kSize;
        s.frameRate = 30;
        s.videoBitRate = 2'000'000;
        s.keyframeInterval = 1;
        s.outputPath = m_dir / name;
        return std::make_unique<Mp4Recorder>(s);
    }

    // Writing ends asynchronously, so this pumps until the future is ready. A timeout or a failed
    // write returns an empty path; the timeout also fails the test without stopping the caller.
    static std::string Finish(Mp4Recorder& recorder) {
        auto future = recorder.FinishWriting();
        EXPECT_TRUE(test::PumpUntil([&] { return future.Ready(); }));
        if (!future.Ready() || !future.Value().Ok())
            return {};
        return future.Value().path;
    }

    // The composer's arrangement: the main camera fills "View", a screen canvas shows it under a
    // progress text that changes every frame, and a world-space label stands in the scene.
    Camera* BuildComposerScene() {
        // 256 pixels a side against 128 for the recording, so the camera's own target and the
        // captured frames differ in size.
        auto view = RenderTexture::Create(kSize * 2, kSize * 2);
        Camera* camera = BuildScene(view);
        Node* screen = engine->CreateNode("Screen");
        screen->SetLayer(5);
        screen->AddComponent<ui::RectTransform>();
        screen->AddComponent<ui::Canvas>();
        Node* picture = screen->CreateChild("View");
        picture->AddComponent<ui::RectTransform>()->SetSizeDelta({64, 64});
        picture->AddComponent<ui::RawImage>()->SetTexture(view);
        Node* progress = screen->CreateChild("Progress");
        progress->AddComponent<ui::RectTransform>()->SetSizeDelta({60, 20});
        m_progress = progress->AddComponent<ui::Text>();
        m_progress->fontSize = 14;
        // Clears bit 5, the screen canvas's layer, so the camera does not film the canvas that
        // displays its own picture.
        camera->cullingMask = ~(1u << 5);

        Node* board = engine->CreateNode("Board");
        board->SetLocalPosition({0.2f, -0.6f, -1.0f});
        // At this scale the 160 x 50 board measures 1.6 x 0.5 in the scene.
        board->SetLocalScale(Vec3(0.01f));
        board->AddComponent<ui::RectTransform>()->SetSizeDelta({160, 50});
        board->AddComponent<ui::Canvas>()->renderMode = ui::RenderMode::WorldSpace;
        auto* label = board->AddComponent<ui::Text>();
        label->fontSize = 30;
        label->SetText("Holo 3D");
        return camera;
    }

    // Records kFrames frames twice in one run: through the camera input, and the plain way
    // (render into a target of its own and read it back at once, at the end of each frame).
    std::pair<std::vector<std::string>, std::vector<std::string>> Record(const std::string& name) {
        Time::captureFramerate = 30;
        Camera* camera = BuildComposerScene();
        auto captured = Recorder(name + "_input.mp4");
        auto plain = Recorder(name + "_plain.mp4");
        // One clock per recorder, so taking a timestamp for one video cannot disturb the other's.
        FixedIntervalClock clock(30), plainClock(30);
        auto plainTarget = RenderTexture::Create(kSize, kSize);
        // Borrows the camera for one extra render: its target is swapped for plainTarget and put
        // back straight after, so the view goes on receiving the normal picture.
        const auto hook = engine->AddPhaseHook(Phase::EndOfFrame, [&] {
            auto own = camera->targetTexture();
            camera->SetTargetTexture(plainTarget);
            pipeline->RenderCamera(*camera);
            camera->SetTargetTexture(own);
            const Image frame = plainTarget->ReadPixels();
            plain->CommitFrame(frame.pixels, plainClock.Timestamp());
        });
        int frame = 0;
        // Gives 0%, 7% and so on to 98% at frame 14, then 105 % 100 = 5% at frame 15. As 7 and 100
        // share no factor, no text repeats within the 40 frames.
        const auto progress = engine->AddPhaseHook(
            Phase::Update, [&] { m_progress->SetText(fmt::format("{}%", frame++ * 7 % 100)); });
        {
            CameraInput input(*captured, clock, {camera});
            engine->RunFrames(kFrames);
            // Readback runs a frame behind, so the last picture is still outstanding when
            // RunFrames returns. Dispose must deliver it for the count to reach kFrames.
            input.Dispose();
            EXPECT_EQ(input.FramesCommitted(), kFrames);
        }
        // The hooks capture locals of this method by reference, so they must be gone before it
        // returns and the engine ticks again.
        engine->RemovePhaseHook(hook);
        engine->RemovePhaseHook(progress);
        return {test::FrameHashes(Finish(*captured)), test::FrameHashes(Finish(*plain))};
    }

    fs::path m_dir;
    ui::Text* m_progress = nullptr;
};

TEST_F(ScreenOnDemandTest, RecordedFramesAreTheSameWhetherTheScreenIsDrawnEveryFrameOrNever) {
    pipeline->screenDrawing = ScreenDrawing::EveryFrame;
    pipeline->picturedScreenInterval = 0;  // the screen and its view drawn in every frame
    const auto [everyInput, everyPlain] = Record("every");
    // Two failed recordings would give equal empty lists, so the length is checked first. The
    // comparisons that follow carry it over to the other lists.
    ASSERT_EQ(everyPlain.size(), static_cast<std::size_t>(kFrames));
    EXPECT_EQ(everyInput, everyPlain) << "the camera input's frames differ from a plain capture";

    // A second scene from time zero, drawn only on demand: here, never.
    ui::UiRenderer::Detach();
    // The pipeline was built on the engine, so it is destroyed first.
    pipeline.reset();
    engine.reset();
    engine = std::make_unique<Engine>();
    pipeline = std::make_unique<RenderPipeline>(*engine, *test::HeadlessDevice::Get());
    pipeline->presentEachFrame = false;
    pipeline->screenDrawing = ScreenDrawing::OnDemand;
    ui::UiRenderer::Attach(*pipeline);
    const auto [neverInput, neverPlain] = Record("never");
    EXPECT_EQ(neverInput, neverPlain);
    EXPECT_EQ(neverInput, everyInput) << "drawing the screen changed the recorded frames";
}

TEST_F(ScreenOnDemandTest, DrawsNothingUntilReadAndThenTheCurrentFrame) {
    pipeline->screenDrawing = ScreenDrawing::OnDemand;
    Node* camNode = engine->CreateNode("Cam");
    Camera* camera = camNode->AddComponent<Camera>();  // straight onto the screen
    int renders = 0;
    camera->onPostRender.AddListener([&](Camera&) { ++renders; });
    Node* screen = engine->CreateNode("Screen");
    screen->AddComponent<ui::RectTransform>();
    screen->AddComponent<ui::Canvas>();
    Node* panel = screen->CreateChild("Panel");
    auto* rect = panel->AddComponent<ui::RectTransform>();
    // With zero offsets the panel fills the left half of the screen; the width of 32 expected
    // below is half of 64.
    rect->SetAnchors({0, 0}, {0.5f, 1});
    rect->SetOffsetMin({0, 0});
    rect->SetOffsetMax({0, 0});
    auto* image = panel->AddComponent<ui::Image>();

    engine->RunFrames(5);
    EXPECT_EQ(renders, 0) << "nobody looked, yet the scene was drawn";
    EXPECT_EQ(rect->rect().width, 32) << "undrawn frames still lay the UI out";

    camera->backgroundColor = Color(0, 0, 1, 1);
    image->color = Color(1, 0, 0, 1);
    engine->RunFrames(1);
    Image shot = pipeline->ReadScreen();
    EXPECT_EQ(renders, 1);
    // x = 8 lies inside the panel, which covers 0 to 31; x = 56 lies outside it, where the
    // camera's background shows.
    EXPECT_GT(shot.GetPixelBytes(8, 32).r, 200) << "the UI of this frame";
    EXPECT_GT(shot.GetPixelBytes(56, 32).b, 200) << "the scene of this frame";

    camera->backgroundColor = Color(0, 1, 0, 1);
    engine->RunFrames(1);
    shot = pipeline->ReadScreen();
    // Green instead of the earlier blue proves that the second read did not return the first
    // picture.
    EXPECT_GT(shot.GetPixelBytes(56, 32).g, 200) << "a later read shows the later frame";
}

TEST_F(ScreenOnDemandTest, WhileRecordingTheScreenShowsTheCapturedPictureWithoutRenderingAgain) {
    pipeline->screenDrawing = ScreenDrawing::OnDemand;
    Node* camNode = engine->CreateNode("Cam");
    Camera* camera = camNode->AddComponent<Camera>();
    camera->backgroundColor = Color(1, 1, 0, 1);
    int renders = 0;
    camera->onPostRender.AddListener([&](Camera&) { ++renders; });
    Time::captureFramerate = 30;
    auto recorder = Recorder("pictured.mp4");
    FixedIntervalClock clock(30);
    // From here on the camera input makes the capture passes that the render counter sees.
    CameraInput input(*recorder, clock, {camera});
    engine->RunFrames(3);
    EXPECT_EQ(renders, 3) << "one capture pass per frame and nothing else";
    const Image shot = pipeline->ReadScreen();
    EXPECT_EQ(renders, 3) << "the screen reuses the capture instead of rendering the scene";
    const Rgba8 centre = shot.GetPixelBytes(32, 32);
    EXPECT_GT(centre.r, 200);
    EXPECT_GT(centre.g, 200);
    EXPECT_LT(centre.b, 50);
    input.Dispose();
    pipeline->ReadScreen();
    // With the input disposed there is no capture to reuse, so this read adds one render to the
    // three.
    EXPECT_EQ(renders, 4) << "once the recording ends the camera renders for the screen again";
    // Finished after Dispose, so the frame still being read back is committed before the file is
    // closed.
    EXPECT_FALSE(Finish(*recorder).empty());
}

}  // namespace
}  // namespace holo
