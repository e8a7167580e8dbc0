/*
 * Turns anchors, pivot, anchored position and size delta into a rectangle and a node position, and
 * maps screen points onto rectangles. Setters store their values and run LayoutTree, which works
 * from the node downwards. Sizes are computed on demand by rect() from the parent chain, while
 * positions are written to the nodes and so need that walk. m_applied and m_appliedPosition
 * remember the last position written, which lets ApplyOwn tell an outside move from its own.
 */
#include "holo/ui/RectTransform.h"

#include <cmath>

#include "holo/core/Node.h"
#include "holo/render/Camera.h"
#include "holo/ui/Canvas.h"
#include "holo/ui/Input.h"
#include "holo/ui/LayoutGroup.h"

namespace holo::ui {

namespace {
RectTransform* ParentRectTransform(const Node* node) {
    return node && node->Parent() ? node->Parent()->GetComponent<RectTransform>() : nullptr;
}
}  // namespace

// Leaves m_applied alone, so a move made on the node since the last pass is still added to the
// anchored position.
void RectTransform::SetAnchorMin(Vec2 v) {
    m_anchorMin = v;
    ApplyLayout();
}
void RectTransform::SetAnchorMax(Vec2 v) {
    m_anchorMax = v;
    ApplyLayout();
}
void RectTransform::SetAnchors(Vec2 min, Vec2 max) {
    m_anchorMin = min;
    m_anchorMax = max;
    ApplyLayout();
}
void RectTransform::SetPivot(Vec2 v) {
    m_pivot = v;
    ApplyLayout();
}
void RectTransform::SetAnchoredPosition(Vec2 v) {
    m_anchoredPosition = v;
    m_applied = false;  // an explicit position wins over a move seen on the node
    ApplyLayout();
}
void RectTransform::SetSizeDelta(Vec2 v) {
    m_sizeDelta = v;
    ApplyLayout();
}
void RectTransform::SetOffsetMin(Vec2 v) {
    // The opposite corner is read first and stays put. With max (100, 50), v (20, 10) and pivot
    // 0.5 the size delta becomes (80, 40) and the anchored position (60, 30).
    const Vec2 max = offsetMax();
    m_sizeDelta = max - v;
    m_anchoredPosition = v + m_pivot * m_sizeDelta;
    m_applied = false;
    ApplyLayout();
}
void RectTransform::SetOffsetMax(Vec2 v) {
    const Vec2 min = offsetMin();
    m_sizeDelta = v - min;
    m_anchoredPosition = min + m_pivot * m_sizeDelta;
    m_applied = false;
    ApplyLayout();
}
void RectTransform::Stretch() {
    m_anchorMin = Vec2(0.0f);
    m_anchorMax = Vec2(1.0f);
    m_sizeDelta = Vec2(0.0f);
    m_anchoredPosition = Vec2(0.0f);
    m_applied = false;
    ApplyLayout();
}
void RectTransform::SetSizeWithCurrentAnchors(int axis, float size) {
    const Rect parent = ParentRect();
    const float parentSize = axis == 0 ? parent.width : parent.height;
    // Solves rect() for the size delta: 300 wanted in a parent of 400 with anchors 0.25 to 0.75
    // gives 300 - 200 = 100.
    m_sizeDelta[axis] = size - parentSize * (m_anchorMax[axis] - m_anchorMin[axis]);
    ApplyLayout();
}
void RectTransform::SetSize(Vec2 size) {
    const Rect parent = ParentRect();
    m_sizeDelta = size - parent.size() * (m_anchorMax - m_anchorMin);
    ApplyLayout();
}

namespace {
// Free-standing trees (layouts not yet shown) lay out on the screen. Nodes in the scene need
// a parent rectangle or a canvas of their own.
bool OnScreenLevel(const Node* n) {
    return n && !n->Parent();
}

// A disabled canvas does not count, so the next ApplyOwn clears m_isRoot on its node too.
bool IsRootCanvas(const Node* n) {
    for (Canvas* c : n->GetComponents<Canvas>())
        if (c->Enabled() && c->isRootCanvas())
            return true;
    return false;
}
}  // namespace

// Calls rect() on the parent, which calls ParentRect() again, up to a root canvas or a node whose
// parent has no RectTransform. Nothing is cached, so the cost grows with depth.
Rect RectTransform::ParentRect() const {
    if (RectTransform* parent = ParentRectTransform(node()))
        return parent->rect();
    if (OnScreenLevel(node()))
        return Rect{0, 0, static_cast<float>(Screen::Width()),
                    static_cast<float>(Screen::Height())};
    // Under a plain 3D node (a world-space label in a model) there is no rectangle to fill.
    return Rect{};
}

Rect RectTransform::rect() const {
    Vec2 size = m_isRoot ? m_rootSize : m_sizeDelta;
    if (!m_isRoot)
        size += ParentRect().size() * (m_anchorMax - m_anchorMin);
    // Local space has its origin at the pivot: size 200 x 100 with pivot 0.5 starts at (-100,
    // -50).
    return Rect{-m_pivot.x * size.x, -m_pivot.y * size.y, size.x, size.y};
}

std::array<Vec3, 4> RectTransform::GetLocalCorners() const {
    const Rect r = rect();
    return {Vec3(r.xMin(), r.yMin(), 0), Vec3(r.xMin(), r.yMax(), 0), Vec3(r.xMax(), r.yMax(), 0),
            Vec3(r.xMax(), r.yMin(), 0)};
}

std::array<Vec3, 4> RectTransform::GetWorldCorners() const {
    auto corners = GetLocalCorners();
    if (node())
        for (auto& c : corners) c = node()->TransformPoint(c);
    return corners;
}

// Only stores the size; node positions below follow at the next LayoutTree.
void RectTransform::SetRootRect(Vec2 size) {
    // The own values stay: they apply again if the canvas stops being a root.
    m_isRoot = true;
    m_rootSize = size;
}

void RectTransform::ApplyOwn() {
    Node* n = node();
    if (!n)
        return;
    if (m_isRoot) {
        if (IsRootCanvas(n))
            return;
        m_isRoot = false;  // moved under another canvas since
    }
    const Vec3 current = n->LocalPosition();
    // Under a plain 3D node the node's own transform places it; the anchors have nothing to
    // refer to.
    if (!ParentRectTransform(n) && !OnScreenLevel(n)) {
        // Here the position is read from the node instead of written to it.
        m_anchoredPosition = Vec2(current);
        m_appliedPosition = Vec2(current);
        m_applied = true;
        return;
    }
    // Someone moved the node (a tween, SetPosition): keep that move.
    if (m_applied && (current.x != m_appliedPosition.x || current.y != m_appliedPosition.y))
        m_anchoredPosition += Vec2(current) - m_appliedPosition;
    const Rect parent = ParentRect();
    const Vec2 parentMin(parent.x, parent.y);
    const Vec2 anchorRefMin = parentMin + m_anchorMin * parent.size();
    const Vec2 anchorRefMax = parentMin + m_anchorMax * parent.size();
    // The point of the anchor box that matches the pivot. In a parent running from x -200 to 200,
    // both anchors at 1 give 200, and an anchored x of -10 then places the node at 190.
    const Vec2 reference = anchorRefMin + m_pivot * (anchorRefMax - anchorRefMin);
    const Vec2 position = reference + m_anchoredPosition;
    // The node is touched only on a real change, and its z is kept.
    if (position.x != current.x || position.y != current.y)
        n->SetLocalPosition(Vec3(position, current.z));
    m_appliedPosition = position;
    m_applied = true;
}

// Covers this node and everything below it; groups further up are not run again.
void RectTransform::ApplyLayout() {
    Node* n = node();
    if (!n)
        return;
    LayoutTree(*n);
}

// Called from inside LayoutTree, so it must not start a layout itself, or FitSelf would recurse
// without end. Clearing m_applied makes the stored placement win over a move made on the node.
void RectTransform::SetLayoutDriven(Vec2 anchorMin, Vec2 anchorMax, Vec2 anchoredPosition,
                                    Vec2 sizeDelta) {
    m_anchorMin = anchorMin;
    m_anchorMax = anchorMax;
    m_anchoredPosition = anchoredPosition;
    m_sizeDelta = sizeDelta;
    m_applied = false;
}

void RectTransform::LayoutTree(Node& root) {
    // With several enabled groups on one node, the last one found is used.
    LayoutGroup* group = nullptr;
    for (LayoutGroup* g : root.GetComponents<LayoutGroup>())
        if (g->Enabled())
            group = g;
    if (group)
        group->FitSelf();
    if (auto* rt = root.GetComponent<RectTransform>())
        rt->ApplyOwn();
    // Runs after ApplyOwn, which may drop the root state and so change the rectangle that Arrange
    // reads.
    if (group)
        group->Arrange();
    // Children come last, so their ApplyOwn picks up the values Arrange has just stored.
    for (const auto& child : root.Children()) LayoutTree(*child);
}

}  // namespace holo::ui

// --- RectTransformUtility ---

namespace holo::ui::RectTransformUtility {

namespace {
// The screen point as a ray in world space. Screen canvases use pixels as world units.
void ScreenRay(const Camera* camera, Vec2 screenPoint, Vec3& origin, Vec3& direction) {
    if (camera) {
        const Ray ray = camera->ScreenPointToRay(screenPoint);
        origin = ray.origin;
        direction = ray.direction;
        return;
    }
    origin = Vec3(screenPoint, -1.0f);
    direction = Vec3(0, 0, 1);
}
}  // namespace

// Without a camera, world x and y already are pixels and z is dropped.
Vec2 WorldToScreenPoint(const Camera* camera, const Vec3& world) {
    return camera ? Vec2(camera->WorldToScreenPoint(world)) : Vec2(world);
}

// Meets the screen ray with the rectangle's local plane z = 0. The point is relative to the pivot
// and may lie outside the rectangle; on false localPoint is left untouched.
bool ScreenPointToLocalPointInRectangle(const RectTransform& rect, Vec2 screenPoint,
                                        const Camera* camera, Vec2& localPoint) {
    const Node* n = rect.node();
    if (!n)
        return false;
    Vec3 origin, direction;
    ScreenRay(camera, screenPoint, origin, direction);
    const Mat4 toLocal = n->WorldToLocal();
    const Vec3 o = Vec3(toLocal * Vec4(origin, 1.0f));
    // The w of 0 keeps the node's translation out of the direction.
    const Vec3 d = Vec3(toLocal * Vec4(direction, 0.0f));
    if (std::abs(d.z) < 1e-12f)
        return false;  // the ray runs along the rectangle's plane
    // A start at z -1 with direction z 1 gives t = 1, which lands on z 0.
    const float t = -o.z / d.z;
    const Vec3 hit = o + d * t;
    localPoint = Vec2(hit);
    return true;
}

bool RectangleContainsScreenPoint(const RectTransform& rect, Vec2 screenPoint,
                                  const Camera* camera) {
    Vec2 local;
    if (!ScreenPointToLocalPointInRectangle(rect, screenPoint, camera, local))
        return false;
    return rect.rect().Contains(local);
}

}  // namespace holo::ui::RectTransformUtility
