// Places the active children of a node in a row (horizontal) or a column (vertical), with
// padding, spacing and an alignment, optionally sizing them and fitting the node itself to
// its children (the content of a scroll view). The children's anchors and positions are
// driven: set sizes, not positions, on them. Applied whenever the tree is laid out.
#pragma once

#include "holo/core/Component.h"
#include "holo/core/Math.h"
#include "holo/ui/Text.h"

namespace holo::ui {

class RectTransform;

// The size a layout group gives a child along the axes it controls (negative: none, then a
// label's own size, else 0).
class LayoutElement : public Component {
    HOLO_COMPONENT(LayoutElement)
public:
    float preferredWidth = -1.0f;
    float preferredHeight = -1.0f;
    // Skipped by layout groups (placed by hand).
    bool ignoreLayout = false;
};

class LayoutGroup : public Component {
    HOLO_COMPONENT(LayoutGroup)
public:
    enum class Axis { Horizontal, Vertical };

    Axis axis = Axis::Vertical;
    // left, right, top, bottom
    Vec4 padding{0.0f};
    float spacing = 0.0f;
    TextAnchor childAlignment = TextAnchor::UpperLeft;
    // Size the children along each axis: to the cell (force expand) or to their preferred size.
    bool childControlWidth = false;
    bool childControlHeight = false;
    // Share the free space: cells (and controlled children) grow to fill the node.
    bool childForceExpandWidth = false;
    bool childForceExpandHeight = false;
    // Resize this node along the layout axis to hold its children.
    bool fitContent = false;

    // Size of everything placed, padding included.
    Vec2 ContentSize() const;
    // Resizes the node for fitContent, before its own position is worked out.
    void FitSelf();
    // Places the children inside the node's current rectangle.
    void Arrange();

private:
    Vec2 ChildSize(const Node& child) const;
};

}  // namespace holo::ui
