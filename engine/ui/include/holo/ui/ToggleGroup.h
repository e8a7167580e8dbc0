// Keeps at most one of its toggles on; with allowSwitchOff false, exactly one once any is.
// Toggles join while they are enabled. Main thread only.
#pragma once

#include <vector>

#include "holo/core/Component.h"
#include "holo/core/Object.h"

namespace holo::ui {

class Toggle;

class ToggleGroup : public Component {
    HOLO_COMPONENT(ToggleGroup)
public:
    bool allowSwitchOff = false;

    // Turns every other member off; `notify` tells their listeners.
    void NotifyToggleOn(Toggle& toggle, bool notify = true);
    // Switches every member off, even with allowSwitchOff false; each one that was on tells
    // its listeners when `notify` is set.
    void SetAllTogglesOff(bool notify = true);
    bool AnyTogglesOn() const;
    std::vector<Toggle*> ActiveToggles() const;
    Toggle* GetFirstActiveToggle() const;
    std::vector<Toggle*> Toggles() const;

    void RegisterToggle(Toggle& toggle);
    void UnregisterToggle(Toggle& toggle);
    // Enforces the one-on rule now (also done when the group starts).
    void EnsureValidState();

    void Start() override { EnsureValidState(); }
    void OnEnable() override { EnsureValidState(); }
    void OnCloned(const CloneMap&) override { m_toggles.clear(); }

private:
    std::vector<Ref<Toggle>> m_toggles;
};

}  // namespace holo::ui
