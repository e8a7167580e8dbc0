// A value between minValue and maxValue, shown by a fill and a handle and set by tapping or
// dragging along the slider (no drag threshold: it follows the finger at once).
// onValueChanged is told only when the value really changes; every value is clamped to the
// range and rounded when wholeNumbers is set.
#pragma once

#include "holo/core/Signal.h"
#include "holo/ui/Selectable.h"

namespace holo::ui {

class RectTransform;

class Slider : public Selectable, public IInitializePotentialDragHandler, public IDragHandler {
    HOLO_COMPONENT(Slider)
public:
    enum class Direction { LeftToRight, RightToLeft, BottomToTop, TopToBottom };

    Signal<float> onValueChanged;
    Ref<RectTransform> fillRect;
    Ref<RectTransform> handleRect;

    Direction direction() const { return m_direction; }
    void SetDirection(Direction d);
    float minValue() const { return m_min; }
    float maxValue() const { return m_max; }
    // Changing the range clamps the value again (telling listeners if that changes it).
    void SetMinValue(float v);
    void SetMaxValue(float v);
    bool wholeNumbers() const { return m_wholeNumbers; }
    void SetWholeNumbers(bool on);

    float value() const { return m_value; }
    void SetValue(float v) { Set(v, true); }
    void SetValueWithoutNotify(float v) { Set(v, false); }
    // 0..1 across the range (0 when the range is empty).
    float normalizedValue() const;
    void SetNormalizedValue(float v);

    // The screen point at which a tap gives `value` (the runner drags there).
    Vec2 ScreenPointForValue(float value) const;

    void OnPointerDown(PointerEventData& e) override;
    void OnInitializePotentialDrag(PointerEventData& e) override;
    void OnDrag(PointerEventData& e) override;
    void OnEnable() override;
    void OnCloned(const CloneMap& map) override;

    // Positions fill and handle for the current value.
    void UpdateVisuals();

private:
    void Set(float v, bool notify);
    float ClampValue(float v) const;
    void UpdateDrag(const PointerEventData& e);
    RectTransform* ClickRect() const;
    int Axis() const;
    bool Reversed() const;

    Direction m_direction = Direction::LeftToRight;
    float m_min = 0.0f;
    float m_max = 1.0f;
    bool m_wholeNumbers = false;
    float m_value = 0.0f;
    Vec2 m_offset{0.0f};
};

}  // namespace holo::ui
