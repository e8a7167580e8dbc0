// A bundle: one glTF 2.0 binary file (.glb) whose scenes are its assets. An asset name is a
// scene name (a lower-case path such as "assets/paths/model_path_01.prefab"); loading an asset
// gives a node template whose root carries the template's own name ("MODEL_PATH_01").
//
// Opening parses the file and checks it; templates (nodes, meshes, materials, textures,
// animation clips, the components described in node extras) are built on first LoadAsset and
// kept. Meshes, materials and textures are shared-owned by the templates and every instance,
// so they live as long as the last node that draws them. A bundle never reads other files:
// external URIs are refused. Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "holo/core/Node.h"

namespace holo {

struct BundleData;

class AssetBundle {
public:
    // nullptr, with one log line, when the file is missing or not a usable bundle.
    static std::shared_ptr<AssetBundle> LoadFromFile(const std::filesystem::path& file);
    static std::shared_ptr<AssetBundle> LoadFromMemory(std::span<const std::uint8_t> bytes,
                                                       std::string name);
    ~AssetBundle();
    AssetBundle(const AssetBundle&) = delete;
    AssetBundle& operator=(const AssetBundle&) = delete;

    // The file name it was opened from (or the name given).
    const std::string& Name() const { return m_name; }

    // Scene names in file order; an unnamed scene is called "scene<N>".
    const std::vector<std::string>& GetAllAssetNames() const { return m_assetNames; }
    bool Contains(std::string_view assetName) const;

    // The template of an asset, by its full name or by its file part without directory and
    // extension, case ignored. The bundle owns it; Node::Instantiate makes scene copies.
    // nullptr (logged) when there is no such asset or it cannot be built.
    const Node* LoadAsset(std::string_view name);

    // The file part of an asset name without directory and extension:
    // "assets/paths/model_path_01.prefab" -> "model_path_01".
    static std::string AssetFileName(std::string_view assetName);

    // Damaged parts (accessors out of range, node cycles, undecodable textures, ...) that the
    // templates built so far left out, each logged as a warning; 0 for a sound bundle.
    std::size_t Problems() const;

private:
    AssetBundle() = default;
    int FindAsset(std::string_view name) const;

    std::string m_name;
    std::vector<std::string> m_assetNames;
    std::unique_ptr<BundleData> m_data;
    std::map<int, std::unique_ptr<Node>> m_templates;
};

}  // namespace holo
