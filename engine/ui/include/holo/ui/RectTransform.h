// The rectangle of a UI node: anchors in the parent's rectangle, a pivot, and offsets.
//
// The node's local position is driven from these values: the pivot sits at
// anchoredPosition from the anchor reference point (the anchors blended by the pivot), and the
// rectangle's corners sit at offsetMin / offsetMax from the anchor corners. Units are the
// parent's local units (reference pixels on a screen canvas). Setting any value lays out this
// node and every RectTransform below it; canvases lay out the whole tree again each frame, so
// a parent resized by the screen or moved into another parent follows. A position written to
// the node directly (a tween) is adopted into anchoredPosition on the next layout.
// Main thread only.
#pragma once

#include <array>

#include "holo/core/Component.h"
#include "holo/core/Math.h"

namespace holo {
class Camera;
}  // namespace holo

namespace holo::ui {

class RectTransform : public Component {
    HOLO_COMPONENT(RectTransform)
public:
    RectTransform() = default;

    Vec2 anchorMin() const { return m_anchorMin; }
    Vec2 anchorMax() const { return m_anchorMax; }
    Vec2 pivot() const { return m_pivot; }
    Vec2 anchoredPosition() const { return m_anchoredPosition; }
    Vec2 sizeDelta() const { return m_sizeDelta; }
    Vec2 offsetMin() const { return m_anchoredPosition - m_pivot * m_sizeDelta; }
    Vec2 offsetMax() const { return m_anchoredPosition + (Vec2(1.0f) - m_pivot) * m_sizeDelta; }

    void SetAnchorMin(Vec2 v);
    void SetAnchorMax(Vec2 v);
    void SetAnchors(Vec2 min, Vec2 max);
    // Keeps anchoredPosition, so the rectangle moves around the new pivot.
    void SetPivot(Vec2 v);
    void SetAnchoredPosition(Vec2 v);
    void SetSizeDelta(Vec2 v);
    void SetOffsetMin(Vec2 v);
    void SetOffsetMax(Vec2 v);
    // Stretches over the whole parent: anchors (0,0)-(1,1), offsets 0.
    void Stretch();
    // Size along one axis (0 = x) kept by changing sizeDelta for the current anchors.
    void SetSizeWithCurrentAnchors(int axis, float size);
    void SetSize(Vec2 size);

    // The rectangle in this node's local space; (0,0) is the pivot.
    Rect rect() const;
    Vec2 Size() const { return rect().size(); }
    // The parent's rectangle in the parent's local space (the screen canvas for a root).
    Rect ParentRect() const;

    // Corners in world space: bottom-left, top-left, top-right, bottom-right.
    std::array<Vec3, 4> GetWorldCorners() const;
    std::array<Vec3, 4> GetLocalCorners() const;

    // Positions the node from the anchors and lays out everything below it.
    void ApplyLayout();
    // Lays out every RectTransform in a subtree (the node's own first).
    static void LayoutTree(Node& root);

    // For a root canvas that sizes its own rectangle (the screen, or a world-space board).
    void SetRootRect(Vec2 size);
    bool IsRootRect() const { return m_isRoot; }
    // Values set by a layout group while it lays out; nothing moves until the pass goes on.
    void SetLayoutDriven(Vec2 anchorMin, Vec2 anchorMax, Vec2 anchoredPosition, Vec2 sizeDelta);

private:
    void ApplyOwn();
    Vec2 m_anchorMin{0.5f};
    Vec2 m_anchorMax{0.5f};
    Vec2 m_pivot{0.5f};
    Vec2 m_anchoredPosition{0.0f};
    Vec2 m_sizeDelta{100.0f};
    // The xy this component last wrote, to notice moves made through the node.
    Vec2 m_appliedPosition{0.0f};
    bool m_applied = false;
    bool m_isRoot = false;
    Vec2 m_rootSize{0.0f};  // the rectangle a root canvas gives itself
};

// Helpers on rectangles and screen points.
namespace RectTransformUtility {
// Whether a screen point lies inside the rectangle; `camera` is the event camera of a world-
// space canvas (nullptr for screen canvases).
bool RectangleContainsScreenPoint(const RectTransform& rect, Vec2 screenPoint,
                                  const Camera* camera = nullptr);
// The screen point in the rectangle's local space; false when the point's ray misses its plane.
bool ScreenPointToLocalPointInRectangle(const RectTransform& rect, Vec2 screenPoint,
                                        const Camera* camera, Vec2& localPoint);
// A world position as a screen point.
Vec2 WorldToScreenPoint(const Camera* camera, const Vec3& world);
}  // namespace RectTransformUtility

}  // namespace holo::ui
