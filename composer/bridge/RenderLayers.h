// Render layers by name. The main camera draws every layer except these two: the screens'
// UI is drawn on its own, and "RenderText" holds canvases only their own cameras render into
// pictures (the text sphere's text).
#pragma once

#include <cstdint>
#include <string_view>

namespace holostage::RenderLayers {

inline constexpr int UI = 5;
inline constexpr int RenderText = 8;

// The layer of that name; -1 for a name that is not a layer.
inline int NameToLayer(std::string_view name) {
    if (name == "UI")
        return UI;
    if (name == "RenderText")
        return RenderText;
    if (name == "Default")
        return 0;
    return -1;
}

inline constexpr uint32_t MainCameraMask = ~((1u << UI) | (1u << RenderText));

}  // namespace holostage::RenderLayers
