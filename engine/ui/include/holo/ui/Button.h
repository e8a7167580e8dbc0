// A button: tells onClick when tapped (pointer down and up on it, no drag between) while
// interactable.
#pragma once

#include "holo/core/Signal.h"
#include "holo/ui/Selectable.h"

namespace holo::ui {

class Button : public Selectable, public IPointerClickHandler {
    HOLO_COMPONENT(Button)
public:
    Signal<> onClick;

    void OnPointerClick(PointerEventData& e) override;
    void OnCloned(const CloneMap& map) override;
};

}  // namespace holo::ui
