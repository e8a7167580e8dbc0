/*
 * Turns canvases into batches of textured triangles and draws them as a screen overlay or among a
 * camera's translucent draws. Attach installs both routes on a render pipeline, and Detach removes
 * them. Each route follows the same order: lay out, build the geometry, refresh the glyph atlas
 * textures, draw. Building may rasterise new glyphs, so refreshing any earlier could leave some
 * out of the textures. The attachment is a single global record, so one pipeline is served at a
 * time.
 */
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
#include "holo/ui/RectTransform.h"
#include "holo/ui/Selectable.h"

namespace holo::ui {

namespace {
// What Detach needs to undo Attach. The pipeline is not owned and must still exist when Detach
// runs; a null pointer means nothing is attached.
struct Attachment {
    RenderPipeline* pipeline = nullptr;
    RenderPipeline::OverlayId overlay = 0;
    RenderPipeline::SortedDrawSourceId worldSource = 0;
};
Attachment g_attach;

// Two missing clips count as equal. The comparison is exact, so rectangles that differ slightly
// only cost an extra batch.
bool SameClip(const std::optional<Rect>& a, const std::optional<Rect>& b) {
    if (a.has_value() != b.has_value())
        return false;
    if (!a)
        return true;
    return a->x == b->x && a->y == b->y && a->width == b->width && a->height == b->height;
}

// `scale` applies to the clip rectangles alone; vertices are passed on as built. At scale 0.5 a
// clip at x 100 with width 40 becomes x 50 with width 20.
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
    // Keeps the last item's clip from carrying over to whatever is drawn next.
    Draw2D::SetClipRect(std::nullopt);
}

// The world-space canvases `camera` sees, in drawing order.
std::vector<Canvas*> WorldCanvasesOf(Camera& camera) {
    std::vector<Canvas*> canvases;
    for (Canvas* c : Canvas::SortedForDrawing()) {
        if (c->rootCanvas()->renderMode != RenderMode::WorldSpace)
            continue;
        // Masking with 31 keeps the shift within the 32-bit mask, so layer 35 tests bit 3.
        if (!(camera.cullingMask & (1u << (c->node()->Layer() & 31))))
            continue;
        // A root canvas with no worldCamera is open to each camera whose mask includes the layer.
        if (Camera* only = c->rootCanvas()->worldCamera.Get(); only && only != &camera)
            continue;
        canvases.push_back(c);
    }
    // Layout is brought up to date here, before callers build geometry from the rectangles.
    for (Canvas* c : canvases)
        if (c->isRootCanvas())
            c->UpdateLayout();
    return canvases;
}

// PageTexture is called for its effect of refreshing the page, so the result is dropped. Only the
// shared atlas is covered. Call it after the last BuildCanvas and before drawing.
void RefreshAtlas() {
    GlyphAtlas& atlas = FontLibrary::Default().Atlas();
    for (int p = 0; p < atlas.PageCount(); ++p) atlas.PageTexture(p);
}

void DrawWorldItems(Camera& camera, std::vector<UiDrawItem>& items) {
    if (!Draw2D::Begin(camera.targetTexture().get(), camera.ViewProjection(), true))
        return;
    // World clip rectangles are screen-space only; world canvases draw unclipped.
    for (auto& item : items) item.clip.reset();
    DrawItems(items, 1.0f);
    Draw2D::End();
}

// A camera's world-space canvases, each sorted among its translucent draws by the distance of
// its rectangle's centre, as a translucent mesh there would be.
void AddWorldCanvases(Camera& camera, std::vector<RenderPipeline::SortedDraw>& out) {
    // A camera that renders only when asked draws its canvases when asked too.
    if (!camera.IsActiveAndEnabled())
        return;
    // Geometry is built now, but drawing waits for the pipeline to call the queued functions in
    // sorted order.
    const std::vector<Canvas*> canvases = WorldCanvasesOf(camera);
    if (canvases.empty())
        return;
    const Vec3 eye = camera.node() ? camera.node()->Position() : Vec3(0.0f);
    const Vec3 forward = camera.node() ? camera.node()->Forward() : Vec3(0, 0, 1);
    // The queued draw may run after the camera is gone, so it holds a reference it can test
    // instead of a raw pointer.
    Ref<Camera> ref = &camera;
    for (Canvas* c : canvases) {
        auto items = std::make_shared<std::vector<UiDrawItem>>(UiRenderer::BuildCanvas(*c));
        if (items->empty())
            continue;
        Vec3 centre = c->node()->Position();
        // The rectangle need not be centred on the node's origin: one reaching from x 0 to 2 is
        // sorted by its local point x 1.
        if (const auto* rt = c->node()->GetComponent<RectTransform>())
            centre = Vec3(c->node()->LocalToWorld() * Vec4(rt->rect().center(), 0.0f, 1.0f));
        // Distance is measured along the view direction, not in a straight line. From an eye at
        // the origin looking along +z, a centre at (3, 0, 4) sorts at 4, not 5. The lambda shares
        // ownership of the items, so they live as long as the queued draw.
        out.push_back({3000, glm::dot(centre - eye, forward), [ref, items] {
                           if (Camera* cam = ref.Get())
                               DrawWorldItems(*cam, *items);
                       }});
    }
    RefreshAtlas();
}
}  // namespace

// Flattens a canvas into draw items with world-space vertices, keeping the order of its graphics.
// Fully transparent graphics and those with an empty clip are skipped before any geometry is made.
std::vector<UiDrawItem> UiRenderer::BuildCanvas(const Canvas& canvas) {
    std::vector<UiDrawItem> items;
    UiGeometry geometry;
    for (const auto& dg : detail::CollectGraphics(canvas)) {
        const Graphic* g = dg.graphic;
        if (dg.alpha <= 0.0f)
            continue;
        if (dg.clip && (dg.clip->width <= 0 || dg.clip->height <= 0))
            continue;
        // The same UiGeometry serves each graphic in turn; without clearing, earlier batches would
        // be emitted again.
        geometry.Clear();
        Color tint = g->tint();
        tint.w *= dg.alpha;
        g->PopulateGeometry(geometry, tint);
        const Mat4& toWorld = g->node()->LocalToWorld();
        for (UiBatch& b : geometry.Batches()) {
            if (b.indices.empty())
                continue;
            // Only the last item may be extended, because joining an older one would change what
            // covers what. Textures A, A, B, A under one clip give three items, not two.
            const bool merge = !items.empty() && items.back().texture == b.texture &&
                               SameClip(items.back().clip, dg.clip);
            if (!merge) {
                items.emplace_back();
                items.back().texture = b.texture;
                items.back().clip = dg.clip;
            }
            UiDrawItem& item = items.back();
            // Batch indices start from zero, so they are shifted by the vertices already in the
            // item: with 4 present, index 2 becomes 6. The count must be taken before the new
            // vertices are appended.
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
    // All canvases are built before the first is drawn, since a later canvas may add glyphs to an
    // atlas page an earlier one uses.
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

// Draws at once, whether or not the camera is enabled. The canvases go into one list in canvas
// order and are not sorted by distance as in AddWorldCanvases.
void UiRenderer::DrawWorldCanvases(Camera& camera) {
    const std::vector<Canvas*> canvases = WorldCanvasesOf(camera);
    if (canvases.empty())
        return;
    std::vector<UiDrawItem> items;
    for (Canvas* c : canvases)
        for (UiDrawItem& item : BuildCanvas(*c)) items.push_back(std::move(item));
    RefreshAtlas();
    DrawWorldItems(camera, items);
}

void UiRenderer::Attach(RenderPipeline& pipeline, int overlayOrder) {
    // Attaching again replaces the earlier attachment instead of drawing the UI twice.
    Detach();
    detail::ForgetBuiltInSpritesWithDevice();
    g_attach.pipeline = &pipeline;
    g_attach.overlay = pipeline.AddOverlay(
        overlayOrder,
        [] {
            // The device is looked up on each call, so the callback follows a change of device and
            // does nothing without one.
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
    g_attach.worldSource = pipeline.AddSortedDrawSource(
        [](Camera& camera, std::vector<RenderPipeline::SortedDraw>& out) {
            AddWorldCanvases(camera, out);
        });
}

void UiRenderer::Detach() {
    if (!g_attach.pipeline)
        return;
    g_attach.pipeline->RemoveOverlay(g_attach.overlay);
    g_attach.pipeline->RemoveSortedDrawSource(g_attach.worldSource);
    // Clearing the record makes a second Detach do nothing and IsAttached return false.
    g_attach = {};
}

bool UiRenderer::IsAttached() {
    return g_attach.pipeline != nullptr;
}

}  // namespace holo::ui
