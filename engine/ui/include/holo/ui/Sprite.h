// A sprite: a region of a texture with optional 9-slice borders, and the built-in sprites the
// UI draws by code (rounded rectangles, circles, rings), looked up by name.
//
// Built-in names (made on first use, anti-aliased, white so an Image colours them):
//   "UI/White"             a plain square
//   "UI/Rounded{R}"        a rounded rectangle with corner radius R pixels, 9-sliced (R 1..256)
//   "UI/RoundedOutline{R}" its 3-pixel outline (selected blocks, focused fields)
//   "UI/Circle"            a disc, 9-sliced at its radius (pills when stretched)
//   "UI/Ring"              a thin circle outline, large enough to stretch into ovals
// Shared-owned and immutable once made. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "holo/core/Math.h"

namespace holo {
class Texture2D;
}  // namespace holo

namespace holo::ui {

struct Sprite {
    std::string name;
    std::shared_ptr<Texture2D> texture;
    Rect rect;  // pixel region of the texture, x, y lower-left
    // 9-slice borders in pixels: left, bottom, right, top.
    Vec4 border{0.0f};
    // Texture pixels per reference pixel of the drawn borders.
    float pixelsPerUnit = 1.0f;

    bool HasBorder() const { return border.x > 0 || border.y > 0 || border.z > 0 || border.w > 0; }

    // A sprite covering a whole texture.
    static std::shared_ptr<Sprite> Create(std::shared_ptr<Texture2D> texture, Vec4 border = {},
                                          std::string name = {});
    // A registered or built-in sprite; nullptr (logged once) when unknown.
    static std::shared_ptr<Sprite> Find(std::string_view name);
    // Makes a sprite findable by name (replaces one of the same name).
    static void Register(std::string name, std::shared_ptr<Sprite> sprite);
};

}  // namespace holo::ui
