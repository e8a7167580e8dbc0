// WCAG 2 contrast of two opaque colours: relative luminance of linearised sRGB channels,
// (lighter + 0.05) / (darker + 0.05). 4.5:1 is the floor for body text, 3:1 for icons.
#pragma once

#include <algorithm>
#include <cmath>

#include <holo/core/Math.h>

namespace holostage::test {

inline float LinearChannel(float c) {
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}
inline float RelativeLuminance(const holo::Color& c) {
    return 0.2126f * LinearChannel(c.x) + 0.7152f * LinearChannel(c.y) +
           0.0722f * LinearChannel(c.z);
}
inline float ContrastRatio(const holo::Color& a, const holo::Color& b) {
    const float la = RelativeLuminance(a), lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}
// `top` with its alpha drawn over an opaque `under`.
inline holo::Color Over(const holo::Color& top, const holo::Color& under) {
    const float a = top.w;
    return {top.x * a + under.x * (1 - a), top.y * a + under.y * (1 - a),
            top.z * a + under.z * (1 - a), 1.0f};
}

}  // namespace holostage::test
