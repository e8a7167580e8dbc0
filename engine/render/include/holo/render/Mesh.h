// Triangle mesh data: vertex attributes, sub-meshes of triangle indices, local bounds.
//
// Shared-owned (std::shared_ptr<Mesh>): mesh filters, templates and their instances share one
// mesh; the GPU copy is made lazily by the device on first draw, refreshed after any change,
// and released with the mesh. Works without a graphics context. Main thread only.
//
// Conventions: local coordinates are left-handed (x right, y up, z forward); a triangle is a
// front face when its corners wind clockwise as seen by the camera; texture coordinate v = 0 is
// the bottom of a texture (glTF's v must be flipped: v' = 1 - v).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "holo/core/Math.h"

namespace holo {

namespace detail {
struct GpuMesh;
}

class Mesh {
public:
    Mesh();
    explicit Mesh(std::string name);
    // A copy has the same data and no GPU copy yet.
    Mesh(const Mesh& other);
    Mesh& operator=(const Mesh& other);
    ~Mesh();

    std::string name;

    // --- Vertex attributes ---
    // Arrays other than the positions are optional; one whose length differs from the number of
    // positions is ignored when drawing (with a warning).
    const std::vector<Vec3>& Vertices() const { return m_vertices; }
    const std::vector<Vec3>& Normals() const { return m_normals; }
    const std::vector<Vec4>& Tangents() const { return m_tangents; }
    const std::vector<Vec2>& Uvs() const { return m_uvs; }
    const std::vector<Color>& Colors() const { return m_colors; }
    void SetVertices(std::vector<Vec3> v);
    void SetNormals(std::vector<Vec3> n);
    void SetTangents(std::vector<Vec4> t);
    void SetUvs(std::vector<Vec2> uv);
    void SetColors(std::vector<Color> c);
    std::size_t VertexCount() const { return m_vertices.size(); }

    // --- Sub-meshes ---
    // Sub-mesh i is drawn with material i of the renderer.
    int SubMeshCount() const { return static_cast<int>(m_subMeshes.size()); }
    void SetSubMeshCount(int count);
    // Replaces the triangle list (three indices per triangle) of one sub-mesh; grows the count.
    void SetTriangles(std::vector<uint32_t> indices, int subMesh = 0);
    const std::vector<uint32_t>& Triangles(int subMesh = 0) const;
    // Every sub-mesh's indices, in sub-mesh order.
    std::vector<uint32_t> AllTriangles() const;
    std::size_t TriangleCount() const;

    // --- Derived data ---
    const Bounds& GetBounds() const { return m_bounds; }
    void SetBounds(const Bounds& b) { m_bounds = b; }
    void RecalculateBounds();
    // Smooth normals: area-weighted face normals summed per vertex (front faces clockwise).
    void RecalculateNormals();
    // Tangents from positions, normals and uvs (w = handedness); needs uvs.
    void RecalculateTangents();

    void Clear();
    // Call after changing data in place through the Mutable accessors.
    void MarkModified() { ++m_version; }
    std::vector<Vec3>& MutableVertices() { return m_vertices; }
    std::vector<Vec2>& MutableUvs() { return m_uvs; }
    std::vector<Color>& MutableColors() { return m_colors; }

    // Bumped on every change; the device re-uploads when it differs from the GPU copy.
    uint64_t Version() const { return m_version; }
    detail::GpuMesh* Gpu() const { return m_gpu.get(); }
    void SetGpu(std::unique_ptr<detail::GpuMesh> gpu);

private:
    std::vector<Vec3> m_vertices;
    std::vector<Vec3> m_normals;
    std::vector<Vec4> m_tangents;
    std::vector<Vec2> m_uvs;
    std::vector<Color> m_colors;
    std::vector<std::vector<uint32_t>> m_subMeshes;
    Bounds m_bounds;
    uint64_t m_version = 1;
    std::unique_ptr<detail::GpuMesh> m_gpu;
};

// Simple shapes in the engine's conventions, centred on the origin.
namespace shapes {
std::shared_ptr<Mesh> Cube(float size = 1.0f);
// A quad in the xy plane facing -z (towards a camera at the origin looking along +z).
std::shared_ptr<Mesh> Quad(float width = 1.0f, float height = 1.0f);
std::shared_ptr<Mesh> Sphere(float radius = 0.5f, int segments = 24, int rings = 16);
}  // namespace shapes

}  // namespace holo
