// Base of everything drawn on a canvas: a colour, a raycast-target switch and the geometry it
// produces in its node's local space.
//
// Geometry is regenerated when the canvas draws it (it is cheap: quads), so a graphic never
// keeps GPU state. The colour drawn is color x the tint of its selectable x the canvas groups'
// alpha. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "holo/core/Component.h"
#include "holo/core/Math.h"

namespace holo {
class Texture;
class Camera;
}  // namespace holo

namespace holo::ui {

class Canvas;
class RectTransform;

struct UiVertex {
    Vec3 position{0.0f};  // node-local, or world once collected by the canvas renderer
    Vec2 uv{0.0f};
    Color color{1.0f};
};

// Triangles grouped by texture, in draw order. A null texture draws as plain white.
struct UiBatch {
    std::shared_ptr<Texture> texture;
    std::vector<UiVertex> vertices;
    std::vector<uint32_t> indices;
};

class UiGeometry {
public:
    // Corners in order bottom-left, top-left, top-right, bottom-right.
    void AddQuad(const std::shared_ptr<Texture>& texture, const Vec2 (&corners)[4],
                 const Vec2 (&uvs)[4], const Color& color);
    // Axis-aligned quad from rect with uvs from uvRect (x, y lower-left).
    void AddRect(const std::shared_ptr<Texture>& texture, const Rect& rect, const Rect& uvRect,
                 const Color& color);
    // A triangle fan-free convex polygon (used for ovals and outlines), untextured.
    void AddPolygon(const std::vector<Vec2>& points, const Color& color);
    std::vector<UiBatch>& Batches() { return m_batches; }
    const std::vector<UiBatch>& Batches() const { return m_batches; }
    bool Empty() const { return m_batches.empty(); }
    void Clear() { m_batches.clear(); }

private:
    UiBatch& BatchFor(const std::shared_ptr<Texture>& texture);
    std::vector<UiBatch> m_batches;
};

class Graphic : public Component {
public:
    Color color{1.0f};
    // Whether rays (taps) stop at this graphic.
    bool raycastTarget = true;

    const Color& GetColor() const { return color; }
    void SetColor(const Color& c) { color = c; }

    // Multiplier set by selectables for their colour transition.
    const Color& tint() const { return m_tint; }
    void SetTint(const Color& tint) { m_tint = tint; }

    RectTransform* rectTransform() const;
    // The nearest canvas on or above the node.
    Canvas* canvas() const;

    // Appends this graphic's triangles in node-local space; `tint` is the final colour factor
    // (tint and canvas-group alpha).
    virtual void PopulateGeometry(UiGeometry& out, const Color& tint) const = 0;
    // Fine hit test after the rectangle test (alpha of a sprite, oval shapes); default: hit.
    virtual bool HitTest(Vec2 localPoint) const { return true; }

private:
    Color m_tint{1.0f};
};

}  // namespace holo::ui
