#include "holo/ui/UiRenderer.h"

#include <algorithm>

#include <spdlog/spdlog.h>

#include "CanvasGraphics.h"
#include "holo/core/Engine.h"
#include "holo/core/Node.h"
#include "holo/render/Camera.h"
#include "holo/render/GraphicsDevice.h"
#include "holo/render/RenderPipeline.h"
#include "holo/render/Texture.h"
#include "holo/text/FontLibrary.h"
#include "holo/ui/Canvas.h"
#include "holo/ui/Graphic.h"
#include "holo/ui/Input.h"
#include "holo/ui/Selectable.h"

namespace holo::ui {

namespace {
struct Attachment {
    RenderPipeline* pipeline = nullptr;
    RenderPipeline::OverlayId overlay = 0;
    Engine::HookId hook = 0;
    std::vector<std::pair<Ref<Camera>, Signal<Camera&>::Id>> cameras;
};
Attachment g_attach;

bool SameClip(const std::optional<Rect>& a, const std::optional<Rect>& b) {
    if (a.has_value() != b.has_value())
        return false;
    if (!a)
        return true;
    return a->x == b->x && a->y == b->y && a->width == b->width && a->height == b->height;
}

void DrawItems(const std::vector<UiDrawItem>& items, float scale) {
    for (const UiDrawItem& item : items) {
        if (item.clip) {
            const Rect c = *item.clip;
            Draw2D::SetClipRect(Rect{c.x * scale, c.y * scale, c.width * scale, c.height * scale});
        } else {
            Draw2D::SetClipRect(std::nullopt);
        }
        Draw2D::Draw(item.vertices, item.indices, item.texture.get());
    }
    Draw2D::SetClipRect(std::nullopt);
}

// Cameras that appeared since the last frame draw their world-space canvases after rendering.
void SubscribeCameras() {
    std::erase_if(g_attach.cameras, [](const auto& c) { return !c.first; });
    for (Camera* cam : Camera::All()) {
        const bool known = std::any_of(g_attach.cameras.begin(), g_attach.cameras.end(),
                                       [cam](const auto& c) { return c.first.Get() == cam; });
        if (known)
            continue;
        const auto id = cam->onPostRender.AddListener([](Camera& c) {
            try {
                UiRenderer::DrawWorldCanvases(c);
            } catch (const std::exception& e) {
                spdlog::error("UI: world-space canvases failed: {}", e.what());
            }
        });
        g_attach.cameras.emplace_back(cam, id);
    }
}
}  // namespace

std::vector<UiDrawItem> UiRenderer::BuildCanvas(const Canvas& canvas) {
    std::vector<UiDrawItem> items;
    UiGeometry geometry;
    for (const auto& dg : detail::CollectGraphics(canvas)) {
        const Graphic* g = dg.graphic;
        if (dg.alpha <= 0.0f)
            continue;
        if (dg.clip && (dg.clip->width <= 0 || dg.clip->height <= 0))
            continue;
        geometry.Clear();
        Color tint = g->tint();
        tint.w *= dg.alpha;
        g->PopulateGeometry(geometry, tint);
        const Mat4& toWorld = g->node()->LocalToWorld();
        for (UiBatch& b : geometry.Batches()) {
            if (b.indices.empty())
                continue;
            const bool merge = !items.empty() && items.back().texture == b.texture &&
                               SameClip(items.back().clip, dg.clip);
            if (!merge) {
                items.emplace_back();
                items.back().texture = b.texture;
                items.back().clip = dg.clip;
            }
            UiDrawItem& item = items.back();
            const auto base = static_cast<uint32_t>(item.vertices.size());
            for (const UiVertex& v : b.vertices)
                item.vertices.push_back({Vec3(toWorld * Vec4(v.position, 1.0f)), v.uv, v.color});
            for (uint32_t i : b.indices) item.indices.push_back(base + i);
        }
    }
    return items;
}

void UiRenderer::DrawScreenCanvases(float scale, int display) {
    Canvas::LayoutAll();
    std::vector<std::vector<UiDrawItem>> built;
    for (Canvas* c : Canvas::SortedForDrawing()) {
        if (c->rootCanvas()->renderMode != RenderMode::ScreenSpaceOverlay ||
            c->Display() != display)
            continue;
        built.push_back(BuildCanvas(*c));
    }
    // Glyphs rasterised while building are in the atlas pages now; refresh their textures.
    GlyphAtlas& atlas = FontLibrary::Default().Atlas();
    for (int p = 0; p < atlas.PageCount(); ++p) atlas.PageTexture(p);
    for (const auto& items : built) DrawItems(items, scale);
}

void UiRenderer::DrawWorldCanvases(Camera& camera) {
    std::vector<Canvas*> canvases;
    for (Canvas* c : Canvas::SortedForDrawing()) {
        if (c->rootCanvas()->renderMode != RenderMode::WorldSpace)
            continue;
        if (!(camera.cullingMask & (1u << (c->node()->Layer() & 31))))
            continue;
        if (Camera* only = c->rootCanvas()->worldCamera.Get(); only && only != &camera)
            continue;
        canvases.push_back(c);
    }
    if (canvases.empty())
        return;
    for (Canvas* c : canvases)
        if (c->isRootCanvas())
            c->UpdateLayout();
    std::vector<std::vector<UiDrawItem>> built;
    for (Canvas* c : canvases) built.push_back(BuildCanvas(*c));
    GlyphAtlas& atlas = FontLibrary::Default().Atlas();
    for (int p = 0; p < atlas.PageCount(); ++p) atlas.PageTexture(p);
    if (!Draw2D::Begin(camera.targetTexture().get(), camera.ViewProjection(), true))
        return;
    // World clip rectangles are screen-space only; world canvases draw unclipped.
    for (auto& items : built) {
        for (auto& item : items) item.clip.reset();
        DrawItems(items, 1.0f);
    }
    Draw2D::End();
}

void UiRenderer::Attach(RenderPipeline& pipeline, int overlayOrder) {
    Detach();
    detail::ForgetBuiltInSpritesWithDevice();
    g_attach.pipeline = &pipeline;
    g_attach.overlay = pipeline.AddOverlay(
        overlayOrder,
        [] {
            GraphicsDevice* device = GraphicsDevice::Current();
            if (!device)
                return;
            // The UI lays out for the screen the device shows.
            Screen::SetSize(device->ScreenWidth(), device->ScreenHeight());
            if (!Draw2D::Begin(
                    nullptr, Draw2D::CanvasProjection(static_cast<float>(device->ScreenWidth()),
                                                      static_cast<float>(device->ScreenHeight()))))
                return;
            DrawScreenCanvases(1.0f);
            Draw2D::End();
        },
        [] {
            // Undrawn frames still lay out, so whatever reads rectangles later in the frame sees
            // the same positions as when the screen is drawn.
            if (GraphicsDevice* device = GraphicsDevice::Current())
                Screen::SetSize(device->ScreenWidth(), device->ScreenHeight());
            Canvas::LayoutAll();
        });
    g_attach.hook = pipeline.GetEngine().AddPhaseHook(Phase::Animation, [] { SubscribeCameras(); });
    SubscribeCameras();
}

void UiRenderer::Detach() {
    if (!g_attach.pipeline)
        return;
    g_attach.pipeline->RemoveOverlay(g_attach.overlay);
    g_attach.pipeline->GetEngine().RemovePhaseHook(g_attach.hook);
    for (auto& [cam, id] : g_attach.cameras)
        if (Camera* c = cam.Get())
            c->onPostRender.RemoveListener(id);
    g_attach = {};
}

bool UiRenderer::IsAttached() {
    return g_attach.pipeline != nullptr;
}

}  // namespace holo::ui
