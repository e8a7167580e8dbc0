// Clips everything below its node to its rectangle: drawing is cut at the edges and taps
// outside it pass through to what lies behind. Rectangles are clipped axis-aligned in canvas
// space (masked parts of a rotated subtree are cut on their bounding box).
#pragma once

#include "holo/core/Component.h"
#include "holo/core/Math.h"

namespace holo::ui {

class RectMask2D : public Component {
    HOLO_COMPONENT(RectMask2D)
public:
    // Extra clipping inset from each edge: left, bottom, right, top.
    Vec4 padding{0.0f};

    // The clip rectangle in world space (screen pixels on a screen canvas).
    Rect WorldClipRect() const;
};

}  // namespace holo::ui
