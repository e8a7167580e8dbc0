// Plays animation clips on a node subtree. Each clip added gets a named state (time, speed,
// wrap mode, enabled). Playing states advance by speed x Time::deltaTime and pose their nodes
// once per frame in the engine's animation phase; with a fixed capture rate that makes them
// follow game time exactly. The default clip plays on Start when playAutomatically is set.
// Main thread only. Hold states through Ref<AnimationState>: they die with the component.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "holo/anim/AnimationClip.h"
#include "holo/core/Component.h"
#include "holo/core/Node.h"
#include "holo/core/Object.h"

namespace holo {

class Animation;

class AnimationState final : public Object {
public:
    AnimationState(std::shared_ptr<AnimationClip> clip, std::string name);

    const std::string& name() const { return m_name; }
    const std::shared_ptr<AnimationClip>& clip() const { return m_clip; }
    float length() const { return m_clip ? m_clip->Length() : 0.0f; }

    // Seconds since the start; grows past the length while looping.
    float time = 0.0f;
    float speed = 1.0f;
    float weight = 1.0f;
    WrapMode wrapMode = WrapMode::Default;
    bool enabled = false;  // playing

    float normalizedTime() const;
    void SetNormalizedTime(float t);
    void SetTime(float t) { time = t; }

private:
    friend class Animation;
    std::shared_ptr<AnimationClip> m_clip;
    std::string m_name;
};

class Animation final : public Component {
    HOLO_COMPONENT(Animation)
public:
    Animation() = default;
    // Copies clips, states' settings and times; not cached node lookups.
    Animation(const Animation& other);
    ~Animation() override;

    bool playAutomatically = true;

    // --- Clips ---
    // The default clip; setting it also adds it.
    const std::shared_ptr<AnimationClip>& clip() const { return m_clip; }
    void SetClip(std::shared_ptr<AnimationClip> clip);
    // Adds a state named `name` (the clip's name when empty); replaces a state of that name.
    void AddClip(std::shared_ptr<AnimationClip> clip, std::string name = {});
    void RemoveClip(const std::string& name);
    int GetClipCount() const { return static_cast<int>(m_states.size()); }
    AnimationState* GetState(const std::string& name) const;
    AnimationState* operator[](const std::string& name) const { return GetState(name); }
    const std::vector<std::unique_ptr<AnimationState>>& States() const { return m_states; }

    // Applies to every state and to clips added later.
    WrapMode wrapMode() const { return m_wrapMode; }
    void SetWrapMode(WrapMode mode);

    // --- Playback ---
    // Plays the default clip; false when there is none.
    bool Play();
    // Plays the named state and stops the others; a state already playing keeps its time.
    bool Play(const std::string& name);
    // Stops every state and rewinds it.
    void Stop();
    void Stop(const std::string& name);
    void Rewind();
    bool IsPlaying() const;
    bool IsPlaying(const std::string& name) const;
    // Poses the nodes now, at every playing state's current time.
    void Sample();

    void Start() override;
    void OnEnable() override;
    void OnDisable() override;

    // Advances and samples; called by the animation phase.
    void Advance(float deltaTime);

private:
    WrapMode EffectiveWrap(const AnimationState& s) const;
    void SampleState(const AnimationState& s, float t);

    std::shared_ptr<AnimationClip> m_clip;
    std::vector<std::unique_ptr<AnimationState>> m_states;
    WrapMode m_wrapMode = WrapMode::Once;
    bool m_scheduled = false;
};

}  // namespace holo
