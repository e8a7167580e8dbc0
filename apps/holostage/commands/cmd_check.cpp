// `holostage check FILE [--as template|label|effect|model]`: opens a template, a label design
// bundle, an effect bundle or a model package the way the app loads it (the same bundle reader
// and item rules, the same model package loader) and lists what it found: a template's items
// with their kinds and slot sizes, animations, videos, textures, a model's size and front.
// Every problem gets a line; the exit code is 1 when the app would refuse something (a bundle
// it cannot open, a first asset that is no node, an item that lacks what its kind needs, a
// label without its text, a package without a usable model), 0 otherwise (warnings allowed).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>

#include <holo/anim/Animation.h>
#include <holo/anim/VideoPlayer.h>
#include <holo/assets/AssetBundle.h>
#include <holo/assets/BundleBuilder.h>
#include <holo/core/Log.h>
#include <holo/io/HttpUrl.h>
#include <holo/io/Zip.h>
#include <holo/render/Framing.h>
#include <holo/render/MeshFilter.h>
#include <holo/render/MeshRenderer.h>
#include <holo/render/Texture.h>
#include <holo/ui/Canvas.h>
#include <holo/ui/RectTransform.h>
#include <holo/ui/Text.h>

#include "Command.h"
#include "bridge/AppConst.h"
#include "bridge/Application.h"
#include "bridge/Deployment.h"
#include "content/LoadLocalModelFile.h"
#include "entities/TemplateComponents.h"
#include "entities/TemplateEntity.h"

namespace holostage::app {
namespace {

namespace fs = std::filesystem;
using holo::Node;

// Opens one file with the app's own loaders and collects findings in a Report, which Check prints
// at the end. Check sends a model package to CheckPackage and anything else to CheckBundle, which
// settles the kind and passes the nodes to CheckTemplate, CheckLabel or ListContent. CheckPackage
// looks at the archive's entries first, then runs an Application without rendering until the model
// arrives, fails or takes too long. The exit code after a check depends only on whether the
// problems list is empty, so whatever should refuse a file has to be added there and not to the
// warnings.
constexpr const char* kUsage =
    "usage: holostage check FILE [--as template|label|effect|model]\n"
    "  FILE     a bundle (glb: a template, label designs or an effect), a tool's .gltf export\n"
    "           (checked as holostage pack makes it a bundle) or a model package (zip)\n"
    "  --as K   what the file is meant to be (default: a zip is a model package; a bundle with\n"
    "           Modify_ nodes a template, one whose assets all carry a canvas text label\n"
    "           designs, any other an effect)\n"
    "Lists what the app finds in it and every problem; exits 1 when the app would refuse it.\n";

// Lines are printed in the order they were added, grouped by list: first found, then warnings,
// then problems.
struct Report {
    std::vector<std::string> found;
    std::vector<std::string> warnings;
    std::vector<std::string> problems;
};

std::string Size3(holo::Vec3 s) {
    return fmt::format("{:.2f} x {:.2f} x {:.2f}", s.x, s.y, s.z);
}

// Local bounds of every mesh below `node` (no transforms), as the slot rules measure them.
holo::Bounds MeshBounds(const Node& node) {
    holo::Bounds box;
    // The first mesh replaces the default box instead of growing it, otherwise the default box
    // would count as part of the result. Without any mesh the default box is returned.
    bool any = false;
    for (holo::MeshFilter* f : node.GetComponentsInChildren<holo::MeshFilter>(true)) {
        if (!f->sharedMesh())
            continue;
        if (!any)
            box = f->sharedMesh()->GetBounds();
        else
            box.Encapsulate(f->sharedMesh()->GetBounds());
        any = true;
    }
    return box;
}

// Active nodes depth-first, the root first: the order the app discovers items in.
void Walk(const Node& node, const std::function<void(const Node&)>& visit) {
    if (!node.ActiveSelf())
        return;
    visit(node);
    for (const auto& child : node.Children()) Walk(*child, visit);
}

const char* KindName(EditorType type) {
    switch (type) {
        case EditorType::VText:
            return "3D text";
        case EditorType::Text:
            return "text";
        case EditorType::Model:
            return "model";
        case EditorType::Image:
            return "picture";
        default:
            return "none";
    }
}

// --- What any bundle asset carries: animations, videos, textures ---

void ListContent(const Node& root, Report& r) {
    Walk(root, [&](const Node& n) {
        if (auto* a = n.GetComponent<holo::Animation>()) {
            for (const auto& state : a->States()) {
                // The test for a default clip comes first, since a state without a clip would
                // otherwise equal a missing default and be marked as one.
                const bool isDefault = a->clip() && state->clip() == a->clip();
                r.found.push_back(fmt::format("animation \"{}\" on \"{}\": {:.2f} s{}",
                                              state->name(), n.Name(),
                                              state->clip() ? state->clip()->Length() : 0.0f,
                                              isDefault ? " (default clip)" : ""));
            }
        }
        if (auto* v = n.GetComponent<holo::VideoPlayer>()) {
            std::string source = v->url().empty() ? "no address" : "address " + v->url();
            // A LoadUnCompressedVideo on the same node takes precedence over the player's address
            // in the listing. Its clip is looked up in the shipped assets folder, and a missing
            // one is only a warning.
            if (auto* loader = n.GetComponent<LoadUnCompressedVideo>()) {
                const fs::path clip = fs::path(Deployment::AssetsDirectory()) / "StreamingAssets" /
                                      "Video" / loader->VideoClipName;
                source = "clip " + loader->VideoClipName;
                if (!fs::is_regular_file(clip))
                    r.warnings.push_back("video on \"" + n.Name() + "\": the clip " +
                                         loader->VideoClipName +
                                         " is not among the app's videos (StreamingAssets/Video); "
                                         "the surface stays blank");
            } else if (v->url().empty()) {
                r.warnings.push_back(
                    "video player on \"" + n.Name() +
                    "\" has no address and no LoadUnCompressedVideo: it plays nothing");
            }
            r.found.push_back("video on \"" + n.Name() + "\": " + source);
        }
    });
    // Keyed by pointer, so a texture shared by several materials is listed once, under the
    // property and material that were met first.
    std::set<const holo::Texture*> seen;
    for (holo::MeshRenderer* renderer : root.GetComponentsInChildren<holo::MeshRenderer>(true))
        for (const auto& material : renderer->sharedMaterials()) {
            if (!material)
                continue;
            for (const auto& [property, texture] : material->Textures())
                if (texture && seen.insert(texture.get()).second)
                    r.found.push_back(fmt::format("texture {} x {} as {} of material \"{}\"",
                                                  texture->Width(), texture->Height(), property,
                                                  material->name));
        }
}

// --- Templates ---

void CheckTemplate(const Node& root, Report& r) {
    // Indexed by the numeric value of EditorType, so the array must be larger than the highest
    // value that KindOfName can return.
    int counters[6] = {};
    Walk(root, [&](const Node& n) {
        const EditorType type = TemplateEntity::KindOfName(n.Name());
        if (type == EditorType::Null) {
            // Catches near misses such as "ModifyModel" or "modify_Model", which would otherwise
            // be passed over in silence. Names with any other beginning are ordinary nodes and get
            // no line.
            if (n.Name().rfind("Modify", 0) == 0 || n.Name().rfind("modify_", 0) == 0)
                r.warnings.push_back(
                    "\"" + n.Name() +
                    "\" is not an editable item: the name is Modify_ and the parts "
                    "Character, Model or Texture (exact case)");
            return;
        }
        // A case that finds what its kind needs fills detail, otherwise it fills missing. A
        // non-empty missing decides, even if detail has been set as well.
        std::string detail, missing;
        switch (type) {
            case EditorType::VText:
                if (n.GetComponent<holo::MeshRenderer>())
                    detail =
                        "plate " + Size3(MeshBounds(n).Size()) + " (the typed text is built on it)";
                else
                    missing = "a mesh on the node itself (its material colours the built text)";
                break;
            case EditorType::Text:
                // The text may sit anywhere in the item's subtree, whereas 3D text and pictures
                // need their renderer on the item node itself.
                if (auto* text = n.GetComponentInChildren<holo::ui::Text>(true)) {
                    const holo::Vec2 box =
                        text->rectTransform() ? text->rectTransform()->Size() : holo::Vec2(0);
                    detail = fmt::format("text box {:.0f} x {:.0f} canvas units, font size {}",
                                         box.x, box.y, text->fontSize);
                } else {
                    missing = "a Text component in its subtree (a world-space Canvas with a Text)";
                }
                break;
            case EditorType::Model:
                if (n.ChildCount() > 0)
                    detail = fmt::format(
                        "slot size {:.3f} (largest half-extent of the default model "
                        "\"{}\"; a replacement is scaled to it)",
                        TemplateEntity::MaxBoundSize(&n), n.Child(0)->Name());
                else
                    missing = "a default model as its first child (its size is the slot's size)";
                // Leaves when the missing child has already been noted or the slot has a size.
                // What remains is a default model that measures 0, for example a child without a
                // mesh, and that turns the detail set above into a refusal.
                if (!missing.empty() || TemplateEntity::MaxBoundSize(&n) > 0)
                    break;
                missing =
                    "a default model with a mesh: the slot measures 0, so no replacement can "
                    "be scaled to it";
                break;
            case EditorType::Image:
                if (n.GetComponent<holo::MeshRenderer>())
                    detail = "surface " + Size3(MeshBounds(n).Size()) +
                             " (the picked picture becomes its material's _MainTex)";
                else
                    missing = "a mesh on the node itself (the picture goes on its material)";
                break;
            default:
                break;
        }
        if (!missing.empty()) {
            r.problems.push_back("item \"" + n.Name() + "\" (" + KindName(type) + ") lacks " +
                                 missing + "; the app does not offer it");
            return;
        }
        // Counts from 1 within each kind, in walk order. Refused items have returned before this
        // and take no number: if the second of three models is refused, the third is listed as
        // model 2.
        const int number = ++counters[static_cast<int>(type)];
        r.found.push_back(
            fmt::format("item {} {} \"{}\": {}", KindName(type), number, n.Name(), detail));
    });
    int total = 0;
    for (int c : counters) total += c;
    // With a problem on record the template did hold items, only incomplete ones, so this warning
    // would mislead.
    if (total == 0 && r.problems.empty())
        r.warnings.push_back("no editable item: the template screen lists nothing to replace");
    ListContent(root, r);
    bool animated = false;
    // Goes over every active node, as Walk has no way to stop early; the flag stays set once an
    // animation is found.
    Walk(root, [&](const Node& n) { animated |= n.GetComponent<holo::Animation>() != nullptr; });
    if (!animated)
        r.warnings.push_back("no animation: the template stands still for the 30 seconds");
}

// --- Label designs ---

void CheckLabel(const std::string& asset, const Node& design, Report& r) {
    auto* canvas = design.GetComponentInChildren<holo::ui::Canvas>(true);
    // Only the canvas's first child counts. A Text on a later child or deeper down is treated as
    // missing, and HasLabelText applies the same rule when the kind is guessed.
    const Node* first =
        canvas && canvas->node()->ChildCount() > 0 ? canvas->node()->Child(0) : nullptr;
    auto* text = first ? first->GetComponent<holo::ui::Text>() : nullptr;
    if (!text) {
        r.problems.push_back("label design \"" + asset +
                             "\" has no Text on the first child of its first Canvas: typed text "
                             "would not show");
        return;
    }
    const holo::Vec2 box = text->rectTransform() ? text->rectTransform()->Size() : holo::Vec2(0);
    r.found.push_back(
        fmt::format("label design \"{}\": board {}, text box {:.0f} x {:.0f}, font "
                    "size {}",
                    asset, Size3(MeshBounds(design).Size()), box.x, box.y, text->fontSize));
}

// Goes by names alone, so a template with incomplete items is still recognised as one, and
// CheckTemplate can then say what they lack.
bool HasTemplateItems(const Node& root) {
    bool any = false;
    Walk(root,
         [&](const Node& n) { any |= TemplateEntity::KindOfName(n.Name()) != EditorType::Null; });
    return any;
}

bool HasLabelText(const Node& root) {
    auto* canvas = root.GetComponentInChildren<holo::ui::Canvas>(true);
    return canvas && canvas->node()->ChildCount() > 0 &&
           canvas->node()->Child(0)->GetComponent<holo::ui::Text>();
}

// An empty kind means it is to be guessed. Failures that leave nothing to inspect return at once;
// later ones are collected so that a single run shows them all.
int CheckBundle(const fs::path& file, std::string kind, Report& r) {
    std::shared_ptr<holo::AssetBundle> bundle;
    std::string ext = file.extension().string();
    // Lets ".GLTF" match as well. The lambda takes unsigned char because tolower is undefined for
    // negative values, which a plain char can hold for non-ASCII bytes.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".gltf") {
        // A tool's export: checked as `holostage pack` turns it into a bundle.
        std::string error;
        auto bytes = holo::BuildBundleFromGltf(file, &error);
        if (!bytes) {
            r.problems.push_back("holostage pack cannot make a bundle of it: " + error);
            return 1;
        }
        r.found.push_back("a glTF file, checked as the bundle holostage pack makes of it");
        bundle = holo::AssetBundle::LoadFromMemory(*bytes, file.filename().string());
    } else {
        bundle = holo::AssetBundle::LoadFromFile(file);
    }
    if (!bundle) {
        r.problems.push_back("not a readable bundle (binary glTF 2.0 without external files)");
        return 1;
    }
    const auto& names = bundle->GetAllAssetNames();
    if (names.empty()) {
        r.problems.push_back("the bundle has no assets (no scene)");
        return 1;
    }
    const Node* first = bundle->LoadAsset(names.front());
    // Required for every kind, labels included, and needed below because the guess and the
    // template and effect checks dereference it.
    if (!first) {
        r.problems.push_back("the first asset \"" + names.front() + "\" is not a node template");
        return 1;
    }
    // Template items in the first asset win over everything else. Labels need a canvas text in
    // every asset, so one asset without it turns the bundle into an effect.
    if (kind.empty()) {
        bool labels = true;
        for (const auto& n : names) {
            const Node* t = bundle->LoadAsset(n);
            labels &= t && HasLabelText(*t);
        }
        kind = HasTemplateItems(*first) ? "template" : labels ? "label" : "effect";
    }
    // Inserted at the front so the summary leads the list, even ahead of the line about the glTF
    // conversion that was added earlier.
    r.found.insert(r.found.begin(),
                   fmt::format("{} bundle, {} asset{}; the first, \"{}\", is loaded as \"{}\"",
                               kind, names.size(), names.size() == 1 ? "" : "s", names.front(),
                               holo::AssetBundle::AssetFileName(names.front())));
    if (kind == "template") {
        if (names.size() > 1)
            r.warnings.push_back("only the first asset of a template bundle is used");
        CheckTemplate(*first, r);
    } else if (kind == "label") {
        // Each asset is a design of its own, so one that fails to load is noted and the others are
        // still checked.
        for (const auto& n : names) {
            const Node* t = bundle->LoadAsset(n);
            if (!t) {
                r.problems.push_back("asset \"" + n + "\" is not a node template");
                continue;
            }
            CheckLabel(holo::AssetBundle::AssetFileName(n), *t, r);
        }
    } else {
        bool draws = false;
        for (holo::MeshFilter* f : first->GetComponentsInChildren<holo::MeshFilter>(true))
            draws |= f->sharedMesh() && !f->sharedMesh()->AllTriangles().empty();
        if (!draws)
            r.warnings.push_back("the effect draws nothing (no mesh with triangles)");
        else
            r.found.push_back("meshes within " + Size3(MeshBounds(*first).Size()) +
                              " (each mesh's own extent, before the nodes' placement)");
        ListContent(*first, r);
    }
    // Damaged parts count as a problem for every kind, even when the checks above found nothing
    // wrong with what did load.
    if (bundle->Problems() > 0)
        r.problems.push_back(fmt::format("{} damaged part{} left out (see the warnings above)",
                                         bundle->Problems(), bundle->Problems() == 1 ? "" : "s"));
    return r.problems.empty() ? 0 : 1;
}

// --- Model packages ---

// What the archive holds, before the loader sees it.
void ListPackage(const fs::path& file, Report& r) {
    auto entries = holo::ListZip(file);
    if (!entries) {
        r.problems.push_back("not a readable zip");
        return;
    }
    int models = 0;
    for (const auto& e : *entries)
        if (!e.isFolder && LoadLocalModelFile::IsModelFile(fs::path(e.name)))
            ++models;
    if (models == 0)
        r.problems.push_back("no model file (.fbx, .obj, .gltf, .glb) in the package");
    else if (models > 1)
        r.warnings.push_back(
            fmt::format("{} model files: only the first at the top is used", models));
}

int CheckPackage(const fs::path& file, Report& r) {
    ListPackage(file, r);
    // A package that is unreadable or holds no model ends here, before a scratch folder is made or
    // an Application started.
    if (!r.problems.empty())
        return 1;
    // The process id keeps runs at the same time apart. A folder left by an earlier process with
    // the same id is cleared first.
    const fs::path scratch =
        fs::temp_directory_path() / ("holostage-check-" + std::to_string(::getpid()));
    std::error_code ec;
    fs::remove_all(scratch, ec);
    fs::create_directories(scratch / "served", ec);
    const fs::path package = scratch / "served" / "package.zip";
    fs::copy_file(file, package, fs::copy_options::overwrite_existing, ec);
    // Tests the copy alone, but that covers the folder as well: if "served" could not be made, the
    // copy into it fails.
    if (ec) {
        r.problems.push_back("cannot read the file: " + ec.message());
        return 1;
    }
    {
        // The app's data, cache and streaming paths are pointed into the scratch folder before the
        // Application is constructed. The enclosing block ends app and model before the folder is
        // deleted.
        AppConst::SetPlatformPaths((scratch / "data").string(), (scratch / "cache").string(),
                                   (scratch / "streaming").string());
        ApplicationOptions options;
        options.render = false;
        Application app(options);
        app.SetHost([](const std::string&, const std::optional<std::string>&) {});
        if (!app.RunUntilReady()) {
            r.problems.push_back("the composer did not start");
        } else {
            holo::Ref<Node> model;
            // Stays empty until the loader reports a failure. If it is still empty when no model
            // has arrived, the wait ran out, and the message below says so.
            std::optional<std::string> failed;
            LoadLocalModelFile::DownLoadZipFile(
                holo::FileUrl(package), [&](Node* m) { model = m; },
                [&](LoadLocalModelFile::Failure, const std::string& why) { failed = why; });
            // A steady clock keeps the five minute limit independent of changes to the system
            // time.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
            while (!model && !failed && std::chrono::steady_clock::now() < deadline) {
                // The wait has to keep ticking the app for its work to move on; the short sleep
                // stops the loop from using a whole core.
                app.Tick();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (Node* root = model.Get()) {
                const auto drawn = holo::DrawnBounds(*root);
                if (!drawn) {
                    r.problems.push_back("the model draws nothing (no mesh with triangles)");
                } else {
                    r.found.push_back("model size " + Size3(drawn->Size()) +
                                      fmt::format(" scene units, centre ({:.2f}, {:.2f}, {:.2f})",
                                                  drawn->center.x, drawn->center.y,
                                                  drawn->center.z));
                    r.found.push_back(
                        "front: the side the file calls front (+z in glTF and OBJ, "
                        "the FrontAxis of an FBX) is the scene's -z side, which "
                        "faces the app's camera; holostage preview draws that view");
                }
                // Runs even when nothing is drawn, so the parts are still listed. Unlike
                // ListContent, it repeats a texture for each part that uses it.
                for (holo::MeshRenderer* part :
                     root->GetComponentsInChildren<holo::MeshRenderer>(true)) {
                    std::string slots;
                    for (const auto& material : part->sharedMaterials())
                        if (material)
                            for (const auto& [property, texture] : material->Textures())
                                if (texture)
                                    slots +=
                                        fmt::format("{}{} {}x{}", slots.empty() ? "" : ", ",
                                                    property, texture->Width(), texture->Height());
                    const std::string& name = part->node()->Name();
                    // The length is checked first because size() - 4 would wrap round for shorter
                    // names and make compare throw. A name such as "window_boli" matches, and such
                    // a part is listed as glass even if it has textures.
                    const bool glass =
                        name.size() >= 4 && name.compare(name.size() - 4, 4, "boli") == 0;
                    r.found.push_back("part \"" + name + "\": " +
                                      (glass           ? std::string("glass")
                                       : slots.empty() ? "no texture"
                                                       : slots));
                }
            } else {
                r.problems.push_back("the app cannot load it as a model package: " +
                                     (failed ? *failed : std::string("it took too long")));
            }
        }
    }
    // Errors are ignored here: a scratch folder that cannot be removed does not change the verdict
    // on the file.
    fs::remove_all(scratch, ec);
    return r.problems.empty() ? 0 : 1;
}

// Goes by the first four bytes and not the extension. A file shorter than that fails the read and
// is not a zip; nor is an empty archive, which starts with a different signature.
bool IsZip(const fs::path& file) {
    char magic[4] = {};
    std::ifstream probe(file, std::ios::binary);
    return probe.read(magic, 4) && magic[0] == 'P' && magic[1] == 'K' && magic[2] == 3 &&
           magic[3] == 4;
}

int Check(std::span<const std::string> args) {
    fs::path file;
    std::string kind;
    for (CommandArgs a("check", args); a.Next();) {
        if (a.Is("--as")) {
            const std::string* v = a.Value("template, label, effect or model");
            if (!v)
                return a.Error();
            if (*v != "template" && *v != "label" && *v != "effect" && *v != "model")
                return a.Error("--as takes template, label, effect or model");
            kind = *v;
        } else if (a.IsOption() || !file.empty()) {
            return a.Unknown();
        } else {
            file = a.Arg();
        }
    }
    if (file.empty())
        return Missing("check", "FILE");
    if (!fs::is_regular_file(file))
        return Failure("check", "the file '" + file.string() + "' does not exist");
    holo::log::Init();
    Report r;
    // An explicit --as overrides the look at the bytes: "model" sends any file to the package
    // check, and "template" sends even a zip to the bundle reader.
    const bool package = kind == "model" || (kind.empty() && IsZip(file));
    if (package)
        CheckPackage(file, r);
    else
        CheckBundle(file, kind, r);
    std::printf("%s:\n", file.string().c_str());
    for (const auto& line : r.found) std::printf("  %s\n", line.c_str());
    for (const auto& line : r.warnings) std::printf("warning: %s\n", line.c_str());
    for (const auto& line : r.problems) std::printf("problem: %s\n", line.c_str());
    std::printf("%s: %s (%zu warning%s)\n", file.string().c_str(),
                r.problems.empty() ? "the app accepts it" : "the app refuses it", r.warnings.size(),
                r.warnings.size() == 1 ? "" : "s");
    // Read from the report instead of the return values of CheckPackage and CheckBundle, so the
    // exit code always agrees with the verdict printed above.
    return r.problems.empty() ? 0 : 1;
}

}  // namespace

HOLO_COMMAND("check", "check a template, label design, effect or model package as the app loads it",
             kUsage, Check);

}  // namespace holostage::app
