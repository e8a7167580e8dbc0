#include "holo/render/RenderPipeline.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>

#include "DeviceImpl.h"
#include "holo/core/Node.h"
#include "holo/core/Time.h"
#include "holo/render/Camera.h"
#include "holo/render/Light.h"
#include "holo/render/Renderer.h"
#include "holo/render/Texture.h"

namespace holo {

namespace {

// The pipeline constructed last; each one remembers its predecessor in m_previous so that the
// destructor can put it back.
RenderPipeline* g_currentPipeline = nullptr;

struct DrawItem {
    Renderer* renderer;  // nullptr for a sorted draw of a source

    Mesh* mesh;
    detail::GpuMesh* gpu;
    int subMesh;
    Material* material;
    int queue;
    float distance;
    std::size_t order;  // registration order, for a stable result
    const std::function<void()>* external = nullptr;
};

// Frustum planes (a, b, c, d) with a*x + b*y + c*z + d >= 0 inside.
struct Frustum {
    Vec4 planes[6];
    explicit Frustum(const Mat4& vp) {
        // GLM stores columns, so after the transpose m[i] is row i. Clip-space x >= -w then reads
        // as row 3 plus row 0, and x <= w as row 3 minus row 0; y and z follow the same pattern.
        const Mat4 m = glm::transpose(vp);
        planes[0] = m[3] + m[0];
        planes[1] = m[3] - m[0];
        planes[2] = m[3] + m[1];
        planes[3] = m[3] - m[1];
        planes[4] = m[3] + m[2];
        planes[5] = m[3] - m[2];
    }
    bool Intersects(const Bounds& b) const {
        for (const Vec4& p : planes) {
            const Vec3 n(p);
            // r is the box's reach along the plane normal, in the same scale as the distance
            // below, so the planes need no normalising. With n = (1,0,0), w = 5, extents.x = 2 and
            // center.x = -6, the distance -1 is not below -2 and the box stays; at center.x = -8
            // it is -3 and the box is rejected. A box outside near a frustum corner can still
            // pass, which only costs a draw.
            const float r = glm::dot(b.extents, glm::abs(n));
            if (glm::dot(n, b.center) + p.w < -r)
                return false;
        }
        return true;
    }
};

// A renderer's bounds on screen in normalised device coordinates (x0, y0, x1, y1), clipped to
// the view; the whole view when the bounds reach behind the camera.
Vec4 ScreenRect(const Bounds& b, const Mat4& viewProj) {
    const Vec3 lo = b.Min(), hi = b.Max();
    Vec4 r(1.0f, 1.0f, -1.0f, -1.0f);
    for (int i = 0; i < 8; ++i) {
        const Vec4 p =
            viewProj * Vec4(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z, 1.0f);
        if (p.w <= 1e-4f)
            return Vec4(-1.0f, -1.0f, 1.0f, 1.0f);
        r = Vec4(std::min(r.x, p.x / p.w), std::min(r.y, p.y / p.w), std::max(r.z, p.x / p.w),
                 std::max(r.w, p.y / p.w));
    }
    return glm::clamp(r, Vec4(-1.0f), Vec4(1.0f));
}

float Area(const Vec4& r) {
    return std::max(0.0f, r.z - r.x) * std::max(0.0f, r.w - r.y);
}

// Whether the opaque draws of different renderers cover enough of each other on screen that a
// depth pass saves more shading than it costs: their pairwise overlaps come to at least twice
// the area they cover, as when five or more models stand one behind the other. (Models that
// only partly overlap, like the free demo's, come to about 1.1 to 1.4 and gain less than the
// second pass costs.)
template <class Items>
bool OverlapPays(const Items& occluders, const Mat4& viewProj) {
    std::vector<std::pair<const Renderer*, Vec4>> rects;
    for (const auto* it : occluders)
        if (rects.empty() || rects.back().first != it->renderer)
            rects.emplace_back(it->renderer, ScreenRect(it->renderer->bounds(), viewProj));
    float covered = 0.0f, overlap = 0.0f;
    for (std::size_t i = 0; i < rects.size(); ++i) {
        covered += Area(rects[i].second);
        for (std::size_t j = i + 1; j < rects.size(); ++j) {
            if (rects[i].first == rects[j].first)
                continue;
            const Vec4& a = rects[i].second;
            const Vec4& b = rects[j].second;
            overlap += Area(Vec4(std::max(a.x, b.x), std::max(a.y, b.y), std::min(a.z, b.z),
                                 std::min(a.w, b.w)));
        }
    }
    return overlap > 0.0f && overlap >= 2.0f * covered;
}

// Within a hundredth of a pixel of a 1024 view counts as inside: a model as large on screen as
// the one in front of it is covered by it.
bool Contains(const Vec4& outer, const Vec4& inner) {
    constexpr float e = 2e-5f;
    return outer.x <= inner.x + e && outer.y <= inner.y + e && outer.z + e >= inner.z &&
           outer.w + e >= inner.w;
}

// The occluders (nearest first) worth a depth-only draw: a renderer whose screen rectangle lies
// inside that of a nearer one already drawn is left to the colour pass, where the nearer depth
// already rejects most of it. Any subset gives the same picture, since the colour pass depth
// tests everything against the same depths; the subset only decides what shading is saved.
template <class Items>
std::vector<const DrawItem*> DepthPassDraws(const Items& occluders, const Mat4& viewProj) {
    std::vector<const DrawItem*> draws;
    std::vector<std::pair<const Renderer*, bool>> decided;
    std::vector<Vec4> drawn;
    for (const DrawItem* it : occluders) {
        auto known = std::find_if(decided.begin(), decided.end(),
                                  [&](const auto& d) { return d.first == it->renderer; });
        if (known == decided.end()) {
            const Vec4 rect = ScreenRect(it->renderer->bounds(), viewProj);
            const bool hidden = std::any_of(drawn.begin(), drawn.end(),
                                            [&](const Vec4& d) { return Contains(d, rect); });
            if (!hidden)
                drawn.push_back(rect);
            known = decided.insert(decided.end(), {it->renderer, !hidden});
        }
        if (known->second)
            draws.push_back(it);
    }
    return draws;
}

Engine* EngineOf(const Component* c) {
    return c->node() ? c->node()->GetEngine() : nullptr;
}

}  // namespace

RenderPipeline::RenderPipeline(Engine& engine, GraphicsDevice& device)
    : m_engine(engine), m_device(device), m_previous(g_currentPipeline) {
    g_currentPipeline = this;
    m_hook = m_engine.AddPhaseHook(Phase::Render, [this] { OnRenderPhase(); });
}

RenderPipeline::~RenderPipeline() {
    m_engine.RemovePhaseHook(m_hook);
    // If another pipeline has become current since, the pointer is left alone.
    if (g_currentPipeline == this)
        g_currentPipeline = m_previous;
}

RenderPipeline* RenderPipeline::Current() {
    return g_currentPipeline;
}

RenderPipeline::OverlayId RenderPipeline::AddOverlay(int order, std::function<void()> draw,
                                                     std::function<void()> everyFrame) {
    const OverlayId id = ++m_nextOverlay;
    m_overlays.push_back({id, order, std::move(draw), std::move(everyFrame)});
    // A stable sort after each insertion keeps overlays of equal order in the sequence they were
    // added.
    std::stable_sort(m_overlays.begin(), m_overlays.end(),
                     [](const Overlay& a, const Overlay& b) { return a.order < b.order; });
    return id;
}

void RenderPipeline::RemoveOverlay(OverlayId id) {
    std::erase_if(m_overlays, [id](const Overlay& o) { return o.id == id; });
}

RenderPipeline::SortedDrawSourceId RenderPipeline::AddSortedDrawSource(
    std::function<void(Camera&, std::vector<SortedDraw>&)> source) {
    const SortedDrawSourceId id = ++m_nextSortedSource;
    m_sortedSources.emplace_back(id, std::move(source));
    return id;
}

void RenderPipeline::RemoveSortedDrawSource(SortedDrawSourceId id) {
    std::erase_if(m_sortedSources, [id](const auto& s) { return s.first == id; });
}

void RenderPipeline::SetCameraPicture(Camera& camera, std::shared_ptr<RenderTexture> picture) {
    // Drops the camera's earlier entry, so a camera has one picture at most, and clears out
    // entries whose camera is gone. A null picture therefore just removes the entry and the camera
    // is rendered normally again.
    std::erase_if(m_pictures, [&](const Picture& p) { return !p.camera || p.camera == &camera; });
    if (picture)
        m_pictures.push_back({&camera, std::move(picture)});
}

bool RenderPipeline::DrawsThisFrame() {
    if (screenDrawing == ScreenDrawing::OnDemand)
        return false;
    std::erase_if(m_pictures, [](const Picture& p) { return !p.camera; });
    if (m_pictures.empty())
        return true;
    // While pictures are in use the screen is redrawn only after picturedScreenInterval seconds.
    // The time counts from the last RenderFrame of any origin, so a ReadScreen that draws also
    // postpones the next draw. The steady clock keeps changes of the system time out of it.
    const auto now = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(now - m_lastDraw).count() >= picturedScreenInterval;
}

void RenderPipeline::OnRenderPhase() {
    if (DrawsThisFrame()) {
        RenderFrame();
        m_stats = m_frameStats;
        if (presentEachFrame)
            m_device.Present();
        return;
    }
    // RenderFrame polls readbacks itself; on a skipped frame this call keeps them moving.
    m_device.PollReadbacks(false);
    // On a frame without drawing, overlays get everyFrame in place of draw. The list is copied
    // because a callback may add or remove overlays, and one that throws a std::exception is
    // logged without stopping the others.
    const auto overlays = m_overlays;
    for (const auto& o : overlays) {
        try {
            if (o.everyFrame)
                o.everyFrame();
        } catch (const std::exception& e) {
            spdlog::error("RenderPipeline: overlay failed: {}", e.what());
        }
    }
}

Image RenderPipeline::ReadScreen() {
    // A phase that drew this frame left the screen current; anything else draws it now.
    if (screenDrawing == ScreenDrawing::OnDemand || m_drawnFrame != Time::frameCount)
        RenderFrame();
    return m_device.ReadScreen();
}

bool RenderPipeline::CopyCameraPicture(Camera& camera) {
    auto it = std::find_if(m_pictures.begin(), m_pictures.end(),
                           [&](const Picture& p) { return p.camera == &camera; });
    // False means nothing was copied, and RenderFrame then falls back to RenderCamera.
    if (it == m_pictures.end())
        return false;
    GraphicsDevice::Impl& d = m_device.impl();
    RenderTexture* source = it->texture.get();
    RenderTexture* target = camera.targetTexture().get();
    int sw = 0, sh = 0, tw = 0, th = 0;
    if (!d.PrepareTarget(*source) || !d.BindTarget(target, tw, th))
        return false;
    sw = source->Width();
    sh = source->Height();
    const Rect& r = camera.rect;
    // Both edges are scaled and rounded on their own, so neighbouring rects meet without a gap: on
    // a target 801 wide, x = 0 with width 0.5 ends at 401 and x = 0.5 starts at 401.
    const int x0 = static_cast<int>(std::lround(std::clamp(r.x, 0.0f, 1.0f) * tw));
    const int y0 = static_cast<int>(std::lround(std::clamp(r.y, 0.0f, 1.0f) * th));
    const int x1 = static_cast<int>(std::lround(std::clamp(r.x + r.width, 0.0f, 1.0f) * tw));
    const int y1 = static_cast<int>(std::lround(std::clamp(r.y + r.height, 0.0f, 1.0f) * th));
    GLint drawFbo = 0;
    // BindTarget has just chosen the draw framebuffer. Its id is read back here so that, after the
    // source is bound for reading, both bindings can return to the target.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFbo);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, source->Gpu()->fbo);
    // Blits obey the scissor test, so a leftover scissor box would cut the picture.
    glDisable(GL_SCISSOR_TEST);
    // Stretches the whole source over the camera's rect. Only colour is copied, and a camera
    // served this way neither clears its target nor invokes onPostRender.
    glBlitFramebuffer(0, 0, sw, sh, x0, y0, x1, y1, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(drawFbo));
    ++m_frameStats.cameras;
    return true;
}

void RenderPipeline::RenderFrame() {
    GraphicsDevice::Impl& d = m_device.impl();
    m_frameStats = {};
    // Marks the frame as drawn so that a later ReadScreen in the same frame can reuse the screen
    // instead of drawing again.
    m_drawnFrame = Time::frameCount;
    m_lastDraw = std::chrono::steady_clock::now();
    m_device.PollReadbacks(false);

    // The screen starts black each frame; what cameras and overlays leave is the frame.
    int w = 0, h = 0;
    if (d.BindTarget(nullptr, w, h)) {
        glDisable(GL_SCISSOR_TEST);
        glViewport(0, 0, w, h);
        glClearColor(0, 0, 0, 1);
        // glClear obeys the depth mask as well as the scissor test, so both are reset before
        // clearing.
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    std::vector<Camera*> cameras;
    for (Camera* c : Camera::All())
        if (EngineOf(c) == &m_engine && c->IsActiveAndEnabled())
            cameras.push_back(c);
    // Lower depth draws first, so higher ones land on top; equal depths keep the order of
    // Camera::All.
    std::stable_sort(cameras.begin(), cameras.end(),
                     [](const Camera* a, const Camera* b) { return a->depth < b->depth; });
    // A camera's post-render listener may destroy or disable another camera; re-check each.
    std::vector<Ref<Camera>> refs(cameras.begin(), cameras.end());
    for (auto& ref : refs)
        if (Camera* c = ref.Get(); c && c->IsActiveAndEnabled() && !CopyCameraPicture(*c))
            RenderCamera(*c);

    // Copy: an overlay may add or remove overlays while drawing.
    const auto overlays = m_overlays;
    for (const auto& o : overlays) {
        try {
            if (o.draw)
                o.draw();
        } catch (const std::exception& e) {
            spdlog::error("RenderPipeline: overlay failed: {}", e.what());
        }
    }
}

Image RenderPipeline::CaptureScreen() {
    // Unlike ReadScreen, this redraws even if the frame was already drawn.
    RenderFrame();
    return m_device.ReadScreen();
}

void RenderPipeline::RenderCamera(Camera& camera) {
    GraphicsDevice::Impl& d = m_device.impl();
    RenderTexture* target = camera.targetTexture().get();
    int tw = 0, th = 0;
    if (!d.BindTarget(target, tw, th))
        return;
    ++m_frameStats.cameras;

    const Rect& r = camera.rect;
    const int vx = static_cast<int>(std::lround(std::clamp(r.x, 0.0f, 1.0f) * tw));
    const int vy = static_cast<int>(std::lround(std::clamp(r.y, 0.0f, 1.0f) * th));
    const int vw = std::max(1, static_cast<int>(std::lround(std::clamp(r.width, 0.0f, 1.0f) * tw)));
    const int vh =
        std::max(1, static_cast<int>(std::lround(std::clamp(r.height, 0.0f, 1.0f) * th)));
    glViewport(vx, vy, vw, vh);
    glEnable(GL_SCISSOR_TEST);
    glScissor(vx, vy, vw, vh);
    const bool depthAvailable = target ? target->HasDepth() : true;
    GLbitfield clear = 0;
    if (camera.clearFlags == CameraClearFlags::SolidColor) {
        const Color& c = camera.backgroundColor;
        glClearColor(c.x, c.y, c.z, c.w);
        clear |= GL_COLOR_BUFFER_BIT;
    }
    if (camera.clearFlags != CameraClearFlags::Nothing && depthAvailable)
        clear |= GL_DEPTH_BUFFER_BIT;
    if (clear) {
        glDepthMask(GL_TRUE);
        glClear(clear);
    }

    const Mat4 viewProj = camera.ViewProjection();
    const Vec3 eye = camera.node() ? camera.node()->Position() : Vec3(0.0f);
    const Vec3 forward = camera.node() ? camera.node()->Forward() : Vec3(0, 0, 1);
    const Frustum frustum(viewProj);
    Engine* engine = EngineOf(&camera);

    // Key light: the brightest enabled directional light of the camera's scene.
    const Light* key = nullptr;
    float keyStrength = -1.0f;
    for (const Light* l : Light::All()) {
        if (l->type != LightType::Directional || EngineOf(l) != engine || !l->IsActiveAndEnabled())
            continue;
        const float s = l->intensity * std::max({l->color.x, l->color.y, l->color.z});
        if (s > keyStrength) {
            key = l;
            keyStrength = s;
        }
    }
    const Vec3 lightDir = key ? key->Direction() : Vec3(0, 0, 1);
    const Vec3 lightColor = key ? Vec3(key->color) * key->intensity : Vec3(0.0f);
    const Vec3 ambient = Vec3(RenderSettings::ambientLight);

    std::vector<DrawItem> items;
    const auto& renderers = Renderer::All();
    for (std::size_t i = 0; i < renderers.size(); ++i) {
        Renderer* rr = renderers[i];
        Node* n = rr->node();
        if (!n || EngineOf(rr) != engine || !rr->IsActiveAndEnabled())
            continue;
        if (n->Layer() < 0 || n->Layer() > 31 || !(camera.cullingMask & (1u << n->Layer())))
            continue;
        Mesh* mesh = rr->DrawnMesh();
        if (!mesh || mesh->VertexCount() == 0)
            continue;
        if (!frustum.Intersects(rr->bounds()))
            continue;
        detail::GpuMesh* gpu = d.PrepareMesh(*mesh);
        const Vec3 centre = rr->bounds().center;
        const float dist = glm::dot(centre - eye, forward);
        const auto& mats = rr->sharedMaterials();
        const int count = std::min<int>(mesh->SubMeshCount(), static_cast<int>(mats.size()));
        for (int s = 0; s < count; ++s) {
            if (!mats[s] || s >= static_cast<int>(gpu->ranges.size()) || gpu->ranges[s].count == 0)
                continue;
            items.push_back({rr, mesh, gpu, s, mats[s].get(), mats[s]->RenderQueueValue(), dist,
                             i * 64 + static_cast<std::size_t>(s)});
        }
    }
    std::vector<SortedDraw> external;
    const auto sources = m_sortedSources;
    for (const auto& [id, source] : sources) {
        try {
            source(camera, external);
        } catch (const std::exception& e) {
            spdlog::error("RenderPipeline: a sorted draw source failed: {}", e.what());
        }
    }
    for (std::size_t i = 0; i < external.size(); ++i)
        items.push_back({nullptr, nullptr, nullptr, 0, nullptr, external[i].queue,
                         external[i].distance, renderers.size() * 64 + i, &external[i].draw});
    std::stable_sort(items.begin(), items.end(), [](const DrawItem& a, const DrawItem& b) {
        if (a.queue != b.queue)
            return a.queue < b.queue;
        const int sa = a.renderer ? a.renderer->sortingOrder : 0;
        const int sb = b.renderer ? b.renderer->sortingOrder : 0;
        if (sa != sb)
            return sa < sb;
        if (a.queue >= 2500) {
            if (a.distance != b.distance)
                return a.distance > b.distance;
        } else {
            const auto ma = a.material ? a.material->Serial() : 0;
            const auto mb = b.material ? b.material->Serial() : 0;
            if (ma != mb)
                return ma < mb;
            if (a.distance != b.distance)
                return a.distance < b.distance;
        }
        return a.order < b.order;
    });

    const Program* bound = nullptr;
    const Material* applied = nullptr;
    auto draw = [&](const DrawItem& it, bool depthOnly) {
        const Program* p = d.GetProgram(it.material->Shader());
        if (!p)
            return;
        if (p != bound) {
            glUseProgram(p->id);
            glUniformMatrix4fv(p->Uniform("u_ViewProj"), 1, GL_FALSE, glm::value_ptr(viewProj));
            glUniform3fv(p->Uniform("u_CameraPos"), 1, glm::value_ptr(eye));
            glUniform3fv(p->Uniform("u_LightDir"), 1, glm::value_ptr(lightDir));
            glUniform3fv(p->Uniform("u_Ambient"), 1, glm::value_ptr(ambient));
            bound = p;
            applied = nullptr;
        }
        const int layer = it.renderer->node()->Layer();
        const bool lit = key && (key->cullingMask & (1u << layer));
        const Vec3 lc = lit ? lightColor : Vec3(0.0f);
        glUniform3fv(p->Uniform("u_LightColor"), 1, glm::value_ptr(lc));
        if (it.material != applied) {
            d.ApplyMaterial(*p, *it.material);
            applied = it.material;
        }
        const Mat4& model = it.renderer->node()->LocalToWorld();
        const Mat3 normal = glm::transpose(glm::inverse(Mat3(model)));
        glUniformMatrix4fv(p->Uniform("u_Model"), 1, GL_FALSE, glm::value_ptr(model));
        glUniformMatrix3fv(p->Uniform("u_NormalMatrix"), 1, GL_FALSE, glm::value_ptr(normal));
        // A mirroring transform turns clockwise faces anticlockwise on screen.
        d.ApplyRenderState(*it.material, depthAvailable, glm::determinant(Mat3(model)) < 0.0f);

        glBindVertexArray(it.gpu->vao);
        // Constant values for attributes the mesh lacks.
        if (!it.gpu->hasNormals)
            glVertexAttrib4f(1, 0, 0, 0, 0);
        if (!it.gpu->hasTangents)
            glVertexAttrib4f(2, 1, 0, 0, 1);
        if (!it.gpu->hasUvs)
            glVertexAttrib4f(3, 0, 0, 0, 0);
        if (!it.gpu->hasColors)
            glVertexAttrib4f(4, 1, 1, 1, 1);
        const auto& range = it.gpu->ranges[it.subMesh];
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(range.count), GL_UNSIGNED_INT,
                       reinterpret_cast<void*>(static_cast<uintptr_t>(range.first) * 4));
        if (depthOnly) {
            ++m_frameStats.depthPassDraws;
            return;
        }
        ++m_frameStats.drawCalls;
        m_frameStats.triangles += range.count / 3;
    };
    // Depth first: opaque geometry that writes depth lays down the nearest depth of every pixel
    // without colour, nearest first, so the colour pass shades only the fragments that are seen
    // (on a software rasteriser shading is most of a frame, and models in front of each other
    // were shaded once per layer). The same programs draw both passes, so the depths are equal
    // and the depth test (less or equal) lets through exactly what the draw order alone would
    // have left on top: the picture does not change. It costs a second pass over the geometry,
    // so it runs only where models cover much of each other on screen.
    std::vector<const DrawItem*> occluders;
    if (depthAvailable)
        for (const DrawItem& it : items)
            if (it.material && !it.material->IsTransparent() &&
                (!it.material->HasFloat("_ZWrite") || it.material->GetFloat("_ZWrite") > 0.5f))
                occluders.push_back(&it);
    if (OverlapPays(occluders, viewProj)) {
        std::stable_sort(
            occluders.begin(), occluders.end(),
            [](const DrawItem* a, const DrawItem* b) { return a->distance < b->distance; });
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        for (const DrawItem* it : DepthPassDraws(occluders, viewProj)) draw(*it, true);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
    for (const DrawItem& it : items) {
        if (!it.external) {
            draw(it, false);
            continue;
        }
        try {
            (*it.external)();
        } catch (const std::exception& e) {
            spdlog::error("RenderPipeline: a sorted draw failed: {}", e.what());
        }
        // The draw used its own programs, target binding and viewport.
        bound = nullptr;
        applied = nullptr;
        if (!d.BindTarget(target, tw, th))
            return;
        glViewport(vx, vy, vw, vh);
        glEnable(GL_SCISSOR_TEST);
        glScissor(vx, vy, vw, vh);
    }
    glBindVertexArray(0);
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glFrontFace(GL_CW);

    camera.onPostRender.Invoke(camera);
}

}  // namespace holo
