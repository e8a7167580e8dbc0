/*
 * Insets the panel's rect vertically on waking, from the host's offsets or else the platform's
 * safe area; horizontal offsets become zero.
 */
#include "bridge/SafeAreaPanel.h"

#include <holo/core/Node.h>
#include <holo/ui/Input.h>
#include <holo/ui/RectTransform.h>

#include "bridge/AppConst.h"

namespace holostage {

void SafeAreaPanel::Awake() {
    target = node()->GetComponent<holo::ui::RectTransform>();
    if (!target) return;
    const auto& offset = AppConst::ScreenOffset;
    // Only a positive top inset selects this branch. Offsets {80, 40} give a bottom offset of 40
    // and a top offset of -80.
    if (offset[0] > 0) {
        target->SetOffsetMin({0.0f, static_cast<float>(offset[1])});
        target->SetOffsetMax({0.0f, static_cast<float>(-offset[0])});
        return;
    }
    const holo::Rect safe = holo::Screen::SafeArea();
    const float height = static_cast<float>(holo::Screen::Height());
    if (safe.height < height) {
        target->SetOffsetMin({0.0f, safe.yMin()});
        // On a 2400 high screen with a safe yMax of 2300, the top offset is -100.
        target->SetOffsetMax({0.0f, safe.yMax() - height});
    }
}

}  // namespace holostage

#include "bridge/LayoutComponents.h"
namespace holostage {
HOLO_LAYOUT_COMPONENT(SafeAreaPanel);
}
