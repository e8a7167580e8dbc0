/*
 * A horizontal slider whose handle is placed by its anchors and whose value moves by the distance
 * the finger travels, not to where it lands. Changes of value go through Set, which clamps,
 * redraws and then notifies. The handle's node and its parent rect are cached, and the cache must
 * be refreshed whenever the handle changes, before drawing or dragging. A press decides whether
 * the gesture belongs to the slider or goes to an ancestor, and the later pointer events follow
 * that decision. The last part registers the slider with the layout loader.
 */
#include "timeline/BlockLine.h"

#include <algorithm>
#include <cmath>

#include <holo/core/Node.h>
#include <holo/ui/RectTransform.h>

#include "timeline/CloneRefs.h"

namespace holostage {

using holo::ui::PointerEventData;
using holo::ui::RectTransform;
namespace ExecuteEvents = holo::ui::ExecuteEvents;

namespace {
// The tolerance grows with the larger magnitude but never falls below 1e-5: values near 100 may
// differ by about 1e-4, values near 1 by 1e-5.
bool Approximately(float a, float b) {
    return std::abs(b - a) < std::max(1e-6f * std::max(std::abs(a), std::abs(b)), 1e-5f);
}

// Sends an event to the nearest handler above `node`.
template <class H>
void PassOn(holo::Node* node, const std::function<void(H&)>& call) {
    // The search starts at the parent; starting at the node itself would find this slider again
    // and recurse.
    if (node && node->Parent())
        ExecuteEvents::ExecuteHierarchy<H>(node->Parent(), call);
}
}  // namespace

// --- Value ---

float BlockLine::normalizedValue() const {
    // Equal bounds would divide by zero below. Reversed bounds work: with min 10 and max 0, a
    // value of 2.5 gives -7.5 / -10 = 0.75.
    if (Approximately(m_MinValue, m_MaxValue))
        return 0.0f;
    return holo::Clamp01((m_Value - m_MinValue) / (m_MaxValue - m_MinValue));
}

void BlockLine::SetNormalizedValue(float x) {
    Set(m_MinValue + (m_MaxValue - m_MinValue) * holo::Clamp01(x), true);
}

void BlockLine::SetMinValue(float v) {
    m_MinValue = v;
    Set(m_Value, true);
    // Set returns early when the value still fits, yet the handle must move: value 5 in 0..10 sits
    // at 0.5, but at about 0.17 once the minimum is 4.
    UpdateVisuals();
}

void BlockLine::SetMaxValue(float v) {
    m_MaxValue = v;
    Set(m_Value, true);
    UpdateVisuals();
}

void BlockLine::Set(float input, bool sendCallback) {
    // NaN would pass through the clamp and be stored, since comparisons with it are false.
    if (std::isnan(input))
        return;
    // std::clamp needs its low bound first, so reversed bounds are sorted here.
    const float lo = std::min(m_MinValue, m_MaxValue), hi = std::max(m_MinValue, m_MaxValue);
    const float next = std::clamp(input, lo, hi);
    if (next == m_Value)
        return;
    // The value and the handle are updated before the callback, so listeners see the new state.
    m_Value = next;
    UpdateVisuals();
    if (sendCallback)
        m_OnValueChanged.Invoke(next);
}

// --- Handle ---

void BlockLine::SetHandleRect(RectTransform* rect) {
    m_HandleRect = rect;
    UpdateCachedReferences();
    UpdateVisuals();
}

void BlockLine::UpdateCachedReferences() {
    RectTransform* handle = m_HandleRect.Get();
    if (!handle) {
        // Clearing both references stops UpdateVisuals and RelativeDrag from using the former
        // handle's container.
        m_HandleTransform.Reset();
        m_HandleContainerRect.Reset();
        return;
    }
    m_HandleTransform = handle->node();
    holo::Node* parent = handle->node()->Parent();
    m_HandleContainerRect = parent ? parent->GetComponent<RectTransform>() : nullptr;
}

void BlockLine::UpdateVisuals() {
    RectTransform* handle = m_HandleRect.Get();
    if (!handle || !m_HandleContainerRect)
        return;
    const float n = normalizedValue();
    // Both anchors share one x, a fraction of the container's width, while y stretches over its
    // full height; n = 0.25 puts the handle a quarter of the way along.
    handle->SetAnchors({n, 0.0f}, {n, 1.0f});
}

void BlockLine::OnEnable() {
    Selectable::OnEnable();
    UpdateCachedReferences();
    // Clamps the stored value to the current bounds without telling listeners.
    Set(m_Value, false);
    UpdateVisuals();
}

void BlockLine::OnCloned(const holo::CloneMap& map) {
    Selectable::OnCloned(map);
    // The handle must be remapped before the cache is rebuilt from it. The copy also drops the
    // listeners and starts with no gesture in progress.
    m_HandleRect = timeline::Remap(m_HandleRect, map);
    UpdateCachedReferences();
    m_OnValueChanged.RemoveAllListeners();
    m_passOn = false;
}

// --- Pointer ---

bool BlockLine::OnPointerInRect(const RectTransform& rect, const PointerEventData& eventData) {
    return holo::ui::RectTransformUtility::RectangleContainsScreenPoint(rect, eventData.position,
                                                                        eventData.pressEventCamera);
}

bool BlockLine::PressedOnHandle(const PointerEventData& eventData) const {
    const holo::Node* handle = m_HandleTransform.Get();
    const holo::Node* pressed = eventData.pointerPressRaycast.node.Get();
    // A hit on a descendant of the handle counts as the handle. Without a handle the result is
    // false, so a handleOnly slider passes every press on.
    return handle && pressed && (pressed == handle || pressed->IsChildOf(handle));
}

void BlockLine::OnPointerDown(PointerEventData& eventData) {
    // Decided once per press, so a drag that starts on the handle stays with the slider after the
    // finger leaves it.
    m_passOn = handleOnly && !PressedOnHandle(eventData);
    if (m_passOn) {
        PassOn<holo::ui::IPointerDownHandler>(node(), [&](auto& h) { h.OnPointerDown(eventData); });
        return;
    }
    Selectable::OnPointerDown(eventData);
}

void BlockLine::OnPointerUp(PointerEventData& eventData) {
    if (m_passOn) {
        PassOn<holo::ui::IPointerUpHandler>(node(), [&](auto& h) { h.OnPointerUp(eventData); });
        return;
    }
    Selectable::OnPointerUp(eventData);
}

void BlockLine::OnInitializePotentialDrag(PointerEventData& eventData) {
    if (m_passOn) {
        // Looks for the nearest drag handler, the one that will get OnDrag, and prepares it only
        // if it also implements the initialising interface.
        PassOn<holo::ui::IDragHandler>(node(), [&](holo::ui::IDragHandler& h) {
            if (auto* init = dynamic_cast<holo::ui::IInitializePotentialDragHandler*>(&h))
                init->OnInitializePotentialDrag(eventData);
        });
        return;
    }
    // The value follows the finger from its first movement.
    eventData.useDragThreshold = false;
}

void BlockLine::OnBeginDrag(PointerEventData& eventData) {
    if (m_passOn)
        PassOn<holo::ui::IBeginDragHandler>(node(), [&](auto& h) { h.OnBeginDrag(eventData); });
}

void BlockLine::OnDrag(PointerEventData& eventData) {
    if (m_passOn) {
        PassOn<holo::ui::IDragHandler>(node(), [&](auto& h) { h.OnDrag(eventData); });
        return;
    }
    // Every pointer is a touch, and a touch is the primary button.
    if (!IsActiveAndEnabled() || !IsInteractable())
        return;
    RelativeDrag(eventData);
}

void BlockLine::OnEndDrag(PointerEventData& eventData) {
    if (m_passOn)
        PassOn<holo::ui::IEndDragHandler>(node(), [&](auto& h) { h.OnEndDrag(eventData); });
}

void BlockLine::RelativeDrag(const PointerEventData& eventData) {
    RectTransform* container = m_HandleContainerRect.Get();
    if (!container)
        return;
    const float width = container->rect().width;
    if (width <= 0.0f)
        return;
    // Measured in the container's own units and direction, so a mirrored ruler follows the
    // finger and a scaled canvas moves the value by what the finger moved.
    holo::Vec2 now, before;
    const holo::Camera* camera = eventData.pressEventCamera;
    if (!holo::ui::RectTransformUtility::ScreenPointToLocalPointInRectangle(
            *container, eventData.position, camera, now) ||
        !holo::ui::RectTransformUtility::ScreenPointToLocalPointInRectangle(
            *container, eventData.position - eventData.delta, camera, before))
        return;
    const float dx = now.x - before.x;
    const float step = holo::Clamp01(std::abs(dx) / width);
    // On a container 200 wide, a move of 10 to the right adds 0.05, which is 0.5 on a 0..10 range.
    // Since only the last movement counts, a finger that overshot an end moves the value as soon
    // as it turns back.
    SetNormalizedValue(dx > 0.0f ? normalizedValue() + step : normalizedValue() - step);
}

}  // namespace holostage

// --- Layout ---

#include <holo/ui/Layout.h>

namespace holostage {
// {"type": "BlockLine", "handleRect": "Handle Slide Area/Handle", "value": 1, "handleOnly": true}
static const bool s_layoutBlockLine = [] {
    // Runs during static initialisation, so the type is registered without an explicit call.
    holo::ui::RegisterLayoutComponent(
        "BlockLine", [](holo::Node& node, const holo::Json& desc, holo::ui::LayoutContext& ctx) {
            auto* line = node.AddComponent<BlockLine>();
            line->transition = holo::ui::Selectable::Transition::None;
            // Bounds come before the value, because Set clamps to the bounds in force: a value of
            // 50 would be cut if a maximum of 100 were applied after it.
            if (auto it = desc.find("min"); it != desc.end() && it->is_number())
                line->SetMinValue(it->get<float>());
            if (auto it = desc.find("max"); it != desc.end() && it->is_number())
                line->SetMaxValue(it->get<float>());
            if (auto it = desc.find("value"); it != desc.end() && it->is_number())
                line->Set(it->get<float>(), false);
            if (auto it = desc.find("handleOnly"); it != desc.end() && it->is_boolean())
                line->handleOnly = it->get<bool>();
            if (auto it = desc.find("interactable"); it != desc.end() && it->is_boolean())
                line->SetInteractable(it->get<bool>());
            if (auto it = desc.find("handleRect"); it != desc.end() && it->is_string()) {
                // The callback holds a weak reference and checks it, so it does nothing if the
                // slider is gone by the time the path is resolved.
                holo::Ref<BlockLine> self(line);
                ctx.Resolve(node, it->get<std::string>(), [self](holo::Node* target) {
                    if (BlockLine* l = self.Get())
                        l->SetHandleRect(target->GetComponent<holo::ui::RectTransform>());
                });
            }
        });
    return true;
}();
}  // namespace holostage
