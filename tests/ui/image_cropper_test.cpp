// The cropper: handles size the selection within the picture and the aspect limits, a pinch
// zooms, and the result holds exactly the selected pixels.
#include <gtest/gtest.h>

#include "holo/render/Texture.h"
#include "holo/ui/ImageCropper.h"
#include "holo/ui/RawImage.h"
#include "ui_fixture.h"

namespace holo::ui::test {
namespace {

// Left half red, right half green; a blue square in the bottom-left quarter.
std::shared_ptr<Texture2D> Picture(int w = 400, int h = 200) {
    holo::Image img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            Rgba8 c = x < w / 2 ? Rgba8{255, 0, 0, 255} : Rgba8{0, 255, 0, 255};
            // With the default 400x200 this covers x 0 to 99 and y 0 to 99, the 100x100 block that
            // the crop test selects. Row 0 is the bottom row, so a small y means low in the
            // picture.
            if (x < w / 4 && y < h / 2)
                c = Rgba8{0, 0, 255, 255};
            img.SetPixelBytes(x, y, c);
        }
    return Texture2D::FromImage(std::move(img));
}

// Each test gets the shared cropper after the base fixture has been set up. The pointer is
// borrowed from Instance(), so no test deletes it.
class ImageCropperTest : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        cropper = ImageCropper::Instance();
        // A fatal failure in SetUp keeps gtest from running the test body, so the tests use the
        // pointer without checking it again.
        ASSERT_TRUE(cropper);
    }
    // Goes from picture pixels to the viewport's local space, then through the node's transform to
    // the screen. The answer holds only for the viewport's current placement and zoom, so work it
    // out again after either changes.
    Vec2 ScreenOf(Vec2 pixel) {
        const Vec2 local = cropper->PictureToViewport(pixel);
        return Vec2(cropper->viewport()->node()->TransformPoint(Vec3(local, 0)));
    }
    ImageCropper* cropper = nullptr;
};

TEST_F(ImageCropperTest, ShowsThePictureWithACentredSelection) {
    auto picture = Picture();
    cropper->Show(picture, {});
    EXPECT_TRUE(cropper->IsOpen());
    EXPECT_EQ(cropper->displayedImage()->texture, picture) << "the slot shows the picture";
    const Rect s = cropper->Selection();
    // The starting selection is 80% of each side: 0.8 * 400 = 320 and 0.8 * 200 = 160, centred at
    // x = 200.
    EXPECT_NEAR(s.width, 320, 1e-3);
    EXPECT_NEAR(s.height, 160, 1e-3);
    EXPECT_NEAR(s.center().x, 200, 1e-3);
}

TEST_F(ImageCropperTest, CornerHandlesResizeWithinThePicture) {
    CropSettings settings;
    // Both ends of the drag are worked out beforehand from the current view, so the view must not
    // rescale while the drag runs.
    settings.autoZoomEnabled = false;
    cropper->Show(Picture(), {}, settings);
    engine->Tick();
    const Rect before = cropper->Selection();
    // Drag the top-right corner 50 picture pixels right and up: it stops at the picture's edge.
    const Vec2 corner = ScreenOf(Vec2(before.xMax(), before.yMax()));
    // The selection starts with its top-right corner at (360, 180), so the target (410, 230) lies
    // past the picture on both axes and both limits are tested by one drag.
    const Vec2 target = ScreenOf(Vec2(before.xMax() + 50, before.yMax() + 50));
    Drag(corner, target - corner);
    const Rect after = cropper->Selection();
    EXPECT_NEAR(after.x, before.x, 0.5) << "the opposite corner stays";
    EXPECT_NEAR(after.xMax(), 400, 0.5);
    EXPECT_NEAR(after.yMax(), 200, 0.5);
}

TEST_F(ImageCropperTest, AspectLimitsHoldAndExtremesAreAllowed) {
    struct Case {
        float minAspect, maxAspect;
        Rect asked;
        float expectAspect;
    };
    // The first two requests sit exactly on a limit (400 / 4 = 100 and 2 / 200 = 0.01) and must
    // keep their shape. The last two break one: 300x100 has to become square, and 400x100 has to
    // come down from 4 to 2.
    const Case cases[] = {
        {0.01f, 100, {0, 90, 400, 4}, 100},     // very wide
        {0.01f, 100, {100, 0, 2, 200}, 0.01f},  // very tall
        {1, 1, {0, 0, 300, 100}, 1},
        {0.5f, 2, {0, 0, 400, 100}, 2},
    };
    for (const Case& c : cases) {
        CropSettings settings;
        settings.selectionMinAspectRatio = c.minAspect;
        settings.selectionMaxAspectRatio = c.maxAspect;
        // The requests go down to 4 pixels high and 2 wide. A larger minimum size would change
        // those sides, and with them the aspect under test.
        settings.selectionMinSize = 1;
        cropper->Show(Picture(400, 200), {}, settings);
        cropper->SetSelection(c.asked);
        const Rect s = cropper->Selection();
        // The tolerance is relative, 0.1% of the expected aspect, so that 0.01 is checked as
        // strictly as 100.
        EXPECT_NEAR(s.width / s.height, c.expectAspect, c.expectAspect * 1e-3)
            << c.asked.width << "x" << c.asked.height;
        // The aspect must not be reached by leaving the picture: making 300x100 square by height
        // alone would need 300 rows where there are 200. The 0.001 allowed at the far edges
        // absorbs float rounding.
        EXPECT_GE(s.x, 0);
        EXPECT_LE(s.xMax(), 400.001f);
        EXPECT_LE(s.yMax(), 200.001f);
    }
}

TEST_F(ImageCropperTest, CropHandsOverTheSelectedPixels) {
    bool told = false, success = false;
    std::shared_ptr<Texture2D> result;
    cropper->Show(Picture(),
                  [&](bool ok, std::shared_ptr<Texture2D>, std::shared_ptr<Texture2D> cropped) {
                      told = true;
                      success = ok;
                      result = cropped;
                  });
    cropper->SetSelection(Rect{0, 0, 100, 100});  // the blue square
    cropper->Crop();
    // No frame runs between Crop() and this check, so the callback has to be called from within
    // Crop() itself.
    ASSERT_TRUE(told);
    EXPECT_TRUE(success);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->Width(), 100);
    EXPECT_EQ(result->GetImage().GetPixelBytes(50, 50), (Rgba8{0, 0, 255, 255}));
    EXPECT_FALSE(cropper->IsOpen());
}

TEST_F(ImageCropperTest, TheSizePolicyAndTheOvalShapeTheResult) {
    CropSettings settings;
    settings.ovalSelection = true;
    // The picture is opaque throughout, so a transparent background lets alpha alone tell whether
    // a pixel was cut away by the oval.
    settings.imageBackground = Color(0, 0, 0, 0);
    std::shared_ptr<Texture2D> result;
    cropper->Show(
        Picture(),
        [&](bool, std::shared_ptr<Texture2D>, std::shared_ptr<Texture2D> c) { result = c; },
        settings,
        [](int& w, int& h) {
            // The policy edits the output size in place: the 200x200 selection arrives as 200, 200
            // and leaves as 100, 100. The selected area stays the same and its pixels are scaled.
            w /= 2;
            h /= 2;
        });
    cropper->SetSelection(Rect{200, 0, 200, 200});  // all green
    cropper->Crop();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->Width(), 100);
    EXPECT_EQ(result->Height(), 100);
    // (50, 50) is the middle of the 100x100 result. (1, 1) is about 69 pixels from the middle
    // while the oval's radius is 50, so it must hold background.
    EXPECT_EQ(result->GetImage().GetPixelBytes(50, 50), (Rgba8{0, 255, 0, 255}));
    EXPECT_EQ(result->GetImage().GetPixelBytes(1, 1).a, 0) << "outside the oval: background";
}

TEST_F(ImageCropperTest, CancelTellsFailureAndShowingAgainUsesTheNewPicture) {
    int calls = 0;
    bool lastOk = true;
    cropper->Show(Picture(), [&](bool ok, std::shared_ptr<Texture2D>, std::shared_ptr<Texture2D>) {
        ++calls;
        lastOk = ok;
    });
    cropper->Cancel();
    // Exactly one call is expected, made before Cancel() returns, since no frame runs in between.
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(lastOk);
    auto second = Picture(100, 300);
    cropper->Show(second, {});
    EXPECT_EQ(cropper->displayedImage()->texture, second);
    EXPECT_LE(cropper->Selection().yMax(), 300.001f);
}

TEST_F(ImageCropperTest, APinchZoomsThePicture) {
    cropper->Show(Picture(), {});
    engine->Tick();
    const Vec2 c = Vec2(cropper->viewport()->node()->Position());
    const Vec2 apart[] = {c - Vec2(100, 0), c + Vec2(100, 0)};
    // The fingers start 200 pixels apart, and the tick lets the cropper see that distance before
    // they move. Spreading to 400 then gives 400 / 200 = 2. Without the tick there would be no
    // earlier distance to compare with.
    Input::SetTouchPoints(apart);
    engine->Tick();
    const Vec2 wider[] = {c - Vec2(200, 0), c + Vec2(200, 0)};
    Input::SetTouchPoints(wider);
    engine->Tick();
    EXPECT_NEAR(cropper->Zoom(), 2.0f, 0.05f);
    // Touch points are set through static calls and are not tied to this fixture, so the fingers
    // are lifted before the test ends.
    Input::SetTouchPoints({});
    engine->RunFrames(2);
}

TEST(CropPixelsTest, SamplesAndScales) {
    holo::Image src(4, 4, Rgba8{10, 20, 30, 255});
    src.SetPixelBytes(3, 3, Rgba8{200, 0, 0, 255});
    // The output is as large as the selection, so nothing is scaled: output (1, 1) is source (3,
    // 3), the odd pixel, and output (0, 0) is source (2, 2), the fill.
    const holo::Image same = ImageCropper::CropPixels(src, Rect{2, 2, 2, 2}, false, Color(0), 2, 2);
    EXPECT_EQ(same.GetPixelBytes(1, 1), (Rgba8{200, 0, 0, 255}));
    EXPECT_EQ(same.GetPixelBytes(0, 0), (Rgba8{10, 20, 30, 255}));
    // A selection reaching past the picture is cut at its edge.
    const holo::Image clipped =
        ImageCropper::CropPixels(src, Rect{3, 3, 5, 5}, false, Color(0), 1, 1);
    // Of the 5x5 area asked for, only source pixel (3, 3) exists, so the single output pixel must
    // be exactly that colour with no background mixed in.
    EXPECT_EQ(clipped.GetPixelBytes(0, 0), (Rgba8{200, 0, 0, 255}));
}

}  // namespace
}  // namespace holo::ui::test
