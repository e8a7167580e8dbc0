#include "holo/ui/Canvas.h"

#include <algorithm>
#include <cmath>

#include "holo/core/Node.h"
#include "holo/ui/Input.h"
#include "holo/ui/RectTransform.h"

namespace holo::ui {

namespace {
std::vector<Canvas*>& Registry() {
    static std::vector<Canvas*> canvases;
    return canvases;
}

const Canvas* ParentCanvas(const Canvas* c) {
    const Node* n = c->node();
    for (const Node* p = n ? n->Parent() : nullptr; p; p = p->Parent())
        for (Canvas* other : p->GetComponents<Canvas>())
            if (other->Enabled())
                return other;
    return nullptr;
}
}  // namespace

std::vector<int> HierarchyKey(const Node* node) {
    std::vector<int> key;
    for (const Node* n = node; n && n->Parent(); n = n->Parent()) key.push_back(n->SiblingIndex());
    std::reverse(key.begin(), key.end());
    return key;
}

void Canvas::SetScaleFactor(float f) {
    m_scaleFactor = f > 0.0f ? f : 1.0f;
}

bool Canvas::isRootCanvas() const {
    return ParentCanvas(this) == nullptr;
}

Canvas* Canvas::rootCanvas() const {
    Canvas* c = const_cast<Canvas*>(this);
    while (const Canvas* p = ParentCanvas(c)) c = const_cast<Canvas*>(p);
    return c;
}

const Canvas* Canvas::SortingCanvas() const {
    const Canvas* c = this;
    while (!c->overrideSorting) {
        const Canvas* p = ParentCanvas(c);
        if (!p)
            break;
        c = p;
    }
    return c;
}

void Canvas::UpdateLayout() {
    UpdateLayout(true);
}

void Canvas::UpdateLayout(bool place) {
    Node* n = node();
    if (!n)
        return;
    auto* rt = n->GetComponent<RectTransform>();
    if (!rt)
        rt = n->AddComponent<RectTransform>();
    if (isRootCanvas() && renderMode == RenderMode::ScreenSpaceOverlay) {
        if (auto* scaler = n->GetComponent<CanvasScaler>())
            scaler->Apply();
        const Vec2 screen(Screen::DisplaySize(targetDisplay));
        rt->SetRootRect(screen / m_scaleFactor);
        if (place) {
            // World units of a screen canvas are screen pixels.
            rt->SetPivot(Vec2(0.5f));
            n->SetLocalRotation(IdentityQuat());
            n->SetLocalScale(Vec3(m_scaleFactor, m_scaleFactor, 1.0f));
            n->SetPosition(Vec3(screen * 0.5f, 0.0f));
        }
    } else if (isRootCanvas()) {
        // A world-space canvas is a rectangle of its own size wherever its node stands.
        rt->SetRootRect(rt->sizeDelta());
    }
    RectTransform::LayoutTree(*n);
}

void Canvas::OnEnable() {
    auto& all = Registry();
    if (std::find(all.begin(), all.end(), this) == all.end())
        all.push_back(this);
    if (!node()->GetComponent<RectTransform>())
        node()->AddComponent<RectTransform>();
    // Rectangles are right from the start, before the first frame lays out.
    // Sizes are right from the start; the node is placed on the screen by the next layout
    // pass, so a canvas switched to world space right after being added keeps its place.
    if (isRootCanvas())
        UpdateLayout(false);
}

void Canvas::OnDisable() {
    std::erase(Registry(), this);
}

const std::vector<Canvas*>& Canvas::All() {
    return Registry();
}

std::vector<Canvas*> Canvas::SortedForDrawing() {
    std::vector<Canvas*> out;
    for (Canvas* c : Registry())
        if (c->isRootCanvas() || c->overrideSorting)
            out.push_back(c);
    // Equal orders draw in hierarchy order, so a canvas comes before those nested in it.
    std::vector<std::pair<Canvas*, std::vector<int>>> keyed;
    for (Canvas* c : out) keyed.emplace_back(c, HierarchyKey(c->node()));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.first->m_sortingOrder != b.first->m_sortingOrder)
            return a.first->m_sortingOrder < b.first->m_sortingOrder;
        return a.second < b.second;
    });
    for (std::size_t i = 0; i < keyed.size(); ++i) out[i] = keyed[i].first;
    return out;
}

void Canvas::LayoutAll() {
    const auto all = Registry();
    for (Canvas* c : all)
        if (c->isRootCanvas())
            c->UpdateLayout();
}

// --- CanvasScaler ---

float CanvasScaler::ScaleFor(Vec2 screenSize) const {
    if (referenceResolution.x <= 0 || referenceResolution.y <= 0 || screenSize.x <= 0 ||
        screenSize.y <= 0)
        return 1.0f;
    const float logW = std::log2(screenSize.x / referenceResolution.x);
    const float logH = std::log2(screenSize.y / referenceResolution.y);
    const float match = Clamp01(matchWidthOrHeight);
    return std::exp2(logW + (logH - logW) * match);
}

void CanvasScaler::Apply() {
    if (!node())
        return;
    if (auto* canvas = node()->GetComponent<Canvas>())
        canvas->SetScaleFactor(ScaleFor(Vec2(Screen::DisplaySize(canvas->Display()))));
}

}  // namespace holo::ui
