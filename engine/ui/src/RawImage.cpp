/*
 * Draws the part of a texture chosen by uvRect over the node's rectangle, and can size that
 * rectangle to match.
 */
#include "holo/ui/RawImage.h"

#include "holo/render/Texture.h"
#include "holo/ui/RectTransform.h"

namespace holo::ui {

// A texture 256 wide with uvRect.width 0.5 gives a width of 128.
void RawImage::SetNativeSize() {
    if (auto* rt = rectTransform(); rt && texture)
        rt->SetSize(Vec2(static_cast<float>(texture->Width()) * uvRect.width,
                         static_cast<float>(texture->Height()) * uvRect.height));
}

void RawImage::PopulateGeometry(UiGeometry& out, const Color& tint) const {
    const RectTransform* rt = rectTransform();
    if (!rt)
        return;
    out.AddRect(texture, rt->rect(), uvRect, color * tint);
}

}  // namespace holo::ui
