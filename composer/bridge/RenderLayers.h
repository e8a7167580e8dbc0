// Render layers by name. The main camera draws every layer except these: the screens' UI is
// drawn on its own, "RenderText" holds canvases only their own cameras render into pictures
// (the text sphere's text), and the veil over the scene while an item is edited is the edit
// focus's own. The item being edited is on "EditFocus": the main camera draws it where it
// stands, so a recording or a cover never depends on the focus; the focus draws it once more
// over the veil (entities/EditFocus.h).
#pragma once

#include <cstdint>
#include <string_view>

namespace holostage::RenderLayers {

inline constexpr int UI = 5;
inline constexpr int RenderText = 8;
inline constexpr int EditFocus = 9;
inline constexpr int EditVeil = 10;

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

inline constexpr uint32_t MainCameraMask = ~((1u << UI) | (1u << RenderText) | (1u << EditVeil));

}  // namespace holostage::RenderLayers
