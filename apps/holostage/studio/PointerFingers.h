// The phone's fingers as a desktop makes them: the mouse is one finger; Ctrl-drag adds a second
// finger mirrored about the press point (pinch, spread and twist); a wheel notch pinches about
// the cursor, closing the fingers for one way and opening them for the other.
//
// Positions are phone pixels. The studio feeds mouse and wheel events as they come and asks
// for the fingers once per frame (`Frame`): finger i is at points[i], the form
// holo::Input::SetTouchPoints takes, so a finger that stops being listed lifts. Main thread.
#pragma once

#include <vector>

#include <holo/core/Math.h>

namespace holostage::studio {

class PointerFingers {
public:
    // How far a Ctrl-drag goes before both fingers land, so they never start on one spot.
    static constexpr float kPinchStart = 8.0f;
    // Half the distance between the wheel's two fingers when a wheel pinch starts.
    static constexpr float kWheelRadius = 160.0f;
    // Spread per notch (a notch away from the user, positive, spreads).
    static constexpr float kWheelStep = 1.15f;
    // Frames a wheel pinch takes to reach a notch's spread, and stays still before it lifts.
    static constexpr int kWheelFrames = 4;
    static constexpr int kWheelHold = 8;

    void MouseDown(holo::Vec2 position, bool ctrl);
    void MouseMove(holo::Vec2 position, bool ctrl);
    void MouseUp();
    // `notches` > 0 spreads, < 0 pinches; a wheel pinch already under way goes on from where
    // it is.
    void Wheel(holo::Vec2 position, float notches);
    // Lifts every finger (the window lost the mouse).
    void Cancel();

    // This frame's fingers; moves a wheel pinch one frame on.
    std::vector<holo::Vec2> Frame();
    bool Active() const { return m_down || m_wheel.frames > 0; }

private:
    bool m_down = false;
    bool m_ctrl = false;
    holo::Vec2 m_press{0.0f};
    holo::Vec2 m_mouse{0.0f};
    bool m_pinching = false;  // both fingers of a Ctrl-drag are down
    struct WheelPinch {
        holo::Vec2 centre{0.0f};
        float radius = 0.0f;
        float target = 0.0f;
        int frames = 0;  // left before it lifts; 0: none
    } m_wheel;
};

}  // namespace holostage::studio
