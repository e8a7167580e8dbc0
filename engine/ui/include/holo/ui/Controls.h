// Standard controls built by code in the house look (see the palette below): the parts, their
// names and their wiring, on an existing node whose RectTransform the caller sizes. Layout
// files reach these through "control"; screens that make rows at run time call them directly.
//
// Part names (paths screens may look up):
//   Button       "Text"
//   IconButton   "Icon", "Text"
//   Toggle       "Background", "Background/Checkmark", "Label"
//   ChipToggle   "Background", "Background/Checkmark" (the selected fill), "Label"
//   Slider       "Background", "Fill Area/Fill", "Handle Slide Area/Handle"
//   InputField   "Placeholder", "Text"
//   Dropdown     "Label", "Arrow", "Template/Viewport/Content/Item" with "Item Background",
//                "Item Checkmark", "Item Label"
//   ScrollView   "Viewport", "Viewport/Content"
#pragma once

#include <string>
#include <vector>

#include "holo/core/Math.h"
#include "holo/core/Node.h"
#include "holo/ui/Text.h"

namespace holo::ui {

class Button;
class Toggle;
class Slider;
class InputField;
class Dropdown;
class ScrollRect;

enum class Look { Dark, Light };

struct Palette {
    Color background, panel, line, text, textSecondary, accent, disabled, danger, field, track;
    static const Palette& Of(Look look);
};

namespace controls {

// A label filling the node.
Text* MakeText(Node& node, const std::string& text, int size, const Color& color,
               TextAnchor align = TextAnchor::MiddleCenter, const std::string& font = "Fonts/UI");
// A rounded button with a centred caption; `primary` fills it with the accent colour.
Button* MakeButton(Node& node, const std::string& label, Look look, bool primary = false);
// An icon glyph (a Material Icons name) over an optional small caption, no background.
Button* MakeIconButton(Node& node, const std::string& icon, const std::string& caption, Look look);
Toggle* MakeToggle(Node& node, const std::string& label, Look look, bool isOn = false);
// A pill that fills with the accent colour while on (path lists, choice rows).
Toggle* MakeChipToggle(Node& node, const std::string& label, Look look, bool isOn = false);
Slider* MakeSlider(Node& node, float min, float max, float value, bool wholeNumbers, Look look);
InputField* MakeInputField(Node& node, const std::string& placeholder, Look look);
Dropdown* MakeDropdown(Node& node, const std::vector<std::string>& options, Look look);
// Content gets a layout group along the scrolling axis when `stack` is set.
ScrollRect* MakeScrollView(Node& node, bool horizontal, bool vertical, Look look, bool stack = true,
                           float spacing = 24.0f);

}  // namespace controls
}  // namespace holo::ui
