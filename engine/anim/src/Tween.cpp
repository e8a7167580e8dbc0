/*
 * Moves values over time along easing curves. The Tweens functions build a Tween around an apply
 * callback and pass it to Schedule, which puts it in the shared TweenList and makes sure the
 * engine's animation phase is hooked. From then on the phase calls Step, which turns elapsed time
 * into a progress of 0 to 1, eases it and hands it to the callback. Finished or killed tweens only
 * turn inactive here; the phase removes them from the list.
 */
#include "holo/anim/Tween.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "AnimationPhase.h"
#include "TweenList.h"
#include "holo/core/Engine.h"

namespace holo {

float Evaluate(Ease ease, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    constexpr float kPi = 3.14159265358979f;
    switch (ease) {
        case Ease::Linear:
            return t;
        case Ease::InQuad:
            return t * t;
        case Ease::OutQuad:
            return t * (2.0f - t);
        case Ease::InOutQuad:
            // Two half parabolas that meet at 0.5: t = 0.25 gives 0.125 and t = 0.75 gives 0.875.
            return t < 0.5f ? 2.0f * t * t : 1.0f - 2.0f * (1.0f - t) * (1.0f - t);
        case Ease::InCubic:
            return t * t * t;
        case Ease::OutCubic: {
            const float u = 1.0f - t;
            return 1.0f - u * u * u;
        }
        case Ease::InOutCubic: {
            const float u = 1.0f - t;
            return t < 0.5f ? 4.0f * t * t * t : 1.0f - 4.0f * u * u * u;
        }
        case Ease::InSine:
            return 1.0f - std::cos(t * kPi * 0.5f);
        case Ease::OutSine:
            return std::sin(t * kPi * 0.5f);
        case Ease::InOutSine:
            return 0.5f * (1.0f - std::cos(t * kPi));
        // Goes past 1 before settling: t = 0.5 gives about 1.088, while t = 0 and t = 1 still give
        // 0 and 1. Apply callbacks must accept such values.
        case Ease::OutBack: {
            constexpr float c1 = 1.70158f, c3 = c1 + 1.0f;
            const float u = t - 1.0f;
            return 1.0f + c3 * u * u * u + c1 * u * u;
        }
    }
    return t;
}

Tween::Tween(Node* target, float duration, Ease ease, std::function<void(float)> apply)
    : m_target(target),
      m_hasTarget(target != nullptr),
      m_duration(std::max(duration, 0.0f)),
      m_ease(ease),
      m_apply(std::move(apply)) {}

Tween& Tween::OnComplete(std::function<void()> fn) {
    m_onComplete = std::move(fn);
    return *this;
}

void Tween::Kill(bool complete) {
    if (!m_active)
        return;
    if (complete) {
        m_elapsed = m_duration;
        if (m_apply && (!m_hasTarget || m_target))
            m_apply(1.0f);
        // Cleared before the callback, so a Kill from inside it returns at once and completion is
        // not reported twice.
        m_active = false;
        if (m_onComplete)
            m_onComplete();
        return;
    }
    m_active = false;
}

bool Tween::Step(float deltaTime) {
    if (!m_active)
        return false;
    if (m_hasTarget && !m_target) {
        m_active = false;  // its node is gone
        return false;
    }
    // Capping at the duration makes the last step land exactly on the end: 1.9 s plus 0.25 s of a
    // 2 s tween gives t = 1. A zero duration finishes on its first step without dividing by zero.
    m_elapsed = std::min(m_elapsed + std::max(deltaTime, 0.0f), m_duration);
    const float t = m_duration > 0.0f ? m_elapsed / m_duration : 1.0f;
    if (m_apply)
        m_apply(Evaluate(m_ease, t));
    if (t >= 1.0f) {
        m_active = false;
        if (m_onComplete)
            m_onComplete();
        return false;
    }
    return true;
}

// --- Tweens ---

namespace {

Ref<Tween> Schedule(std::unique_ptr<Tween> tween, detail::TweenKind kind) {
    Ref<Tween> ref(tween.get());
    Engine* engine = Engine::Current();
    // The target's own engine wins over the current one, so the tween is stepped by the engine
    // that shows the node.
    if (Node* n = tween->Target(); n && n->GetEngine())
        engine = n->GetEngine();
    if (!engine) {
        spdlog::warn("Tween started with no running engine; it will not move");
        return ref;
    }
    detail::TweenList().push_back({std::move(tween), kind, engine, Ref<Node>(&engine->Scene())});
    detail::EnsureAnimationPhase(*engine);
    return ref;
}

}  // namespace

Ref<Tween> Tweens::MoveY(Node& node, float y, float duration, Ease ease) {
    // Two MoveY tweens on one node would both write its height. The old one stops where it is, and
    // the new one starts from that height; Kill(false) runs no callback, so the list cannot change
    // during this loop.
    for (auto& e : detail::TweenList())
        if (e.kind == detail::TweenKind::MoveY && e.tween->Target() == &node)
            e.tween->Kill(false);
    const float startY = node.Position().y;
    Ref<Node> target(&node);
    auto tween = std::make_unique<Tween>(&node, duration, ease, [target, startY, y](float k) {
        if (Node* n = target.Get()) {
            // The position is read afresh on each step, so changes made to x and z meanwhile are
            // kept.
            Vec3 p = n->Position();
            p.y = startY + (y - startY) * k;
            n->SetPosition(p);
        }
    });
    return Schedule(std::move(tween), detail::TweenKind::MoveY);
}

Ref<Tween> Tweens::To(std::function<void(float)> apply, float duration, Ease ease, Node* owner) {
    return Schedule(std::make_unique<Tween>(owner, duration, ease, std::move(apply)),
                    detail::TweenKind::Value);
}

int Tweens::Kill(Node& node, bool complete) {
    int n = 0;
    // Copy: completing a tween may start another.
    std::vector<Tween*> targets;
    for (auto& e : detail::TweenList())
        if (e.tween->IsActive() && e.tween->Target() == &node)
            targets.push_back(e.tween.get());
    for (Tween* t : targets) {
        t->Kill(complete);
        ++n;
    }
    return n;
}

// Inactive entries can linger until the next animation phase, so the list's size would count too
// many.
int Tweens::ActiveCount() {
    return static_cast<int>(std::count_if(detail::TweenList().begin(), detail::TweenList().end(),
                                          [](const auto& e) { return e.tween->IsActive(); }));
}

}  // namespace holo
