// `holostage preview FILE [--asset NAME] [--view V] [--size N] [--time T] --out PNG`: renders a
// bundle asset (.glb), a model file (OBJ, FBX, glTF, ...) or a model package (.zip, loaded the
// way the app loads it: same loader, same texture rules) headless into a square PNG. The camera
// frames whatever the content draws from the chosen side (the front by default: the side a
// model shows the app's camera at rest), a little above and to the left, with a key light;
// animations and videos are shown as they are at time T of their default clip. Without --view,
// content that shows no area from the front (a flat model seen edge-on, single-sided faces
// turned away) is framed from the side that shows most of it, and stderr says which. Logs go
// to stderr; stdout gets only the written file's name. Exits 1 when nothing drawable comes out,
// degenerate triangles (no area) included.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <holo/anim/Animation.h>
#include <holo/anim/VideoPlayer.h>
#include <holo/assets/AssetBundle.h>
#include <holo/assets/GltfLengths.h>
#include <holo/assets/ModelImporter.h>
#include <holo/core/Engine.h>
#include <holo/core/Log.h>
#include <holo/render/Framing.h>
#include <holo/render/GraphicsDevice.h>
#include <holo/render/Light.h>
#include <holo/render/Material.h>
#include <holo/render/Mesh.h>
#include <holo/render/RenderPipeline.h>
#include <holo/render/Renderer.h>

#include <holo/io/Files.h>
#include <holo/io/HttpUrl.h>

#include <chrono>
#include <thread>

#include <unistd.h>

#include "Command.h"
#include "bridge/AppConst.h"
#include "bridge/Application.h"
#include "content/LoadLocalModelFile.h"

namespace holostage::app {
namespace {

namespace fs = std::filesystem;
using namespace holo;

constexpr const char* kUsage =
    "usage: holostage preview FILE.glb|FILE.obj|FILE.fbx|FILE.gltf|PACKAGE.zip [--asset NAME] "
    "[--view front|back|left|right|top] [--size N] [--time T] --out FILE.png\n"
    "  --asset NAME  bundle asset to show (full name or file part; default: the first)\n"
    "  --view V      side to look at (default front: what the app's camera sees at rest, or\n"
    "                the side that shows most when the front shows nothing)\n"
    "  --size N      picture size in pixels, 16..4096 (default 1024)\n"
    "  --time T      seconds into the default clip (default 0)\n";

struct Options {
    fs::path file;
    std::string asset;
    std::string view = "front";
    bool viewGiven = false;
    int size = 1024;
    double time = 0.0;
    fs::path out;
};

bool ParseNumber(const std::string& text, double& value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && std::isfinite(value);
}

// 0, or the exit code of a usage mistake (already reported).
int Parse(std::span<const std::string> args, Options& o) {
    for (CommandArgs a("preview", args); a.Next();) {
        if (a.Is("--asset") || a.Is("--out")) {
            const bool isAsset = a.Is("--asset");
            const std::string* v = a.Value(isAsset ? "NAME" : "FILE.png");
            if (!v)
                return a.Error();
            if (isAsset)
                o.asset = *v;
            else
                o.out = *v;
        } else if (a.Is("--view")) {
            const std::string* v = a.Value("front|back|left|right|top");
            if (!v)
                return a.Error();
            if (*v != "front" && *v != "back" && *v != "left" && *v != "right" && *v != "top")
                return a.Error("--view takes front, back, left, right or top");
            o.view = *v;
            o.viewGiven = true;
        } else if (a.Is("--size")) {
            const std::string* v = a.Value("N");
            double n = 0;
            if (!v || !ParseNumber(*v, n) || n < 16 || n > 4096 || n != std::floor(n))
                return a.Error("--size takes a whole number 16..4096");
            o.size = static_cast<int>(n);
        } else if (a.Is("--time")) {
            const std::string* v = a.Value("T");
            if (!v || !ParseNumber(*v, o.time) || o.time < 0)
                return a.Error("--time takes seconds, 0 or more");
        } else if (a.IsOption() || !o.file.empty()) {
            return a.Unknown();
        } else {
            o.file = a.Arg();
        }
    }
    if (o.file.empty())
        return Missing("preview", "FILE");
    if (o.out.empty())
        return Missing("preview", "--out FILE.png");
    return 0;
}

// The content as a free-standing tree, or nullptr with the reason printed.
std::unique_ptr<Node> LoadContent(const Options& o) {
    std::string ext = o.file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    // Bundles are binary glTF whatever their name ("pricetag", "sparkle.ab"): read the magic.
    bool isBundle = ext == ".glb";
    if (!isBundle) {
        char magic[4] = {};
        std::ifstream probe(o.file, std::ios::binary);
        isBundle = probe.read(magic, 4) && std::string_view(magic, 4) == "glTF";
    }
    // A binary glTF that states more than it holds is neither bundle nor model: say so once.
    if (std::string why = isBundle ? gltf::CheckFile(o.file) : std::string(); !why.empty()) {
        std::fprintf(stderr, "holostage preview: %s cannot be read: %s\n", o.file.c_str(),
                     why.c_str());
        return nullptr;
    }
    std::shared_ptr<AssetBundle> bundle = isBundle ? AssetBundle::LoadFromFile(o.file) : nullptr;
    if (isBundle && !bundle)
        std::fprintf(stderr, "holostage preview: %s is no readable bundle; reading it as a model\n",
                     o.file.c_str());
    if (bundle) {
        const auto& names = bundle->GetAllAssetNames();
        if (names.empty()) {
            std::fprintf(stderr, "holostage preview: %s has no assets\n", o.file.c_str());
            return nullptr;
        }
        const Node* tmpl = bundle->LoadAsset(o.asset.empty() ? names.front() : o.asset);
        if (!tmpl) {
            std::fprintf(stderr, "holostage preview: no asset '%s'; the bundle has:\n",
                         o.asset.c_str());
            for (const auto& n : names) std::fprintf(stderr, "  %s\n", n.c_str());
            return nullptr;
        }
        if (bundle->Problems() > 0) {
            std::fprintf(stderr, "holostage preview: %s is damaged: %zu parts left out\n",
                         o.file.c_str(), bundle->Problems());
            return nullptr;
        }
        // The copy shares meshes, materials and textures, so it outlives the bundle safely.
        return Node::Instantiate(*tmpl);
    }
    if (!o.asset.empty())
        std::fprintf(stderr, "holostage preview: --asset applies to bundles only\n");
    std::string error;
    auto root = ModelImporter::Import(o.file, {}, &error);
    if (!root)
        std::fprintf(stderr, "holostage preview: %s\n", error.c_str());
    return root;
}

// Holds every animation at `seconds` of its default clip and every video at that time.
void HoldAt(Node& root, double seconds) {
    for (Animation* a : root.GetComponentsInChildren<Animation>(true)) {
        if (!a->clip())
            continue;
        a->Play();
        if (AnimationState* s = a->GetState(a->clip()->name)) {
            s->speed = 0.0f;
            s->time = static_cast<float>(seconds);
        }
    }
    for (VideoPlayer* v : root.GetComponentsInChildren<VideoPlayer>(true)) {
        v->Pause();
        v->SetTime(seconds);
    }
}

// Camera rotations: the engine's camera looks along its own +z and a model's front faces -z,
// so the front view looks along +z; the others turn round the model.
Quat ViewRotation(const std::string& view) {
    if (view == "back")
        return Euler(18.0f, 180.0f + 28.0f, 0.0f);
    if (view == "left")
        return Euler(18.0f, 90.0f, 0.0f);  // from the side on the viewer's left of the front
    if (view == "right")
        return Euler(18.0f, -90.0f, 0.0f);
    if (view == "top")
        return Euler(90.0f, 0.0f, 0.0f);
    if (view == "bottom")  // only chosen for content that shows nothing from the others
        return Euler(-90.0f, 0.0f, 0.0f);
    return Euler(18.0f, 28.0f, 0.0f);
}

// A triangle that draws, in world space, with the culling its material asks for.
struct DrawnTriangle {
    Vec3 a, b, c;
    int cull;       // 0 none, 1 front faces, 2 back faces
    bool mirrored;  // its node's transform turns the winding round
};

// The triangles of the active renderers below `root` that have an area; `degenerate` counts
// those that have none (collinear or repeated corners, corners at infinity).
std::vector<DrawnTriangle> DrawnTriangles(const Node& root, const Bounds& bounds,
                                          std::size_t& degenerate) {
    std::vector<DrawnTriangle> out;
    degenerate = 0;
    const float size = glm::length(bounds.extents) * 2.0f;
    const float minArea = size * size * 1e-9f;
    for (Renderer* r : root.GetComponentsInChildren<Renderer>()) {
        Mesh* mesh = r->DrawnMesh();
        if (!r->IsActiveAndEnabled() || !mesh)
            continue;
        const Mat4& world = r->node()->LocalToWorld();
        const bool mirrored = glm::determinant(Mat3(world)) < 0.0f;
        const auto& vertices = mesh->Vertices();
        const auto& materials = r->sharedMaterials();
        for (int sub = 0; sub < mesh->SubMeshCount(); ++sub) {
            const Material* material =
                materials.empty()
                    ? nullptr
                    : materials[std::min<std::size_t>(sub, materials.size() - 1)].get();
            const int cull =
                material ? static_cast<int>(std::lround(material->GetFloat("_Cull"))) : 2;
            const auto& indices = mesh->Triangles(sub);
            for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
                if (indices[i] >= vertices.size() || indices[i + 1] >= vertices.size() ||
                    indices[i + 2] >= vertices.size())
                    continue;
                DrawnTriangle t{Vec3(world * Vec4(vertices[indices[i]], 1.0f)),
                                Vec3(world * Vec4(vertices[indices[i + 1]], 1.0f)),
                                Vec3(world * Vec4(vertices[indices[i + 2]], 1.0f)), cull, mirrored};
                const float area = glm::length(glm::cross(t.b - t.a, t.c - t.a)) * 0.5f;
                if (!std::isfinite(area) || area <= minArea) {
                    ++degenerate;
                    continue;
                }
                out.push_back(t);
            }
        }
    }
    return out;
}

// The area a camera turned by `view` sees of the triangles, projected on its picture plane:
// front faces wind clockwise as the camera sees them, unless their node mirrors them.
double SeenArea(const std::vector<DrawnTriangle>& triangles, const Quat& view) {
    const Vec3 right = view * Vec3(1, 0, 0), up = view * Vec3(0, 1, 0);
    double seen = 0;
    for (const DrawnTriangle& t : triangles) {
        const Vec2 a(glm::dot(t.a, right), glm::dot(t.a, up));
        const Vec2 b(glm::dot(t.b, right), glm::dot(t.b, up));
        const Vec2 c(glm::dot(t.c, right), glm::dot(t.c, up));
        const double signedArea = 0.5 * ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));
        const bool front = (signedArea < 0) != t.mirrored;
        if (t.cull == 0 || (t.cull == 2 && front) || (t.cull == 1 && !front))
            seen += std::abs(signedArea);
    }
    return seen;
}

// Renders `root` (already in `engine`'s scene) and writes the PNG; the exit code.
int RenderAndSave(Engine& engine, Node& root, const Options& o) {
    // Start everything, let videos prepare, then hold the chosen moment.
    engine.Tick();
    HoldAt(root, o.time);
    engine.RunFrames(2);
    HoldAt(root, o.time);
    engine.Tick();

    const std::optional<Bounds> bounds = DrawnBounds(root);
    if (!bounds) {
        std::fprintf(stderr, "holostage preview: %s draws nothing (no triangles to show)\n",
                     o.file.c_str());
        return 1;
    }
    std::size_t degenerate = 0;
    const std::vector<DrawnTriangle> triangles = DrawnTriangles(root, *bounds, degenerate);
    if (triangles.empty()) {
        std::fprintf(stderr,
                     "holostage preview: %s draws nothing: every triangle is degenerate "
                     "(no area; %zu in all)\n",
                     o.file.c_str(), degenerate);
        return 1;
    }
    std::string view = o.view;
    const double seen = SeenArea(triangles, ViewRotation(view));
    std::string best = view;
    double bestSeen = seen;
    for (const char* side : {"front", "back", "left", "right", "top", "bottom"}) {
        const double a = SeenArea(triangles, ViewRotation(side));
        if (a > bestSeen * 1.0001) {
            best = side;
            bestSeen = a;
        }
    }
    // Less than a twentieth of what another side shows: edge-on, or its faces turn away.
    if (seen < bestSeen * 0.05) {
        if (o.viewGiven) {
            std::fprintf(stderr,
                         "holostage preview: %s shows next to nothing from the %s; the %s "
                         "shows it\n",
                         o.file.c_str(), view.c_str(), best.c_str());
        } else {
            std::fprintf(stderr,
                         "holostage preview: %s shows next to nothing from the %s; framed from "
                         "the %s instead\n",
                         o.file.c_str(), view.c_str(), best.c_str());
            view = best;
        }
    }
    RenderSettings::ambientLight = Color(0.42f, 0.42f, 0.45f, 1.0f);
    FramingOptions framing;
    framing.size = o.size;
    framing.view = ViewRotation(view);
    const Image image = RenderFramed(engine, root, framing);
    if (image.Empty() || !SavePng(image, o.out)) {
        std::fprintf(stderr, "holostage preview: cannot write %s\n", o.out.c_str());
        return 1;
    }
    std::printf("%s\n", o.out.c_str());
    return 0;
}

bool IsPackage(const fs::path& file) {
    std::string ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (ext == ".zip")
        return true;
    char magic[4] = {};
    std::ifstream probe(file, std::ios::binary);
    return probe.read(magic, 4) && std::string_view(magic, 2) == "PK" && magic[2] == 3 &&
           magic[3] == 4;
}

// A package goes through the app's own model package loader, in a composer whose folders are
// a scratch folder of this run (removed at the end), so nothing of the user's caches is touched.
int PreviewPackage(const Options& o) {
    const fs::path scratch =
        fs::temp_directory_path() / ("holostage-preview-" + std::to_string(::getpid()));
    std::error_code ec;
    fs::remove_all(scratch, ec);
    fs::create_directories(scratch / "served", ec);
    // Under a name the loader accepts, whatever the user called the file.
    const fs::path package = scratch / "served" / "package.zip";
    fs::copy_file(o.file, package, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        std::fprintf(stderr, "holostage preview: cannot read %s: %s\n", o.file.c_str(),
                     ec.message().c_str());
        return 1;
    }
    int result = 1;
    {
        holostage::AppConst::SetPlatformPaths((scratch / "data").string(),
                                              (scratch / "cache").string(),
                                              (scratch / "streaming").string());
        holostage::ApplicationOptions options;
        options.screenWidth = options.screenHeight = 64;
        holostage::Application app(options);
        app.SetHost([](const std::string&, const std::optional<std::string>&) {});
        if (!app.Device() || !app.RunUntilReady()) {
            std::fprintf(stderr, "holostage preview: the composer did not start\n");
        } else {
            Ref<Node> model;
            std::optional<std::string> failed;
            holostage::LoadLocalModelFile::DownLoadZipFile(
                FileUrl(package), [&](Node* m) { model = m; },
                [&](holostage::LoadLocalModelFile::Failure, const std::string& why) {
                    failed = why;
                });
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
            while (!model && !failed && std::chrono::steady_clock::now() < deadline) {
                app.Tick();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (Node* root = model.Get()) {
                result = RenderAndSave(app.GetEngine(), *root, o);
            } else {
                std::fprintf(stderr,
                             "holostage preview: %s cannot be loaded as a model package: %s\n",
                             o.file.c_str(), failed ? failed->c_str() : "it took too long");
            }
        }
    }
    fs::remove_all(scratch, ec);
    return result;
}

int Preview(std::span<const std::string> args) {
    log::Init();
    Options o;
    if (const int rc = Parse(args, o))
        return rc;
    if (!fs::exists(o.file))
        return Failure("preview", "the file '" + o.file.string() + "' does not exist");
    if (IsPackage(o.file)) {
        if (!o.asset.empty())
            std::fprintf(stderr, "holostage preview: --asset applies to bundles only\n");
        return PreviewPackage(o);
    }
    DeviceOptions deviceOptions;
    deviceOptions.width = deviceOptions.height = 16;
    auto device = GraphicsDevice::Create(deviceOptions);
    if (!device) {
        std::fprintf(stderr, "holostage preview: no headless OpenGL ES 3 device\n");
        return 1;
    }
    Engine engine;
    RenderPipeline pipeline(engine, *device);
    auto content = LoadContent(o);
    if (!content)
        return 1;
    Node* root = engine.Scene().AddChild(std::move(content));
    return RenderAndSave(engine, *root, o);
}

}  // namespace

HOLO_COMMAND("preview", "render a bundle asset or a model file to a PNG", kUsage, Preview);

}  // namespace holostage::app
