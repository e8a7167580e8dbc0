// A picture of a subtree, framed by a camera placed for it: used by previews and thumbnails.
//
// The camera looks at the centre of what the subtree draws (active renderers' world bounds)
// from `view` and backs off until the bounding sphere fits. A temporary key light is added when
// asked. Needs a current RenderPipeline; the temporary nodes are destroyed at the end of the
// frame. Main thread.
#pragma once

#include <optional>

#include "holo/core/Engine.h"
#include "holo/render/Image.h"

namespace holo {

struct FramingOptions {
    int size = 1024;                        // square picture, pixels
    float fieldOfView = 35.0f;              // degrees
    Quat view = Euler(18.0f, 28.0f, 0.0f);  // camera rotation: a little above and to the left
    float margin = 1.05f;                   // 1 touches the bounding sphere
    Color background{0.13f, 0.14f, 0.17f, 1.0f};
    bool addKeyLight = true;
    Quat lightRotation = Euler(40.0f, 35.0f, 0.0f);
    float lightIntensity = 0.9f;
};

// World bounds of the active renderers below `root` that draw triangles at finite places;
// nullopt when nothing draws.
std::optional<Bounds> DrawnBounds(const Node& root);
// Empty (logged) when nothing draws or there is no pipeline.
Image RenderFramed(Engine& engine, const Node& root, const FramingOptions& options = {});

}  // namespace holo
