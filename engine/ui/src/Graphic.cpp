/*
 * Collects UI vertices and indices in texture batches, and lets a graphic find its rectangle and
 * its canvas. Rectangles go through the quad path and polygons become a fan; both extend the last
 * batch when its texture matches.
 */
#include "holo/ui/Graphic.h"

#include "holo/core/Node.h"
#include "holo/ui/Canvas.h"
#include "holo/ui/RectTransform.h"

namespace holo::ui {

// Only the last batch is considered, which preserves the order of addition: textures A, B, A give
// three batches, not two.
UiBatch& UiGeometry::BatchFor(const std::shared_ptr<Texture>& texture) {
    if (m_batches.empty() || m_batches.back().texture != texture) {
        m_batches.emplace_back();
        m_batches.back().texture = texture;
    }
    return m_batches.back();
}

void UiGeometry::AddQuad(const std::shared_ptr<Texture>& texture, const Vec2 (&corners)[4],
                         const Vec2 (&uvs)[4], const Color& color) {
    UiBatch& b = BatchFor(texture);
    // Indices count from the start of the batch: with 4 vertices present, a quad adds 4, 5, 6, 4,
    // 6, 7.
    const auto base = static_cast<uint32_t>(b.vertices.size());
    for (int i = 0; i < 4; ++i) b.vertices.push_back({Vec3(corners[i], 0.0f), uvs[i], color});
    // Clockwise as seen from the front (the camera looks along +z).
    for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) b.indices.push_back(base + i);
}

void UiGeometry::AddRect(const std::shared_ptr<Texture>& texture, const Rect& r, const Rect& uv,
                         const Color& color) {
    if (r.width <= 0 || r.height <= 0)
        return;
    const Vec2 corners[4] = {
        {r.xMin(), r.yMin()}, {r.xMin(), r.yMax()}, {r.xMax(), r.yMax()}, {r.xMax(), r.yMin()}};
    const Vec2 uvs[4] = {{uv.xMin(), uv.yMin()},
                         {uv.xMin(), uv.yMax()},
                         {uv.xMax(), uv.yMax()},
                         {uv.xMax(), uv.yMin()}};
    AddQuad(texture, corners, uvs, color);
}

// A fan around the first point, correct for convex outlines. Five points give triangles 0-1-2,
// 0-2-3 and 0-3-4; fewer than three give nothing.
void UiGeometry::AddPolygon(const std::vector<Vec2>& points, const Color& color) {
    if (points.size() < 3)
        return;
    UiBatch& b = BatchFor(nullptr);
    const auto base = static_cast<uint32_t>(b.vertices.size());
    for (Vec2 p : points) b.vertices.push_back({Vec3(p, 0.0f), Vec2(0.5f), color});
    for (uint32_t i = 1; i + 1 < points.size(); ++i) {
        b.indices.push_back(base);
        b.indices.push_back(base + i);
        b.indices.push_back(base + i + 1);
    }
}

RectTransform* Graphic::rectTransform() const {
    return node() ? node()->GetComponent<RectTransform>() : nullptr;
}

Canvas* Graphic::canvas() const {
    // Starts at the graphic's own node and passes over disabled canvases.
    for (const Node* n = node(); n; n = n->Parent())
        for (Canvas* c : n->GetComponents<Canvas>())
            if (c->Enabled())
                return c;
    return nullptr;
}

}  // namespace holo::ui
