// Keeps a screen's root panel clear of the host's status and navigation bars: the host's
// insets when it sent a top inset, else the platform's safe area. Applied once, at creation.
#pragma once

#include <holo/core/Component.h>

namespace holo::ui {
class RectTransform;
}

namespace holostage {

class SafeAreaPanel : public holo::Component {
    HOLO_COMPONENT(SafeAreaPanel)
public:
    void Awake() override;
    holo::ui::RectTransform* target = nullptr;
};

}  // namespace holostage
