/*
 * Keeps a list of named playback states, each tying a clip to its own clock, and turns those
 * clocks into node poses. Play only flips flags and clocks; the pose follows when Advance, run
 * once per frame, moves each enabled state's time, folds it into the clip's range by wrap mode and
 * hands it to the clip's Sample. Sample poses the same way without moving time. OnEnable and
 * OnDisable add the component to and remove it from the registry, with m_scheduled recording
 * whether it is in there.
 */
#include "holo/anim/Animation.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>

#include "AnimationPhase.h"
#include "AnimationRegistry.h"
#include "holo/core/Engine.h"
#include "holo/core/Time.h"

namespace holo {

// --- AnimationState ---

AnimationState::AnimationState(std::shared_ptr<AnimationClip> clip, std::string name)
    : m_clip(std::move(clip)), m_name(std::move(name)) {}

// Not folded by wrap mode, so a looping state passes 1: time 5 on a 2-second clip gives 2.5. An
// empty clip gives 0 instead of dividing by zero.
float AnimationState::normalizedTime() const {
    const float len = length();
    return len > 0.0f ? time / len : 0.0f;
}

void AnimationState::SetNormalizedTime(float t) {
    time = t * length();
}

// --- Animation ---

Animation::Animation(const Animation& other)
    : Component(other),
      playAutomatically(other.playAutomatically),
      m_clip(other.m_clip),
      m_wrapMode(other.m_wrapMode) {
    // Each state is rebuilt so the copy has its own clocks while sharing the clips. m_scheduled is
    // left false on purpose: the copy is not in the registry until its own OnEnable.
    for (const auto& s : other.m_states) {
        auto copy = std::make_unique<AnimationState>(s->m_clip, s->m_name);
        copy->time = s->time;
        copy->speed = s->speed;
        copy->weight = s->weight;
        copy->wrapMode = s->wrapMode;
        copy->enabled = s->enabled;
        m_states.push_back(std::move(copy));
    }
}

// The registry is given a raw pointer to this component, so it must be taken out before the memory
// goes.
Animation::~Animation() {
    if (m_scheduled)
        detail::AnimationRegistry::Remove(this);
}

// A null clip clears the default but leaves the states already added.
void Animation::SetClip(std::shared_ptr<AnimationClip> clip) {
    m_clip = clip;
    if (clip && !GetState(clip->name))
        AddClip(clip, clip->name);
}

void Animation::AddClip(std::shared_ptr<AnimationClip> clip, std::string name) {
    if (!clip)
        return;
    if (name.empty())
        name = clip->name;
    auto state = std::make_unique<AnimationState>(clip, name);
    for (auto& s : m_states) {
        if (s->m_name == name) {
            // Replacing destroys the old state, so raw pointers from GetState to it dangle. The
            // new one starts disabled at time 0, even if the old one was playing.
            s = std::move(state);
            return;
        }
    }
    m_states.push_back(std::move(state));
}

void Animation::RemoveClip(const std::string& name) {
    std::erase_if(m_states, [&](const auto& s) { return s->m_name == name; });
    // Compares the default clip's own name, not the state's, so a default clip added under another
    // name stays the default when that state is removed.
    if (m_clip && m_clip->name == name)
        m_clip.reset();
}

AnimationState* Animation::GetState(const std::string& name) const {
    for (const auto& s : m_states)
        if (s->m_name == name)
            return s.get();
    return nullptr;
}

void Animation::SetWrapMode(WrapMode mode) {
    m_wrapMode = mode;
    for (auto& s : m_states) s->wrapMode = mode;
}

// The state's mode wins, then the clip's, then the component's. The result is never Default; Once
// is the last resort.
WrapMode Animation::EffectiveWrap(const AnimationState& s) const {
    if (s.wrapMode != WrapMode::Default)
        return s.wrapMode;
    if (s.m_clip && s.m_clip->wrapMode != WrapMode::Default)
        return s.m_clip->wrapMode;
    return m_wrapMode == WrapMode::Default ? WrapMode::Once : m_wrapMode;
}

bool Animation::Play() {
    if (!m_clip)
        return false;
    if (!GetState(m_clip->name))
        AddClip(m_clip, m_clip->name);
    return Play(m_clip->name);
}

bool Animation::Play(const std::string& name) {
    AnimationState* target = GetState(name);
    if (!target) {
        spdlog::warn("Animation on '{}': no clip named '{}'", node() ? node()->Name() : "?", name);
        return false;
    }
    // Only states that were playing are rewound; a disabled state keeps a time set on it by hand.
    // The target's time is left alone too, so a state disabled midway resumes from there.
    for (auto& s : m_states) {
        if (s.get() != target && s->enabled) {
            s->enabled = false;
            s->time = 0.0f;
        }
    }
    target->enabled = true;
    return true;
}

void Animation::Stop() {
    for (auto& s : m_states) {
        s->enabled = false;
        s->time = 0.0f;
    }
}

void Animation::Stop(const std::string& name) {
    if (AnimationState* s = GetState(name)) {
        s->enabled = false;
        s->time = 0.0f;
    }
}

void Animation::Rewind() {
    for (auto& s : m_states) s->time = 0.0f;
}

bool Animation::IsPlaying() const {
    return std::any_of(m_states.begin(), m_states.end(), [](const auto& s) { return s->enabled; });
}

bool Animation::IsPlaying(const std::string& name) const {
    const AnimationState* s = GetState(name);
    return s && s->enabled;
}

namespace {

// The clip time a state's time shows under a wrap mode.
float WrappedTime(float time, float length, WrapMode mode) {
    if (length <= 0.0f)
        return 0.0f;
    // With length 2, Loop maps 5 to 1 and -0.5 to 1.5, while 4 gives 2, the end. PingPong folds
    // over a double length: 3 becomes 1, on the way back. Other modes hold at the nearer end.
    switch (mode) {
        case WrapMode::Loop: {
            float t = std::fmod(time, length);
            if (t < 0.0f)
                t += length;
            // Exactly at an end (a scrubbed clock) shows the end, not the start again.
            return (t == 0.0f && time > 0.0f) ? length : t;
        }
        case WrapMode::PingPong: {
            float t = std::fmod(std::abs(time), 2.0f * length);
            return t > length ? 2.0f * length - t : t;
        }
        default:
            return std::clamp(time, 0.0f, length);
    }
}

}  // namespace

void Animation::SampleState(const AnimationState& s, float t) {
    if (s.m_clip && node())
        s.m_clip->Sample(*node(), t);
}

// States are applied in list order and each writes its nodes outright, so where two enabled states
// move the same property the later one shows.
void Animation::Sample() {
    for (auto& s : m_states)
        if (s->enabled)
            SampleState(*s, WrappedTime(s->time, s->length(), EffectiveWrap(*s)));
}

void Animation::Advance(float deltaTime) {
    for (auto& s : m_states) {
        if (!s->enabled)
            continue;
        const float step = deltaTime * s->speed;
        s->time += step;
        const float len = s->length();
        const WrapMode mode = EffectiveWrap(*s);
        // Only a running clock finishes a clip; one held still (speed 0) is being scrubbed and
        // must keep answering to the times it is given.
        if (mode == WrapMode::Once && step != 0.0f &&
            ((step > 0.0f && s->time >= len) || s->time < 0.0f)) {
            // Show the end it ran into, then stop and rewind.
            SampleState(*s, s->time < 0.0f ? 0.0f : len);
            s->enabled = false;
            s->time = 0.0f;
            continue;
        }
        SampleState(*s, WrappedTime(s->time, len, mode));
    }
}

// A state already playing, for instance one copied from a playing component, is not disturbed.
void Animation::Start() {
    if (playAutomatically && m_clip && !IsPlaying())
        Play();
}

// The flag keeps a repeated call from registering the component twice.
void Animation::OnEnable() {
    if (!m_scheduled)
        detail::AnimationRegistry::Add(this);
    m_scheduled = true;
    if (Engine* e = node() ? node()->GetEngine() : nullptr)
        detail::EnsureAnimationPhase(*e);
}

// States keep their enabled flag and time, so playback picks up where it was once the component is
// enabled again.
void Animation::OnDisable() {
    if (m_scheduled)
        detail::AnimationRegistry::Remove(this);
    m_scheduled = false;
}

}  // namespace holo
