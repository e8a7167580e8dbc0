// A second display beside the screen (a desktop tool's panel): its canvases lay out at its own
// size, only its own touches reach them, and the screen's code never sees those touches.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "holo/ui/Button.h"
#include "holo/ui/Image.h"
#include "ui_fixture.h"

namespace holo::ui::test {
namespace {

class DisplayTest : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        Screen::SetDisplaySize(1, 800, 600);
        panelNode = engine->CreateNode("Panel");
        panelNode->AddComponent<RectTransform>();
        panel = panelNode->AddComponent<Canvas>();
        panel->targetDisplay = 1;
        panelNode->AddComponent<GraphicRaycaster>();
    }
    // A button filling the same lower-left 200 x 200 pixels on a canvas.
    Button* AddButton(Node& parent, const std::string& name, int& clicks) {
        Node* n = AddRect(name, Vec2(100, 100), Vec2(200, 200), &parent);
        n->AddComponent<Image>();
        auto* b = n->AddComponent<Button>();
        b->onClick.AddListener([&clicks] { ++clicks; });
        return b;
    }
    void TapOn(int display, Vec2 p) {
        Input::TouchDown(0, p, display);
        engine->Tick();
        Input::TouchUp(0, p, display);
        engine->Tick();
    }

    Node* panelNode = nullptr;
    Canvas* panel = nullptr;
};

TEST_F(DisplayTest, ACanvasLaysOutAtItsDisplaysSize) {
    Canvas::LayoutAll();
    EXPECT_EQ(panelNode->GetComponent<RectTransform>()->rect().size(), Vec2(800, 600));
    EXPECT_EQ(canvasNode->GetComponent<RectTransform>()->rect().size(), Vec2(1080, 1920));
    // A scale factor set by hand works in the display's pixels too.
    panel->SetScaleFactor(0.5f);
    Canvas::LayoutAll();
    EXPECT_EQ(panelNode->GetComponent<RectTransform>()->rect().size(), Vec2(1600, 1200));
}

TEST_F(DisplayTest, TouchesReachOnlyTheCanvasesOfTheirDisplay) {
    int screenClicks = 0, panelClicks = 0;
    AddButton(*canvasNode, "OnScreen", screenClicks);
    AddButton(*panelNode, "OnPanel", panelClicks);
    const Vec2 p(50, 50);  // both buttons cover it, each on its own display

    TapOn(1, p);
    EXPECT_EQ(panelClicks, 1);
    EXPECT_EQ(screenClicks, 0) << "a panel touch reached the screen";
    TapOn(0, p);
    EXPECT_EQ(screenClicks, 1);
    EXPECT_EQ(panelClicks, 1) << "a screen touch reached the panel";

    Canvas::LayoutAll();
    const auto onPanel = events->RaycastAll(p, 1);
    ASSERT_EQ(onPanel.size(), 1u);
    EXPECT_EQ(onPanel.front().node->Name(), "OnPanel");
    ASSERT_EQ(events->RaycastAll(p).size(), 1u);
    EXPECT_EQ(events->RaycastAll(p).front().node->Name(), "OnScreen");
}

TEST_F(DisplayTest, TheScreensFingersAreThoseOfDisplayZeroAlone) {
    int screenClicks = 0, panelClicks = 0;
    AddButton(*canvasNode, "OnScreen", screenClicks);
    AddButton(*panelNode, "OnPanel", panelClicks);
    // Finger 0 on each display at once: two fingers, not one moving between them.
    Input::TouchDown(0, Vec2(50, 50), 0);
    Input::TouchDown(0, Vec2(60, 60), 1);
    engine->Tick();
    ASSERT_EQ(Input::TouchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).position, Vec2(50, 50));
    EXPECT_EQ(Input::AllTouches().size(), 2u);
    EXPECT_TRUE(events->IsPointerOverGameObject(0));
    // Lifting the panel's finger leaves the screen's down.
    Input::SetTouchPoints({}, 1);
    engine->Tick();
    engine->Tick();
    ASSERT_EQ(Input::TouchCount(), 1);
    EXPECT_NE(Input::GetTouch(0).phase, TouchPhase::Ended);
    EXPECT_EQ(panelClicks, 1);
    Input::TouchUp(0, Vec2(50, 50), 0);
    engine->Tick();
    EXPECT_EQ(screenClicks, 1);
}

}  // namespace
}  // namespace holo::ui::test
