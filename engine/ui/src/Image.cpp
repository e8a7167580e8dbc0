/*
 * Turns a sprite or a plain colour into quads for a UI rectangle. The sprite's pixel rectangle
 * becomes texture coordinates, an optional aspect correction shrinks the target, and the type then
 * selects nine slices, a partial fill or one stretched quad. Without a RectTransform nothing is
 * emitted.
 */
#include "holo/ui/Image.h"

#include <algorithm>

#include "holo/core/Node.h"
#include "holo/render/Texture.h"
#include "holo/ui/RectTransform.h"

namespace holo::ui {

// A bordered sprite turns Simple into Sliced, so a caller that wants it stretched whole must set
// the type after this call.
void Image::SetSprite(std::shared_ptr<Sprite> s) {
    sprite = std::move(s);
    if (sprite && sprite->HasBorder() && type == Type::Simple)
        type = Type::Sliced;
}

Vec2 Image::NativeSize() const {
    if (!sprite)
        return Vec2(0.0f);
    // The floor avoids a division by zero. A 200x100 sprite at 2 pixels per unit gives 100x50.
    return sprite->rect.size() / std::max(sprite->pixelsPerUnit, 1e-6f);
}

void Image::SetNativeSize() {
    if (auto* rt = rectTransform(); rt && sprite)
        rt->SetSize(NativeSize());
}

namespace {
Rect SpriteUv(const Sprite& s) {
    const float w = s.texture ? static_cast<float>(s.texture->Width()) : 1.0f;
    const float h = s.texture ? static_cast<float>(s.texture->Height()) : 1.0f;
    return Rect{s.rect.x / w, s.rect.y / h, s.rect.width / w, s.rect.height / h};
}
}  // namespace

void Image::PopulateGeometry(UiGeometry& out, const Color& tint) const {
    const RectTransform* rt = rectTransform();
    if (!rt)
        return;
    Rect r = rt->rect();
    const Color c = color * tint;
    std::shared_ptr<Texture> texture = sprite ? sprite->texture : nullptr;
    const Rect uv = sprite ? SpriteUv(*sprite) : Rect{0, 0, 1, 1};

    if (preserveAspect && sprite && sprite->rect.width > 0 && sprite->rect.height > 0 &&
        type != Type::Sliced) {
        const float aspect = sprite->rect.width / sprite->rect.height;
        // Fits the sprite inside the rectangle and centres it. For a square sprite in 200x100 the
        // ratio 2 exceeds 1, so the width becomes 100 and x moves by 50.
        if (r.width / std::max(r.height, 1e-6f) > aspect) {
            const float w = r.height * aspect;
            r.x += (r.width - w) * 0.5f;
            r.width = w;
        } else {
            const float h = r.width / aspect;
            r.y += (r.height - h) * 0.5f;
            r.height = h;
        }
    }

    if (type == Type::Sliced && sprite && sprite->HasBorder()) {
        const float scale = 1.0f / std::max(sprite->pixelsPerUnit * pixelsPerUnitMultiplier, 1e-6f);
        Vec4 b = sprite->border * scale;  // left, bottom, right, top
        // Borders larger than the rectangle shrink together so corners stay round.
        const float sx = b.x + b.z > r.width ? r.width / (b.x + b.z) : 1.0f;
        const float sy = b.y + b.w > r.height ? r.height / (b.y + b.w) : 1.0f;
        // Borders of 30 + 30 in a width of 40 scale by 2/3 to 20 each. The middle column then has
        // no width, and AddRect drops cells without size.
        b.x *= sx;
        b.z *= sx;
        b.y *= sy;
        b.w *= sy;
        const float tw = sprite->texture ? static_cast<float>(sprite->texture->Width()) : 1.0f;
        const float th = sprite->texture ? static_cast<float>(sprite->texture->Height()) : 1.0f;
        const float xs[4] = {r.xMin(), r.xMin() + b.x, r.xMax() - b.z, r.xMax()};
        const float ys[4] = {r.yMin(), r.yMin() + b.y, r.yMax() - b.w, r.yMax()};
        const Vec4 tb = sprite->border;
        // Texture borders keep their full sprite size, so a shrunken corner is scaled down and not
        // cut off.
        const float us[4] = {uv.xMin(), uv.xMin() + tb.x / tw, uv.xMax() - tb.z / tw, uv.xMax()};
        const float vs[4] = {uv.yMin(), uv.yMin() + tb.y / th, uv.yMax() - tb.w / th, uv.yMax()};
        for (int iy = 0; iy < 3; ++iy)
            for (int ix = 0; ix < 3; ++ix) {
                if (ix == 1 && iy == 1 && !fillCenter)
                    continue;
                out.AddRect(texture, Rect{xs[ix], ys[iy], xs[ix + 1] - xs[ix], ys[iy + 1] - ys[iy]},
                            Rect{us[ix], vs[iy], us[ix + 1] - us[ix], vs[iy + 1] - vs[iy]}, c);
            }
        return;
    }

    if (type == Type::Filled) {
        // Position and texture coordinates are cut by the same share, so the picture is revealed
        // and not squeezed. At 0.25 a width of 200 becomes 50, and origin 1 keeps that part at the
        // right or top end.
        const float amount = Clamp01(fillAmount);
        Rect fr = r, fuv = uv;
        if (fillMethod == FillMethod::Horizontal) {
            fr.width = r.width * amount;
            fuv.width = uv.width * amount;
            if (fillOrigin == 1) {
                fr.x = r.xMax() - fr.width;
                fuv.x = uv.xMax() - fuv.width;
            }
        } else {
            fr.height = r.height * amount;
            fuv.height = uv.height * amount;
            if (fillOrigin == 1) {
                fr.y = r.yMax() - fr.height;
                fuv.y = uv.yMax() - fuv.height;
            }
        }
        out.AddRect(texture, fr, fuv, c);
        return;
    }
    out.AddRect(texture, r, uv, c);
}

}  // namespace holo::ui
