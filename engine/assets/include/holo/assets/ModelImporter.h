// Model files (FBX, OBJ, glTF and the other formats assimp reads) into node trees.
//
// The file is parsed and its pictures decoded on a worker thread ("holo-import"); the node tree
// is made on the main thread. Each aiNode becomes a Node with the file's name; a node with
// meshes gets one MeshFilter and one MeshRenderer whose materials (one per sub-mesh) are its
// own instances. Meshes, materials and textures are shared-owned, so they are released with
// the last node that uses them. Files are read as right-handed, y up, front towards +z (FBX
// files by their axis settings) and put in the engine's left-handed frame by negating z, so a
// model's front faces a camera that looks along +z, unmirrored (docs/axes-and-fronts.md).
// Two-sided materials are drawn without culling. Textures the model names are loaded only from
// inside the texture folder (the model's own folder unless told otherwise), and only while
// they fit the model's texture budget (read from their headers before decoding). Binary and
// JSON glTF files are checked first: chunk and buffer lengths beyond the file's own size (or
// the size of the files they name) refuse the file before the parser allocates anything.
// The root returned is named after the file and has no transform of its own: a file's root
// that carries one (the author's rotation and scale, or a change of axes) hangs below it, so
// whatever a caller sets on the root (a fit, a placement) applies above the model's own
// transform.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "holo/core/Node.h"

namespace holo {

class TextureBudget;

struct ModelImportOptions {
    // Materials with transparency draw alpha tested instead of blended.
    bool alphaCutoutMaterials = false;
    // Lights and cameras of the file become nodes only (their components are not made).
    bool importLights = false;
    bool importCameras = false;
    // Pictures the materials name are loaded (the loader of model packages may replace them).
    bool loadTextures = true;
    // Where named pictures may be found (it and its subfolders), when it holds the model's
    // folder; a package's root, so a model in a subfolder can use "../tex/a.png". Empty: the
    // model's folder.
    std::filesystem::path textureFolder;
    // What the model's pictures may take once decoded (shared with whoever textures the model
    // further); empty: a budget of its own, named after the file.
    std::shared_ptr<TextureBudget> textureBudget;
};

class ModelImporter {
public:
    // Blocking; main thread. nullptr with `error` set when the file cannot be imported.
    static std::unique_ptr<Node> Import(const std::filesystem::path& file,
                                        const ModelImportOptions& options = {},
                                        std::string* error = nullptr);

    // Returns at once; `done` runs on the main thread with the root (free-standing, the caller
    // owns it) or nullptr and the reason.
    using Callback = std::function<void(std::unique_ptr<Node> root, const std::string& error)>;
    static void ImportAsync(std::filesystem::path file, ModelImportOptions options, Callback done);
};

}  // namespace holo
