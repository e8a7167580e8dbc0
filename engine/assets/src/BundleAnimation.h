// Animation clips read from a bundle, in engine coordinates, and their attachment as an
// Animation component. Internal to the bundle reader.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "holo/core/Json.h"
#include "holo/core/Node.h"

namespace holo_tinygltf {  // the parser's own namespace (TinyGltf.h)
class Model;
}

namespace holo {

struct BundleChannel {
    enum class Property { Position, Rotation, Scale };
    int node = -1;  // glTF node index
    Property property = Property::Position;
    bool step = false;
    std::vector<float> times;
    std::vector<Vec4> values;  // xyz for position and scale; a quaternion (x, y, z, w)
};

struct BundleClip {
    std::string name;
    float length = 0.0f;
    std::vector<BundleChannel> channels;
};

// Channels that cannot be read (bad accessors, morph weights) are left out with a warning.
BundleClip ReadClip(const holo_tinygltf::Model& model, int animationIndex,
                    const std::string& bundle);

// Adds an Animation component to `owner` holding `clips`, each channel bound by its path from
// `owner`. `settings` are the component's extras ("clip" default clip name, "wrapMode",
// "playAutomatically"); the first clip is the default otherwise.
void AttachBundleAnimation(Node& owner, Node& assetRoot,
                           const std::vector<const BundleClip*>& clips, const Json& settings,
                           const std::map<int, Node*>& nodeOf, const std::string& bundle);

}  // namespace holo
