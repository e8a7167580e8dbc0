/*
 * Keeps the lists of enabled renderers and lights that rendering walks, and hands out materials
 * and meshes that are shared until someone asks to change them. OnEnable and OnDisable add and
 * remove a component, with m_registered guarding against doing either twice, and the destructors
 * remove it if it is still listed. Asking a renderer for its material, or a filter for its mesh,
 * replaces the shared object with a private copy once, while the shared accessors never copy. The
 * lists are plain statics without a lock, so one thread at a time may use them.
 */
#include "holo/render/Renderer.h"

#include <algorithm>

#include "holo/core/Node.h"
#include "holo/render/Light.h"
#include "holo/render/MeshFilter.h"
#include "holo/render/MeshRenderer.h"

namespace holo {

namespace {

template <class T>
void Register(std::vector<T*>& list, T* item, bool& flag) {
    if (flag)
        return;
    list.push_back(item);
    flag = true;
}

template <class T>
void Unregister(std::vector<T*>& list, T* item, bool& flag) {
    if (!flag)
        return;
    // Erasing keeps the order of the others, which drawing uses to settle ties.
    std::erase(list, item);
    flag = false;
}

std::vector<Renderer*>& RendererList() {
    // Created on first use, so it exists even if a component registers during static
    // initialisation.
    static std::vector<Renderer*> list;
    return list;
}

std::vector<Light*>& LightList() {
    static std::vector<Light*> list;
    return list;
}

// Returns the axis-aligned box around the eight transformed corners. It can be larger than the
// mesh needs: a unit cube turned 45 degrees about y grows from 0.5 to about 0.707 in x and z.
Bounds TransformBounds(const Bounds& local, const Mat4& m) {
    const Vec3 lo = local.Min(), hi = local.Max();
    Bounds out{Vec3(m[3]), Vec3(0.0f)};
    bool first = true;
    for (int i = 0; i < 8; ++i) {
        // Each bit of i picks low or high for one axis; i = 5 gives hi.x, lo.y, hi.z.
        const Vec3 corner(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z);
        const Vec3 p = Vec3(m * Vec4(corner, 1.0f));
        if (first) {
            // The first corner replaces the starting value, so the matrix's translation does not
            // stretch the box.
            out = Bounds{p, Vec3(0.0f)};
            first = false;
        } else {
            out.Encapsulate(p);
        }
    }
    return out;
}

}  // namespace

// --- Renderer ---

Renderer::Renderer() = default;

// m_registered is not copied: the copy enters the list through its own OnEnable.
Renderer::Renderer(const Renderer& other)
    : Component(other), sortingOrder(other.sortingOrder), m_materials(other.m_materials) {
    // A copy's materials are shared with the original until it asks for its own.
    m_instanced.assign(m_materials.size(), false);
}

Renderer::~Renderer() {
    Unregister(RendererList(), this, m_registered);
}

const std::shared_ptr<Material>& Renderer::sharedMaterial() const {
    // A static empty pointer, because the function returns a reference that must outlive the call.
    static const std::shared_ptr<Material> kNone;
    return m_materials.empty() ? kNone : m_materials[0];
}

void Renderer::SetSharedMaterial(std::shared_ptr<Material> m) {
    // Replaces slot 0 only and keeps the others. m_instanced must stay as long as m_materials,
    // since both are read with the same index.
    if (m_materials.empty()) {
        m_materials.push_back(std::move(m));
        m_instanced.push_back(false);
    } else {
        m_materials[0] = std::move(m);
        m_instanced[0] = false;
    }
}

void Renderer::SetSharedMaterials(std::vector<std::shared_ptr<Material>> m) {
    m_materials = std::move(m);
    m_instanced.assign(m_materials.size(), false);
}

Material* Renderer::material() {
    if (m_materials.empty() || !m_materials[0])
        return nullptr;
    // Copies on the first call only, so later calls return the same instance and edits to it add
    // up.
    if (!m_instanced[0]) {
        auto copy = m_materials[0]->Copy();
        copy->name = m_materials[0]->name + " (Instance)";
        m_materials[0] = std::move(copy);
        m_instanced[0] = true;
    }
    return m_materials[0].get();
}

std::vector<Material*> Renderer::materials() {
    std::vector<Material*> out;
    for (size_t i = 0; i < m_materials.size(); ++i) {
        if (m_materials[i] && !m_instanced[i]) {
            auto copy = m_materials[i]->Copy();
            copy->name = m_materials[i]->name + " (Instance)";
            m_materials[i] = std::move(copy);
            m_instanced[i] = true;
        }
        // Empty slots yield null, so positions match the material slots.
        out.push_back(m_materials[i].get());
    }
    return out;
}

Bounds Renderer::bounds() const {
    const Node* n = node();
    if (!n)
        return {};
    Mesh* mesh = DrawnMesh();
    // Without geometry the bounds shrink to a point at the node.
    if (!mesh || mesh->VertexCount() == 0)
        return Bounds{n->Position(), Vec3(0.0f)};
    return TransformBounds(mesh->GetBounds(), n->LocalToWorld());
}

void Renderer::OnEnable() {
    Register(RendererList(), this, m_registered);
}
void Renderer::OnDisable() {
    Unregister(RendererList(), this, m_registered);
}
// This is the live list: enabling or disabling a renderer while walking it invalidates iterators.
const std::vector<Renderer*>& Renderer::All() {
    return RendererList();
}

// --- MeshRenderer / MeshFilter ---

Mesh* MeshRenderer::DrawnMesh() const {
    auto* filter = GetComponent<MeshFilter>();
    return filter ? filter->sharedMesh().get() : nullptr;
}

Mesh* MeshFilter::mesh() {
    if (!m_mesh)
        return nullptr;
    // The first call gives this filter its own copy of the mesh, so edits do not reach other users
    // of the shared one.
    if (!m_ownsMesh) {
        m_mesh = std::make_shared<Mesh>(*m_mesh);
        m_ownsMesh = true;
    }
    return m_mesh.get();
}

// --- Light ---

Light::Light(const Light& other)
    : Component(other),
      type(other.type),
      color(other.color),
      intensity(other.intensity),
      cullingMask(other.cullingMask) {}

Light::~Light() {
    Unregister(LightList(), this, m_registered);
}

Vec3 Light::Direction() const {
    // Normalised here, so callers can rely on unit length; a light without a node points along +z.
    return node() ? glm::normalize(node()->Forward()) : Vec3(0, 0, 1);
}

void Light::OnEnable() {
    Register(LightList(), this, m_registered);
}
void Light::OnDisable() {
    Unregister(LightList(), this, m_registered);
}
const std::vector<Light*>& Light::All() {
    return LightList();
}

}  // namespace holo
