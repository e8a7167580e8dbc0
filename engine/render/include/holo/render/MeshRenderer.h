// Draws the mesh of the MeshFilter on the same node: sub-mesh i with material i.
#pragma once

#include "holo/render/Renderer.h"

namespace holo {

class MeshRenderer final : public Renderer {
    HOLO_COMPONENT(MeshRenderer)
public:
    MeshRenderer() = default;
    explicit MeshRenderer(std::shared_ptr<Material> material) {
        SetSharedMaterial(std::move(material));
    }

    Mesh* DrawnMesh() const override;
};

}  // namespace holo
