/*
 * Turns clips read from a bundle into engine AnimationClips on one Animation component of the
 * owner node. Each channel goes from its glTF node index through `nodeOf` to a Node, then to a
 * path relative to the owner, and becomes a position, rotation or scale track. `nodeOf` must
 * therefore be filled, and the nodes parented and named, before the call. The default clip is
 * chosen after the loop, once the names have been compared.
 */
#include "BundleAnimation.h"

#include "holo/anim/Animation.h"
#include "holo/anim/AnimationClip.h"

#include <spdlog/spdlog.h>

namespace holo {
namespace {

// Names are matched exactly; a missing or misspelt one gives the fallback, which is Loop for the
// caller below.
WrapMode ParseWrap(const std::string& name, WrapMode fallback) {
    if (name == "Once")
        return WrapMode::Once;
    if (name == "Loop")
        return WrapMode::Loop;
    if (name == "PingPong")
        return WrapMode::PingPong;
    if (name == "ClampForever")
        return WrapMode::ClampForever;
    if (name == "Default")
        return WrapMode::Default;
    return fallback;
}

// Path from `owner` down to `node` ("" for the owner itself).
std::string RelativePath(const Node& owner, const Node* node) {
    std::string path;
    // Walking up the parents means each name goes in front: for owner > Body > Arm the path grows
    // from "Arm" to "Body/Arm".
    for (const Node* n = node; n && n != &owner; n = n->Parent()) {
        path = path.empty() ? n->Name() : n->Name() + "/" + path;
    }
    return path;
}

}  // namespace

void AttachBundleAnimation(Node& owner, Node& assetRoot,
                           const std::vector<const BundleClip*>& clips, const Json& settings,
                           const std::map<int, Node*>& nodeOf, const std::string& bundle) {
    (void)assetRoot;
    auto* animation = owner.GetComponent<Animation>();
    if (!animation) {
        animation = owner.AddComponent<Animation>();
    }
    const WrapMode wrap = ParseWrap(settings.value("wrapMode", ""), WrapMode::Loop);
    animation->SetWrapMode(wrap);
    animation->playAutomatically = settings.value("playAutomatically", true);
    std::shared_ptr<AnimationClip> first, named;
    const std::string defaultName = settings.value("clip", "");
    for (const BundleClip* src : clips) {
        auto clip = std::make_shared<AnimationClip>(src->name);
        for (const BundleChannel& ch : src->channels) {
            const auto it = nodeOf.find(ch.node);
            // A channel whose node was not created is dropped without a message; the clip keeps
            // its other tracks.
            if (it == nodeOf.end()) {
                continue;
            }
            const std::string path = RelativePath(owner, it->second);
            const Interpolation interp = ch.step ? Interpolation::Step : Interpolation::Linear;
            if (ch.property == BundleChannel::Property::Rotation) {
                std::vector<Quat> q;
                q.reserve(ch.values.size());
                for (const Vec4& v : ch.values) {
                    // Values are stored x, y, z, w, but the constructor takes w first.
                    q.emplace_back(v.w, v.x, v.y, v.z);
                }
                clip->AddRotationTrack(path, ch.times, std::move(q), interp);
            } else {
                std::vector<Vec3> v;
                v.reserve(ch.values.size());
                for (const Vec4& x : ch.values) {
                    v.emplace_back(x);
                }
                if (ch.property == BundleChannel::Property::Position) {
                    clip->AddPositionTrack(path, ch.times, std::move(v), interp);
                } else {
                    clip->AddScaleTrack(path, ch.times, std::move(v), interp);
                }
            }
        }
        clip->SetLength(src->length);
        animation->AddClip(clip);
        if (!first) {
            first = clip;
        }
        // If several clips share the default name, the last one wins.
        if (clip->name == defaultName) {
            named = clip;
        }
    }
    if (!defaultName.empty() && !named) {
        spdlog::warn("Bundle {}: default clip '{}' of node '{}' is not in the bundle", bundle,
                     defaultName, owner.Name());
    }
    // The named clip goes before the first one. With no clips both are null, and the component is
    // left without a default.
    if (auto chosen = named ? named : first) {
        animation->SetClip(chosen);
    }
}

}  // namespace holo
