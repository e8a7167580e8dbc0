// `holostage pack [--sources DIR] [--out DIR] [--check]`: builds the sample content from its
// readable sources (docs/authoring.md). DIR/pack.json lists what to make:
//   "bundles":  [{"source": "bundles/x.json", "out": "assets/.../x"}]   a glb bundle from a
//               description (whose nodes may name a designer's model files), or from a
//               glTF export ("source": "card.gltf" or "card.glb") as it stands
//   "packages": [{"source": "models/y.json", "out": "models/y.zip"}]    a model package
//   "archives": [{"files": ["thirdparty/z/Z.fbx", ...], "out": "models/z.zip"}]  files as they are
//   "catalogue": [{"kind": "model", "id": "101", "name": "Robot", "path": "models/robot.zip"}]
//   "pictures": [{"source": "pictures/p.json", "out": "p.png"}]  a picture (PNG or JPEG by its
//               name) drawn by code, for the phone's own picture folder: DIR/pictures for
//               --out DIR, the shipped samples/pictures beside the shipped content
//                written as catalogue.json, the studio's material library; every path must be
//                something this pack makes
// A package source names its format (obj or fbx), the model's file name, the pictures
// (drawn by code), the meshes (procedural shapes) and the parts. Output bytes depend only on
// the sources, so --check rebuilds everything in memory and fails when a committed output
// differs from what the sources give.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <holo/assets/BundleBuilder.h>
#include <holo/assets/ModelWriter.h>
#include <holo/assets/Procedural.h>
#include <holo/core/Log.h>
#include <holo/io/Files.h>
#include <holo/io/Json.h>
#include <holo/io/Zip.h>
#include <holo/render/Image.h>

#include "Command.h"
#include "bridge/Deployment.h"
#include "studio/Catalogue.h"

namespace holostage::app {
namespace {

namespace fs = std::filesystem;
using holo::Json;

// Pack settles the source and output folders, reads pack.json and builds each listed item in
// memory. Finished bytes go through one lambda, emit, which either writes the file or, with
// --check, compares it with the one on disk. Emit also records each target name, and the catalogue
// is checked against these names, so it has to be built last. A failed item is counted and the
// rest still run; the counts decide the exit code. Packages and archives share ZipBytes, which
// makes their bytes repeatable.
constexpr const char* kUsage =
    "usage: holostage pack [--sources DIR] [--out DIR] [--check]\n"
    "  --sources DIR  folder with pack.json (default: the shipped samples/sources)\n"
    "  --out DIR      where the content goes, its pictures in DIR/pictures (default: the\n"
    "                 shipped samples/content, its pictures in samples/pictures)\n"
    "  --check        build in memory and compare with what is in --out\n";

// Every archive entry carries this time, so packing twice gives the same bytes.
constexpr std::time_t kEntryTime = 1704067200;  // 2024-01-01 00:00 UTC

std::vector<std::uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// Zip written through a scratch file, read back as bytes.
bool ZipBytes(std::vector<holo::ZipWriteEntry> entries, std::vector<std::uint8_t>& out,
              std::string& error) {
    // Sorting by name makes the archive independent of the order in which entries were collected,
    // so reordering the files in a description does not make --check report a difference.
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    // The process id keeps two runs at the same time from using one scratch file. Calls within a
    // run share the name, which works because they follow one another and each successful write is
    // removed after reading.
    const fs::path temp =
        fs::temp_directory_path() / ("holostage-pack-" + std::to_string(::getpid()) + ".zip");
    holo::ZipWriteOptions options;
    options.modifiedTime = kEntryTime;
    if (!holo::WriteZip(temp, entries, options, &error)) {
        return false;
    }
    auto bytes = holo::ReadFileBytes(temp);
    // Removed before the result is tested, so a failed read leaves no scratch file behind either.
    holo::RemovePath(temp);
    if (!bytes) {
        error = "cannot read the archive back";
        return false;
    }
    out = std::move(*bytes);
    return true;
}

// A designer's glTF export (.gltf or .glb) is a bundle as it stands; other sources are
// bundle descriptions.
bool IsGltfFile(const fs::path& file) {
    // The extension is lowered first, so "card.GLB" counts as glTF too. The lambda takes unsigned
    // char because tolower is undefined for negative values, which a plain char can hold.
    std::string ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".gltf" || ext == ".glb";
}

// Collects the pictures first, then builds the parts with their meshes, and finally writes the
// model in the chosen format and zips it all. The first problem stops the package with a reason in
// error, and out is then left unchanged.
bool BuildPackage(const Json& d, const fs::path& baseDir, std::vector<std::uint8_t>& out,
                  std::string& error) {
    const std::string format = d.value("format", "obj");
    const std::string model = d.value("model", "");
    if (model.empty() || (format != "obj" && format != "fbx")) {
        error = "a package needs \"model\" and \"format\" obj or fbx";
        return false;
    }
    std::vector<holo::ZipWriteEntry> entries;
    // Held in a named variable because items() only refers to the object it walks; a temporary
    // would be gone while the loop runs.
    const Json textures = d.value("textures", Json::object());
    for (const auto& [name, tex] : textures.items()) {
        if (tex.contains("file")) {
            // A picture with "file" is read relative to the description's folder and packed
            // unchanged under its bare file name: "art/wood.png" becomes the entry "wood.png".
            auto bytes = holo::ReadFileBytes(baseDir / tex["file"].get<std::string>());
            if (!bytes) {
                error = "cannot read picture " + tex["file"].get<std::string>();
                return false;
            }
            entries.push_back(
                {fs::path(tex["file"].get<std::string>()).filename().string(), {}, *bytes});
            continue;
        }
        std::string why;
        auto image = holo::procedural::DrawTexture(tex, &why);
        if (!image) {
            error = "picture " + name + ": " + why;
            return false;
        }
        // A drawn picture is named after its key, so the key "wood" gives the entry "wood.png". A
        // part that uses it has to give the name with the extension.
        entries.push_back({name + ".png", {}, holo::EncodePng(*image)});
    }
    const Json meshes = d.value("meshes", Json::object());
    std::vector<holo::ModelPart> parts;
    const Json partList = d.value("parts", Json::array());
    for (const Json& p : partList) {
        holo::ModelPart part;
        part.name = p.value("name", "");
        const std::string mesh = p.value("mesh", "");
        // Parts refer to meshes by key, so several parts can use one mesh description, each with
        // its own position, rotation, scale and colour. The shape is built anew for each part.
        if (part.name.empty() || !meshes.contains(mesh)) {
            error = "part '" + part.name + "' needs a name and a known mesh";
            return false;
        }
        std::string why;
        part.mesh = holo::procedural::BuildShape(meshes[mesh], &why);
        if (!part.mesh) {
            error = "mesh " + mesh + ": " + why;
            return false;
        }
        // Reads three numbers from an array, or gives the fallback when the key is absent. Scale
        // falls back to 1, not 0, so a part without "scale" keeps its size.
        auto vec = [&](const char* key, holo::Vec3 fallback) {
            if (!p.contains(key))
                return fallback;
            return holo::Vec3(p[key][0].get<float>(), p[key][1].get<float>(),
                              p[key][2].get<float>());
        };
        part.position = vec("position", holo::Vec3(0));
        part.rotation = vec("rotation", holo::Vec3(0));
        part.scale = vec("scale", holo::Vec3(1));
        // The default material comes from the part's name, for example "Arm_Mat" for "Arm", so
        // parts with different names do not share a material unless the source says so.
        part.material = p.value("material", part.name + "_Mat");
        if (p.contains("color")) {
            const Json& c = p["color"];
            // The fourth number is optional: [1, 0, 0] becomes (1, 0, 0, 1), which is opaque.
            part.color = {c[0].get<float>(), c[1].get<float>(), c[2].get<float>(),
                          c.size() > 3 ? c[3].get<float>() : 1.0f};
        }
        part.diffuseTexture = p.value("diffuse", "");
        parts.push_back(std::move(part));
    }
    if (parts.empty()) {
        error = "a package needs parts";
        return false;
    }
    if (format == "obj") {
        // The material file name passed to WriteObj must equal the name of the next entry, because
        // an OBJ file finds its materials by that name.
        entries.push_back({model + ".obj", {}, Bytes(holo::WriteObj(parts, model + ".mtl"))});
        entries.push_back({model + ".mtl", {}, Bytes(holo::WriteMtl(parts))});
    } else {
        entries.push_back({model + ".fbx", {}, Bytes(holo::WriteFbxAscii(parts, model))});
    }
    return ZipBytes(std::move(entries), out, error);
}

// Paths are relative to the sources folder, but entries keep only the file name:
// "thirdparty/z/Z.fbx" is stored as "Z.fbx". Files from different folders therefore need different
// names. One unreadable file fails the whole archive.
bool BuildArchive(const Json& item, const fs::path& sources, std::vector<std::uint8_t>& out,
                  std::string& error) {
    std::vector<holo::ZipWriteEntry> entries;
    const Json files = item.value("files", Json::array());
    for (const Json& f : files) {
        const fs::path file = sources / f.get<std::string>();
        auto bytes = holo::ReadFileBytes(file);
        if (!bytes) {
            error = "cannot read " + file.string();
            return false;
        }
        entries.push_back({file.filename().string(), {}, std::move(*bytes)});
    }
    if (entries.empty()) {
        error = "an archive needs files";
        return false;
    }
    return ZipBytes(std::move(entries), out, error);
}

// The catalogue as listed, after the studio's own reader accepted every entry: a pack must
// not ship a library whose entries the studio would leave out.
bool BuildCatalogue(const Json& materials, const std::set<std::string>& outputs,
                    std::vector<std::uint8_t>& out, std::string& error) {
    Json doc = Json::object();
    doc["materials"] = materials;
    // The text that is checked is the very text that is written, final newline included.
    const std::string text = holo::ToJsonTextPretty(doc) + "\n";
    const auto parsed = holostage::studio::ParseCatalogue(text, "");
    // Warnings count as failures here. In this branch a successful parse must have at least one
    // warning, which is what makes front() valid.
    if (!parsed.Ok() || !parsed.warnings.empty()) {
        error = parsed.Ok() ? parsed.warnings.front() : parsed.error;
        return false;
    }
    for (const auto& e : parsed.entries) {
        // Paths are compared as text with the "out" values already emitted, so "models/robot.zip"
        // has to be spelled the same in both lists.
        if (!outputs.count(e.path)) {
            error = "'" + e.path + "' is not something this pack makes";
            return false;
        }
    }
    out = Bytes(text);
    return true;
}

int Pack(std::span<const std::string> args) {
    fs::path sources, out;
    bool check = false;
    bool outGiven = false;
    for (CommandArgs a("pack", args); a.Next();) {
        if (a.Is("--check")) {
            check = true;
        } else if (a.Is("--sources") || a.Is("--out")) {
            const bool isSources = a.Is("--sources");
            const std::string* v = a.Value("DIR");
            if (!v)
                return a.Error();
            (isSources ? sources : out) = *v;
            // Once set, this stays set even if --sources follows. It later decides where the
            // pictures go.
            outGiven = outGiven || !isSources;
        } else {
            return a.Unknown();
        }
    }
    if (sources.empty())
        sources = Deployment::FindShipped("samples/sources", "pack.json");
    if (out.empty())
        out = Deployment::FindShipped("samples/content", "models");
    if (sources.empty())
        return Failure("pack",
                       "no samples/sources found beside the program; name it with --sources DIR");
    // A first pack may have no content folder yet, so it is placed beside the sources:
    // "samples/sources" gives "samples/content". A check has nothing to compare with in that case
    // and stops.
    if (out.empty()) {
        if (check)
            return Failure("pack",
                           "no samples/content found beside the program; name it with --out DIR");
        out = sources.parent_path() / "content";
    }
    if (!fs::is_directory(sources))
        return Failure("pack", "the sources folder '" + sources.string() + "' does not exist");
    if (check && !fs::is_directory(out))
        return Failure("pack", "the output folder '" + out.string() + "' does not exist");
    std::string error;
    auto list = holo::ReadJsonFile(sources / "pack.json", &error);
    if (!list || !list->is_object()) {
        return Failure("pack", (sources / "pack.json").string() + ": " + error);
    }
    int failures = 0, differing = 0, made = 0;
    std::set<std::string> outputs;
    // What --out names holds everything; the shipped content keeps its pictures beside it.
    const fs::path pictures = outGiven ? out / "pictures" : out.parent_path() / "pictures";
    // Takes a target as listed in pack.json, maps it to a file and then writes or compares. The
    // name is recorded before either step, so the catalogue check asks whether an item was built,
    // not whether its file was saved or matched.
    auto emit = [&](const std::string& target, const std::vector<std::uint8_t>& bytes) {
        outputs.insert(target);
        // The prefix marks a picture and is cut off: "../pictures/p.png" becomes "p.png" in the
        // pictures folder, which lies inside a folder named by --out but beside the shipped
        // content.
        const fs::path file =
            target.rfind("../pictures/", 0) == 0
                ? pictures / target.substr(std::string_view("../pictures/").size())
                : out / target;
        if (check) {
            // A missing or unreadable file gives an empty optional, which never equals the bytes,
            // so it counts as differing as well.
            if (holo::ReadFileBytes(file) != bytes) {
                std::fprintf(stderr, "holostage pack: %s differs from its sources\n",
                             file.string().c_str());
                ++differing;
            }
            return;
        }
        // The parent folders must exist before the write. A failure in either step is counted and
        // packing goes on with the next item.
        if (!holo::CreateFolders(file.parent_path()) || !holo::WriteFileAtomic(file, bytes)) {
            ++failures;
            return;
        }
        std::printf("%s (%zu bytes)\n", file.string().c_str(), bytes.size());
        ++made;
    };
    const Json bundles = list->value("bundles", Json::array());
    for (const Json& item : bundles) {
        const fs::path source = sources / item.value("source", "");
        std::optional<std::vector<std::uint8_t>> glb;
        // A glTF export goes straight to the bundle builder. Other sources are parsed as JSON
        // first, and files they name are looked up from the description's own folder.
        if (IsGltfFile(source)) {
            glb = holo::BuildBundleFromGltf(source, &error);
        } else if (auto desc = holo::ReadJsonFile(source, &error)) {
            glb = holo::BuildBundle(*desc, source.parent_path(), &error);
        }
        // Covers an unreadable description as well as a failed build, since glb stays empty in
        // both cases. Nothing is emitted, so a catalogue entry naming this output will fail too.
        if (!glb) {
            std::fprintf(stderr, "holostage pack: %s: %s\n", source.string().c_str(),
                         error.c_str());
            ++failures;
            continue;
        }
        emit(item.value("out", ""), *glb);
    }
    const Json packages = list->value("packages", Json::array());
    for (const Json& item : packages) {
        const fs::path source = sources / item.value("source", "");
        auto desc = holo::ReadJsonFile(source, &error);
        std::vector<std::uint8_t> zip;
        if (!desc || !BuildPackage(*desc, source.parent_path(), zip, error)) {
            std::fprintf(stderr, "holostage pack: %s: %s\n", source.string().c_str(),
                         error.c_str());
            ++failures;
            continue;
        }
        emit(item.value("out", ""), zip);
    }
    const Json archives = list->value("archives", Json::array());
    for (const Json& item : archives) {
        std::vector<std::uint8_t> zip;
        // Archives have no description file of their own, so the message names the output instead
        // of a source.
        if (!BuildArchive(item, sources, zip, error)) {
            std::fprintf(stderr, "holostage pack: %s: %s\n", item.value("out", "").c_str(),
                         error.c_str());
            ++failures;
            continue;
        }
        emit(item.value("out", ""), zip);
    }
    for (const Json& item : list->value("pictures", Json::array())) {
        const fs::path source = sources / item.value("source", "");
        const std::string name = item.value("out", "");
        const std::string ext = fs::path(name).extension().string();
        auto desc = holo::ReadJsonFile(source, &error);
        std::optional<holo::Image> image;
        if (desc)
            image = holo::procedural::DrawTexture(*desc, &error);
        // The name must be a bare file name because the folder prefix is added below. The
        // extension is compared exactly, so "p.PNG" is refused.
        if (name.empty() || name.find('/') != std::string::npos || (ext != ".png" && ext != ".jpg"))
            error = "a picture's \"out\" is a file name ending in .png or .jpg";
        if (!image || !error.empty()) {
            std::fprintf(stderr, "holostage pack: %s: %s\n", source.string().c_str(), error.c_str());
            error.clear();
            ++failures;
            continue;
        }
        // The extension was checked above, so anything but .png is .jpg here. The second argument
        // of EncodeJpeg affects the bytes; changing it makes --check report the committed JPEGs as
        // differing.
        emit("../pictures/" + name, ext == ".png" ? holo::EncodePng(*image) : holo::EncodeJpeg(*image, 90));
    }
    // Runs after the other lists because outputs must already hold every name the catalogue may
    // refer to. If a listed package failed to build, the catalogue fails as well, and that one
    // cause counts as two failures.
    if (list->contains("catalogue")) {
        std::vector<std::uint8_t> bytes;
        if (BuildCatalogue((*list)["catalogue"], outputs, bytes, error)) {
            emit("catalogue.json", bytes);
        } else {
            std::fprintf(stderr, "holostage pack: catalogue: %s\n", error.c_str());
            ++failures;
        }
    }
    // A difference and a failed build both give exit code 1, so a script can rely on the code
    // alone.
    if (check) {
        std::printf("holostage pack --check: %d differ, %d failed\n", differing, failures);
        return differing || failures ? 1 : 0;
    }
    std::printf("holostage pack: %d written, %d failed\n", made, failures);
    return failures ? 1 : 0;
}

}  // namespace

HOLO_COMMAND("pack", "build sample bundles and model packages from readable sources", kUsage, Pack);

}  // namespace holostage::app
