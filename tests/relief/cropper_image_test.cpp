/*
 * Drives the cropper component through two crops on a live canvas and checks what reaches the
 * shared ImageCropper: picture, settings and place in the node tree. The fixture builds the
 * screen; the test calls Crop, which fills the picture slot at once, then runs frames so that the
 * deferred opening can happen. The settings and the docked viewport are read after that.
 */
#include <gtest/gtest.h>

#include <holo/core/Engine.h>
#include <holo/render/Texture.h>
#include <holo/ui/Canvas.h>
#include <holo/ui/ImageCropper.h>
#include <holo/ui/RawImage.h>
#include <holo/ui/RectTransform.h>

#include "../support/AppFixture.h"
#include "relief/CropperImage.h"

using namespace holostage;

namespace {

class Cropping : public holostage::test::AppFixture {
protected:
    // The base SetUp runs first because the screen is created through the current engine. "Title"
    // gives the area a child beforehand, without which sibling index 0 would prove nothing about
    // the order.
    void SetUp() override {
        AppFixture::SetUp();
        holo::Node* screen = holo::Engine::Current()->CreateNode("CropScreen");
        screen->AddComponent<holo::ui::RectTransform>();
        screen->AddComponent<holo::ui::Canvas>();
        holo::Node* area = screen->CreateChild("Area");
        area->AddComponent<holo::ui::RectTransform>()->SetSize({900, 900});
        area->CreateChild("Title")->AddComponent<holo::ui::RectTransform>();
        cropper = area->AddComponent<CropperImage>();
        cropper->OvalSelection = true;
    }
    std::shared_ptr<holo::Texture2D> Picture(int w, int h) {
        return holo::Texture2D::FromImage(holo::Image(w, h, {9, 9, 9, 255}));
    }
    CropperImage* cropper = nullptr;
};

}  // namespace

TEST_F(Cropping, OpensWithFreeAspectTransparentBackgroundAndDocksTheViewport) {
    auto first = Picture(2000, 2000);
    cropper->Crop(first);
    holo::ui::ImageCropper* shared = holo::ui::ImageCropper::Instance();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->displayedImage()->texture.get(), first.get())
        << "the picture is in the slot at once";
    EXPECT_FALSE(shared->IsOpen()) << "the cropper opens after the frame is drawn";
    Frames(2);
    ASSERT_TRUE(shared->IsOpen());
    const holo::ui::CropSettings& s = shared->Settings();
    EXPECT_FALSE(s.autoZoomEnabled);
    EXPECT_TRUE(s.ovalSelection);
    EXPECT_EQ(s.imageBackground, holo::Color(0, 0, 0, 0));
    EXPECT_FLOAT_EQ(s.selectionMinAspectRatio, 0.01f);
    EXPECT_FLOAT_EQ(s.selectionMaxAspectRatio, 100.0f);
    holo::ui::RectTransform* viewport = shared->viewport();
    ASSERT_EQ(viewport->node()->Parent(), cropper->node());
    EXPECT_EQ(viewport->node()->SiblingIndex(), 0) << "behind the component's other children";
    EXPECT_EQ(viewport->pivot(), holo::Vec2(0, 0));
    EXPECT_EQ(viewport->anchorMin(), holo::Vec2(0, 0));
    EXPECT_EQ(viewport->anchorMax(), holo::Vec2(0, 0));
    EXPECT_EQ(viewport->anchoredPosition(), holo::Vec2(6, 6));

    // Very wide and very tall selections are both allowed.
    shared->SetSelection({0, 990, 2000, 20});
    // 2000 / 20 = 100 and 20 / 2000 = 0.01 are exactly the two limits, so neither selection needs
    // reshaping.
    EXPECT_NEAR(shared->Selection().width / shared->Selection().height, 100.0f, 1.0f);
    shared->SetSelection({990, 0, 20, 2000});
    EXPECT_NEAR(shared->Selection().width / shared->Selection().height, 0.01f, 0.001f);

    // A second call shows the second picture, docked again.
    viewport->SetAnchoredPosition({300, 300});
    // The viewport was just moved away, so finding it at (6, 6) again shows that a second Crop
    // docks it anew and does not rely on the earlier docking.
    auto second = Picture(640, 320);
    cropper->Crop(second);
    Frames(2);
    EXPECT_EQ(shared->displayedImage()->texture.get(), second.get());
    EXPECT_EQ(viewport->anchoredPosition(), holo::Vec2(6, 6));
    EXPECT_EQ(viewport->node()->Parent(), cropper->node());
}
