// Tweens: a value eased from its start to an end over a duration of game time, updated once
// per frame in the animation phase. A tween ends early, without completing, when the node it
// moves is destroyed or it is killed. Main thread only.
//
//   Tweens::MoveY(*panel, safeBottom, 0.3f, Ease::OutQuad);
#pragma once

#include <functional>

#include "holo/core/Node.h"
#include "holo/core/Object.h"

namespace holo {

enum class Ease {
    Linear,
    InQuad,
    OutQuad,
    InOutQuad,
    InCubic,
    OutCubic,
    InOutCubic,
    InSine,
    OutSine,
    InOutSine,
    OutBack,
};

// Eased progress for t in [0, 1].
float Evaluate(Ease ease, float t);

class Tween final : public Object {
public:
    Tween(Node* target, float duration, Ease ease, std::function<void(float eased)> apply);

    // Called once when the tween reaches its end.
    Tween& OnComplete(std::function<void()> fn);
    // Stops it; with complete, jumps to the end first (and calls OnComplete).
    void Kill(bool complete = false);
    bool IsActive() const { return m_active; }
    float Elapsed() const { return m_elapsed; }
    float Duration() const { return m_duration; }
    Node* Target() const { return m_target.Get(); }
    bool HasTarget() const { return m_hasTarget; }

    // Advances; false once finished. Called by the animation phase.
    bool Step(float deltaTime);

private:
    Ref<Node> m_target;
    bool m_hasTarget = false;
    float m_duration;
    float m_elapsed = 0.0f;
    Ease m_ease;
    std::function<void(float)> m_apply;
    std::function<void()> m_onComplete;
    bool m_active = true;
};

class Tweens {
public:
    // Moves the node's world y to `y`; replaces a y-move already running on the node.
    static Ref<Tween> MoveY(Node& node, float y, float duration, Ease ease = Ease::OutQuad);
    // Any value: apply(eased progress 0..1) each frame; tied to `owner` when given.
    static Ref<Tween> To(std::function<void(float)> apply, float duration,
                         Ease ease = Ease::OutQuad, Node* owner = nullptr);
    // Kills every tween on the node (without completing them); returns how many.
    static int Kill(Node& node, bool complete = false);
    static int ActiveCount();
};

}  // namespace holo
