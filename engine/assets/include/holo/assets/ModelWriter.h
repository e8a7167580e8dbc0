// Writes simple models as OBJ (with its MTL) and as FBX 7.4 ASCII, for `holostage pack` to
// make model packages from procedural parts. Parts are given in engine coordinates and are
// converted to the files' right-handed frame (z negated, so the engine's front, towards -z,
// becomes the files' front, towards +z). Output depends only on the input.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "holo/core/Math.h"
#include "holo/render/Mesh.h"

namespace holo {

struct ModelPart {
    std::string name;
    std::shared_ptr<Mesh> mesh;
    Vec3 position{0.0f};
    Vec3 rotation{0.0f};  // Euler degrees, baked into the vertices
    Vec3 scale{1.0f};     // baked into the vertices
    std::string material;
    Color color{1.0f};
    std::string diffuseTexture;  // file name beside the model, may be empty
};

// OBJ: one "o" per part with its vertices in model space; `mtlFile` is named by mtllib.
std::string WriteObj(const std::vector<ModelPart>& parts, const std::string& mtlFile);
std::string WriteMtl(const std::vector<ModelPart>& parts);
// FBX: a null root named `rootName` with one mesh model per part (translation kept).
std::string WriteFbxAscii(const std::vector<ModelPart>& parts, const std::string& rootName);

}  // namespace holo
