/*
 * Scrolls a content rectangle inside a viewport by dragging, with inertia and a choice of edge
 * behaviour. ViewBounds and ContentBounds give both boxes in the viewport's local space, and
 * CalculateOffset compares them to find the correction that closes a gap at an edge. A drag places
 * the content relative to where it began; once released, LateUpdate carries it on by velocity or
 * spring. Moves go through SetContentPosition, which holds disabled axes still and tells
 * listeners.
 */
#include "holo/ui/ScrollRect.h"

#include <algorithm>
#include <cmath>

#include "RefRemap.h"
#include "holo/core/Node.h"
#include "holo/core/Time.h"
#include "holo/ui/RectTransform.h"

namespace holo::ui {

namespace {
// Resistance past the edge: the further out, the less the content follows.
float RubberDelta(float overStretching, float viewSize) {
    if (viewSize <= 0)
        return 0;
    const float sign = overStretching < 0 ? -1.0f : 1.0f;
    // Approaches viewSize but never reaches it. With a view of 100, pulling 100 too far shows
    // about 35.5, as 1 - 1 / 1.55 is about 0.355.
    return (1.0f - 1.0f / ((std::abs(overStretching) * 0.55f / viewSize) + 1.0f)) * viewSize * sign;
}
}  // namespace

RectTransform* ScrollRect::ViewRect() const {
    if (RectTransform* v = viewport.Get())
        return v;
    return node() ? node()->GetComponent<RectTransform>() : nullptr;
}

ScrollRect::Box ScrollRect::ViewBounds() const {
    RectTransform* v = ViewRect();
    if (!v)
        return {};
    const Rect r = v->rect();
    return {Vec2(r.xMin(), r.yMin()), Vec2(r.xMax(), r.yMax())};
}

ScrollRect::Box ScrollRect::ContentBounds() const {
    RectTransform* c = content.Get();
    RectTransform* v = ViewRect();
    if (!c || !v)
        return {};
    // Starts inside out so that the first corner sets both ends.
    Box b{Vec2(1e30f), Vec2(-1e30f)};
    // Going through world corners takes in the content's own scale and rotation.
    const Mat4 toView = v->node()->WorldToLocal();
    for (const Vec3& w : c->GetWorldCorners()) {
        const Vec2 p = Vec2(toView * Vec4(w, 1.0f));
        b.min = glm::min(b.min, p);
        b.max = glm::max(b.max, p);
    }
    // Content smaller than the view is padded around its pivot so it can never scroll.
    const Box view = ViewBounds();
    const Vec2 excess = view.size() - b.size();
    const Vec2 pivot = c->pivot();
    for (int axis = 0; axis < 2; ++axis)
        if (excess[axis] > 0) {
            // View height 300, content 200 and pivot y 1 leave an excess of 100, all added below,
            // so the box matches the view.
            b.min[axis] -= excess[axis] * pivot[axis];
            b.max[axis] += excess[axis] * (1.0f - pivot[axis]);
        }
    return b;
}

// Tells how far the content must be shifted back after moving by delta. View 0 to 100, content 0
// to 300 and delta 20 open a gap of 20 at the low edge, so the result is -20. Disabled axes and
// Unrestricted movement give 0.
Vec2 ScrollRect::CalculateOffset(Vec2 delta) const {
    Vec2 offset(0.0f);
    if (movementType == MovementType::Unrestricted)
        return offset;
    const Box view = ViewBounds();
    Box c = ContentBounds();
    for (int axis = 0; axis < 2; ++axis) {
        if (axis == 0 ? !horizontal : !vertical)
            continue;
        const float lo = c.min[axis] + delta[axis], hi = c.max[axis] + delta[axis];
        if (lo > view.min[axis])
            offset[axis] = view.min[axis] - lo;
        else if (hi < view.max[axis])
            offset[axis] = view.max[axis] - hi;
    }
    return offset;
}

// 0 means the low edges (left, bottom) meet, 1 the high edges. View 0 to 100 and content -50 to
// 250 hide 200, which gives 50 / 200 = 0.25.
Vec2 ScrollRect::normalizedPosition() const {
    const Box view = ViewBounds();
    const Box c = ContentBounds();
    Vec2 out(0.0f);
    for (int axis = 0; axis < 2; ++axis) {
        const float hidden = c.size()[axis] - view.size()[axis];
        // With nothing hidden the division would be by about zero, so the result is picked
        // directly.
        if (hidden <= 1e-3f)
            out[axis] = view.min[axis] > c.min[axis] + 1e-3f ? 1.0f : 0.0f;
        else
            out[axis] = (view.min[axis] - c.min[axis]) / hidden;
    }
    return out;
}

// Moves one axis at a time, so listeners may hear of two changes.
void ScrollRect::SetNormalizedPosition(Vec2 p) {
    SetNormalizedPosition(p.x, 0);
    SetNormalizedPosition(p.y, 1);
}

void ScrollRect::SetNormalizedPosition(float value, int axis) {
    RectTransform* c = content.Get();
    if (!c)
        return;
    const Box view = ViewBounds();
    const Box bounds = ContentBounds();
    const float hidden = bounds.size()[axis] - view.size()[axis];
    // The reverse of normalizedPosition(): value 0.25 with 200 hidden puts the content's low edge
    // 50 below the view's. The value is not clamped here.
    const float targetMin = view.min[axis] - value * hidden;
    const float move = targetMin - bounds.min[axis];
    if (std::abs(move) < 1e-4f)
        return;
    // Content moves in the viewport's space; its anchored position is in its parent's.
    Vec2 delta(0.0f);
    delta[axis] = move;
    RectTransform* v = ViewRect();
    const Vec3 worldDelta = v->node()->TransformVector(Vec3(delta, 0.0f));
    const Vec3 parentDelta = c->node()->Parent()
                                 ? c->node()->Parent()->InverseTransformDirection(worldDelta) /
                                       c->node()->Parent()->LossyScale()
                                 : worldDelta;
    SetContentPosition(c->anchoredPosition() + Vec2(parentDelta));
    // Otherwise leftover inertia would carry the content away from the position just set.
    m_velocity[axis] = 0.0f;
}

void ScrollRect::SetContentPosition(Vec2 anchored) {
    RectTransform* c = content.Get();
    if (!c)
        return;
    Vec2 p = c->anchoredPosition();
    if (horizontal)
        p.x = anchored.x;
    if (vertical)
        p.y = anchored.y;
    if (p == c->anchoredPosition())
        return;
    c->SetAnchoredPosition(p);
    Notify();
}

void ScrollRect::Notify() {
    const Vec2 n = normalizedPosition();
    if (n == m_lastNotified)
        return;
    // Stored before the call, so a listener that moves the content again is compared with the new
    // value.
    m_lastNotified = n;
    onValueChanged.Invoke(n);
}

// --- Dragging ---

void ScrollRect::OnInitializePotentialDrag(PointerEventData& e) {
    // The drag starts with the first movement, and a press stops content that is still coasting.
    e.useDragThreshold = false;
    m_velocity = Vec2(0.0f);
}

void ScrollRect::OnBeginDrag(PointerEventData& e) {
    RectTransform* v = ViewRect();
    if (!IsActiveAndEnabled() || !v || !content)
        return;
    Vec2 local;
    // From the press point, so the content moves exactly with the finger.
    if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(*v, e.pressPosition,
                                                                  e.pressEventCamera, local))
        return;
    m_pointerStart = local;
    // OnDrag works from this fixed start and not from the previous event, so edge resistance does
    // not build up over a drag.
    m_contentStart = content->anchoredPosition();
    m_dragging = true;
}

void ScrollRect::OnDrag(PointerEventData& e) {
    RectTransform* v = ViewRect();
    RectTransform* c = content.Get();
    if (!m_dragging || !IsActiveAndEnabled() || !v || !c)
        return;
    Vec2 local;
    if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(*v, e.position,
                                                                  e.pressEventCamera, local))
        return;
    // Viewport units to the content's parent units (usually the same).
    const Vec3 world = v->node()->TransformVector(Vec3(local - m_pointerStart, 0.0f));
    Vec2 pointerDelta = c->node()->Parent()
                            ? Vec2(c->node()->Parent()->InverseTransformDirection(world) /
                                   c->node()->Parent()->LossyScale())
                            : Vec2(world);
    Vec2 position = m_contentStart + pointerDelta;
    const Vec2 offset = CalculateOffset(position - c->anchoredPosition());
    // Puts the content fully back at the edge first; Elastic then gives part of the overshoot
    // back. In a view of 100, an offset of -100 ends about 35.5 past the edge.
    position += offset;
    if (movementType == MovementType::Elastic) {
        const Box view = ViewBounds();
        for (int axis = 0; axis < 2; ++axis)
            if (offset[axis] != 0)
                position[axis] -= RubberDelta(offset[axis], view.size()[axis]);
    }
    SetContentPosition(position);
}

// The velocity is kept, so LateUpdate can let the content coast.
void ScrollRect::OnEndDrag(PointerEventData&) {
    m_dragging = false;
}

void ScrollRect::LateUpdate() {
    RectTransform* c = content.Get();
    if (!c)
        return;
    const float dt = Time::deltaTime;
    const Vec2 offset = CalculateOffset(Vec2(0.0f));
    // No spring or inertia during a drag, as they would pull against the pointer.
    if (!m_dragging && dt > 0 && (offset != Vec2(0.0f) || m_velocity != Vec2(0.0f))) {
        Vec2 position = c->anchoredPosition();
        for (int axis = 0; axis < 2; ++axis) {
            if (movementType == MovementType::Elastic && offset[axis] != 0) {
                // Critically damped spring back inside over about `elasticity` seconds.
                const float target = position[axis] + offset[axis];
                const float omega = 2.0f / std::max(elasticity, 1e-3f);
                const float x = omega * dt;
                // Approximates exp(-x) by a polynomial. With elasticity 0.1 and dt 0.02, omega is
                // 20, x is 0.4 and k about 0.67.
                const float k = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
                const float change = position[axis] - target;
                const float temp = (m_velocity[axis] + omega * change) * dt;
                m_velocity[axis] = (m_velocity[axis] - omega * temp) * k;
                position[axis] = target + (change + temp) * k;
                // The spring only creeps towards its target, so the last half unit is snapped to
                // end it.
                if (std::abs(position[axis] - target) < 0.5f) {
                    position[axis] = target;
                    m_velocity[axis] = 0;
                }
            } else if (inertia) {
                // The rate is the share of speed left after one second, whatever the frame rate:
                // 0.25 over half a second leaves half.
                m_velocity[axis] *= std::pow(decelerationRate, dt);
                if (std::abs(m_velocity[axis]) < 1.0f)
                    m_velocity[axis] = 0;
                position[axis] += m_velocity[axis] * dt;
            } else {
                m_velocity[axis] = 0;
            }
        }
        if (movementType == MovementType::Clamped)
            position += CalculateOffset(position - c->anchoredPosition());
        SetContentPosition(position);
    }
    if (m_dragging && inertia && dt > 0 && m_hasPrev) {
        const Vec2 v = (c->anchoredPosition() - m_prevPosition) / dt;
        // Blends in the measured speed, 20 % at dt 0.02, so one uneven frame does not decide the
        // throw. The cap at 1 keeps long frames from overshooting the measurement.
        m_velocity = m_velocity + (v - m_velocity) * std::min(dt * 10.0f, 1.0f);
    }
    // Recorded outside drags as well, so a new drag measures from the latest frame.
    m_prevPosition = c->anchoredPosition();
    m_hasPrev = true;
}

void ScrollRect::OnDisable() {
    m_dragging = false;
    m_velocity = Vec2(0.0f);
}

// Targets cloned along are swapped for their clones; others stay shared. Listeners are dropped so
// the clone does not call the original's handlers.
void ScrollRect::OnCloned(const CloneMap& map) {
    content = detail::Remap(content, map);
    viewport = detail::Remap(viewport, map);
    onValueChanged.RemoveAllListeners();
    m_dragging = false;
}

}  // namespace holo::ui
