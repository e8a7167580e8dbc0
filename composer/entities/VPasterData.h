// What the recording needs of one sticker to turn it into a plane in the scene.
#pragma once

#include <optional>
#include <string>

#include <holo/core/Math.h>

namespace holostage {

struct VPasterData {
    // Plane size: the image's drawn width in overlay units / 200.
    float Scale = 0.0f;
    // Plane position: (overlay x / -20, 0, overlay y / -20).
    holo::Vec3 Pos{0.0f};
    // The sticker's sprite name ("Stickers_{n}"); none for a sticker without an image.
    std::optional<std::string> ImagePath;
};

}  // namespace holostage
