/*
 * Builds the flat, ordered list of graphics that one sorting canvas shows, each with its clip
 * rectangle and group alpha. CollectGraphics seeds alpha and clip from the canvas's ancestors,
 * then Collect walks down the tree, passing both by value so that a child's changes don't reach
 * its siblings. Parents are listed before children and siblings in child order, so later entries
 * lie on top. RectMask2D::WorldClipRect supplies the rectangles.
 */
#include "CanvasGraphics.h"

#include <algorithm>

#include "holo/core/Node.h"
#include "holo/ui/Canvas.h"
#include "holo/ui/CanvasGroup.h"
#include "holo/ui/Graphic.h"
#include "holo/ui/RectMask2D.h"
#include "holo/ui/RectTransform.h"

namespace holo::ui::detail {

// Rectangles that don't overlap give zero width or height, never a negative one: x spans 0 to 10
// and 20 to 30 give x0 = 20, x1 = 10 and width 0.
Rect Intersect(const Rect& a, const Rect& b) {
    const float x0 = std::max(a.xMin(), b.xMin());
    const float y0 = std::max(a.yMin(), b.yMin());
    const float x1 = std::min(a.xMax(), b.xMax());
    const float y1 = std::min(a.yMax(), b.yMax());
    return Rect{x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

namespace {
void Collect(const Node& node, const Canvas& canvas, std::optional<Rect> clip, float alpha,
             std::vector<DrawnGraphic>& out, bool isRoot) {
    if (!node.ActiveInHierarchy())
        return;
    // The starting canvas skips this test, as it may override sorting itself and would then list
    // nothing.
    if (!isRoot) {
        // A nested canvas with its own sorting is drawn on its own.
        for (Canvas* c : node.GetComponents<Canvas>())
            if (c->Enabled() && c->overrideSorting)
                return;
    }
    for (CanvasGroup* g : node.GetComponents<CanvasGroup>()) {
        if (!g->Enabled())
            continue;
        alpha = g->ignoreParentGroups ? g->alpha : alpha * g->alpha;
    }
    for (Graphic* g : node.GetComponents<Graphic>())
        if (g->Enabled())
            out.push_back({g, static_cast<int>(out.size()), clip, alpha});
    // Masks are read after this node's graphics are listed, so a mask clips its descendants but
    // not graphics on its own node.
    for (RectMask2D* m : node.GetComponents<RectMask2D>()) {
        if (!m->Enabled())
            continue;
        const Rect r = m->WorldClipRect();
        clip = clip ? Intersect(*clip, r) : r;
    }
    for (const auto& child : node.Children()) Collect(*child, canvas, clip, alpha, out, false);
}
}  // namespace

std::vector<DrawnGraphic> CollectGraphics(const Canvas& canvas) {
    std::vector<DrawnGraphic> out;
    const Node* n = canvas.node();
    if (!n)
        return out;
    // Groups above the canvas still count.
    float alpha = n->Parent() ? CanvasGroup::EffectiveAlpha(n->Parent()) : 1.0f;
    std::optional<Rect> clip;
    for (const Node* p = n->Parent(); p; p = p->Parent())
        for (RectMask2D* m : p->GetComponents<RectMask2D>())
            if (m->Enabled())
                clip = clip ? Intersect(*clip, m->WorldClipRect()) : m->WorldClipRect();
    Collect(*n, canvas, clip, alpha, out, true);
    return out;
}

}  // namespace holo::ui::detail

namespace holo::ui {

Rect RectMask2D::WorldClipRect() const {
    auto* rt = node() ? node()->GetComponent<RectTransform>() : nullptr;
    if (!rt)
        return Rect{};
    Rect local = rt->rect();
    local.x += padding.x;
    local.y += padding.y;
    local.width = std::max(0.0f, local.width - padding.x - padding.z);
    local.height = std::max(0.0f, local.height - padding.y - padding.w);
    // Takes the bounds of the four transformed corners, so a rotated mask clips to its upright
    // bounding box.
    Vec2 lo(1e30f), hi(-1e30f);
    for (Vec2 c : {Vec2(local.xMin(), local.yMin()), Vec2(local.xMax(), local.yMax()),
                   Vec2(local.xMin(), local.yMax()), Vec2(local.xMax(), local.yMin())}) {
        const Vec3 w = node()->TransformPoint(Vec3(c, 0.0f));
        lo = glm::min(lo, Vec2(w));
        hi = glm::max(hi, Vec2(w));
    }
    return Rect{lo.x, lo.y, hi.x - lo.x, hi.y - lo.y};
}

}  // namespace holo::ui
