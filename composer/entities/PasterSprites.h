// The fourteen sticker pictures, drawn by code: "Paster/Texture/Stickers_{n}" as built-in
// textures (the recording's planes) and "Paster/Item/Stickers_{n}" as sprites (the overlay and
// the sticker panel), both the same 512 x 512 picture with a transparent background.
// Main thread only (sprites and textures are registered on first use).
#pragma once

#include <memory>
#include <string>

#include <holo/render/Image.h>

namespace holo::ui {
struct Sprite;
}

namespace holostage {

class PasterSprites {
public:
    static constexpr int kCount = 14;
    static constexpr int kSize = 512;

    // Sticker n drawn at size x size pixels; an empty image for a number out of range.
    static holo::Image Draw(int n, int size = kSize);
    // "Stickers_{n}".
    static std::string Name(int n);
    // The sprite "Paster/Item/Stickers_{n}", registered on first use; nullptr out of range.
    static std::shared_ptr<holo::ui::Sprite> Sprite(int n);
    // The number in a sprite name such as "Stickers_7" (the text after the last "_"); -1 when
    // there is none.
    static int NumberOf(const std::string& spriteName);
};

}  // namespace holostage
