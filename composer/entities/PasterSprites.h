// The fourteen sticker pictures, drawn by code: "Paster/Texture/Stickers_{n}" as built-in
// textures (the recording's planes) and "Paster/Item/Stickers_{n}" as sprites (the overlay),
// both the same 512 x 512 picture with a transparent background; the sticker panel shows
// "Paster/Thumbnail/Stickers_{n}", the same drawn at 256 x 256 (its cells are 120 across, and
// fourteen full-size pictures held for it would be 14 MiB).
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
    static constexpr int kThumbnailSize = 256;

    // Sticker n drawn at size x size pixels; an empty image for a number out of range.
    static holo::Image Draw(int n, int size = kSize);
    // "Stickers_{n}".
    static std::string Name(int n);
    // The sprite "Paster/Item/Stickers_{n}", registered on first use; nullptr out of range.
    static std::shared_ptr<holo::ui::Sprite> Sprite(int n);
    // The panel's sprite "Paster/Thumbnail/Stickers_{n}" (named "Stickers_{n}" too).
    static std::shared_ptr<holo::ui::Sprite> Thumbnail(int n);
    // The number in a sprite name such as "Stickers_7" (the text after the last "_"); -1 when
    // there is none.
    static int NumberOf(const std::string& spriteName);
};

}  // namespace holostage
