// Base of the controls a user operates: an interactable switch, the pressed / disabled state
// and a colour-tint transition on a target graphic.
//
// A selectable is interactable when its own switch is on and no canvas group above it
// switches interaction off. Events come from the event system (main thread).
#pragma once

#include <vector>

#include "holo/core/Component.h"
#include "holo/core/Math.h"
#include "holo/core/Object.h"
#include "holo/ui/EventSystem.h"

namespace holo::ui {

class Graphic;

struct ColorBlock {
    Color normalColor{1.0f};
    Color highlightedColor{0.96f, 0.96f, 0.96f, 1.0f};
    Color pressedColor{0.78f, 0.78f, 0.78f, 1.0f};
    Color selectedColor{0.96f, 0.96f, 0.96f, 1.0f};
    Color disabledColor{0.78f, 0.78f, 0.78f, 0.5f};
    float colorMultiplier = 1.0f;
    // Seconds a tint takes to reach a new state's colour.
    float fadeDuration = 0.1f;
};

class Selectable : public Component,
                   public IPointerDownHandler,
                   public IPointerUpHandler,
                   public IPointerEnterHandler,
                   public IPointerExitHandler {
public:
    enum class Transition { None, ColorTint };
    enum class State { Normal, Highlighted, Pressed, Selected, Disabled };

    Transition transition = Transition::ColorTint;
    ColorBlock colors;
    Ref<Graphic> targetGraphic;

    bool interactable() const { return m_interactable; }
    void SetInteractable(bool on);
    // Own switch and every canvas group above it.
    bool IsInteractable() const;
    State CurrentState() const;
    bool IsPressed() const { return m_pressed; }

    void OnPointerDown(PointerEventData& e) override;
    void OnPointerUp(PointerEventData& e) override;
    void OnPointerEnter(PointerEventData& e) override;
    void OnPointerExit(PointerEventData& e) override;

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;
    void OnCloned(const CloneMap& map) override;

    // Enabled selectables in the scene.
    static const std::vector<Selectable*>& All();

protected:
    // The tint to show now, applied instantly (tests, layout time) or faded in Update.
    void RefreshTint(bool instant);

private:
    bool m_interactable = true;
    bool m_pressed = false;
    bool m_hovered = false;
    Color m_tintFrom{1.0f};
    Color m_tintTo{1.0f};
    float m_tintTime = 1.0f;  // seconds into the current fade
    bool m_tintStarted = false;
};

}  // namespace holo::ui
