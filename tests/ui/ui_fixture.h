// A running engine with an event system and a screen canvas of the reference size, for UI
// tests. Nodes added under `canvas` take part in raycasts and layout.
#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "holo/core/Engine.h"
#include "holo/ui/Canvas.h"
#include "holo/ui/EventSystem.h"
#include "holo/ui/GraphicRaycaster.h"
#include "holo/ui/Input.h"
#include "holo/ui/RectTransform.h"

namespace holo::ui::test {

class UiFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Input::Reset();
        Screen::SetSize(1080, 1920);
        Screen::SetSafeArea(Rect{});
        engine = std::make_unique<Engine>();
        Node* es = engine->CreateNode("EventSystem");
        events = es->AddComponent<EventSystem>();
        canvasNode = engine->CreateNode("Canvas");
        canvasNode->AddComponent<RectTransform>();
        canvas = canvasNode->AddComponent<Canvas>();
        canvasNode->AddComponent<CanvasScaler>();
        canvasNode->AddComponent<GraphicRaycaster>();
    }
    void TearDown() override {
        engine.reset();
        Input::Reset();
    }

    // A child of `parent` (the canvas by default) at a fixed rectangle, centre-anchored;
    // `pos` is the centre in canvas pixels from the bottom-left corner.
    Node* AddRect(const std::string& name, Vec2 pos, Vec2 size, Node* parent = nullptr) {
        Node* n = (parent ? parent : canvasNode)->CreateChild(name);
        auto* rt = n->AddComponent<RectTransform>();
        rt->SetAnchors(Vec2(0.0f), Vec2(0.0f));
        rt->SetSizeDelta(size);
        rt->SetAnchoredPosition(pos);
        return n;
    }

    // One tap: finger down in one frame, up in the next.
    void Tap(Vec2 p) {
        Input::TouchDown(0, p);
        engine->Tick();
        Input::TouchUp(0, p);
        engine->Tick();
    }
    // Press, move in `steps` frames by `delta` in total, release.
    void Drag(Vec2 from, Vec2 delta, int steps = 4) {
        Input::TouchDown(0, from);
        engine->Tick();
        for (int i = 1; i <= steps; ++i) {
            Input::TouchMove(0, from + delta * (static_cast<float>(i) / steps));
            engine->Tick();
        }
        Input::TouchUp(0, from + delta);
        engine->Tick();
    }

    std::unique_ptr<Engine> engine;
    EventSystem* events = nullptr;
    Node* canvasNode = nullptr;
    Canvas* canvas = nullptr;
};

}  // namespace holo::ui::test
