// The ruler's marks, built into a layout node: a tick every second along its width, a taller
// tick and a label every 5 seconds. Anchored by fraction, so they follow the ruler's width.
//   {"type": "TimeScaleMarks", "baseline": 8, "labelY": 56}
#include <string>

#include <holo/core/Node.h>
#include <holo/ui/Image.h>
#include <holo/ui/Layout.h>
#include <holo/ui/RectTransform.h>
#include <holo/ui/Text.h>

#include "timeline/TimeLineForm.h"

namespace holostage {

namespace {
constexpr holo::Color kMinorTick{1.0f, 1.0f, 1.0f, 0.18f};
constexpr holo::Color kMajorTick{0.6f, 0.6f, 0.6f, 1.0f};

holo::ui::RectTransform* Mark(holo::Node& parent, const std::string& name, float fraction,
                              holo::Vec2 pos, holo::Vec2 size) {
    holo::Node* node = parent.CreateChild(name);
    auto* rect = node->AddComponent<holo::ui::RectTransform>();
    rect->SetAnchors({fraction, 0.0f}, {fraction, 0.0f});
    rect->SetPivot({0.5f, 0.0f});
    rect->SetSizeDelta(size);
    rect->SetAnchoredPosition(pos);
    return rect;
}
}  // namespace

static const bool s_layoutTimeScaleMarks = [] {
    holo::ui::RegisterLayoutComponent(
        "TimeScaleMarks", [](holo::Node& node, const holo::Json& desc, holo::ui::LayoutContext&) {
            const float baseline = desc.value("baseline", 8.0f);
            const float labelY = desc.value("labelY", 56.0f);
            const int seconds = static_cast<int>(TimeLineForm::Duration);
            for (int s = 0; s <= seconds; ++s) {
                const float fraction = static_cast<float>(s) / static_cast<float>(seconds);
                const bool major = s % 5 == 0;
                auto* tick = Mark(node, "Tick_" + std::to_string(s), fraction, {0.0f, baseline},
                                  {2.0f, major ? 24.0f : 12.0f});
                auto* image = tick->node()->AddComponent<holo::ui::Image>();
                image->color = major ? kMajorTick : kMinorTick;
                image->raycastTarget = false;
                if (!major)
                    continue;
                auto* label = Mark(node, "Label_" + std::to_string(s), fraction, {0.0f, labelY},
                                   {72.0f, 32.0f});
                auto* text = label->node()->AddComponent<holo::ui::Text>();
                // The first label starts at its tick, so it stays clear of the read-out beside it.
                if (s == 0)
                    label->SetPivot({0.0f, 0.0f});
                text->SetText(std::to_string(s) + "s");
                text->fontSize = 24;
                text->alignment =
                    s == 0 ? holo::ui::TextAnchor::MiddleLeft : holo::ui::TextAnchor::MiddleCenter;
                text->tabularFigures = true;
                text->color = kMajorTick;
                text->raycastTarget = false;
            }
        });
    return true;
}();

}  // namespace holostage
