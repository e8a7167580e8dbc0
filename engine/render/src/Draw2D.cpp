/*
 * Draws batches of 2D triangles immediately, one glDrawElements per Draw call. Begin or
 * BeginWindow binds a framebuffer and, through BeginBound, stores the projection, depth choice and
 * size in the global g_state; Draw and SetClipRect work from it until End clears its active flag.
 * There is one g_state, so passes do not nest: a second Begin replaces the first. Batches share
 * one vertex array and buffer pair kept in the device, refilled by each Draw.
 */
#include "holo/render/Draw2D.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>

#include "DeviceImpl.h"

namespace holo {

namespace {

struct State {
    bool active = false;
    Mat4 projection{1.0f};
    bool depthTest = false;
    int width = 0, height = 0;
};
State g_state;

const Material& DefaultMaterial(Shader2D shader) {
    static const Material ui("UI");
    static const Material text("Text");
    return shader == Shader2D::Text ? text : ui;
}

}  // namespace

bool Draw2D::Begin(RenderTexture* target, const Mat4& projection, bool depthTest) {
    auto* d = CurrentDeviceImpl();
    if (!d) {
        spdlog::error("Draw2D: no graphics device");
        return false;
    }
    int w = 0, h = 0;
    if (!d->BindTarget(target, w, h))
        return false;
    return BeginBound(w, h, projection, depthTest && (!target || target->HasDepth()));
}

// Draws straight into framebuffer 0, whereas Begin with a null target goes to the device's screen
// texture when there is one.
bool Draw2D::BeginWindow(const Mat4& projection) {
    auto* d = CurrentDeviceImpl();
    if (!d) {
        spdlog::error("Draw2D: no graphics device");
        return false;
    }
    const IVec2 size = GraphicsDevice::Current()->WindowSize();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return BeginBound(size.x, size.y, projection, false);
}

bool Draw2D::BeginBound(int w, int h, const Mat4& projection, bool depthTest) {
    auto* d = CurrentDeviceImpl();
    g_state = {true, projection, depthTest, w, h};
    glViewport(0, 0, w, h);
    glDisable(GL_SCISSOR_TEST);
    // Made once per device. The vertex array records the attribute layout and the index buffer, so
    // Draw only has to bind it.
    if (!d->streamVao) {
        glGenVertexArrays(1, &d->streamVao);
        glGenBuffers(1, &d->streamVbo);
        glGenBuffers(1, &d->streamIbo);
        glBindVertexArray(d->streamVao);
        glBindBuffer(GL_ARRAY_BUFFER, d->streamVbo);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, d->streamIbo);
        const auto stride = static_cast<GLsizei>(sizeof(Vertex2D));
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<void*>(offsetof(Vertex2D, position)));
        glEnableVertexAttribArray(3);
        glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<void*>(offsetof(Vertex2D, uv)));
        glEnableVertexAttribArray(4);
        glVertexAttribPointer(4, 4, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<void*>(offsetof(Vertex2D, color)));
        glDisableVertexAttribArray(1);
        glDisableVertexAttribArray(2);
        glBindVertexArray(0);
    }
    return true;
}

// y = 0 lands on the bottom edge and larger z lies farther away. On an 800x600 canvas (400, 300,
// 0) maps to the centre. The floor of 1e-3 keeps a zero-sized canvas from dividing by zero.
Mat4 Draw2D::CanvasProjection(float width, float height) {
    return glm::orthoLH_NO(0.0f, std::max(width, 1e-3f), 0.0f, std::max(height, 1e-3f), -1000.0f,
                           1000.0f);
}

ScissorBox ScissorFor(const Rect& rect) {
    static constexpr double kLimit = 16777216.0;
    // Edges in double (x + width of two large floats fits), then clamped into int range.
    auto edge = [](double v) {
        return std::isnan(v) ? 0.0 : std::clamp(v, -kLimit, kLimit);
    };
    const double x0 = std::floor(edge(rect.x));
    const double y0 = std::floor(edge(rect.y));
    const double x1 = std::ceil(edge(static_cast<double>(rect.x) + rect.width));
    const double y1 = std::ceil(edge(static_cast<double>(rect.y) + rect.height));
    return {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(std::max(0.0, x1 - x0)),
            static_cast<int>(std::max(0.0, y1 - y0))};
}

void Draw2D::SetClipRect(std::optional<Rect> rect) {
    if (!g_state.active)
        return;
    if (!rect) {
        glDisable(GL_SCISSOR_TEST);
        return;
    }
    const ScissorBox box = ScissorFor(*rect);
    glEnable(GL_SCISSOR_TEST);
    glScissor(box.x, box.y, box.width, box.height);
}

void Draw2D::Draw(std::span<const Vertex2D> vertices, std::span<const uint32_t> indices,
                  Texture* texture, Shader2D shader, const Material* material) {
    auto* d = CurrentDeviceImpl();
    if (!g_state.active || !d) {
        spdlog::error("Draw2D::Draw outside Begin/End");
        return;
    }
    if (vertices.empty() || indices.size() < 3)
        return;
    // Checked before any GL call, as an index past the vertices would make the GPU read outside
    // the buffer.
    for (uint32_t i : indices) {
        if (i >= vertices.size()) {
            spdlog::warn("Draw2D: index {} past {} vertices; batch skipped", i, vertices.size());
            return;
        }
    }
    const Program* p = d->GetProgram(shader == Shader2D::Text ? "Text" : "UI");
    if (!p)
        return;
    glUseProgram(p->id);
    const Mat4 identity(1.0f);
    const Mat3 identity3(1.0f);
    glUniformMatrix4fv(p->Uniform("u_ViewProj"), 1, GL_FALSE, glm::value_ptr(g_state.projection));
    glUniformMatrix4fv(p->Uniform("u_Model"), 1, GL_FALSE, glm::value_ptr(identity));
    glUniformMatrix3fv(p->Uniform("u_NormalMatrix"), 1, GL_FALSE, glm::value_ptr(identity3));
    d->ApplyMaterial(*p, material ? *material : DefaultMaterial(shader), texture);

    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    // Alpha uses the factor ONE so that an opaque target stays opaque: source alpha 0.5 over 1
    // gives 0.5 + 0.5 = 1, where SRC_ALPHA would give 0.75.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    if (g_state.depthTest) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    // Batches never hide one another, so call order decides what is on top. This must follow
    // texture preparation, because PrepareTarget turns depth writes on when it makes a target.
    glDepthMask(GL_FALSE);

    glBindVertexArray(d->streamVao);
    // The array buffer binding is not part of the vertex array's state, so the upload needs its
    // own bind.
    glBindBuffer(GL_ARRAY_BUFFER, d->streamVbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size_bytes()), vertices.data(),
                 GL_STREAM_DRAW);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size_bytes()),
                 indices.data(), GL_STREAM_DRAW);
    // Vertex2D carries no normal, so every vertex gets this constant one.
    glVertexAttrib4f(1, 0, 0, -1, 0);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices.size() - indices.size() % 3),
                   GL_UNSIGNED_INT, nullptr);
    glBindVertexArray(0);
}

void Draw2D::DrawRect(const Rect& r, Texture* texture, const Color& color, Shader2D shader) {
    const Vertex2D v[4] = {
        {{r.x, r.y, 0}, {0, 0}, color},
        {{r.x, r.y + r.height, 0}, {0, 1}, color},
        {{r.x + r.width, r.y + r.height, 0}, {1, 1}, color},
        {{r.x + r.width, r.y, 0}, {1, 0}, color},
    };
    const uint32_t idx[6] = {0, 1, 2, 0, 2, 3};
    Draw(v, idx, texture, shader);
}

void Draw2D::End() {
    if (!g_state.active)
        return;
    glDisable(GL_SCISSOR_TEST);
    // Depth writes go back on because glClear leaves the depth buffer untouched while the mask is
    // off.
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    g_state.active = false;
}

// Still holds the last pass's size after End; 0x0 before the first pass.
IVec2 Draw2D::TargetSize() {
    return {g_state.width, g_state.height};
}

}  // namespace holo
