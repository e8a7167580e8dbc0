/*
 * Keeps a value within a range and shows it through the anchors of a fill and a handle. Pointer
 * input is turned into a fraction of the click area by UpdateDrag, then into a value. Set clamps,
 * stores, redraws and notifies, in that order. Press and hover state comes from Selectable, so the
 * overrides call the base versions.
 */
#include "holo/ui/Slider.h"

#include <algorithm>
#include <cmath>

#include "RefRemap.h"
#include "holo/core/Node.h"
#include "holo/ui/RectTransform.h"

namespace holo::ui {

void Slider::SetDirection(Direction d) {
    m_direction = d;
    UpdateVisuals();
}

void Slider::SetMinValue(float v) {
    if (m_min == v)
        return;
    m_min = v;
    // Fits the value into the new range, which can notify listeners.
    Set(m_value, true);
    UpdateVisuals();
}

void Slider::SetMaxValue(float v) {
    if (m_max == v)
        return;
    m_max = v;
    Set(m_value, true);
    // Needed although Set redraws: Set returns early when the value is unchanged, yet its fraction
    // moves. Value 5 goes from 0.5 to 0.25 when the range 0 to 10 becomes 0 to 20.
    UpdateVisuals();
}

void Slider::SetWholeNumbers(bool on) {
    if (m_wholeNumbers == on)
        return;
    m_wholeNumbers = on;
    Set(m_value, true);
    UpdateVisuals();
}

float Slider::ClampValue(float v) const {
    // The ends may be given in reverse, but std::clamp requires lo <= hi.
    const float lo = std::min(m_min, m_max), hi = std::max(m_min, m_max);
    float out = std::clamp(v, lo, hi);
    if (m_wholeNumbers)
        out = std::round(out);
    return out;
}

void Slider::Set(float v, bool notify) {
    const float next = ClampValue(v);
    if (next == m_value)
        return;
    m_value = next;
    UpdateVisuals();
    // By now the value is stored and drawn, so a listener sees the new state.
    if (notify)
        onValueChanged.Invoke(next);
}

float Slider::normalizedValue() const {
    // An empty range would divide by zero. A reversed one works: 2.5 between 10 and 0 gives 0.75.
    if (std::abs(m_max - m_min) < 1e-6f)
        return 0.0f;
    return Clamp01((m_value - m_min) / (m_max - m_min));
}

void Slider::SetNormalizedValue(float v) {
    SetValue(m_min + (m_max - m_min) * Clamp01(v));
}

int Slider::Axis() const {
    return m_direction == Direction::LeftToRight || m_direction == Direction::RightToLeft ? 0 : 1;
}

bool Slider::Reversed() const {
    return m_direction == Direction::RightToLeft || m_direction == Direction::TopToBottom;
}

// Anchors are fractions of the parent, so the parts follow a resize without new numbers. Right to
// left at 0.25, the fill spans 0.75 to 1 and the handle sits at 0.75.
void Slider::UpdateVisuals() {
    const float n = normalizedValue();
    const int axis = Axis();
    if (RectTransform* fill = fillRect.Get()) {
        Vec2 min(0.0f), max(1.0f);
        if (Reversed())
            min[axis] = 1.0f - n;
        else
            max[axis] = n;
        fill->SetAnchors(min, max);
    }
    if (RectTransform* handle = handleRect.Get()) {
        Vec2 min(0.0f), max(1.0f);
        // Equal anchors on the sliding axis leave the handle's length to its size delta; across it
        // the handle stretches.
        min[axis] = max[axis] = Reversed() ? 1.0f - n : n;
        handle->SetAnchors(min, max);
    }
}

RectTransform* Slider::ClickRect() const {
    // The area the handle slides in, else the fill's area, else the slider itself.
    for (RectTransform* r : {handleRect.Get(), fillRect.Get()})
        if (r && r->node()->Parent())
            if (auto* parent = r->node()->Parent()->GetComponent<RectTransform>())
                return parent;
    return node() ? node()->GetComponent<RectTransform>() : nullptr;
}

void Slider::UpdateDrag(const PointerEventData& e) {
    RectTransform* area = ClickRect();
    if (!area)
        return;
    const Rect r = area->rect();
    // An area without length would mean dividing by zero below.
    if (r.size()[Axis()] <= 0)
        return;
    Vec2 local;
    if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(*area, e.position,
                                                                  e.pressEventCamera, local))
        return;
    // Local points count from the pivot; this makes them count from the area's lower-left corner.
    local -= Vec2(r.x, r.y);
    // At 60 in an area 200 long, with the handle grabbed 10 past its centre, t is 50 / 200 = 0.25.
    const float t = Clamp01((local - m_offset)[Axis()] / r.size()[Axis()]);
    SetNormalizedValue(Reversed() ? 1.0f - t : t);
}

// The way back from UpdateDrag: value to fraction to point, centred across the slider.
Vec2 Slider::ScreenPointForValue(float v) const {
    RectTransform* area = ClickRect();
    if (!area)
        return Vec2(0.0f);
    const Rect r = area->rect();
    const float span = m_max - m_min;
    float t = std::abs(span) < 1e-6f ? 0.0f : Clamp01((ClampValue(v) - m_min) / span);
    if (Reversed())
        t = 1.0f - t;
    Vec2 local = r.center();
    local[Axis()] = Vec2(r.x, r.y)[Axis()] + t * r.size()[Axis()];
    // The null camera takes world units as pixels, as on a screen canvas.
    return RectTransformUtility::WorldToScreenPoint(nullptr,
                                                    area->node()->TransformPoint(Vec3(local, 0)));
}

void Slider::OnPointerDown(PointerEventData& e) {
    if (!IsActiveAndEnabled() || !IsInteractable())
        return;
    Selectable::OnPointerDown(e);
    // Clears the offset of an earlier grab, which would otherwise shift this jump.
    m_offset = Vec2(0.0f);
    // Grabbing the handle keeps the point grabbed under the finger; elsewhere jumps there.
    RectTransform* handle = handleRect.Get();
    Vec2 local;
    if (handle &&
        RectTransformUtility::RectangleContainsScreenPoint(*handle, e.position,
                                                           e.pressEventCamera) &&
        RectTransformUtility::ScreenPointToLocalPointInRectangle(*handle, e.position,
                                                                 e.pressEventCamera, local)) {
        // UpdateDrag subtracts this, so pressing the handle off centre does not change the value.
        m_offset = local - handle->rect().center();
        return;
    }
    UpdateDrag(e);
}

void Slider::OnInitializePotentialDrag(PointerEventData& e) {
    // Lets even the smallest movement change the value.
    e.useDragThreshold = false;
}

void Slider::OnDrag(PointerEventData& e) {
    if (!IsActiveAndEnabled() || !IsInteractable())
        return;
    UpdateDrag(e);
}

void Slider::OnEnable() {
    Selectable::OnEnable();
    // Brings a value set before enabling into range without telling listeners.
    Set(m_value, false);
    // Set skips the redraw when the value was already in range, so it is done here.
    UpdateVisuals();
}

void Slider::OnCloned(const CloneMap& map) {
    Selectable::OnCloned(map);
    fillRect = detail::Remap(fillRect, map);
    handleRect = detail::Remap(handleRect, map);
    onValueChanged.RemoveAllListeners();
}

}  // namespace holo::ui
