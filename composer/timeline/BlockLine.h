// A horizontal slider whose handle sits at the value's fraction of its container. Used as the
// ruler (the playhead) and as each track's block position. Drags are relative: the value moves
// by the finger's movement, whatever point of the control was grabbed.
//
// A block's control takes only presses on its handle (`handleOnly`); every other press on the
// track passes on to the handlers above it, so taps and vertical drags reach the track list.
// Main thread only.
#pragma once

#include <holo/core/Signal.h>
#include <holo/ui/Selectable.h>

namespace holo::ui {
class RectTransform;
}

namespace holostage {

// Listeners of a BlockLine's value.
using DragDotEvent = holo::Signal<float>;

class BlockLine : public holo::ui::Selectable,
                  public holo::ui::IInitializePotentialDragHandler,
                  public holo::ui::IBeginDragHandler,
                  public holo::ui::IDragHandler,
                  public holo::ui::IEndDragHandler {
    HOLO_COMPONENT(BlockLine)
public:
    float value() const { return m_Value; }
    void SetValue(float v) { Set(v, true); }
    // 0 when min and max are (about) equal, else where the value lies between them.
    float normalizedValue() const;
    void SetNormalizedValue(float x);
    float minValue() const { return m_MinValue; }
    float maxValue() const { return m_MaxValue; }
    void SetMinValue(float v);
    void SetMaxValue(float v);
    DragDotEvent& onValueChanged() { return m_OnValueChanged; }

    // Clamps to [min, max]; an unchanged value tells nobody.
    void Set(float input, bool sendCallback);

    holo::ui::RectTransform* handleRect() const { return m_HandleRect.Get(); }
    void SetHandleRect(holo::ui::RectTransform* rect);
    holo::ui::RectTransform* handleContainerRect() const { return m_HandleContainerRect.Get(); }

    // Only presses on the handle are taken; the rest go to the parent's handlers.
    bool handleOnly = false;

    // Whether `rect` contains the event's screen position, seen through its press camera.
    static bool OnPointerInRect(const holo::ui::RectTransform& rect,
                                const holo::ui::PointerEventData& eventData);

    void OnPointerDown(holo::ui::PointerEventData& eventData) override;
    void OnPointerUp(holo::ui::PointerEventData& eventData) override;
    void OnInitializePotentialDrag(holo::ui::PointerEventData& eventData) override;
    void OnBeginDrag(holo::ui::PointerEventData& eventData) override;
    void OnDrag(holo::ui::PointerEventData& eventData) override;
    void OnEndDrag(holo::ui::PointerEventData& eventData) override;

    void OnEnable() override;
    void OnCloned(const holo::CloneMap& map) override;

private:
    void UpdateCachedReferences();
    void UpdateVisuals();
    void RelativeDrag(const holo::ui::PointerEventData& eventData);
    bool PressedOnHandle(const holo::ui::PointerEventData& eventData) const;

    holo::Vec2 m_Offset{0.0f};
    holo::Ref<holo::Node> m_HandleTransform;
    holo::Ref<holo::ui::RectTransform> m_HandleContainerRect;
    holo::Ref<holo::ui::RectTransform> m_HandleRect;
    float m_MinValue = 0.0f;
    float m_MaxValue = 1.0f;
    float m_Value = 1.0f;
    DragDotEvent m_OnValueChanged;
    // The press in progress belongs to the handlers above this control.
    bool m_passOn = false;
};

}  // namespace holostage
