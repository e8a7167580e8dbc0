// Builds the mesh of a picture node from its ReliefForgeData: a solid relief (the picture's
// outline extruded to a slab, picture on front and back, side walls coloured from the rim) or a
// flat plane with optional side-wall (".edge") and back-side (".backside") children.
//
// Mesh coordinates are local to the node: x right, y up, z the depth axis; the picture is
// mirrored so that it reads correctly from the +z side, where the front faces point. The mesh
// bounds are always centred on the origin.
//
// Stateless; main thread (it touches the node's components and children).
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "holo/core/Node.h"
#include "holo/render/Material.h"
#include "holo/render/Mesh.h"
#include "holo/render/Texture.h"
#include "relief/ReliefForgeData.h"

namespace holostage {

class ReliefForge {
public:
    static constexpr float versionNumber = 0.8f;

    // Rebuilds the node's mesh, renderer and children from its ReliefForgeData. When the
    // picture has no outline or its outline cannot be triangulated, the node is left as it was.
    // The flag has no effect.
    static void UpdateMesh(holo::Node* node, bool flag = true);

    // Fill `mesh` from the node's ReliefForgeData. The two outline builds return false (and
    // leave the mesh empty) when there is nothing to build.
    static bool AssignMesh(holo::Node* node, holo::Mesh& mesh);
    static void AssignPlaneMesh(holo::Node* node, holo::Mesh& mesh);
    static void AssignPlaneMeshBackside(holo::Node* node, holo::Mesh& mesh);
    static bool AssignEdgeMesh(holo::Node* node, holo::Mesh& mesh);

    // A new copy of the built-in picture material showing `texture`.
    static std::shared_ptr<holo::Material> CopyTexture(
        const std::shared_ptr<holo::Texture2D>& texture);
};

}  // namespace holostage
