// Rectangles: anchors, pivot and offsets give the documented rectangles; layouts follow their
// parent; screen points are inside exactly when they are.
#include <gtest/gtest.h>

#include "holo/ui/Canvas.h"
#include "holo/ui/RectTransform.h"
#include "ui_fixture.h"

namespace holo::ui::test {
namespace {

// Adds nothing to the fixture and only gives these tests a suite name of their own.
class RectTransformTest : public UiFixture {};

TEST_F(RectTransformTest, AnchorsPivotAndOffsetsPlaceTheCorners) {
    struct Case {
        const char* name;
        Vec2 anchorMin, anchorMax, pivot, pos, size;
        Rect expectWorld;  // in canvas pixels (screen = reference here)
    };
    // The expected corner is parent size * anchor + position - pivot * size. For the centred box
    // that is 540 - 100 = 440 and 960 - 50 = 910. For the top-left corner, y is 1920 - 48 - 120 =
    // 1752. With stretched anchors the size is added to the parent's: 1080 - 96 = 984 and 1920 -
    // 96 = 1824.
    const Case cases[] = {
        {"centred box",
         {0.5f, 0.5f},
         {0.5f, 0.5f},
         {0.5f, 0.5f},
         {0, 0},
         {200, 100},
         {440, 910, 200, 100}},
        {"top-left corner", {0, 1}, {0, 1}, {0, 1}, {48, -48}, {120, 120}, {48, 1752, 120, 120}},
        {"stretched with insets",
         {0, 0},
         {1, 1},
         {0.5f, 0.5f},
         {0, 0},
         {-96, -96},
         {48, 48, 984, 1824}},
        {"bottom bar", {0, 0}, {1, 0}, {0.5f, 0}, {0, 0}, {0, 176}, {0, 0, 1080, 176}},
        {"pivot at right",
         {1, 0.5f},
         {1, 0.5f},
         {1, 0.5f},
         {-48, 0},
         {248, 96},
         {784, 912, 248, 96}},
    };
    for (const Case& c : cases) {
        Node* n = canvasNode->CreateChild(c.name);
        auto* rt = n->AddComponent<RectTransform>();
        rt->SetAnchors(c.anchorMin, c.anchorMax);
        rt->SetPivot(c.pivot);
        rt->SetSizeDelta(c.size);
        rt->SetAnchoredPosition(c.pos);
        // No frame runs in this test, so the layout is brought up to date by hand before the
        // corners are read.
        canvas->UpdateLayout();
        const auto corners = rt->GetWorldCorners();
        // Corner 0 is the lower left and corner 2 the upper right, so these two fix the whole
        // upright rectangle.
        EXPECT_NEAR(corners[0].x, c.expectWorld.x, 1e-3) << c.name;
        EXPECT_NEAR(corners[0].y, c.expectWorld.y, 1e-3) << c.name;
        EXPECT_NEAR(corners[2].x, c.expectWorld.xMax(), 1e-3) << c.name;
        EXPECT_NEAR(corners[2].y, c.expectWorld.yMax(), 1e-3) << c.name;
    }
}

TEST_F(RectTransformTest, OffsetsAndSizeDeltaAgree) {
    Node* n = canvasNode->CreateChild("Panel");
    auto* rt = n->AddComponent<RectTransform>();
    rt->SetAnchors({0, 0}, {1, 1});
    rt->SetOffsetMin({10, 20});
    rt->SetOffsetMax({-30, -40});
    // The size delta is offsetMax - offsetMin: -30 - 10 = -40 and -40 - 20 = -60. With stretched
    // anchors it is what the rectangle lacks compared with its parent, hence 1080 - 40 and 1920 -
    // 60 below.
    EXPECT_EQ(rt->sizeDelta(), Vec2(-40, -60));
    EXPECT_EQ(rt->offsetMin(), Vec2(10, 20));
    EXPECT_EQ(rt->offsetMax(), Vec2(-30, -40));
    EXPECT_FLOAT_EQ(rt->rect().width, 1080 - 40);
    EXPECT_FLOAT_EQ(rt->rect().height, 1920 - 60);
}

TEST_F(RectTransformTest, ChildrenFollowWhenTheScreenChangesSize) {
    Node* bar = canvasNode->CreateChild("Bar");
    auto* rt = bar->AddComponent<RectTransform>();
    rt->SetAnchors({0, 1}, {1, 1});
    // With the pivot on the top edge, the bar hangs 144 units down from the top of the screen
    // instead of straddling it.
    rt->SetPivot({0.5f, 1});
    rt->SetSizeDelta({0, 144});
    Node* back = bar->CreateChild("Back");
    auto* brt = back->AddComponent<RectTransform>();
    brt->SetAnchors({1, 0.5f}, {1, 0.5f});
    brt->SetPivot({1, 0.5f});
    brt->SetSizeDelta({120, 120});
    canvas->UpdateLayout();
    // Back hangs from the bar's right edge and the bar spans the screen, so this corner is right
    // only if the parent is laid out before the child.
    EXPECT_NEAR(brt->GetWorldCorners()[2].x, 1080, 1e-3);

    // A taller screen of the same width: the canvas stays 1080 wide and grows taller.
    Screen::SetSize(1080, 2400);
    canvas->UpdateLayout();
    // None of the bar's own values were touched. The new place must come from the changed canvas
    // size alone.
    EXPECT_NEAR(rt->GetWorldCorners()[1].y, 2400, 1e-3) << "the bar sticks to the new top";
    // Half the pixels: the scaler halves the canvas scale, the layout stays in reference units.
    Screen::SetSize(540, 960);
    canvas->UpdateLayout();
    EXPECT_FLOAT_EQ(canvas->scaleFactor(), 0.5f);
    EXPECT_NEAR(brt->GetWorldCorners()[2].x, 540, 1e-3);
    // Corners are in screen pixels: Back's 120 units at scale 0.5 come out as 60 pixels.
    EXPECT_NEAR(brt->GetWorldCorners()[2].y - brt->GetWorldCorners()[0].y, 60, 1e-3);
}

TEST_F(RectTransformTest, APositionWrittenToTheNodeIsKept) {
    Node* n = AddRect("Moved", {100, 100}, {50, 50});
    canvas->UpdateLayout();
    // A tween moves the node directly; the next layout keeps the move.
    n->SetPosition(n->Position() + Vec3(0, 30, 0));
    // The layout has to read the node's position back into the anchored position. If it wrote its
    // own stored value instead, y would return to 100 and the tween would have no effect.
    canvas->UpdateLayout();
    EXPECT_EQ(n->GetComponent<RectTransform>()->anchoredPosition(), Vec2(100, 130));
    EXPECT_NEAR(n->Position().y, 130, 1e-3);
}

TEST_F(RectTransformTest, ScreenPointsInsideRectangles) {
    Node* plain = AddRect("Plain", {540, 960}, {200, 100});
    Node* scaled = AddRect("Scaled", {200, 200}, {100, 100});
    // Scaling works about the centre, so the 100 units become 200 and reach from x = 100 to 300:
    // 295 is inside and 305 outside.
    scaled->SetLocalScale(Vec3(2, 2, 1));
    Node* turned = AddRect("Turned", {800, 400}, {200, 20});
    // The quarter turn leaves x 790 to 810 and y 300 to 500. A check that ignored the rotation
    // would get both points wrong, as the unturned rectangle spans x 700 to 900 and y 390 to 410.
    turned->SetLocalEulerAngles(Vec3(0, 0, 90));
    canvas->UpdateLayout();
    struct Case {
        Node* node;
        Vec2 point;
        bool inside;
    };
    const Case cases[] = {
        {plain, {540, 960}, true},  {plain, {440, 910}, true},  // centre, corner (edges count)
        {plain, {439, 960}, false}, {plain, {540, 1011}, false},
        {scaled, {295, 200}, true}, {scaled, {305, 200}, false},  // 200 wide after scaling
        {turned, {800, 495}, true}, {turned, {815, 400}, false},  // now 20 wide, 200 tall
    };
    for (const Case& c : cases)
        EXPECT_EQ(RectTransformUtility::RectangleContainsScreenPoint(
                      *c.node->GetComponent<RectTransform>(), c.point),
                  c.inside)
            << c.node->Name() << " at " << c.point.x << "," << c.point.y;
}

TEST(CanvasScalerTest, ScalesFromTheReferenceResolution) {
    struct Case {
        Vec2 screen;
        float match, expect;
    };
    // Match 0 takes the width ratio and 1 the height ratio. A 1080x3840 screen has ratios 1 and 2,
    // and halfway gives their geometric mean, sqrt(2) or about 1.414, not the average 1.5.
    const Case cases[] = {
        {{1080, 1920}, 0, 1}, {{540, 960}, 0, 0.5f}, {{2160, 3840}, 1, 2},
        {{1080, 3840}, 0, 1}, {{1080, 3840}, 1, 2},  {{1080, 3840}, 0.5f, std::sqrt(2.0f)},
    };
    CanvasScaler scaler;
    // One scaler serves all cases, which works because each case sets the match value before it
    // asks for a scale.
    for (const Case& c : cases) {
        scaler.matchWidthOrHeight = c.match;
        EXPECT_NEAR(scaler.ScaleFor(c.screen), c.expect, 1e-4)
            << c.screen.x << "x" << c.screen.y << " match " << c.match;
    }
}

}  // namespace
}  // namespace holo::ui::test
