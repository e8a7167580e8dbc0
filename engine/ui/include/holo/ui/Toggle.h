// An on/off switch. Tapping it flips isOn; a change tells onValueChanged with the new state.
// In a ToggleGroup, turning one on turns the others off (each telling its own listeners),
// and unless the group allows switching off, the last one on cannot be turned off.
#pragma once

#include "holo/core/Signal.h"
#include "holo/ui/Selectable.h"

namespace holo::ui {

class ToggleGroup;

class Toggle : public Selectable, public IPointerClickHandler {
    HOLO_COMPONENT(Toggle)
public:
    Signal<bool> onValueChanged;
    // Shown while on (a checkmark, a highlight), hidden while off, with the graphics below it.
    Ref<Graphic> graphic;

    bool isOn() const { return m_isOn; }
    // Sets the state and tells the listeners when it changed.
    void SetIsOn(bool on) { Set(on, true); }
    void SetIsOnWithoutNotify(bool on) { Set(on, false); }

    ToggleGroup* group() const { return m_group.Get(); }
    void SetGroup(ToggleGroup* group);

    void OnPointerClick(PointerEventData& e) override;
    void OnEnable() override;
    void OnDisable() override;
    void OnCloned(const CloneMap& map) override;

private:
    friend class ToggleGroup;
    void Set(bool on, bool notify);
    void UpdateGraphic();
    bool m_isOn = false;
    Ref<ToggleGroup> m_group;
};

}  // namespace holo::ui
