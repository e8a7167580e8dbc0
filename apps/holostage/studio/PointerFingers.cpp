#include "studio/PointerFingers.h"

#include <algorithm>
#include <cmath>

namespace holostage::studio {

using holo::Vec2;

void PointerFingers::MouseDown(Vec2 position, bool ctrl) {
    // The mouse takes over from a wheel pinch: its fingers lift this frame.
    m_wheel = {};
    m_down = true;
    m_ctrl = ctrl;
    m_press = m_mouse = position;
    m_pinching = false;
}

void PointerFingers::MouseMove(Vec2 position, bool ctrl) {
    m_mouse = position;
    if (!m_down)
        return;
    if (ctrl && !m_ctrl) {
        // Ctrl pressed during a drag: the pinch turns about where the finger is now.
        m_press = position;
        m_pinching = false;
    }
    m_ctrl = ctrl;
    if (!ctrl)
        m_pinching = false;
    else if (!m_pinching && glm::length(position - m_press) >= kPinchStart)
        m_pinching = true;
}

void PointerFingers::MouseUp() {
    m_down = false;
    m_pinching = false;
}

void PointerFingers::Wheel(Vec2 position, float notches) {
    if (m_down || notches == 0.0f || !std::isfinite(notches))
        return;
    if (m_wheel.frames == 0) {
        m_wheel.centre = position;
        m_wheel.radius = m_wheel.target = kWheelRadius;
    }
    // Keeps both fingers on a phone-sized spot however long the wheel turns.
    m_wheel.target = std::clamp(m_wheel.target * std::pow(kWheelStep, notches), 20.0f, 2000.0f);
    m_wheel.frames = kWheelFrames + kWheelHold;
}

void PointerFingers::Cancel() {
    m_down = false;
    m_pinching = false;
    m_wheel = {};
}

std::vector<Vec2> PointerFingers::Frame() {
    if (m_down) {
        if (!m_ctrl)
            return {m_mouse};
        if (!m_pinching)
            return {};
        return {m_mouse, m_press * 2.0f - m_mouse};
    }
    if (m_wheel.frames == 0)
        return {};
    const int moving = m_wheel.frames - kWheelHold;
    if (moving > 0)
        m_wheel.radius += (m_wheel.target - m_wheel.radius) / static_cast<float>(moving);
    --m_wheel.frames;
    const Vec2 offset(m_wheel.radius, 0.0f);
    return {m_wheel.centre - offset, m_wheel.centre + offset};
}

}  // namespace holostage::studio
