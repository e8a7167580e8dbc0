// Builds a bundle (.glb, glTF 2.0 binary) from a readable JSON description, for
// `holostage pack`. The output depends only on the description: same input, same bytes.
//
// Description (engine coordinates: left-handed, y up, degrees; converted to glTF's
// right-handed frame on the way out, the way the bundle reader converts back):
//   "textures":  {name: texture description (Procedural.h) | {"file": "x.png"}}
//   "materials": {name: {"shader", "color", "texture", "normalMap", "emission",
//                        "emissionMap", "metallic", "smoothness", "doubleSided"}}
//   "meshes":    {name: shape description (Procedural.h)}
//   "assets":    [{"name": "assets/x/y.prefab", "root": node, "animations": [clip, ...]}]
// A node: {"name", "position", "rotation" (Euler degrees), "scale", "mesh", "materials",
//          "model", "tag", "layer", "active", "components": [{"type": ..., settings}],
//          "children"}. "model" names a designer's file (FBX, OBJ, glTF, glb: what the model
//          importer reads, inside `baseDir`): it is imported with its materials and
//          textures and becomes the node's first child.
// A clip: {"name", "length", "channels": [{"target": "a/b" (from the asset root, "" the
//          root), "property": position|rotation|scale, "interpolation": linear|step,
//          and either "keys": [[t, x, y, z], ...] (rotation keys are Euler degrees) or a
//          generator: "curve" (position), "spin" (rotation), "pulse" (scale)}]}.
// Curves: {"kind": circle|figure8|line|points|helix|wave, ...; "samples"}; the whole format,
// with every key and default, is docs/authoring.md.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "holo/core/Json.h"

namespace holo {

// nullopt with `error` set when the description is wrong; `baseDir` resolves "file" textures.
std::optional<std::vector<std::uint8_t>> BuildBundle(const Json& description,
                                                     const std::filesystem::path& baseDir,
                                                     std::string* error = nullptr);

// A glTF file (.gltf with its buffers and pictures beside it or in data URIs, or .glb) as a
// bundle: one binary chunk, every picture inside, the JSON (extras included) as it was.
// nullopt with `error` set when a file it names lies outside its folder or the result would
// not open as a bundle.
std::optional<std::vector<std::uint8_t>> BuildBundleFromGltf(const std::filesystem::path& file,
                                                             std::string* error = nullptr);

}  // namespace holo
