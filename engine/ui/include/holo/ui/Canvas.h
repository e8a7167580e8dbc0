// A canvas: the root of a UI tree and the unit that is sorted and drawn.
//
// A screen canvas (ScreenSpaceOverlay) covers the screen: its node is placed so that world
// units are screen pixels, and its rectangle is the screen size divided by the scale factor
// (reference pixels). A world-space canvas is a rectangle in the 3D scene, drawn by the
// cameras. A canvas below another canvas is nested: it draws with its parent unless
// overrideSorting gives it its own sortingOrder. Higher sortingOrder draws later (on top) and
// is hit first; equal orders go by hierarchy order. Main thread only; canvases register
// themselves while enabled.
#pragma once

#include <vector>

#include "holo/core/Component.h"
#include "holo/core/Math.h"
#include "holo/core/Object.h"

namespace holo {
class Camera;
class Node;
}  // namespace holo

namespace holo::ui {

enum class RenderMode { ScreenSpaceOverlay, WorldSpace };

class Canvas : public Component {
    HOLO_COMPONENT(Canvas)
public:
    RenderMode renderMode = RenderMode::ScreenSpaceOverlay;
    bool overrideSorting = false;
    // The camera that sees a world-space canvas (events and drawing); empty: the main camera.
    Ref<Camera> worldCamera;
    // The display a root screen canvas covers (0: the screen; see Screen::DisplaySize). Nested
    // canvases follow their root.
    int targetDisplay = 0;
    int Display() const { return rootCanvas()->targetDisplay; }

    int sortingOrder() const { return m_sortingOrder; }
    void SetSortingOrder(int order) { m_sortingOrder = order; }

    // Pixels per reference pixel; set by the CanvasScaler (1 without one).
    float scaleFactor() const { return m_scaleFactor; }
    void SetScaleFactor(float f);

    bool isRootCanvas() const;
    Canvas* rootCanvas() const;
    // The canvas whose sorting this one uses: itself when root or overriding, else its parent's.
    const Canvas* SortingCanvas() const;
    // Sorting order that applies to this canvas's graphics.
    int EffectiveSortingOrder() const { return SortingCanvas()->m_sortingOrder; }

    // Places a root screen canvas over the screen and lays out its tree.
    void UpdateLayout();
    // The same; with `place` false the node's transform is left alone (sizes only).
    void UpdateLayout(bool place);

    void OnEnable() override;
    void OnDisable() override;

    // Enabled canvases in the scene, in the order they were enabled.
    static const std::vector<Canvas*>& All();
    // Canvases that sort on their own (roots and overriding ones), bottom to top.
    static std::vector<Canvas*> SortedForDrawing();
    // Lays out every enabled root canvas.
    static void LayoutAll();

private:
    int m_sortingOrder = 0;
    float m_scaleFactor = 1.0f;
};

// Scales a screen canvas from a reference resolution: the factor blends, in log space,
// between matching the width (match 0) and the height (match 1).
class CanvasScaler : public Component {
    HOLO_COMPONENT(CanvasScaler)
public:
    static constexpr Vec2 kReferenceResolution{1080.0f, 1920.0f};
    Vec2 referenceResolution = kReferenceResolution;
    float matchWidthOrHeight = 0.0f;

    float ScaleFor(Vec2 screenSize) const;
    // Sets the canvas's scale factor for the current screen.
    void Apply();
};

// Sibling indices from the top of the tree down to `node`; sorts nodes in hierarchy order.
std::vector<int> HierarchyKey(const Node* node);

}  // namespace holo::ui
