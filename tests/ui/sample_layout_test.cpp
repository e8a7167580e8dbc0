// The sample screen: it loads cleanly, holds every control type, and draws as a phone screen
// with the 3D view composed in (the PNG is written to the build folder for a look).
#include <filesystem>

#include <gtest/gtest.h>

#include "holo/render/Camera.h"
#include "holo/render/GraphicsDevice.h"
#include "holo/render/Light.h"
#include "holo/render/Material.h"
#include "holo/render/Mesh.h"
#include "holo/render/MeshFilter.h"
#include "holo/render/MeshRenderer.h"
#include "holo/render/RenderPipeline.h"
#include "holo/render/Texture.h"
#include "holo/ui/Button.h"
#include "holo/ui/Dropdown.h"
#include "holo/ui/Image.h"
#include "holo/ui/ImageCropper.h"
#include "holo/ui/InputField.h"
#include "holo/ui/Layout.h"
#include "holo/ui/RawImage.h"
#include "holo/ui/ScrollRect.h"
#include "holo/ui/Slider.h"
#include "holo/ui/Text.h"
#include "holo/ui/Toggle.h"
#include "holo/ui/ToggleGroup.h"
#include "holo/ui/UiRenderer.h"
#include "ui_fixture.h"

namespace holo::ui::test {
namespace {

class SampleLayout : public UiFixture {
protected:
    // A headless device and a pipeline that draws the canvases; false without a device.
    bool StartDrawing() {
        device = GraphicsDevice::Create({});
        if (!device)
            return false;
        pipeline = std::make_unique<RenderPipeline>(*engine, *device);
        pipeline->presentEachFrame = false;
        UiRenderer::Attach(*pipeline);
        return true;
    }
    // The pipeline hooks the engine; the scene goes before the device that holds its GPU copies.
    void TearDown() override {
        UiRenderer::Detach();
        pipeline.reset();
        UiFixture::TearDown();
        device.reset();
    }

    std::unique_ptr<GraphicsDevice> device;
    std::unique_ptr<RenderPipeline> pipeline;
};

TEST_F(SampleLayout, LoadsWithEveryControlType) {
    // The tree is never put under the canvas here: the test looks at what the loader builds, and
    // needs no graphics device.
    auto tree = LoadLayout("ui/samples/controls.json");
    ASSERT_TRUE(tree) << "the sample layout should load";
    EXPECT_TRUE(tree->GetComponentInChildren<Button>(true));
    EXPECT_TRUE(tree->GetComponentInChildren<Toggle>(true));
    EXPECT_TRUE(tree->GetComponentInChildren<ToggleGroup>(true));
    EXPECT_TRUE(tree->GetComponentInChildren<Slider>(true));
    EXPECT_TRUE(tree->GetComponentInChildren<InputField>(true));
    EXPECT_TRUE(tree->GetComponentInChildren<Dropdown>(true));
    EXPECT_TRUE(tree->GetComponentInChildren<ScrollRect>(true));
    EXPECT_TRUE(tree->GetComponentInChildren<RawImage>(true));
    EXPECT_TRUE(tree->GetComponentInChildren<Image>(true));
    EXPECT_TRUE(tree->GetComponentInChildren<Text>(true));
    EXPECT_TRUE(tree->Find("TopBar/Button_Back")) << "object paths follow the names";
    // These paths tie the test to the node names in the sample file, so renaming a node there
    // breaks the lookup here.
    EXPECT_TRUE(tree->Find("Panel/G_Paths/Toggle_Path2"));
    EXPECT_TRUE(tree->Find("Panel/Scroll_Items/Viewport/Content/Button_Item3"))
        << "a scroll view's children are its content";
}

TEST_F(SampleLayout, DrawsAPhoneScreenWithTheViewComposedIn) {
    if (!StartDrawing())
        GTEST_SKIP() << "no graphics device";

    // The 3D view: a lit cube seen by a camera that draws into "View".
    auto view = RenderTexture::Create(1080, 1080);
    Node* camNode = engine->CreateNode("Camera");
    camNode->SetLocalPosition(Vec3(0, 0, -4));
    auto* cam = camNode->AddComponent<Camera>();
    cam->backgroundColor = Color(0.1f, 0.1f, 0.12f, 1);
    cam->SetTargetTexture(view);
    Node* lightNode = engine->CreateNode("Light");
    lightNode->SetLocalEulerAngles(Vec3(40, -30, 0));
    lightNode->AddComponent<Light>();
    Node* cube = engine->CreateNode("Cube");
    cube->SetLocalEulerAngles(Vec3(25, 35, 0));
    cube->AddComponent<MeshFilter>(shapes::Cube(1.6f));
    auto material = Material::Create("Standard");
    material->SetColor("_Color", Color(0.0f, 0.34f, 0.996f, 1.0f));
    cube->AddComponent<MeshRenderer>(material);

    SetLayoutTextureResolver([view](const std::string& name) -> std::shared_ptr<Texture> {
        return name == "View" ? view : nullptr;
    });
    auto tree = LoadLayout("ui/samples/controls.json");
    SetLayoutTextureResolver(nullptr);
    ASSERT_TRUE(tree);
    canvasNode->AddChild(std::move(tree));
    engine->RunFrames(3);

    holo::Image shot = pipeline->CaptureScreen();
    ASSERT_EQ(shot.width, 1080);
    ASSERT_EQ(shot.height, 1920);
    const auto out = std::filesystem::path(HOLO_BINARY_DIR) / "ui_sample_controls.png";
    ASSERT_TRUE(SavePng(shot, out));

    // Output button (top right) is filled with the accent; the view shows the cube's blue.
    const Rgba8 output = shot.GetPixelBytes(1080 - 48 - 30, 1920 - 72);
    EXPECT_LT(output.r, 40);
    EXPECT_GT(output.b, 200) << "the primary button is accent blue";
    const Rgba8 centre = shot.GetPixelBytes(540, 1920 - 144 - 540);
    EXPECT_GT(centre.b, centre.r + 40) << "the 3D view is composed into the screen";
    const Rgba8 background = shot.GetPixelBytes(4, 1920 - 1300);
    EXPECT_LT(background.r, 60) << "the panel is dark";
}

TEST_F(SampleLayout, WorldSpaceCanvasesDrawInTheCamerasThatSeeThem) {
    if (!StartDrawing())
        GTEST_SKIP() << "no graphics device";
    auto target = RenderTexture::Create(256, 256);
    Node* camNode = engine->CreateNode("Camera");
    auto* cam = camNode->AddComponent<Camera>();
    cam->SetTargetTexture(target);
    cam->backgroundColor = Color(0, 0, 0, 1);

    // A label board inside a model: its place is the model's, its size its own.
    Node* model = engine->CreateNode("Model");
    model->SetLocalPosition(Vec3(0, 0, 5));
    Node* board = model->CreateChild("Board");
    board->SetLocalPosition(Vec3(0.5f, 0, 0));
    board->SetLocalScale(Vec3(0.01f));
    auto* rt = board->AddComponent<RectTransform>();
    rt->SetSizeDelta({200, 100});
    auto* c = board->AddComponent<Canvas>();
    c->renderMode = RenderMode::WorldSpace;
    board->AddComponent<Image>()->color = Color(1, 1, 1, 1);
    engine->RunFrames(2);
    EXPECT_EQ(board->LocalPosition(), Vec3(0.5f, 0, 0)) << "the rectangle does not move the board";
    EXPECT_EQ(rt->rect().width, 200);

    const holo::Image pixels = target->ReadPixels();
    // The board spans x 0.5 +- 1 at distance 5: right of the centre, not at the far left.
    const Vec2 right = Vec2(cam->WorldToScreenPoint(Vec3(0.9f, 0, 5)));
    EXPECT_GT(pixels.GetPixelBytes(static_cast<int>(right.x), static_cast<int>(right.y)).r, 200);
    EXPECT_LT(pixels.GetPixelBytes(10, 128).r, 30);

    cam->cullingMask = ~(1u << 3);
    board->SetLayer(3);
    engine->RunFrames(1);
    const holo::Image hidden = target->ReadPixels();
    EXPECT_LT(hidden.GetPixelBytes(static_cast<int>(right.x), static_cast<int>(right.y)).r, 30)
        << "a camera that does not see the layer does not draw the canvas";
}

// A label: an opaque pill with its words on a world-space canvas just in front of it, and a
// translucent sticker that covers the left half of both. The words must be hidden exactly
// where the pill is: behind a sticker in front of the pill, over one behind it.
TEST_F(SampleLayout, WorldSpaceWordsSortAmongTranslucentDrawsByDistance) {
    if (!StartDrawing())
        GTEST_SKIP() << "no graphics device";
    auto target = RenderTexture::Create(128, 128, 24);
    Node* camNode = engine->CreateNode("Camera");
    auto* cam = camNode->AddComponent<Camera>();
    cam->SetTargetTexture(target);
    cam->backgroundColor = Color(0, 0, 0, 1);

    auto colour = [](const std::string& shader, const Color& c) {
        auto m = Material::Create(shader);
        m->SetColor("_Color", c);
        return m;
    };
    constexpr float kPill = 6.0f;
    Node* pill = engine->CreateNode("Pill");
    pill->SetLocalPosition(Vec3(0, 0, kPill));
    pill->AddComponent<MeshFilter>(shapes::Quad(2.0f, 1.0f));
    pill->AddComponent<MeshRenderer>(colour("Unlit", Color(0, 0, 1, 1)));
    Node* words = engine->CreateNode("Words");
    words->SetLocalPosition(Vec3(0, 0, kPill - 0.05f));
    words->SetLocalScale(Vec3(0.01f));
    words->AddComponent<RectTransform>()->SetSizeDelta({160, 60});
    words->AddComponent<Canvas>()->renderMode = RenderMode::WorldSpace;
    words->AddComponent<Image>()->color = Color(1, 1, 1, 1);
    // Opaque-looking but drawn as translucent, as a sticker's picture is.
    Node* sticker = engine->CreateNode("Sticker");
    sticker->AddComponent<MeshFilter>(shapes::Quad(2.0f, 3.0f));
    sticker->AddComponent<MeshRenderer>(colour("Transparent", Color(1, 0, 0, 1)));

    const Vec2 left = Vec2(cam->WorldToScreenPoint(Vec3(-0.3f, 0, kPill)));
    const Vec2 right = Vec2(cam->WorldToScreenPoint(Vec3(0.3f, 0, kPill)));
    auto at = [](const holo::Image& image, const Vec2& p) {
        return image.GetPixelBytes(static_cast<int>(p.x), static_cast<int>(p.y));
    };
    struct Case {
        const char* what;
        float stickerZ;
        Rgba8 left;  // where the sticker covers pill and words
    } cases[] = {
        {"sticker in front of the label", kPill - 1.0f, {255, 0, 0, 255}},
        {"sticker behind the label", kPill + 1.0f, {255, 255, 255, 255}},
    };
    for (const Case& c : cases) {
        sticker->SetLocalPosition(Vec3(-1.0f, 0, c.stickerZ));
        engine->RunFrames(2);
        const holo::Image pixels = target->ReadPixels();
        const Rgba8 l = at(pixels, left), r = at(pixels, right);
        EXPECT_EQ(int(l.r), int(c.left.r)) << c.what;
        EXPECT_EQ(int(l.g), int(c.left.g)) << c.what << ": the words' white on the left";
        EXPECT_EQ(int(l.b), int(c.left.b)) << c.what;
        EXPECT_GT(int(r.g), 200) << c.what << ": the words show where nothing covers the label";
    }
}

TEST_F(SampleLayout, DrawsTheCropperOverThePicture) {
    if (!StartDrawing())
        GTEST_SKIP() << "no graphics device";

    holo::Image picture(800, 600);
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x)
            picture.SetPixel(x, y, Color(x / 800.0f, 0.5f, y / 600.0f, 1.0f));
    ImageCropper* cropper = ImageCropper::Instance();
    CropSettings settings;
    settings.ovalSelection = true;
    cropper->Show(Texture2D::FromImage(std::move(picture)), {}, settings);
    engine->RunFrames(2);
    holo::Image shot = pipeline->CaptureScreen();
    ASSERT_TRUE(SavePng(shot, std::filesystem::path(HOLO_BINARY_DIR) / "ui_cropper.png"));
    // Inside the selection the picture shows plainly; outside it is shaded.
    const Vec2 inside = Vec2(cropper->viewport()->node()->TransformPoint(
        Vec3(cropper->PictureToViewport(Vec2(400, 300)), 0)));
    const Vec2 outside = Vec2(cropper->viewport()->node()->TransformPoint(
        Vec3(cropper->PictureToViewport(Vec2(400, 20)), 0)));
    const Rgba8 in = shot.GetPixelBytes(static_cast<int>(inside.x), static_cast<int>(inside.y));
    const Rgba8 out = shot.GetPixelBytes(static_cast<int>(outside.x), static_cast<int>(outside.y));
    EXPECT_GT(in.g, out.g + 40) << "the shade dims what is not selected";
}

}  // namespace
}  // namespace holo::ui::test
