/*
 * Tracks press and hover for a control and fades its target graphic to the colour of the resulting
 * state. Pointer handlers change the flags and call RefreshTint, which starts a fade that Update
 * then advances. Controls are listed in one shared registry from OnEnable until OnDisable.
 */
#include "holo/ui/Selectable.h"

#include <algorithm>

#include "RefRemap.h"
#include "holo/core/Node.h"
#include "holo/core/Time.h"
#include "holo/ui/CanvasGroup.h"
#include "holo/ui/Graphic.h"

namespace holo::ui {

namespace {
// Built on first use, so it does not depend on the initialization order of other statics. The
// pointers are not owned.
std::vector<Selectable*>& Registry() {
    static std::vector<Selectable*> all;
    return all;
}
}  // namespace

// This is the live list: enabling or disabling a control while looping over it can invalidate the
// iterators.
const std::vector<Selectable*>& Selectable::All() {
    return Registry();
}

void Selectable::SetInteractable(bool on) {
    if (m_interactable == on)
        return;
    m_interactable = on;
    // Drops the press, so switching back on does not show a stale pressed state. Hover is kept.
    if (!on)
        m_pressed = false;
    RefreshTint(false);
}

bool Selectable::IsInteractable() const {
    return m_interactable && CanvasGroup::AllowsInteraction(node());
}

// The order sets priority: disabled beats pressed, and pressed beats hovered.
Selectable::State Selectable::CurrentState() const {
    if (!IsInteractable())
        return State::Disabled;
    if (m_pressed)
        return State::Pressed;
    if (m_hovered)
        return State::Highlighted;
    return State::Normal;
}

void Selectable::RefreshTint(bool instant) {
    // White is the neutral tint, used when the transition is not ColorTint.
    Color target(1.0f);
    if (transition == Transition::ColorTint) {
        switch (CurrentState()) {
            case State::Normal:
                target = colors.normalColor;
                break;
            case State::Highlighted:
                target = colors.highlightedColor;
                break;
            case State::Pressed:
                target = colors.pressedColor;
                break;
            case State::Selected:
                target = colors.selectedColor;
                break;
            case State::Disabled:
                target = colors.disabledColor;
                break;
        }
        target *= colors.colorMultiplier;
    }
    Graphic* g = targetGraphic.Get();
    if (!g)
        return;
    if (instant || colors.fadeDuration <= 0.0f || !IsActiveAndEnabled()) {
        g->SetTint(target);
        m_tintFrom = m_tintTo = target;
        // Marks the fade as finished, so Update leaves the tint alone.
        m_tintTime = colors.fadeDuration;
        return;
    }
    // Update calls this every frame; without the check a running fade would restart each time and
    // never finish.
    if (target == m_tintTo)
        return;
    // Starting from the tint on show keeps an interrupted fade from jumping.
    m_tintFrom = g->tint();
    m_tintTo = target;
    m_tintTime = 0.0f;
}

void Selectable::Awake() {
    // Without a target, the first graphic on the node is tinted.
    if (!targetGraphic && node())
        targetGraphic = node()->GetComponent<Graphic>();
}

void Selectable::OnEnable() {
    auto& all = Registry();
    if (std::find(all.begin(), all.end(), this) == all.end())
        all.push_back(this);
    m_pressed = false;
    RefreshTint(true);
}

void Selectable::OnDisable() {
    std::erase(Registry(), this);
    m_pressed = false;
    m_hovered = false;
    // Gives the graphic back its untinted colour, as no Update will finish a fade now.
    if (Graphic* g = targetGraphic.Get())
        g->SetTint(Color(1.0f));
}

void Selectable::Update() {
    // A canvas group may have switched interaction since the last frame.
    RefreshTint(false);
    Graphic* g = targetGraphic.Get();
    if (!g || m_tintTime >= colors.fadeDuration)
        return;
    m_tintTime += Time::deltaTime;
    // With a duration of 0.1, 0.025 seconds in gives a quarter of the way.
    const float t = colors.fadeDuration > 0 ? Clamp01(m_tintTime / colors.fadeDuration) : 1.0f;
    g->SetTint(m_tintFrom + (m_tintTo - m_tintFrom) * t);
}

void Selectable::OnPointerDown(PointerEventData&) {
    if (!IsInteractable())
        return;
    m_pressed = true;
    RefreshTint(false);
}

// Clears the press even when the control stopped being interactable while held.
void Selectable::OnPointerUp(PointerEventData&) {
    m_pressed = false;
    RefreshTint(false);
}

void Selectable::OnPointerEnter(PointerEventData&) {
    m_hovered = true;
    RefreshTint(false);
}

void Selectable::OnPointerExit(PointerEventData&) {
    m_hovered = false;
    RefreshTint(false);
}

void Selectable::OnCloned(const CloneMap& map) {
    targetGraphic = detail::Remap(targetGraphic, map);
    m_pressed = m_hovered = false;
}

}  // namespace holo::ui
