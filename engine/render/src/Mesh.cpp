/*
 * Holds a mesh's vertex arrays and per-sub-mesh index lists, derives bounds, normals and tangents
 * from them, and builds cube, quad and sphere meshes. Changes to the geometry raise m_version,
 * while derived data is refreshed only on request. After new vertices, the caller therefore
 * recalculates bounds and normals, and tangents last because they need normals and UVs. The shapes
 * follow the same route: fill local vectors, move them in through the setters, then compute the
 * bounds.
 */
#include "holo/render/Mesh.h"

#include <cmath>

#include "GpuObjects.h"

namespace holo {

Mesh::Mesh() : Mesh("Mesh") {}
Mesh::Mesh(std::string meshName) : name(std::move(meshName)) {
    // One empty sub-mesh exists from the start, so index 0 is valid before any triangles are set.
    m_subMeshes.resize(1);
}

// m_gpu is left out, so the copy starts without a GPU object, and its version starts afresh.
Mesh::Mesh(const Mesh& other)
    : name(other.name),
      m_vertices(other.m_vertices),
      m_normals(other.m_normals),
      m_tangents(other.m_tangents),
      m_uvs(other.m_uvs),
      m_colors(other.m_colors),
      m_subMeshes(other.m_subMeshes),
      m_bounds(other.m_bounds) {}

Mesh& Mesh::operator=(const Mesh& other) {
    if (this == &other)
        return *this;
    name = other.name;
    m_vertices = other.m_vertices;
    m_normals = other.m_normals;
    m_tangents = other.m_tangents;
    m_uvs = other.m_uvs;
    m_colors = other.m_colors;
    m_subMeshes = other.m_subMeshes;
    m_bounds = other.m_bounds;
    // The mesh counts its own change instead of taking over the other's version. If both stood at
    // 5, copying the number would make the new geometry look unchanged.
    ++m_version;
    return *this;
}

// Destroying m_gpu needs the full GpuMesh type, so this cannot move to a place that only has a
// forward declaration.
Mesh::~Mesh() = default;

// Takes ownership and destroys the previous GPU object. The version stays, as the geometry has not
// changed.
void Mesh::SetGpu(std::unique_ptr<detail::GpuMesh> gpu) {
    m_gpu = std::move(gpu);
}

// Replaces only the positions. Bounds, normals and tangents keep describing the old ones until
// recalculated, and no setter compares array lengths.
void Mesh::SetVertices(std::vector<Vec3> v) {
    m_vertices = std::move(v);
    ++m_version;
}
void Mesh::SetNormals(std::vector<Vec3> n) {
    m_normals = std::move(n);
    ++m_version;
}
void Mesh::SetTangents(std::vector<Vec4> t) {
    m_tangents = std::move(t);
    ++m_version;
}
void Mesh::SetUvs(std::vector<Vec2> uv) {
    m_uvs = std::move(uv);
    ++m_version;
}
void Mesh::SetColors(std::vector<Color> c) {
    m_colors = std::move(c);
    ++m_version;
}

void Mesh::SetSubMeshCount(int count) {
    // Shrinking discards the index lists at the end, growing adds empty ones, and a negative count
    // acts as 0.
    m_subMeshes.resize(static_cast<size_t>(std::max(count, 0)));
    ++m_version;
}

void Mesh::SetTriangles(std::vector<uint32_t> indices, int subMesh) {
    if (subMesh < 0)
        return;
    // Missing sub-meshes are created on the way: setting number 3 on a new mesh leaves 1 and 2
    // empty. Indices are not compared with the vertex count here.
    if (static_cast<size_t>(subMesh) >= m_subMeshes.size())
        m_subMeshes.resize(subMesh + 1);
    m_subMeshes[subMesh] = std::move(indices);
    ++m_version;
}

const std::vector<uint32_t>& Mesh::Triangles(int subMesh) const {
    // A static empty list lets an invalid number return a reference too. References to real
    // sub-meshes last only until the sub-mesh list is resized or replaced.
    static const std::vector<uint32_t> kEmpty;
    if (subMesh < 0 || static_cast<size_t>(subMesh) >= m_subMeshes.size())
        return kEmpty;
    return m_subMeshes[subMesh];
}

std::vector<uint32_t> Mesh::AllTriangles() const {
    std::vector<uint32_t> all;
    // Indices need no offset when joined, because all sub-meshes refer to the same vertex array.
    for (const auto& s : m_subMeshes) all.insert(all.end(), s.begin(), s.end());
    return all;
}

std::size_t Mesh::TriangleCount() const {
    std::size_t n = 0;
    // Divided per sub-mesh, so leftovers never combine: lists of 4 and 5 indices count as 1 + 1,
    // not 3.
    for (const auto& s : m_subMeshes) n += s.size() / 3;
    return n;
}

void Mesh::RecalculateBounds() {
    if (m_vertices.empty()) {
        m_bounds = Bounds{};
        return;
    }
    // Starting from the first vertex, not from zero, keeps the origin out of the box of a mesh
    // that lies elsewhere.
    Vec3 lo = m_vertices[0], hi = m_vertices[0];
    for (const auto& v : m_vertices) {
        lo = glm::min(lo, v);
        hi = glm::max(hi, v);
    }
    m_bounds = Bounds::FromMinMax(lo, hi);
}

void Mesh::RecalculateNormals() {
    std::vector<Vec3> normals(m_vertices.size(), Vec3(0.0f));
    const size_t n = m_vertices.size();
    for (const auto& s : m_subMeshes) {
        // One or two leftover indices at the end of a list are ignored, and triangles pointing
        // past the vertices are skipped below.
        for (size_t i = 0; i + 2 < s.size(); i += 3) {
            const uint32_t a = s[i], b = s[i + 1], c = s[i + 2];
            if (a >= n || b >= n || c >= n)
                continue;
            // Left-handed space with clockwise front faces: (b - a) x (c - a) points outwards.
            const Vec3 face =
                glm::cross(m_vertices[b] - m_vertices[a], m_vertices[c] - m_vertices[a]);
            // The cross product is not normalised: its length is twice the triangle's area, so
            // larger triangles pull a shared vertex's normal harder.
            normals[a] += face;
            normals[b] += face;
            normals[c] += face;
        }
    }
    for (auto& nrm : normals) {
        const float len = glm::length(nrm);
        // Vertices without a usable triangle have a sum near zero; they get a fixed direction
        // instead of a division by zero.
        nrm = len > 1e-12f ? nrm / len : Vec3(0, 0, -1);
    }
    m_normals = std::move(normals);
    ++m_version;
}

void Mesh::RecalculateTangents() {
    const size_t n = m_vertices.size();
    // Without a UV and a normal for each vertex nothing is computed, and the existing tangents
    // stay as they were.
    if (m_uvs.size() != n || m_normals.size() != n)
        return;
    std::vector<Vec3> tan(n, Vec3(0.0f)), bit(n, Vec3(0.0f));
    for (const auto& s : m_subMeshes) {
        for (size_t i = 0; i + 2 < s.size(); i += 3) {
            const uint32_t a = s[i], b = s[i + 1], c = s[i + 2];
            if (a >= n || b >= n || c >= n)
                continue;
            const Vec3 e1 = m_vertices[b] - m_vertices[a], e2 = m_vertices[c] - m_vertices[a];
            const Vec2 d1 = m_uvs[b] - m_uvs[a], d2 = m_uvs[c] - m_uvs[a];
            const float det = d1.x * d2.y - d2.x * d1.y;
            // det is twice the triangle's signed area in UV space. Near zero the UVs give no
            // direction and 1 / det would explode, so the triangle contributes nothing.
            if (std::abs(det) < 1e-12f)
                continue;
            const float r = 1.0f / det;
            // Solves for the directions in which u and v grow. For the first triangle of a 1 x 1
            // Quad, e1 = (0, 1, 0), e2 = (1, 1, 0), d1 = (0, 1), d2 = (1, 1) and det = -1, giving
            // t = (1, 0, 0) and bt = (0, 1, 0).
            const Vec3 t = (e1 * d2.y - e2 * d1.y) * r;
            const Vec3 bt = (e2 * d1.x - e1 * d2.x) * r;
            for (uint32_t k : {a, b, c}) {
                tan[k] += t;
                bit[k] += bt;
            }
        }
    }
    std::vector<Vec4> out(n);
    for (size_t i = 0; i < n; ++i) {
        const Vec3& nrm = m_normals[i];
        // Removes the part along the normal, so the tangent lies in the surface even after
        // averaging over several triangles.
        Vec3 t = tan[i] - nrm * glm::dot(nrm, tan[i]);
        const float len = glm::length(t);
        t = len > 1e-12f ? t / len : Vec3(1, 0, 0);
        // w records the handedness, so the bitangent can be rebuilt as cross(normal, tangent) * w.
        // On the Quad the cross product is (0, -1, 0) against a bitangent of (0, 1, 0), so w is
        // -1; mirrored UVs give 1.
        const float w = glm::dot(glm::cross(nrm, t), bit[i]) < 0.0f ? -1.0f : 1.0f;
        out[i] = Vec4(t, w);
    }
    m_tangents = std::move(out);
    ++m_version;
}

void Mesh::Clear() {
    m_vertices.clear();
    m_normals.clear();
    m_tangents.clear();
    m_uvs.clear();
    m_colors.clear();
    // Back to one empty sub-mesh, as after construction. The name and the GPU object are kept.
    m_subMeshes.assign(1, {});
    m_bounds = Bounds{};
    ++m_version;
}

// --- Shapes ---

namespace shapes {

std::shared_ptr<Mesh> Cube(float size) {
    auto mesh = std::make_shared<Mesh>("Cube");
    const float h = size * 0.5f;
    // Each face: outward normal, and the two axes (right, up) as seen from outside.
    struct Face {
        // The cross product u x r must equal n, otherwise the shared index pattern would wind that
        // face inwards.
        Vec3 n, r, u;
    };
    const Face faces[] = {
        {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}},   // front, seen by a camera looking along +z
        {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}},   // back
        {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},    // right
        {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}},  // left
        {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},    // top
        {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},  // bottom
    };
    std::vector<Vec3> v, n;
    std::vector<Vec2> uv;
    std::vector<uint32_t> idx;
    for (const Face& f : faces) {
        // Each face gets its own four vertices, 24 in all, because corners shared between faces
        // could not hold separate normals and UVs. base is the face's first one: the third face
        // starts at 8 and uses 8, 9, 10, 8, 10, 11.
        const uint32_t base = static_cast<uint32_t>(v.size());
        const Vec3 c = f.n * h;
        v.push_back(c - f.r * h - f.u * h);
        v.push_back(c - f.r * h + f.u * h);
        v.push_back(c + f.r * h + f.u * h);
        v.push_back(c + f.r * h - f.u * h);
        uv.insert(uv.end(), {{0, 0}, {0, 1}, {1, 1}, {1, 0}});
        for (int k = 0; k < 4; ++k) n.push_back(f.n);
        // bottom-left, top-left, top-right: clockwise as seen from outside.
        idx.insert(idx.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
    mesh->SetVertices(std::move(v));
    mesh->SetNormals(std::move(n));
    mesh->SetUvs(std::move(uv));
    mesh->SetTriangles(std::move(idx));
    mesh->RecalculateBounds();
    return mesh;
}

// Centred on the origin in the z = 0 plane and facing -z; a 2 x 1 quad has corners at x = -1 and
// 1, y = -0.5 and 0.5.
std::shared_ptr<Mesh> Quad(float width, float height) {
    auto mesh = std::make_shared<Mesh>("Quad");
    const float w = width * 0.5f, h = height * 0.5f;
    mesh->SetVertices({{-w, -h, 0}, {-w, h, 0}, {w, h, 0}, {w, -h, 0}});
    mesh->SetNormals({{0, 0, -1}, {0, 0, -1}, {0, 0, -1}, {0, 0, -1}});
    mesh->SetUvs({{0, 0}, {0, 1}, {1, 1}, {1, 0}});
    mesh->SetTriangles({0, 1, 2, 0, 2, 3});
    mesh->RecalculateBounds();
    return mesh;
}

std::shared_ptr<Mesh> Sphere(float radius, int segments, int rings) {
    auto mesh = std::make_shared<Mesh>("Sphere");
    // Fewer than 3 segments or 2 rings would enclose no volume, so smaller requests are raised.
    segments = std::max(segments, 3);
    rings = std::max(rings, 2);
    std::vector<Vec3> v, n;
    std::vector<Vec2> uv;
    for (int r = 0; r <= rings; ++r) {
        const float phi = static_cast<float>(M_PI) * r / rings;  // 0 at the top
        // The last column repeats the first one's position with u = 1 instead of 0. Without it,
        // the closing strip would run the texture backwards from near 1 to 0.
        for (int s = 0; s <= segments; ++s) {
            const float theta = 2.0f * static_cast<float>(M_PI) * s / segments;
            const Vec3 d(std::sin(phi) * std::cos(theta), std::cos(phi),
                         std::sin(phi) * std::sin(theta));
            v.push_back(d * radius);
            n.push_back(d);
            uv.push_back({static_cast<float>(s) / segments, 1.0f - static_cast<float>(r) / rings});
        }
    }
    std::vector<uint32_t> idx;
    const uint32_t row = static_cast<uint32_t>(segments + 1);
    for (int r = 0; r < rings; ++r) {
        for (int s = 0; s < segments; ++s) {
            // With 8 segments a row holds 9 vertices, so r = 1, s = 2 gives a = 11, b = 12, c =
            // 20, d = 21. At the poles one edge shrinks to a point, so one triangle of each pair
            // there has practically no area but still counts in TriangleCount.
            const uint32_t a = r * row + s, b = a + 1, c = a + row, d = c + 1;
            // a, b run along a ring and c, d one ring lower: clockwise seen from outside.
            idx.insert(idx.end(), {a, b, c, b, d, c});
        }
    }
    mesh->SetVertices(std::move(v));
    mesh->SetNormals(std::move(n));
    mesh->SetUvs(std::move(uv));
    mesh->SetTriangles(std::move(idx));
    mesh->RecalculateBounds();
    return mesh;
}

}  // namespace shapes

}  // namespace holo
