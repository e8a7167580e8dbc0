#include "timeline/SelectionFrame.h"

#include <algorithm>
#include <array>
#include <vector>

#include <holo/core/Engine.h>
#include <holo/core/Node.h>
#include <holo/core/Time.h>
#include <holo/render/Material.h>
#include <holo/render/Mesh.h>
#include <holo/render/MeshFilter.h>
#include <holo/render/MeshRenderer.h>
#include <holo/render/Renderer.h>

#include "entities/EditFocus.h"
#include "entities/EntityObject.h"

namespace holostage {

namespace {

// Content bounds in world space of every active renderer under the item's content holder.
bool ContentBounds(const EntityObject& entity, holo::Bounds& out) {
    holo::Node* model = entity.Model();
    if (!model || !model->ActiveInHierarchy()) return false;
    bool any = false;
    for (holo::Renderer* r : model->GetComponentsInChildren<holo::Renderer>()) {
        if (!r->Enabled()) continue;
        const holo::Bounds b = r->bounds();
        // The first box is copied, not merged, so whatever out held before has no effect on the
        // result. If no renderer counts, out is left untouched and must not be used.
        if (!any) out = b;
        else out.Encapsulate(b);
        any = true;
    }
    return any;
}

// One edge as a thin box from a to b, appended to the vertex and index lists.
void AddBar(std::vector<holo::Vec3>& v, std::vector<uint32_t>& idx, holo::Vec3 a, holo::Vec3 b, float t) {
    // Growing by t on every axis gives the bar its thickness and also lengthens it, so bars that
    // meet at a corner overlap and leave no notch. The min and max make the order of a and b
    // irrelevant.
    const holo::Vec3 lo = glm::min(a, b) - holo::Vec3(t), hi = glm::max(a, b) + holo::Vec3(t);
    const auto base = static_cast<uint32_t>(v.size());
    // Bit 0 of i picks x, bit 1 y and bit 2 z, so vertex 5 is (hi.x, lo.y, hi.z). The indices in
    // kFaces depend on this numbering.
    for (int i = 0; i < 8; ++i) v.emplace_back(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z);
    static constexpr std::array<uint32_t, 36> kFaces = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                                        2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
    for (uint32_t f : kFaces) idx.push_back(base + f);
}

}  // namespace

SelectionFrame::~SelectionFrame() { Release(); }

holo::Node* SelectionFrame::FrameNode() const { return m_node.Get(); }

void SelectionFrame::Release() {
    if (holo::Node* n = m_node.Get()) holo::Node::Destroy(n);
    m_node.Reset();
    m_mesh.reset();
}

void SelectionFrame::Follow(EntityObject* entity) {
    holo::Bounds box;
    const bool shown = entity && holo::Time::captureFramerate <= 0 && ContentBounds(*entity, box);
    if (!shown) {
        if (holo::Node* n = m_node.Get()) n->SetActive(false);
        return;
    }
    if (!m_node) {
        holo::Engine* engine = holo::Engine::Current();
        if (!engine) return;
        holo::Node* n = engine->CreateNode("SelectionFrame");
        m_mesh = std::make_shared<holo::Mesh>();
        n->AddComponent<holo::MeshFilter>(m_mesh);
        auto material = holo::Material::Create("Unlit");
        material->SetColorMain(kColor);
        material->SetFloat("_Cull", 0);
        n->AddComponent<holo::MeshRenderer>(material);
        m_node = n;
        m_framed = {};
    }
    m_node->SetActive(true);
    // Drawn with its item, over the veil while the item is being edited.
    m_node->SetLayer(EditFocus::Focused() == entity ? EditFocus::kLayer : 0);
    if (box.center != m_framed.center || box.extents != m_framed.extents) Rebuild(box);
}

void SelectionFrame::Rebuild(const holo::Bounds& box) {
    m_framed = box;
    // A little air around the content, and bars thin enough to read as lines at any size.
    const float size = std::max({box.extents.x, box.extents.y, box.extents.z, 0.05f});
    // A largest half-extent of 1 gives a margin of 0.06 and bars 0.024 thick. Content of zero size
    // falls back to 0.05, which still leaves a margin of 0.003.
    const holo::Vec3 lo = box.Min() - holo::Vec3(size * 0.06f), hi = box.Max() + holo::Vec3(size * 0.06f);
    const float t = size * 0.012f;
    // Each edge is added once, from the corner whose bit is clear: corner 0 starts three edges,
    // corner 7 none. Twelve bars come to 96 vertices and 432 indices.
    std::vector<holo::Vec3> v;
    std::vector<uint32_t> idx;
    auto corner = [&](int i) { return holo::Vec3(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z); };
    // The twelve edges join corners that differ in exactly one axis bit.
    for (int i = 0; i < 8; ++i)
        for (int bit : {1, 2, 4})
            if (!(i & bit)) AddBar(v, idx, corner(i), corner(i | bit), t);
    m_mesh->SetVertices(std::move(v));
    m_mesh->SetTriangles(std::move(idx));
    m_mesh->RecalculateBounds();
}

}  // namespace holostage
