// Built-in resources, loaded by name from the folder assets/Resources/ ($HOLO_ASSETS/Resources
// when that is set) and cached: the same name gives the same object until UnloadAll().
//
//   Resources::LoadMaterial("Material/Glass")        Material/Glass.json
//   Resources::LoadTexture("Paster/Texture/p01")     Paster/Texture/p01.png (or .jpg)
//   Resources::LoadRenderTexture("View")             View.json, else 1080 x 1080 with depth
//   Resources::LoadTemplate("Paster/PasterPlane")    Paster/PasterPlane.glb (first asset), or a
//                                                    loader registered for another extension,
//                                                    or a template built into the engine
//
// Material files: {"type": "Material", "shader": "Glass", "renderQueue": 3000,
//   "colors": {"_Color": [r, g, b, a]}, "floats": {...}, "vectors": {...},
//   "textures": {"_MainTex": "Textures/name"}}. Render texture files: {"type": "RenderTexture",
//   "width": 1080, "height": 1080, "depth": 24}.
// Names are relative paths without extension; a name that is absolute or climbs out of the
// folder is refused. Missing resources give nullptr and one log line. The cache is emptied when
// the graphics device shuts down. Main thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "holo/core/Node.h"
#include "holo/render/Material.h"
#include "holo/render/Texture.h"

namespace holo {

class Resources {
public:
    static std::filesystem::path Root();
    // Replaces the folder (and empties the cache).
    static void SetRoot(std::filesystem::path root);

    static std::shared_ptr<Material> LoadMaterial(std::string_view name);
    static std::shared_ptr<Texture2D> LoadTexture(std::string_view name);
    static std::shared_ptr<RenderTexture> LoadRenderTexture(std::string_view name);
    // A render texture of that name, else a texture.
    static std::shared_ptr<Texture> LoadAnyTexture(std::string_view name);
    // The template is owned by the cache; Node::Instantiate makes scene copies.
    static const Node* LoadTemplate(std::string_view name);

    // Makes templates from files with this extension (".json", ...), e.g. UI layouts.
    using TemplateLoader = std::function<std::unique_ptr<Node>(const std::filesystem::path& file)>;
    static void SetTemplateLoader(std::string extension, TemplateLoader loader);
    // A template made by code, used when no file of that name exists.
    using TemplateBuilder = std::function<std::unique_ptr<Node>()>;
    static void RegisterBuiltInTemplate(std::string name, TemplateBuilder builder);
    // A picture drawn by code, used when no file of that name exists; made on first load.
    using TextureBuilder = std::function<std::optional<Image>()>;
    static void RegisterBuiltInTexture(std::string name, TextureBuilder builder);

    static void UnloadAll();
};

}  // namespace holo
