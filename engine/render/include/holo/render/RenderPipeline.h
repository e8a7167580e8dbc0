// The forward renderer and its place in the frame loop.
//
// Constructed with an engine and a device, it hooks the engine's render phase: every frame it
// delivers finished read-backs, renders each enabled camera of that engine (lowest depth
// first), draws the screen overlays (the UI) in order, and presents. Opaque renderers draw front
// to back, blended ones (queue 2500 and above) back to front after them; one key light plus
// ambient. One pipeline is current at a time (Current()). Destroy it before its engine and
// device. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "holo/core/Engine.h"
#include "holo/render/Image.h"

namespace holo {

class Camera;
class GraphicsDevice;

struct RenderStats {
    int cameras = 0;
    int drawCalls = 0;
    std::size_t triangles = 0;
};

class RenderPipeline {
public:
    RenderPipeline(Engine& engine, GraphicsDevice& device);
    ~RenderPipeline();
    RenderPipeline(const RenderPipeline&) = delete;
    RenderPipeline& operator=(const RenderPipeline&) = delete;

    static RenderPipeline* Current();

    // Draws one camera into its target now; then tells its onPostRender.
    void RenderCamera(Camera& camera);
    // A whole frame without presenting: read-backs, cameras, overlays.
    void RenderFrame();
    // Renders a frame now and returns the screen (bottom row first).
    Image CaptureScreen();

    // Drawn onto the screen after the cameras, lowest order first, with Draw2D.
    using OverlayId = uint64_t;
    OverlayId AddOverlay(int order, std::function<void()> draw);
    void RemoveOverlay(OverlayId id);

    // Whether the render phase presents the frame (a window shows it).
    bool presentEachFrame = true;
    const RenderStats& LastFrameStats() const { return m_stats; }
    Engine& GetEngine() { return m_engine; }
    GraphicsDevice& Device() { return m_device; }

private:
    void OnRenderPhase();

    Engine& m_engine;
    GraphicsDevice& m_device;
    Engine::HookId m_hook = 0;
    struct Overlay {
        OverlayId id;
        int order;
        std::function<void()> draw;
    };
    std::vector<Overlay> m_overlays;
    OverlayId m_nextOverlay = 0;
    RenderStats m_stats;
    RenderStats m_frameStats;
    RenderPipeline* m_previous = nullptr;
};

}  // namespace holo
