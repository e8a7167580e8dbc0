// Holds the mesh a MeshRenderer on the same node draws. The mesh is shared; copies of the
// node (Instantiate) share it too.
#pragma once

#include <memory>

#include "holo/core/Component.h"
#include "holo/render/Mesh.h"

namespace holo {

class MeshFilter final : public Component {
    HOLO_COMPONENT(MeshFilter)
public:
    MeshFilter() = default;
    explicit MeshFilter(std::shared_ptr<Mesh> mesh) : m_mesh(std::move(mesh)) {}
    // A copy shares the mesh until it asks for its own.
    MeshFilter(const MeshFilter& other) : Component(other), m_mesh(other.m_mesh) {}

    const std::shared_ptr<Mesh>& sharedMesh() const { return m_mesh; }
    void SetSharedMesh(std::shared_ptr<Mesh> mesh) { m_mesh = std::move(mesh); }
    // A mesh of this filter's own: the shared one is copied the first time it is asked for.
    Mesh* mesh();

private:
    std::shared_ptr<Mesh> m_mesh;
    bool m_ownsMesh = false;
};

}  // namespace holo
