// Immediate 2D drawing for the UI and text: batches of textured, coloured triangles drawn into
// the current target in the order given (the caller sorts).
//
//   Draw2D::Begin(target, Draw2D::CanvasProjection(w, h));   // target nullptr: the screen
//   Draw2D::SetClipRect(Rect{...});                           // optional, target pixels
//   Draw2D::Draw(vertices, indices, texture);                  // UI shader
//   Draw2D::Draw(vertices, indices, atlas, Shader2D::Text);    // glyphs: alpha from the atlas
//   Draw2D::End();
//
// Positions go through the projection given to Begin: CanvasProjection(w, h) maps canvas pixels
// with (0, 0) at the lower left and y up onto the whole target; a camera's ViewProjection()
// places world-space canvases. Both triangle windings are drawn. The UI shader outputs
// vertex colour x material "_Color" x texture; the Text shader takes only the texture's alpha.
// Colours are straight (not premultiplied) alpha and blend over what is there. The texture is
// used at once and not kept. Main thread, between Begin and End only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "holo/core/Math.h"

namespace holo {

class Texture;
class Material;
class RenderTexture;

struct Vertex2D {
    Vec3 position{0.0f};
    Vec2 uv{0.0f};
    Color color{1.0f};
};

enum class Shader2D { UI, Text };

// A clip rectangle in whole target pixels, as the scissor test takes it.
struct ScissorBox {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const ScissorBox&, const ScissorBox&) = default;
};
// The pixels a clip rectangle covers (rounded outwards), for any float input: coordinates are
// clamped to ±2^24 (more than any target), NaN counts as 0, and a negative size is empty.
ScissorBox ScissorFor(const Rect& rect);

class Draw2D {
public:
    // False (logged) without a device or when the target cannot be drawn into.
    static bool Begin(RenderTexture* target, const Mat4& projection, bool depthTest = false);
    // Into a window's own back buffer, around an offscreen screen (GraphicsDevice presenter).
    static bool BeginWindow(const Mat4& projection);
    static Mat4 CanvasProjection(float width, float height);
    // Pixels of the target outside the rectangle stay untouched; nullopt draws everywhere.
    static void SetClipRect(std::optional<Rect> rect);
    // texture nullptr draws plain colour. material (optional) supplies "_Color" and, when
    // texture is nullptr, "_MainTex".
    static void Draw(std::span<const Vertex2D> vertices, std::span<const uint32_t> indices,
                     Texture* texture, Shader2D shader = Shader2D::UI,
                     const Material* material = nullptr);
    // Two triangles covering `rect` with uv (0,0)..(1,1).
    static void DrawRect(const Rect& rect, Texture* texture, const Color& color = Color(1.0f),
                         Shader2D shader = Shader2D::UI);
    static void End();
    // Target size of the current batch, in pixels.
    static IVec2 TargetSize();

private:
    static bool BeginBound(int width, int height, const Mat4& projection, bool depthTest);
};

}  // namespace holo
