// The forward renderer and its place in the frame loop.
//
// Constructed with an engine and a device, it hooks the engine's render phase: every frame it
// delivers finished read-backs and runs the overlays' per-frame step; when the screen is drawn
// it renders each enabled camera of that engine (lowest depth first), draws the screen overlays
// (the UI) in order, and presents. Opaque renderers draw front to back, blended ones (queue 2500
// and above) back to front after them; one key light plus ambient.
//
// The screen is drawn in every render phase (ScreenDrawing::EveryFrame, a window), or only when
// something looks at it (OnDemand: ReadScreen, CaptureScreen), so a headless host pays for no
// picture it never reads. While a camera's picture comes from a capture pass (SetCameraPicture),
// every-frame drawing slows to a few times a second and the screen shows that picture instead of
// rendering the scene once more.
//
// One pipeline is current at a time (Current()). Destroy it before its engine and device. Main
// thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "holo/core/Engine.h"
#include "holo/render/Image.h"

namespace holo {

class Camera;
class GraphicsDevice;
class RenderTexture;

enum class ScreenDrawing { EveryFrame, OnDemand };

struct RenderStats {
    int cameras = 0;
    int drawCalls = 0;
    int depthPassDraws = 0;  // opaque draws of the depth-only pass, not in drawCalls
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
    // The screen as of now, bottom row first: drawn unless the render phase of this frame
    // already drew it (every-frame drawing).
    Image ReadScreen();

    // Drawn onto the screen after the cameras, lowest order first, with Draw2D. `everyFrame`
    // runs in the render phases that do not draw, so what the drawing would have prepared (the
    // UI's layout) is current either way.
    using OverlayId = uint64_t;
    OverlayId AddOverlay(int order, std::function<void()> draw,
                         std::function<void()> everyFrame = {});
    void RemoveOverlay(OverlayId id);

    // Drawing that is not a mesh renderer but must take its place among a camera's draws by
    // queue and distance (world-space canvases: words behind a translucent sticker stay behind
    // it). Each time a camera renders, every source adds what it will draw for that camera;
    // `draw` runs at its place in the order and may use Draw2D (the pipeline restores its own
    // state after it). `distance` is along the camera's forward axis.
    struct SortedDraw {
        int queue = 3000;
        float distance = 0.0f;
        std::function<void()> draw;
    };
    using SortedDrawSourceId = uint64_t;
    SortedDrawSourceId AddSortedDrawSource(
        std::function<void(Camera&, std::vector<SortedDraw>&)> source);
    void RemoveSortedDrawSource(SortedDrawSourceId id);

    // `picture` holds what `camera` sees this frame, rendered by another pass into a target of
    // its own (a recorder's capture): screen drawing copies it into the camera's target instead
    // of rendering the scene again. nullptr hands the camera back to normal rendering.
    void SetCameraPicture(Camera& camera, std::shared_ptr<RenderTexture> picture);
    bool HasCameraPictures() const { return !m_pictures.empty(); }

    ScreenDrawing screenDrawing = ScreenDrawing::EveryFrame;
    // Every-frame drawing while a camera picture is set: at most once per this many seconds of
    // real time (a progress screen needs no more).
    double picturedScreenInterval = 0.25;
    // Whether the render phase presents the frames it draws (a window shows them).
    bool presentEachFrame = true;
    const RenderStats& LastFrameStats() const { return m_stats; }
    Engine& GetEngine() { return m_engine; }
    GraphicsDevice& Device() { return m_device; }

private:
    void OnRenderPhase();
    bool DrawsThisFrame();
    // Copies a camera's picture into its target; false when it has none.
    bool CopyCameraPicture(Camera& camera);

    Engine& m_engine;
    GraphicsDevice& m_device;
    Engine::HookId m_hook = 0;
    struct Overlay {
        OverlayId id;
        int order;
        std::function<void()> draw;
        std::function<void()> everyFrame;
    };
    std::vector<Overlay> m_overlays;
    OverlayId m_nextOverlay = 0;
    std::vector<
        std::pair<SortedDrawSourceId, std::function<void(Camera&, std::vector<SortedDraw>&)>>>
        m_sortedSources;
    SortedDrawSourceId m_nextSortedSource = 0;
    struct Picture {
        Ref<Camera> camera;
        std::shared_ptr<RenderTexture> texture;
    };
    std::vector<Picture> m_pictures;
    std::int64_t m_drawnFrame = -1;
    std::chrono::steady_clock::time_point m_lastDraw{};
    RenderStats m_stats;
    RenderStats m_frameStats;
    RenderPipeline* m_previous = nullptr;
};

}  // namespace holo
