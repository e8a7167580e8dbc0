/*
 * Finds the UI graphics under a screen point for one canvas and appends them to the caller's list,
 * frontmost first. Raycasters add themselves to a shared list while enabled. Raycast gathers
 * graphics from its own sorting canvas and the sorting canvases below it, drops those that fail
 * the ownership, shape, group or facing tests, and sorts what is left. Nested raycasters do not
 * report the same graphic twice, because a graphic has a single owner.
 */
#include "holo/ui/GraphicRaycaster.h"

#include <algorithm>

#include "CanvasGraphics.h"
#include "holo/core/Node.h"
#include "holo/render/Camera.h"
#include "holo/ui/Canvas.h"
#include "holo/ui/CanvasGroup.h"
#include "holo/ui/Graphic.h"
#include "holo/ui/RectTransform.h"

namespace holo::ui {

namespace {
// The list is a function-local static, so it is built on first use, even if that happens while
// other globals are still being set up.
std::vector<GraphicRaycaster*>& Registry() {
    static std::vector<GraphicRaycaster*> all;
    return all;
}

// The raycaster responsible for a graphic: the one on its nearest canvas that has one.
const GraphicRaycaster* OwnerOf(const Graphic& g) {
    for (const Node* n = g.node(); n; n = n->Parent()) {
        if (!n->GetComponent<Canvas>())
            continue;
        // A canvas whose raycasters are all disabled is passed over, and the search goes on
        // upwards.
        for (GraphicRaycaster* r : n->GetComponents<GraphicRaycaster>())
            if (r->Enabled())
                return r;
    }
    return nullptr;
}
}  // namespace

Canvas* GraphicRaycaster::canvas() const {
    return node() ? node()->GetComponent<Canvas>() : nullptr;
}

void GraphicRaycaster::OnEnable() {
    auto& all = Registry();
    if (std::find(all.begin(), all.end(), this) == all.end())
        all.push_back(this);
}
void GraphicRaycaster::OnDisable() {
    std::erase(Registry(), this);
}
const std::vector<GraphicRaycaster*>& GraphicRaycaster::All() {
    return Registry();
}

void GraphicRaycaster::Raycast(Vec2 screenPosition, std::vector<RaycastResult>& results,
                               int display) const {
    Canvas* own = canvas();
    if (!own || !own->IsActiveAndEnabled())
        return;
    // World-space canvases live in the screen's 3D view.
    const Canvas* root = own->rootCanvas();
    if ((root->renderMode == RenderMode::WorldSpace ? 0 : root->targetDisplay) != display)
        return;
    const Camera* camera = nullptr;
    if (own->rootCanvas()->renderMode == RenderMode::WorldSpace) {
        camera = own->rootCanvas()->worldCamera.Get();
        // With worldCamera unset the main camera is used; without either, the point cannot be
        // projected and nothing is hit.
        if (!camera)
            camera = Camera::Main();
        if (!camera)
            return;
    }
    // Every sorting unit at or below this canvas whose graphics this raycaster owns.
    std::vector<Canvas*> units;
    for (Canvas* c : Canvas::All()) {
        if (c->SortingCanvas() != c)
            continue;
        // Nested canvases are taken in even when they carry their own raycaster; the OwnerOf test
        // below drops the graphics that belong to it.
        if (c == own->SortingCanvas() || c->node()->IsChildOf(own->node()))
            units.push_back(c);
    }
    std::vector<RaycastResult> hits;
    for (Canvas* unit : units) {
        for (const auto& dg : detail::CollectGraphics(*unit)) {
            const Graphic* g = dg.graphic;
            if (!g->raycastTarget || OwnerOf(*g) != this)
                continue;
            const RectTransform* rt = g->rectTransform();
            if (!rt)
                continue;
            if (dg.clip && !dg.clip->Contains(screenPosition) && !camera)
                continue;
            Vec2 local;
            if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(*rt, screenPosition,
                                                                          camera, local))
                continue;
            if (!rt->rect().Contains(local) || !g->HitTest(local))
                continue;
            if (!CanvasGroup::AllowsRaycasts(g->node()))
                continue;
            // A dot product of zero or less means the graphic is edge-on to the view or turned
            // against it.
            if (camera && ignoreReversedGraphics) {
                const Vec3 forward = g->node()->Forward();
                const Vec3 view = camera->node()->Forward();
                if (glm::dot(forward, view) <= 0.0f)
                    continue;
            }
            RaycastResult r;
            r.node = g->node();
            r.graphic = const_cast<Graphic*>(g);
            r.canvas = unit;
            r.camera = camera;
            r.sortingOrder = unit->sortingOrder();
            r.depth = dg.depth;
            r.screenPosition = screenPosition;
            if (camera)
                r.distance = glm::length(g->node()->Position() - camera->node()->Position());
            hits.push_back(r);
        }
    }
    // Sorting order outranks depth: order 1 with depth 2 comes before order 0 with depth 9. Full
    // ties keep the order in which they were collected.
    std::stable_sort(hits.begin(), hits.end(), [](const RaycastResult& a, const RaycastResult& b) {
        if (a.sortingOrder != b.sortingOrder)
            return a.sortingOrder > b.sortingOrder;
        return a.depth > b.depth;
    });
    // Entries that were already in results stay where they are; only the new hits have been
    // sorted.
    results.insert(results.end(), hits.begin(), hits.end());
}

}  // namespace holo::ui
