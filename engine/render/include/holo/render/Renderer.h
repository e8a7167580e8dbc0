// Base of the components that draw: materials (one per sub-mesh), world bounds, layer.
//
// Materials are shared (std::shared_ptr). sharedMaterial() is the material as assigned;
// material() gives this renderer its own copy the first time it is asked for, so changing it
// never changes other renderers. Registered with the pipeline while active and enabled.
#pragma once

#include <memory>
#include <vector>

#include "holo/core/Component.h"
#include "holo/core/Math.h"
#include "holo/render/Material.h"

namespace holo {

class Mesh;

class Renderer : public Component {
public:
    Renderer();
    Renderer(const Renderer& other);
    ~Renderer() override;

    // --- Materials ---
    const std::shared_ptr<Material>& sharedMaterial() const;
    void SetSharedMaterial(std::shared_ptr<Material> m);
    const std::vector<std::shared_ptr<Material>>& sharedMaterials() const { return m_materials; }
    void SetSharedMaterials(std::vector<std::shared_ptr<Material>> m);
    // This renderer's own copy of material 0 (made on first call; nullptr without a material).
    Material* material();
    // This renderer's own copies of every material.
    std::vector<Material*> materials();
    std::size_t MaterialCount() const { return m_materials.size(); }

    // World-space box around what is drawn (empty at the node's position without a mesh).
    virtual Bounds bounds() const;
    // Mesh drawn, if any.
    virtual Mesh* DrawnMesh() const = 0;

    // Draw order among renderers of the same queue; lower first (both opaque and blended).
    int sortingOrder = 0;

    void OnEnable() override;
    void OnDisable() override;

    // Renderers currently active and enabled, in registration order.
    static const std::vector<Renderer*>& All();

private:
    std::vector<std::shared_ptr<Material>> m_materials;
    std::vector<bool> m_instanced;
    bool m_registered = false;
};

}  // namespace holo
