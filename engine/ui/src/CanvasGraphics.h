// The graphics one sorting canvas draws, in draw order, with their clip rectangles. Shared by
// the raycaster (top-most hit) and the canvas renderer, so what is hit is what is seen.
#pragma once

#include <optional>
#include <vector>

#include "holo/core/Math.h"

namespace holo::ui {

class Canvas;
class Graphic;

namespace detail {

struct DrawnGraphic {
    Graphic* graphic = nullptr;
    int depth = 0;
    // World-space clip rectangle of the masks above it; none when unmasked.
    std::optional<Rect> clip;
    float alpha = 1.0f;  // canvas-group alpha
};

// Active, enabled graphics below `canvas`, descending into nested canvases that do not sort
// on their own. Graphics whose effective alpha is 0 are still listed (they can be hit).
std::vector<DrawnGraphic> CollectGraphics(const Canvas& canvas);

Rect Intersect(const Rect& a, const Rect& b);

// Built-in sprites drop their textures when the current graphics device shuts down.
void ForgetBuiltInSpritesWithDevice();

}  // namespace detail
}  // namespace holo::ui
