/*
 * Stores keyframe tracks and evaluates them at a given time. The three Add…Track methods bring
 * their keys into ascending order through SortKeys and pass the track to Add, which also extends
 * the clip's key length. Sample then resolves each track's node by path and writes the
 * interpolated value to it. The lookups rely on that ordering and on times and values being
 * equally long.
 */
#include "holo/anim/AnimationClip.h"

#include <algorithm>
#include <numeric>

#include "holo/core/Node.h"

namespace holo {

namespace {

// Index of the last key at or before t (0 when t is before the first key).
std::size_t KeyBefore(const std::vector<float>& times, float t) {
    // upper_bound finds the first key after t, so the one before it is wanted: for times 0, 1, 2
    // and t = 1 it points at 2 and the result is 1. Of several keys at the same time, the last is
    // chosen.
    auto it = std::upper_bound(times.begin(), times.end(), t);
    return it == times.begin() ? 0 : static_cast<std::size_t>(it - times.begin() - 1);
}

template <class T>
void SortKeys(std::vector<float>& times, std::vector<T>& values) {
    // Cutting to the shorter length comes before sorting, so the surplus dropped is the tail as
    // passed in, not the latest times.
    const std::size_t n = std::min(times.size(), values.size());
    times.resize(n);
    values.resize(n);
    if (std::is_sorted(times.begin(), times.end()))
        return;
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    // Sorts indices so that times and values move together: times 0, 2, 1 with values a, b, c
    // become 0, 1, 2 with a, c, b. Being stable, it keeps keys of equal time in the order given,
    // which preserves a deliberate jump between two values.
    std::stable_sort(order.begin(), order.end(),
                     [&](auto a, auto b) { return times[a] < times[b]; });
    std::vector<float> t2(n);
    std::vector<T> v2(n);
    for (std::size_t i = 0; i < n; ++i) {
        t2[i] = times[order[i]];
        v2[i] = values[order[i]];
    }
    times = std::move(t2);
    values = std::move(v2);
}

}  // namespace

std::size_t AnimationTrack::KeyCount() const {
    return property == TrackProperty::Rotation ? rotations.size() : vectors.size();
}

Vec3 AnimationTrack::SampleVector(float t) const {
    // A track without keys yields the neutral value, 1 for scale and 0 for position.
    if (vectors.empty())
        return Vec3(property == TrackProperty::Scale ? 1.0f : 0.0f);
    const std::size_t i = KeyBefore(times, t);
    // The first test must stay first: it guarantees that key i + 1 exists for the code below.
    // Times before the first key, after the last, or exactly on a key need no blending, and Step
    // holds key i until the next.
    if (i + 1 >= vectors.size() || t <= times[i] || interpolation == Interpolation::Step)
        return t < times.front() ? vectors.front() : vectors[i];
    const float span = times[i + 1] - times[i];
    // With keys at 1 and 3 seconds, t = 1.5 gives (1.5 - 1) / 2 = 0.25, a quarter of the way to
    // the next value.
    const float f = span > 0.0f ? (t - times[i]) / span : 1.0f;
    return glm::mix(vectors[i], vectors[i + 1], f);
}

Quat AnimationTrack::SampleRotation(float t) const {
    if (rotations.empty())
        return IdentityQuat();
    const std::size_t i = KeyBefore(times, t);
    if (i + 1 >= rotations.size() || t <= times[i] || interpolation == Interpolation::Step)
        return t < times.front() ? rotations.front() : rotations[i];
    const float span = times[i + 1] - times[i];
    const float f = span > 0.0f ? (t - times[i]) / span : 1.0f;
    // Slerp turns at a constant rate between the keys; normalizing removes rounding drift so the
    // result stays a unit rotation.
    return glm::normalize(glm::slerp(rotations[i], rotations[i + 1], f));
}

void AnimationClip::Add(AnimationTrack track) {
    if (!track.times.empty())
        m_keyLength = std::max(m_keyLength, track.times.back());
    m_tracks.push_back(std::move(track));
}

void AnimationClip::AddPositionTrack(std::string path, std::vector<float> times,
                                     std::vector<Vec3> values, Interpolation interpolation) {
    SortKeys(times, values);
    Add({std::move(path),
         TrackProperty::Position,
         interpolation,
         std::move(times),
         std::move(values),
         {}});
}

void AnimationClip::AddScaleTrack(std::string path, std::vector<float> times,
                                  std::vector<Vec3> values, Interpolation interpolation) {
    SortKeys(times, values);
    Add({std::move(path),
         TrackProperty::Scale,
         interpolation,
         std::move(times),
         std::move(values),
         {}});
}

void AnimationClip::AddRotationTrack(std::string path, std::vector<float> times,
                                     std::vector<Quat> values, Interpolation interpolation) {
    SortKeys(times, values);
    Add({std::move(path),
         TrackProperty::Rotation,
         interpolation,
         std::move(times),
         {},
         std::move(values)});
}

void AnimationClip::Sample(Node& root, float time) const {
    for (const AnimationTrack& track : m_tracks) {
        // Skipping an empty track leaves the node's own value in place; sampling it would
        // overwrite that with the neutral one.
        if (track.KeyCount() == 0)
            continue;
        // The path is looked up on every call, so nodes added, renamed or removed between frames
        // are picked up.
        Node* target = track.path.empty() ? &root : root.Find(track.path);
        if (!target)
            continue;
        switch (track.property) {
            case TrackProperty::Position:
                target->SetLocalPosition(track.SampleVector(time));
                break;
            case TrackProperty::Scale:
                target->SetLocalScale(track.SampleVector(time));
                break;
            case TrackProperty::Rotation:
                target->SetLocalRotation(track.SampleRotation(time));
                break;
        }
    }
}

}  // namespace holo
