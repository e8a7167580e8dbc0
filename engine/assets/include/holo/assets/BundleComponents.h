// Components described in a bundle's node extras (`extras.holostage.components`, a list of
// {"type": NAME, settings...}) are made by factories registered here by type name. The engine
// registers its own (Animation, VideoPlayer, Camera, Canvas, RectTransform, Text); a module
// with components of its own registers them before the bundles that use them are loaded.
// An unknown type is skipped with a warning, once per type. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "holo/core/Json.h"
#include "holo/core/Node.h"

namespace holo {

class Material;

// What a factory may need besides its own settings.
struct BundleComponentContext {
    // The bundle's materials, by glTF material index ("material": N in the settings).
    const std::vector<std::shared_ptr<Material>>* materials = nullptr;
    // The root of the asset being built.
    Node* assetRoot = nullptr;
    // Name of the bundle, for log lines.
    std::string bundleName;
};

// Adds the component to `node`; false (and a log line) when the settings are unusable.
using BundleComponentFactory =
    std::function<bool(Node& node, const Json& settings, const BundleComponentContext& context)>;

void RegisterBundleComponent(const std::string& type, BundleComponentFactory factory);
bool HasBundleComponent(const std::string& type);
// Runs the factory of `settings["type"]`; false when the type is unknown or the factory failed.
bool AddBundleComponent(Node& node, const Json& settings, const BundleComponentContext& context);

}  // namespace holo
