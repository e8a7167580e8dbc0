// A texture (a picture, a render texture such as the 3D view) drawn in the node's rectangle,
// showing the part uvRect of it.
#pragma once

#include <memory>

#include "holo/ui/Graphic.h"

namespace holo::ui {

class RawImage : public Graphic {
    HOLO_COMPONENT(RawImage)
public:
    std::shared_ptr<Texture> texture;
    Rect uvRect{0, 0, 1, 1};

    void SetTexture(std::shared_ptr<Texture> t) { texture = std::move(t); }
    void SetNativeSize();

    void PopulateGeometry(UiGeometry& out, const Color& tint) const override;
};

}  // namespace holo::ui
