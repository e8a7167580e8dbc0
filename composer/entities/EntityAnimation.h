// The clip operations items perform on the animation that drives them: the timeline owns the
// clock (speed 0) and scrubs the default clip by normalised time.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <holo/anim/Animation.h>
#include <holo/anim/AnimationClip.h>
#include <holo/core/Node.h>

namespace holostage::EntityAnimation {

inline std::string DefaultClip(const holo::Animation& animation) {
    return animation.clip() ? animation.clip()->name : std::string();
}

inline holo::AnimationState* State(const holo::Animation& animation, const std::string& clip) {
    return clip.empty() ? nullptr : animation.GetState(clip);
}

inline void SetSpeed(holo::Animation& animation, const std::string& clip, float speed) {
    if (holo::AnimationState* s = State(animation, clip)) {
        s->speed = speed;
        s->enabled = true;
    }
}

inline float Length(const holo::Animation& animation, const std::string& clip) {
    holo::AnimationState* s = State(animation, clip);
    return s ? s->length() : 0.0f;
}

inline void SetNormalizedTime(holo::Animation& animation, const std::string& clip, float t) {
    if (holo::AnimationState* s = State(animation, clip)) {
        s->enabled = true;
        s->SetNormalizedTime(t);
        animation.Sample();
    }
}

inline void SetLooping(holo::Animation& animation) { animation.SetWrapMode(holo::WrapMode::Loop); }

// The animations of an item's content that run on their own clock (an effect that plays by
// itself, not by the timeline), depth first.
inline std::vector<holo::AnimationState*> OwnClocks(holo::Node& content) {
    std::vector<holo::AnimationState*> states;
    std::function<void(holo::Node&)> walk = [&](holo::Node& n) {
        if (auto* animation = n.GetComponent<holo::Animation>())
            for (const auto& state : animation->States())
                if (state->enabled && state->speed != 0.0f)
                    states.push_back(state.get());
        for (const auto& child : n.Children()) walk(*child);
    };
    walk(content);
    return states;
}

}  // namespace holostage::EntityAnimation
