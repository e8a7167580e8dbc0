// A scroll view: the content rectangle moves inside the viewport (which clips it) when dragged
// horizontally and/or vertically, keeps moving with inertia and springs back past the edges.
//
// normalizedPosition is (0, 0) with the content's bottom-left corner at the viewport's, and
// (1, 1) with its top-right at the viewport's; vertical 1 is the top. onValueChanged is told
// the normalised position whenever the content moves. Drags start with no threshold so that a
// scroll inside a list of buttons never waits. Main thread only.
#pragma once

#include "holo/core/Signal.h"
#include "holo/ui/EventSystem.h"

namespace holo::ui {

class RectTransform;

class ScrollRect : public Component,
                   public IInitializePotentialDragHandler,
                   public IBeginDragHandler,
                   public IDragHandler,
                   public IEndDragHandler {
    HOLO_COMPONENT(ScrollRect)
public:
    enum class MovementType { Unrestricted, Elastic, Clamped };

    Ref<RectTransform> content;
    // Without one, the ScrollRect's own rectangle.
    Ref<RectTransform> viewport;
    bool horizontal = true;
    bool vertical = true;
    MovementType movementType = MovementType::Elastic;
    float elasticity = 0.1f;
    bool inertia = true;
    // Fraction of the speed kept after one second.
    float decelerationRate = 0.135f;
    Signal<Vec2> onValueChanged;

    Vec2 normalizedPosition() const;
    void SetNormalizedPosition(Vec2 p);
    float horizontalNormalizedPosition() const { return normalizedPosition().x; }
    float verticalNormalizedPosition() const { return normalizedPosition().y; }
    void SetHorizontalNormalizedPosition(float v) { SetNormalizedPosition(v, 0); }
    void SetVerticalNormalizedPosition(float v) { SetNormalizedPosition(v, 1); }
    Vec2 velocity() const { return m_velocity; }
    void StopMovement() { m_velocity = Vec2(0.0f); }
    bool isDragging() const { return m_dragging; }

    void OnInitializePotentialDrag(PointerEventData& e) override;
    void OnBeginDrag(PointerEventData& e) override;
    void OnDrag(PointerEventData& e) override;
    void OnEndDrag(PointerEventData& e) override;
    void LateUpdate() override;
    void OnDisable() override;
    void OnCloned(const CloneMap& map) override;

private:
    struct Box {
        Vec2 min{0.0f}, max{0.0f};
        Vec2 size() const { return max - min; }
    };
    RectTransform* ViewRect() const;
    // Content and viewport in the viewport's local space.
    Box ViewBounds() const;
    Box ContentBounds() const;
    // How far the content must move to be back inside (per axis).
    Vec2 CalculateOffset(Vec2 delta) const;
    void SetNormalizedPosition(float value, int axis);
    void SetContentPosition(Vec2 anchored);
    void Notify();

    bool m_dragging = false;
    Vec2 m_pointerStart{0.0f};
    Vec2 m_contentStart{0.0f};
    Vec2 m_velocity{0.0f};
    Vec2 m_prevPosition{0.0f};
    bool m_hasPrev = false;
    Vec2 m_lastNotified{-1.0f};
};

}  // namespace holo::ui
