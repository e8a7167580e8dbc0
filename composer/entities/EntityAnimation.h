// The clip operations items perform on the animation that drives them: the timeline owns the
// clock (speed 0) and scrubs the default clip by normalised time.
#pragma once

#include <string>

#include <holo/anim/Animation.h>
#include <holo/anim/AnimationClip.h>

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

}  // namespace holostage::EntityAnimation
