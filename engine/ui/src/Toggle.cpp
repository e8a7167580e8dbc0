/*
 * Implements an on/off control and the group that makes its members exclusive. A toggle writes its
 * new state first and then tells its group, which switches the other registered toggles off. The
 * group holds only references, and toggles join it when enabled and leave when disabled, so its
 * rules cover the registered members alone. Registration order decides which toggle counts as
 * first.
 */
#include "holo/ui/Toggle.h"

#include <algorithm>

#include "RefRemap.h"
#include "holo/core/Node.h"
#include "holo/ui/Graphic.h"
#include "holo/ui/ToggleGroup.h"

namespace holo::ui {

// --- Toggle ---

void Toggle::Set(bool on, bool notify) {
    // An unchanged value stops here, without callbacks or group work.
    if (m_isOn == on)
        return;
    m_isOn = on;
    ToggleGroup* g = m_group.Get();
    // The group check relies on m_isOn being written already. When B turns on while A is on, A is
    // told to switch off, finds B on through AnyTogglesOn and stays off. If A alone is on and is
    // switched off without allowSwitchOff, it goes back on, and with notify its listeners are
    // called with true.
    if (g && g->IsActiveAndEnabled() && IsActiveAndEnabled()) {
        // Turning on switches the others off; the last one on stays on without switch-off.
        if (m_isOn || (!g->AnyTogglesOn() && !g->allowSwitchOff)) {
            m_isOn = true;
            g->NotifyToggleOn(*this, notify);
        }
    }
    UpdateGraphic();
    if (notify)
        onValueChanged.Invoke(m_isOn);
}

void Toggle::UpdateGraphic() {
    Graphic* g = graphic.Get();
    if (!g)
        return;
    // What is drawn inside the mark (a tick over a fill) shows and hides with it.
    for (Graphic* each : g->node()->GetComponentsInChildren<Graphic>(true))
        each->SetEnabled(m_isOn);
}

void Toggle::SetGroup(ToggleGroup* group) {
    if (ToggleGroup* old = m_group.Get(); old && old != group)
        old->UnregisterToggle(*this);
    m_group = group;
    // An inactive toggle only remembers the group; OnEnable registers it later.
    if (group && IsActiveAndEnabled()) {
        group->RegisterToggle(*this);
        if (m_isOn)
            group->NotifyToggleOn(*this);
    }
}

void Toggle::OnPointerClick(PointerEventData&) {
    if (!IsActiveAndEnabled() || !IsInteractable())
        return;
    SetIsOn(!m_isOn);
}

void Toggle::OnEnable() {
    Selectable::OnEnable();
    if (ToggleGroup* g = m_group.Get()) {
        // Registering comes first so that AnyTogglesOn counts this toggle. Otherwise another one
        // being switched off could find none on and turn itself back on.
        g->RegisterToggle(*this);
        if (m_isOn && g->IsActiveAndEnabled())
            g->NotifyToggleOn(*this);
    }
    UpdateGraphic();
}

void Toggle::OnDisable() {
    // m_group is kept, so enabling the toggle again rejoins the same group.
    if (ToggleGroup* g = m_group.Get())
        g->UnregisterToggle(*this);
    Selectable::OnDisable();
}

void Toggle::OnCloned(const CloneMap& map) {
    Selectable::OnCloned(map);
    graphic = detail::Remap(graphic, map);
    // A toggle cloned without its group stays with the original group; one cloned along with it
    // moves to the group's clone.
    m_group = detail::Remap(m_group, map);
    onValueChanged.RemoveAllListeners();
}

// --- ToggleGroup ---

void ToggleGroup::RegisterToggle(Toggle& toggle) {
    for (auto& r : m_toggles)
        if (r.Get() == &toggle)
            return;
    m_toggles.emplace_back(&toggle);
}

void ToggleGroup::UnregisterToggle(Toggle& toggle) {
    // Also sweeps out references whose toggle is gone.
    std::erase_if(m_toggles, [&](const Ref<Toggle>& r) { return !r || r.Get() == &toggle; });
}

// Returns a separate list, so loops that switch toggles do not walk m_toggles while listeners
// register or unregister.
std::vector<Toggle*> ToggleGroup::Toggles() const {
    std::vector<Toggle*> out;
    for (auto& r : m_toggles)
        if (Toggle* t = r.Get())
            out.push_back(t);
    return out;
}

void ToggleGroup::NotifyToggleOn(Toggle& toggle, bool notify) {
    for (Toggle* t : Toggles()) {
        if (t == &toggle)
            continue;
        if (notify)
            t->SetIsOn(false);
        else
            t->SetIsOnWithoutNotify(false);
    }
}

void ToggleGroup::SetAllTogglesOff(bool notify) {
    const bool old = allowSwitchOff;
    // Without this the last toggle on would turn itself back on in Toggle::Set. The caller's
    // setting is restored afterwards.
    allowSwitchOff = true;
    for (Toggle* t : Toggles()) {
        if (notify)
            t->SetIsOn(false);
        else
            t->SetIsOnWithoutNotify(false);
    }
    allowSwitchOff = old;
}

bool ToggleGroup::AnyTogglesOn() const {
    for (Toggle* t : Toggles())
        if (t->isOn())
            return true;
    return false;
}

std::vector<Toggle*> ToggleGroup::ActiveToggles() const {
    std::vector<Toggle*> out;
    for (Toggle* t : Toggles())
        if (t->isOn())
            out.push_back(t);
    return out;
}

Toggle* ToggleGroup::GetFirstActiveToggle() const {
    const auto active = ActiveToggles();
    return active.empty() ? nullptr : active.front();
}

// Turns on the first registered toggle if one is required and none is on. If several are on, the
// first registered stays and the rest are switched off.
void ToggleGroup::EnsureValidState() {
    const auto toggles = Toggles();
    if (!allowSwitchOff && !AnyTogglesOn() && !toggles.empty()) {
        toggles.front()->SetIsOn(true);
        NotifyToggleOn(*toggles.front());
    }
    const auto active = ActiveToggles();
    if (active.size() > 1) {
        Toggle* first = active.front();
        for (Toggle* t : active)
            if (t != first)
                t->SetIsOn(false);
    }
}

}  // namespace holo::ui
