// A clip: keyframed position, rotation and scale tracks addressed by node path, relative to
// the node that carries the Animation ("" is that node itself, "a/b" a descendant).
// Shared-owned (std::shared_ptr<AnimationClip>) between templates and their instances.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "holo/core/Math.h"

namespace holo {

class Node;

enum class Interpolation { Linear, Step };

// What happens when a state's time runs past the clip. Default defers to the clip, then to the
// Animation component.
enum class WrapMode { Default, Once, Loop, PingPong, ClampForever };

enum class TrackProperty { Position, Rotation, Scale };

struct AnimationTrack {
    std::string path;
    TrackProperty property = TrackProperty::Position;
    Interpolation interpolation = Interpolation::Linear;
    std::vector<float> times;   // seconds, ascending
    std::vector<Vec3> vectors;  // position or scale keys
    std::vector<Quat> rotations;

    std::size_t KeyCount() const;
    // Value at a time; before the first key the first, after the last the last.
    Vec3 SampleVector(float time) const;
    Quat SampleRotation(float time) const;
};

class AnimationClip {
public:
    explicit AnimationClip(std::string name = "Clip") : name(std::move(name)) {}

    std::string name;
    WrapMode wrapMode = WrapMode::Default;

    // Keys are sorted by time; times and values of unequal length keep the shorter.
    void AddPositionTrack(std::string path, std::vector<float> times, std::vector<Vec3> values,
                          Interpolation interpolation = Interpolation::Linear);
    void AddScaleTrack(std::string path, std::vector<float> times, std::vector<Vec3> values,
                       Interpolation interpolation = Interpolation::Linear);
    void AddRotationTrack(std::string path, std::vector<float> times, std::vector<Quat> values,
                          Interpolation interpolation = Interpolation::Linear);
    const std::vector<AnimationTrack>& Tracks() const { return m_tracks; }

    // The last key's time unless set.
    float Length() const { return m_length >= 0.0f ? m_length : m_keyLength; }
    void SetLength(float seconds) { m_length = seconds; }

    // Poses the nodes below `root` at `time` (clamped to the keys). Missing nodes are skipped.
    void Sample(Node& root, float time) const;

private:
    void Add(AnimationTrack track);
    std::vector<AnimationTrack> m_tracks;
    float m_length = -1.0f;
    float m_keyLength = 0.0f;
};

}  // namespace holo
