// Draws the UI through the renderer: screen canvases onto the screen after the cameras (lowest
// sortingOrder first), world-space canvases into the target of each camera that sees their
// layer, among that camera's translucent draws by distance, depth-tested against the scene.
//
// Attach() once a render pipeline exists; the screenshot of the phone screen is then the
// pipeline's screen capture (3D view and UI as the user sees them). Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "holo/core/Math.h"
#include "holo/render/Draw2D.h"

namespace holo {
class Camera;
class RenderPipeline;
class RenderTexture;
class Texture;
}  // namespace holo

namespace holo::ui {

class Canvas;

struct UiDrawItem {
    std::shared_ptr<Texture> texture;
    std::vector<Vertex2D> vertices;  // world space (screen pixels for screen canvases)
    std::vector<uint32_t> indices;
    std::optional<Rect> clip;  // world space
};

class UiRenderer {
public:
    // Hooks the pipeline: screen canvases as an overlay, world-space canvases as sorted draws of
    // every enabled camera.
    static void Attach(RenderPipeline& pipeline, int overlayOrder = 0);
    static void Detach();
    static bool IsAttached();

    // Geometry of one sorting canvas in draw order, consecutive pieces merged.
    static std::vector<UiDrawItem> BuildCanvas(const Canvas& canvas);
    // Draws the screen canvases of a display (0: the screen) now into the bound target (between
    // Draw2D::Begin and End); `scale` maps the display's pixels to target pixels.
    static void DrawScreenCanvases(float scale = 1.0f, int display = 0);
    // Draws the world-space canvases that `camera` sees into its target now (for a camera that
    // renders only when asked; an enabled camera draws them in its own pass).
    static void DrawWorldCanvases(Camera& camera);
};

}  // namespace holo::ui
