// `holostage preview FILE [--asset NAME] [--size N] [--time T] --out PNG`: renders a bundle
// asset (.glb) or a model file (OBJ, FBX, glTF, ...) headless into a square PNG. The camera
// frames whatever the content draws, from slightly above and to the left, with a key light;
// animations and videos are shown as they are at time T of their default clip.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <filesystem>
#include <string>

#include <holo/anim/Animation.h>
#include <holo/anim/VideoPlayer.h>
#include <holo/assets/AssetBundle.h>
#include <holo/assets/ModelImporter.h>
#include <holo/core/Engine.h>
#include <holo/core/Log.h>
#include <holo/render/Framing.h>
#include <holo/render/GraphicsDevice.h>
#include <holo/render/Light.h>
#include <holo/render/RenderPipeline.h>

#include "Command.h"

namespace holostage::app {
namespace {

namespace fs = std::filesystem;
using namespace holo;

// The defaults and ranges quoted here are plain text, so they have to be kept in step by hand with
// the initialisers in Options and the checks in Parse.
constexpr const char* kUsage =
    "usage: holostage preview FILE.glb|FILE.obj|FILE.fbx|FILE.gltf [--asset NAME] [--size N] "
    "[--time T] --out FILE.png\n"
    "  --asset NAME  bundle asset to show (full name or file part; default: the first)\n"
    "  --size N      picture size in pixels, 16..4096 (default 1024)\n"
    "  --time T      seconds into the default clip (default 0)\n";

// What Parse fills in and Preview works from. An empty file or out means that it was not given,
// which Parse refuses at its end; an empty asset is valid and selects the bundle's first one.
struct Options {
    fs::path file;
    std::string asset;
    int size = 1024;
    double time = 0.0;
    fs::path out;
};

// Accepts the text only if from_chars consumes all of it: "12px" stops at the "p", so ptr is not
// end and the result is false. The isfinite test is needed because from_chars also reads "inf" and
// "nan". Since value may already be written when this returns false, callers must not use it then.
bool ParseNumber(const std::string& text, double& value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && std::isfinite(value);
}

// Fills o from the arguments in any order; a repeated option overwrites the earlier value, while a
// second input file is an error. After false, o may be half filled, and Preview prints the usage
// and returns 2.
bool Parse(std::span<const std::string> args, Options& o) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Captures i by reference, so taking a value also moves the loop past it. The next
        // argument is taken as it stands, even when it starts with a dash.
        auto value = [&](const char* flag) -> const std::string* {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "holostage preview: %s needs a value\n", flag);
                return nullptr;
            }
            return &args[++i];
        };
        if (a == "--asset") {
            const std::string* v = value("--asset");
            if (!v)
                return false;
            o.asset = *v;
        } else if (a == "--size") {
            const std::string* v = value("--size");
            double n = 0;
            // The number is read as a double and then checked for being whole, so "1e3" gives 1000
            // while "512.5" is refused. The range test comes before the cast to int, which keeps
            // the conversion well defined.
            if (!v || !ParseNumber(*v, n) || n < 16 || n > 4096 || n != std::floor(n)) {
                std::fprintf(stderr, "holostage preview: --size takes a whole number 16..4096\n");
                return false;
            }
            o.size = static_cast<int>(n);
        } else if (a == "--time") {
            const std::string* v = value("--time");
            if (!v || !ParseNumber(*v, o.time) || o.time < 0) {
                std::fprintf(stderr, "holostage preview: --time takes seconds, 0 or more\n");
                return false;
            }
        } else if (a == "--out") {
            const std::string* v = value("--out");
            if (!v)
                return false;
            o.out = *v;
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "holostage preview: unknown option %s\n", a.c_str());
            return false;
        } else if (o.file.empty()) {
            o.file = a;
        } else {
            std::fprintf(stderr, "holostage preview: more than one input file\n");
            return false;
        }
    }
    if (o.file.empty() || o.out.empty())
        return false;
    return true;
}

// The content as a free-standing tree, or nullptr with the reason printed.
std::unique_ptr<Node> LoadContent(const Options& o) {
    // Lower-cased so that "ROBOT.GLB" is recognised by its extension too.
    std::string ext = o.file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    // Bundles are binary glTF whatever their name ("pricetag", "sparkle.ab"): read the magic.
    bool isBundle = ext == ".glb";
    if (!isBundle) {
        char magic[4] = {};
        std::ifstream probe(o.file, std::ios::binary);
        // A file shorter than four bytes fails the read and so goes to the model importer, as does
        // a text .gltf, which does not start with the magic.
        isBundle = probe.read(magic, 4) && std::string_view(magic, 4) == "glTF";
    }
    if (isBundle) {
        auto bundle = AssetBundle::LoadFromFile(o.file);
        if (!bundle)
            return nullptr;
        const auto& names = bundle->GetAllAssetNames();
        if (names.empty()) {
            std::fprintf(stderr, "holostage preview: %s has no assets\n", o.file.c_str());
            return nullptr;
        }
        // names.front() is valid here because the empty list was turned away above.
        const Node* tmpl = bundle->LoadAsset(o.asset.empty() ? names.front() : o.asset);
        if (!tmpl) {
            std::fprintf(stderr, "holostage preview: no asset '%s'; the bundle has:\n",
                         o.asset.c_str());
            for (const auto& n : names) std::fprintf(stderr, "  %s\n", n.c_str());
            return nullptr;
        }
        // Even when the wanted asset was found, a bundle with parts left out is refused, so an
        // incomplete picture is not passed off as the real content.
        if (bundle->Problems() > 0) {
            std::fprintf(stderr, "holostage preview: %s is damaged: %zu parts left out\n",
                         o.file.c_str(), bundle->Problems());
            return nullptr;
        }
        // The copy shares meshes, materials and textures, so it outlives the bundle safely.
        return Node::Instantiate(*tmpl);
    }
    // Only a warning: the model file is still imported and drawn.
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
    // Play comes first, then the state of the default clip gets speed zero, so that later frames
    // keep the time set here instead of advancing it. Animations without a default clip are left
    // alone.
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

// Returns 0 once the PNG is written, 1 for a runtime failure and 2 for a usage mistake. The path
// goes to stdout and the messages to stderr, so a script can read the output directly.
int Preview(std::span<const std::string> args) {
    Options o;
    if (!Parse(args, o)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (!fs::exists(o.file)) {
        std::fprintf(stderr, "holostage preview: %s does not exist\n", o.file.c_str());
        return 1;
    }
    DeviceOptions deviceOptions;
    // The device can be tiny because the picture's size is passed separately, through
    // framing.size.
    deviceOptions.width = deviceOptions.height = 16;
    auto device = GraphicsDevice::Create(deviceOptions);
    if (!device) {
        std::fprintf(stderr, "holostage preview: no headless OpenGL ES 3 device\n");
        return 1;
    }
    // Stays a failure until the picture has been saved.
    int result = 1;
    {
        // The inner block ends the pipeline and then the engine, with the scene it holds, while
        // the device they draw with still exists.
        Engine engine;
        RenderPipeline pipeline(engine, *device);
        auto content = LoadContent(o);
        if (!content)
            return 1;
        // The scene takes over the tree; root is a plain pointer to it and must not be used after
        // the engine is gone.
        Node* root = engine.Scene().AddChild(std::move(content));

        // Start everything, let videos prepare, then hold the chosen moment.
        engine.Tick();
        // Holding is done twice: once before the two frames that let videos prepare, and again
        // after them to put the same time back. The last Tick then runs a frame at that time
        // before anything is measured or drawn.
        HoldAt(*root, o.time);
        engine.RunFrames(2);
        HoldAt(*root, o.time);
        engine.Tick();

        // Without drawn bounds there is nothing for the camera to frame, so this stops before an
        // output file is made.
        if (!DrawnBounds(*root)) {
            std::fprintf(stderr, "holostage preview: %s draws nothing\n", o.file.c_str());
            return 1;
        }
        RenderSettings::ambientLight = Color(0.42f, 0.42f, 0.45f, 1.0f);
        FramingOptions framing;
        framing.size = o.size;
        const Image image = RenderFramed(engine, *root, framing);
        // An empty image short-circuits the test, so SavePng is not called for it; both cases end
        // in the same message.
        if (image.Empty() || !SavePng(image, o.out)) {
            std::fprintf(stderr, "holostage preview: cannot write %s\n", o.out.c_str());
        } else {
            std::printf("%s\n", o.out.c_str());
            result = 0;
        }
    }
    return result;
}

}  // namespace

HOLO_COMMAND("preview", "render a bundle asset or a model file to a PNG", Preview);

}  // namespace holostage::app
