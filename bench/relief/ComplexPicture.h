// A picture with a complex outline for relief benchmarks: a wavy rim, holes, islands and
// strokes, anti-aliased, the same for a given size on every run.
#pragma once

#include <cmath>
#include <random>
#include <vector>

#include "holo/core/Math.h"
#include "holo/render/Image.h"

namespace holostage::bench {

using holo::Vec2;

// Distance field of the picture, negative inside; alpha is its anti-aliased coverage.
inline holo::Image ComplexPicture(int size) {
    const float s = static_cast<float>(size);
    const Vec2 centre(s * 0.5f);
    // Each shape below draws from this one fixed-seed sequence, so adding, dropping or reordering
    // a draw changes the shapes that come after it.
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    struct Disc {
        Vec2 c;
        float r;
    };
    std::vector<Disc> holes, islands;
    for (int i = 0; i < 40; ++i) {
        const float a = unit(rng) * 6.2832f, d = unit(rng) * 0.25f * s;
        holes.push_back(
            {centre + d * Vec2(std::cos(a), std::sin(a)), (0.005f + unit(rng) * 0.02f) * s});
    }
    // Island centres lie within 0.02 s of the rows at 0.04 s and 0.96 s. With radii up to 0.011 s,
    // the upper ones end by 0.071 s, clear of the body, whose rim reaches at most 0.34 * 1.21 =
    // 0.411 s from the centre.
    for (int i = 0; i < 160; ++i)
        islands.push_back({Vec2(unit(rng), unit(rng) < 0.5f ? 0.04f : 0.96f) * s +
                               Vec2(0, (unit(rng) - 0.5f) * 0.04f * s),
                           (0.003f + unit(rng) * 0.008f) * s});
    struct Stroke {
        Vec2 a, b;
        float r;
    };
    std::vector<Stroke> strokes;
    for (int i = 0; i < 40; ++i) {
        const Vec2 a(unit(rng) * s, (0.1f + unit(rng) * 0.05f) * s);
        // The fixed drop of 0.02 s keeps the two ends apart, so the division by dot(ab, ab) in the
        // pixel loop does not meet zero.
        strokes.push_back({a, a + Vec2((unit(rng) - 0.5f) * 0.3f * s, 0.02f * s), 0.004f * s});
    }

    holo::Image image(size, size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const Vec2 p(static_cast<float>(x), static_cast<float>(y));
            const Vec2 d = p - centre;
            const float angle = std::atan2(d.y, d.x);
            const float rim =
                s * 0.34f *
                (1.0f + 0.12f * std::sin(5 * angle) + 0.05f * std::sin(17 * angle + 1) +
                 0.03f * std::sin(61 * angle + 2) + 0.01f * std::sin(187 * angle));
            float field = glm::length(d) - rim;
            // Holes come first because max cuts them out of the body alone; min then adds islands
            // and strokes, which a hole therefore cannot cut.
            for (const Disc& h : holes) field = std::max(field, h.r - glm::distance(p, h.c));
            for (const Disc& i : islands) field = std::min(field, glm::distance(p, i.c) - i.r);
            for (const Stroke& k : strokes) {
                const Vec2 ab = k.b - k.a;
                const float t = glm::clamp(glm::dot(p - k.a, ab) / glm::dot(ab, ab), 0.0f, 1.0f);
                field = std::min(field, glm::distance(p, k.a + t * ab) - k.r);
            }
            // The edge ramp is one pixel wide: a field of -0.5 gives alpha 255, 0 gives 128 and
            // 0.5 gives 0.
            const float alpha = glm::clamp(0.5f - field, 0.0f, 1.0f);
            image.SetPixelBytes(
                x, y, holo::Rgba8{220, 120, 40, static_cast<uint8_t>(alpha * 255.0f + 0.5f)});
        }
    }
    return image;
}

}  // namespace holostage::bench
