// A sprite drawn in the node's rectangle: stretched, 9-sliced or partly filled. Without a
// sprite it is a plain rectangle of its colour.
#pragma once

#include <memory>

#include "holo/ui/Graphic.h"
#include "holo/ui/Sprite.h"

namespace holo::ui {

class Image : public Graphic {
    HOLO_COMPONENT(Image)
public:
    enum class Type { Simple, Sliced, Filled };
    enum class FillMethod { Horizontal, Vertical };

    std::shared_ptr<Sprite> sprite;
    Type type = Type::Simple;
    bool preserveAspect = false;
    bool fillCenter = true;
    FillMethod fillMethod = FillMethod::Horizontal;
    // 0 fills from the left (bottom), 1 from the right (top).
    int fillOrigin = 0;
    float fillAmount = 1.0f;
    // Scales the drawn 9-slice borders (2 halves the corner radius on screen).
    float pixelsPerUnitMultiplier = 1.0f;

    // Sets the sprite and switches to Sliced when it has borders.
    void SetSprite(std::shared_ptr<Sprite> s);
    // Size of the sprite in reference pixels (0 without one).
    Vec2 NativeSize() const;
    void SetNativeSize();

    void PopulateGeometry(UiGeometry& out, const Color& tint) const override;
};

}  // namespace holo::ui
