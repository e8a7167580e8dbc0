/*
 * Lays out a node's active children in a row or column and can size the node to fit them.
 * RectTransform::LayoutTree runs FitSelf before Arrange, so children are placed in the fitted
 * size. Both steps take child sizes from ChildSize, so the fitted length and the placed length
 * agree. Results go out through SetLayoutDriven, which only stores values; the tree walk turns
 * them into node positions when it reaches each node.
 */
#include "holo/ui/LayoutGroup.h"

#include <algorithm>
#include <vector>

#include "holo/core/Node.h"
#include "holo/ui/RectTransform.h"

namespace holo::ui {

namespace {
// Keeps child order. Only an enabled LayoutElement with ignoreLayout takes an active child out of
// the flow; a disabled one leaves it in.
std::vector<RectTransform*> Placed(const Node& node) {
    std::vector<RectTransform*> out;
    for (const auto& c : node.Children())
        if (c->ActiveSelf())
            if (auto* rt = c->GetComponent<RectTransform>()) {
                auto* e = c->GetComponent<LayoutElement>();
                if (!e || !e->Enabled() || !e->ignoreLayout)
                    out.push_back(rt);
            }
    return out;
}
}  // namespace

Vec2 LayoutGroup::ChildSize(const Node& child) const {
    auto* rt = child.GetComponent<RectTransform>();
    // Uncontrolled axes keep the child's own size; controlled ones start from its preferred
    // size, never from the size a previous pass gave it.
    Vec2 size = rt ? rt->rect().size() : Vec2(0.0f);
    const bool control[2] = {childControlWidth, childControlHeight};
    const auto* e = child.GetComponent<LayoutElement>();
    const auto* t = child.GetComponent<Text>();
    // Text is measured only when an axis is controlled, since the result is not used otherwise.
    const Vec2 textSize = t && (control[0] || control[1]) ? t->PreferredSize() : Vec2(0.0f);
    for (int axis = 0; axis < 2; ++axis) {
        if (!control[axis])
            continue;
        // A negative preferred size means unset and falls back to the text: -1 on a text 80 wide
        // gives 80, while 0 gives 0. A controlled child with neither ends at 0.
        const float preferred = e ? (axis == 0 ? e->preferredWidth : e->preferredHeight) : -1.0f;
        size[axis] = preferred >= 0 ? preferred : textSize[axis];
    }
    return size;
}

// Adds up sizes along the main axis and takes the largest across it. Widths 40 and 60 with spacing
// 10 and side padding 5 + 5 give 120. With no children only the padding is left.
Vec2 LayoutGroup::ContentSize() const {
    if (!node())
        return Vec2(0.0f);
    const int main = axis == Axis::Horizontal ? 0 : 1;
    const int cross = 1 - main;
    Vec2 size(0.0f);
    const auto children = Placed(*node());
    for (std::size_t i = 0; i < children.size(); ++i) {
        const Vec2 s = ChildSize(*children[i]->node());
        size[main] += s[main] + (i > 0 ? spacing : 0.0f);
        size[cross] = std::max(size[cross], s[cross]);
    }
    size.x += padding.x + padding.y;
    size.y += padding.z + padding.w;
    return size;
}

void LayoutGroup::FitSelf() {
    if (!fitContent || !node())
        return;
    auto* rt = node()->GetComponent<RectTransform>();
    if (!rt)
        return;
    const int main = axis == Axis::Horizontal ? 0 : 1;
    const Rect parent = rt->ParentRect();
    const float anchorSpan = (rt->anchorMax()[main] - rt->anchorMin()[main]) * parent.size()[main];
    Vec2 delta = rt->sizeDelta();
    // Reverses the sum in RectTransform::rect(), which adds the anchor span to the size delta.
    // Content 120 in a parent of 200 with anchors 0 to 1 needs a delta of -80. The cross axis
    // keeps its own delta.
    delta[main] = ContentSize()[main] - anchorSpan;
    rt->SetLayoutDriven(rt->anchorMin(), rt->anchorMax(), rt->anchoredPosition(), delta);
}

void LayoutGroup::Arrange() {
    if (!node())
        return;
    auto* own = node()->GetComponent<RectTransform>();
    if (!own)
        return;
    const Rect r = own->rect();
    const int main = axis == Axis::Horizontal ? 0 : 1;
    const int cross = 1 - main;
    const bool control[2] = {childControlWidth, childControlHeight};
    const bool expand[2] = {childForceExpandWidth, childForceExpandHeight};
    const Vec2 inner(r.width - padding.x - padding.y, r.height - padding.z - padding.w);
    const auto children = Placed(*node());
    // The code below needs at least one child: size() - 1 is unsigned and would wrap, and the free
    // space is divided by the count.
    if (children.empty())
        return;

    std::vector<Vec2> sizes;
    float used = 0;
    for (auto* c : children) {
        sizes.push_back(ChildSize(*c->node()));
        used += sizes.back()[main];
    }
    used += spacing * static_cast<float>(children.size() - 1);
    // Children that are too long leave no free space, so they start at the padding and run over
    // the far edge.
    const float free = std::max(0.0f, inner[main] - used);
    // Inner width 300 with 240 used by three children gives each cell 20 extra.
    const float extra = expand[main] ? free / static_cast<float>(children.size()) : 0.0f;

    // Alignment: 0 start, 0.5 middle, 1 end, along x (column of the anchor) and y (row).
    const int a = static_cast<int>(childAlignment);
    // Value 5 is column 2, row 1, so align becomes (1, 0.5).
    const Vec2 align(static_cast<float>(a % 3) * 0.5f, static_cast<float>(a / 3) * 0.5f);
    // Offset of the whole run along the main axis when it does not fill the node.
    const float runSlack = expand[main] ? 0.0f : free;
    float pos = (main == 0 ? padding.x : padding.z) + runSlack * align[main];

    for (std::size_t i = 0; i < children.size(); ++i) {
        RectTransform* c = children[i];
        Vec2 size = sizes[i];
        const float cell = size[main] + extra;
        // Only a controlled child grows to its cell; otherwise it keeps its size and is aligned
        // inside the cell.
        if (control[main] && expand[main])
            size[main] = cell;
        if (control[cross] && expand[cross])
            size[cross] = inner[cross];
        // Position of the child's rectangle from the node's top-left corner (y downwards).
        Vec2 inset(0.0f);
        inset[main] = pos + (cell - size[main]) * align[main];
        const float crossStart = cross == 0 ? padding.x : padding.z;
        inset[cross] = crossStart + (inner[cross] - size[cross]) * align[cross];
        const Vec2 pivot = c->pivot();
        // Insets count down from the top, anchored positions count up, hence the minus. Inset (10,
        // 20), size (100, 40) and pivot (0.5, 0.5) give (60, -40).
        const Vec2 anchored(inset.x + pivot.x * size.x, -(inset.y + (1.0f - pivot.y) * size.y));
        // With both anchors on the top-left corner the span is zero, so the size delta is the full
        // size.
        c->SetLayoutDriven(Vec2(0, 1), Vec2(0, 1), anchored, size);
        pos += cell + spacing;
    }
}

}  // namespace holo::ui
