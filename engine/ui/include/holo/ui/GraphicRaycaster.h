// Finds the graphics of one canvas under a screen point, for the event system. Lives on the
// canvas's node. Graphics of nested canvases without a raycaster of their own are included.
#pragma once

#include <vector>

#include "holo/core/Component.h"
#include "holo/ui/EventSystem.h"

namespace holo::ui {

class GraphicRaycaster : public Component {
    HOLO_COMPONENT(GraphicRaycaster)
public:
    // Raycast targets that face away from the camera are skipped.
    bool ignoreReversedGraphics = true;

    Canvas* canvas() const;
    // Appends hits, top-most first within this canvas, when it is on `display`.
    void Raycast(Vec2 screenPosition, std::vector<RaycastResult>& results, int display = 0) const;

    void OnEnable() override;
    void OnDisable() override;
    static const std::vector<GraphicRaycaster*>& All();
};

}  // namespace holo::ui
