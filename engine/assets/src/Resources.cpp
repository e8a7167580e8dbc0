/*
 * Turns resource names such as "Material/Paster" into materials, textures, render textures and
 * node templates, and keeps what it loads in one process-wide cache, so a second request returns
 * the same object. A load looks in the cache, then checks the name and maps it to a file under the
 * root folder, and for textures and templates falls back to builders registered in code. Materials
 * pull in their textures through the same functions, so one load can fill several maps. Before a
 * new object is cached, the unload hook is put on the current graphics device. Failed loads are
 * not cached, so the next call tries again.
 */
#include "holo/assets/Resources.h"

#include <spdlog/spdlog.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "ResourcesBuiltIn.h"
#include "holo/assets/AssetBundle.h"
#include "holo/core/Json.h"
#include "holo/render/GraphicsDevice.h"

namespace holo {

namespace fs = std::filesystem;

namespace {

// The std::less<> comparators let the maps be searched with a string_view without building a
// std::string. Templates are owned here by unique_ptr and handed out as raw pointers, while the
// other resources are shared with their callers.
struct Cache {
    std::optional<fs::path> root;
    std::map<std::string, std::shared_ptr<Material>, std::less<>> materials;
    std::map<std::string, std::shared_ptr<Texture2D>, std::less<>> textures;
    std::map<std::string, std::shared_ptr<RenderTexture>, std::less<>> renderTextures;
    std::map<std::string, std::shared_ptr<AssetBundle>, std::less<>> bundles;
    std::map<std::string, std::unique_ptr<Node>, std::less<>> templates;
    std::map<std::string, Resources::TemplateLoader> loaders;
    std::map<std::string, Resources::TemplateBuilder, std::less<>> builtIns;
    std::map<std::string, Resources::TextureBuilder, std::less<>> builtInTextures;
    GraphicsDevice* hookedDevice = nullptr;
};

// Built on first use. Filling builtIns only stores the builders; they must not run here, since a
// builder may load a material and so re-enter C() while the static is still being initialised.
Cache& C() {
    static Cache cache = [] {
        Cache c;
        for (auto& [name, builder] : detail::EngineTemplates()) c.builtIns.emplace(name, builder);
        return c;
    }();
    return cache;
}

// Cached GPU resources must go before the device checks for leaks.
void HookDeviceShutdown() {
    GraphicsDevice* device = GraphicsDevice::Current();
    if (!device || device == C().hookedDevice)
        return;
    C().hookedDevice = device;
    // Resetting hookedDevice lets a later device be hooked again, even if it is allocated at the
    // same address as the old one. Until then the pointer comparison above keeps repeated loads
    // from adding the hook twice.
    device->AddShutdownHook([] {
        Resources::UnloadAll();
        C().hookedDevice = nullptr;
    });
}

// The file for a name, or nullopt (logged) when the name could leave the folder.
std::optional<fs::path> PathFor(std::string_view name, std::string_view what) {
    const fs::path rel(name);
    bool safe = !name.empty() && !rel.is_absolute() && name.find('\\') == std::string_view::npos &&
                name.find('\0') == std::string_view::npos;
    // Compares whole path components, so "a/../b" is refused while "a..b" passes.
    for (const auto& part : rel)
        if (part == ".." || part == ".")
            safe = false;
    if (!safe) {
        spdlog::error("Resources: {} name '{}' is not a plain relative name", what, name);
        return std::nullopt;
    }
    return Resources::Root() / rel;
}

std::optional<Json> ReadJson(const fs::path& file) {
    std::ifstream f(file);
    // A missing file is not logged, because callers also use this to probe for a .json that need
    // not exist. They report the failure themselves if nothing else matches.
    if (!f)
        return std::nullopt;
    // With exceptions turned off, a syntax error yields a discarded value, which the next check
    // catches together with arrays and plain values.
    Json j = Json::parse(f, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        spdlog::error("Resources: {} is not a JSON object", file.string());
        return std::nullopt;
    }
    return j;
}

std::optional<Vec4> ReadVec4(const Json& v) {
    if (!v.is_array() || v.size() < 3 || v.size() > 4)
        return std::nullopt;
    // The fourth component starts at 1, so [1, 0.5, 0] becomes (1, 0.5, 0, 1), an opaque colour.
    // Four numbers overwrite all of it.
    Vec4 out(0, 0, 0, 1);
    for (size_t i = 0; i < v.size(); ++i) {
        if (!v[i].is_number())
            return std::nullopt;
        out[static_cast<int>(i)] = v[i].get<float>();
    }
    return out;
}

std::shared_ptr<Material> MaterialFromJson(const Json& j, std::string_view name) {
    auto m = Material::Create(j.value("shader", std::string("Standard")));
    m->name = std::string(fs::path(name).filename());
    if (j.contains("renderQueue") && j["renderQueue"].is_number_integer())
        m->SetRenderQueue(j["renderQueue"].get<int>());
    // Runs fn on each entry of an optional section. An absent section is normal and silent; one of
    // the wrong type is logged and skipped, and the rest of the material still loads.
    auto each = [&](const char* key, auto&& fn) {
        if (!j.contains(key))
            return;
        if (!j[key].is_object()) {
            spdlog::warn("Resources: material '{}': \"{}\" is not an object", name, key);
            return;
        }
        for (const auto& [prop, value] : j[key].items()) fn(prop, value);
    };
    each("colors", [&](const std::string& prop, const Json& v) {
        if (auto c = ReadVec4(v))
            m->SetColor(prop, *c);
        else
            spdlog::warn("Resources: material '{}': colour {} is not [r, g, b(, a)]", name, prop);
    });
    each("vectors", [&](const std::string& prop, const Json& v) {
        if (auto c = ReadVec4(v))
            m->SetVector(prop, *c);
    });
    each("floats", [&](const std::string& prop, const Json& v) {
        if (v.is_number())
            m->SetFloat(prop, v.get<float>());
    });
    each("textures", [&](const std::string& prop, const Json& v) {
        if (!v.is_string())
            return;
        // Goes through LoadAnyTexture so that a material can name a render texture as well as a
        // picture. If the load fails, the property is left unset and the material is still
        // returned.
        if (auto t = Resources::LoadAnyTexture(v.get<std::string>()))
            m->SetTexture(prop, t);
    });
    return m;
}

}  // namespace

// An explicit root wins, then HOLO_ASSETS, then a path relative to the working directory. The
// variable is read again on each call, and an empty value counts as unset.
fs::path Resources::Root() {
    if (C().root)
        return *C().root;
    if (const char* env = std::getenv("HOLO_ASSETS"); env && *env)
        return fs::path(env) / "Resources";
    return fs::path("assets") / "Resources";
}

void Resources::SetRoot(fs::path root) {
    // Cached objects came from the old root and would otherwise still be returned under the same
    // names. Template pointers obtained earlier are invalid after this.
    UnloadAll();
    C().root = std::move(root);
}

std::shared_ptr<Material> Resources::LoadMaterial(std::string_view name) {
    if (auto it = C().materials.find(name); it != C().materials.end())
        return it->second;
    auto path = PathFor(name, "material");
    if (!path)
        return nullptr;
    auto j = ReadJson(path->string() + ".json");
    // A file without "type" counts as a material; one that states another type is refused.
    if (!j || j->value("type", std::string("Material")) != "Material") {
        spdlog::error("Resources: no material named '{}'", name);
        return nullptr;
    }
    HookDeviceShutdown();
    auto m = MaterialFromJson(*j, name);
    // The key is the full name, whereas the material's own name is just the last part:
    // "Material/Paster" is cached under that string and called "Paster".
    C().materials.emplace(std::string(name), m);
    return m;
}

std::shared_ptr<Texture2D> Resources::LoadTexture(std::string_view name) {
    if (auto it = C().textures.find(name); it != C().textures.end())
        return it->second;
    auto path = PathFor(name, "texture");
    if (!path)
        return nullptr;
    // The first extension that exists decides. If that picture cannot be decoded the load fails,
    // without trying the other extensions or a built-in texture.
    for (const char* ext : {".png", ".jpg", ".jpeg"}) {
        const fs::path file = path->string() + ext;
        if (!fs::exists(file))
            continue;
        auto image = LoadImageFile(file);
        if (!image)
            return nullptr;
        HookDeviceShutdown();
        auto t = Texture2D::FromImage(std::move(*image), true);
        t->name = std::string(fs::path(name).filename());
        t->wrapMode = TextureWrap::Clamp;
        C().textures.emplace(std::string(name), t);
        return t;
    }
    if (auto it = C().builtInTextures.find(name); it != C().builtInTextures.end() && it->second) {
        std::optional<Image> image = it->second();
        if (!image || image->Empty())
            return nullptr;
        HookDeviceShutdown();
        auto t = Texture2D::FromImage(std::move(*image), true);
        t->name = std::string(fs::path(name).filename());
        t->wrapMode = TextureWrap::Clamp;
        C().textures.emplace(std::string(name), t);
        return t;
    }
    spdlog::error("Resources: no texture named '{}'", name);
    return nullptr;
}

std::shared_ptr<RenderTexture> Resources::LoadRenderTexture(std::string_view name) {
    if (auto it = C().renderTextures.find(name); it != C().renderTextures.end())
        return it->second;
    auto path = PathFor(name, "render texture");
    if (!path)
        return nullptr;
    int width = 0, height = 0, depth = 24;
    // A description file takes precedence over the built-in "View" size. Width and height default
    // to 0, so a file that omits either is rejected by the range check below, which accepts 1 to
    // 8192.
    if (auto j = ReadJson(path->string() + ".json");
        j && j->value("type", std::string()) == "RenderTexture") {
        width = j->value("width", 0);
        height = j->value("height", 0);
        depth = j->value("depth", 24);
    } else if (name == "View") {
        // The main camera's view, shown by the screens.
        width = height = 1080;
    }
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192) {
        spdlog::error("Resources: no render texture named '{}'", name);
        return nullptr;
    }
    HookDeviceShutdown();
    auto rt = RenderTexture::Create(width, height, depth);
    rt->name = std::string(name);
    C().renderTextures.emplace(std::string(name), rt);
    return rt;
}

// Finds out which kind of texture a name means. A .json of type "RenderTexture" wins over a
// picture of the same name, and an ordinary texture has its .json probed on each call, even when
// it is already cached.
std::shared_ptr<Texture> Resources::LoadAnyTexture(std::string_view name) {
    if (auto it = C().renderTextures.find(name); it != C().renderTextures.end())
        return it->second;
    if (auto path = PathFor(name, "texture")) {
        auto j = ReadJson(path->string() + ".json");
        if ((j && j->value("type", std::string()) == "RenderTexture") || name == "View")
            return LoadRenderTexture(name);
    }
    return LoadTexture(name);
}

// The returned node belongs to the cache and must not be kept past UnloadAll, SetRoot or device
// shutdown. Sources are tried in order: cache, .glb bundle, registered loaders, built-in builders.
const Node* Resources::LoadTemplate(std::string_view name) {
    Cache& c = C();
    if (auto it = c.templates.find(name); it != c.templates.end())
        return it->second.get();
    if (auto it = c.bundles.find(name); it != c.bundles.end()) {
        const auto& names = it->second->GetAllAssetNames();
        return names.empty() ? nullptr : it->second->LoadAsset(names.front());
    }
    auto path = PathFor(name, "template");
    if (!path)
        return nullptr;

    if (const fs::path glb = path->string() + ".glb"; fs::exists(glb)) {
        auto bundle = AssetBundle::LoadFromFile(glb);
        if (!bundle || bundle->GetAllAssetNames().empty()) {
            spdlog::error("Resources: template '{}' has no asset", name);
            return nullptr;
        }
        HookDeviceShutdown();
        const Node* root = bundle->LoadAsset(bundle->GetAllAssetNames().front());
        // The bundle is cached instead of the node, so later calls ask it for its first asset
        // again.
        c.bundles.emplace(std::string(name), std::move(bundle));
        return root;
    }
    // Extensions are tried in the map's sorted order, not in order of registration. A null loader
    // is skipped, and a loader that fails ends the search.
    for (const auto& [ext, loader] : c.loaders) {
        const fs::path file = path->string() + ext;
        if (!fs::exists(file) || !loader)
            continue;
        auto root = loader(file);
        if (!root) {
            spdlog::error("Resources: template '{}' could not be built from {}", name,
                          file.string());
            return nullptr;
        }
        HookDeviceShutdown();
        // Taken before the move, which leaves root empty.
        const Node* raw = root.get();
        c.templates.emplace(std::string(name), std::move(root));
        return raw;
    }
    if (auto it = c.builtIns.find(name); it != c.builtIns.end() && it->second) {
        auto root = it->second();
        if (!root)
            return nullptr;
        HookDeviceShutdown();
        const Node* raw = root.get();
        c.templates.emplace(std::string(name), std::move(root));
        return raw;
    }
    spdlog::error("Resources: no template named '{}'", name);
    return nullptr;
}

// Accepts "obj" or ".obj" and stores both as ".obj", since the extension is appended directly to
// the path. A second loader for the same extension replaces the first.
void Resources::SetTemplateLoader(std::string extension, TemplateLoader loader) {
    if (!extension.starts_with('.'))
        extension.insert(extension.begin(), '.');
    C().loaders[std::move(extension)] = std::move(loader);
}

// Replaces an existing builder of that name, including the engine's own. A template already cached
// under the name stays in use until the next unload.
void Resources::RegisterBuiltInTemplate(std::string name, TemplateBuilder builder) {
    C().builtIns[std::move(name)] = std::move(builder);
}

void Resources::RegisterBuiltInTexture(std::string name, TextureBuilder builder) {
    C().builtInTextures[std::move(name)] = std::move(builder);
}

// Drops the loaded objects but keeps the root, loaders and built-in builders, so the same names
// can be loaded again. Materials and textures still held by callers live on through their shared
// pointers.
void Resources::UnloadAll() {
    Cache& c = C();
    c.templates.clear();
    c.bundles.clear();
    c.materials.clear();
    c.textures.clear();
    c.renderTextures.clear();
}

}  // namespace holo
