#include "holo/ui/Button.h"

namespace holo::ui {

void Button::OnPointerClick(PointerEventData&) {
    if (!IsActiveAndEnabled() || !IsInteractable())
        return;
    onClick.Invoke();
}

void Button::OnCloned(const CloneMap& map) {
    Selectable::OnCloned(map);
    // Listeners belong to the code that added them to the original.
    onClick.RemoveAllListeners();
}

}  // namespace holo::ui
