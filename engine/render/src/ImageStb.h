// The picture formats decoded through stb_image (BMP and TGA), for the image codecs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "holo/render/Image.h"

namespace holo::detail {

bool IsBmp(std::span<const uint8_t> bytes);
bool IsTga(std::span<const uint8_t> bytes);
// Bottom row first, RGBA 8-bit; logs one line when unreadable.
std::optional<Image> DecodeBmpOrTga(std::span<const uint8_t> bytes);

}  // namespace holo::detail
