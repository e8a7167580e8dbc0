#include "screens/PathPreview.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <holo/anim/Animation.h>
#include <holo/core/Node.h>
#include <holo/render/Image.h>
#include <holo/render/Texture.h>

#include "entities/EntityAnimation.h"

namespace holostage {

namespace {

constexpr int kSamples = 96;

// A soft round brush, so the route reads as one smooth stroke at chip size.
void Stamp(holo::Image& image, float cx, float cy, float radius, const holo::Color& ink) {
    // The box reaches one pixel past the radius on each side to take in the soft edge; pixels
    // outside the image are skipped below.
    const int x0 = static_cast<int>(std::floor(cx - radius - 1)),
              x1 = static_cast<int>(std::ceil(cx + radius + 1));
    const int y0 = static_cast<int>(std::floor(cy - radius - 1)),
              y1 = static_cast<int>(std::ceil(cy + radius + 1));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            if (!image.Contains(x, y))
                continue;
            // Distance is measured from the pixel's centre, hence the half-pixel offset.
            const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
            // The edge fades over one pixel: with radius 2.5, a distance of 2 gives full cover,
            // 2.5 gives 0.5 and 3 gives none.
            const float cover = std::clamp(radius + 0.5f - d, 0.0f, 1.0f);
            if (cover <= 0)
                continue;
            holo::Color c = image.GetPixel(x, y);
            // Taking the larger alpha instead of adding keeps overlapping stamps from thickening
            // the soft edge.
            const float a = std::max(c.w, cover * ink.w);
            image.SetPixel(x, y, holo::Color(ink.x, ink.y, ink.z, a));
        }
}

}  // namespace

std::vector<holo::Vec3> TracePath(const holo::Node& pathAsset, int samples, float* seconds) {
    std::vector<holo::Vec3> points;
    // Posing the clip moves nodes, so it is done on a copy that is freed on return, and the asset
    // stays untouched.
    std::unique_ptr<holo::Node> path = holo::Node::Instantiate(pathAsset);
    auto* animation = path->GetComponent<holo::Animation>();
    // The anchor is found the way items hang their content on a path.
    holo::Node* anchor = nullptr;
    for (const auto& child : path->Children())
        if ((anchor = child->FindDeep("object"))) break;
    // Needing at least two samples also keeps the division by samples - 1 below from being by
    // zero. `seconds` is not written on this return.
    if (!animation || !anchor || samples < 2) return points;
    const std::string clip = EntityAnimation::DefaultClip(*animation);
    if (seconds) *seconds = EntityAnimation::Length(*animation, clip);
    points.reserve(samples);
    for (int i = 0; i < samples; ++i) {
        // Both ends are included: with 96 samples the times run from 0/95 to 95/95.
        EntityAnimation::SetNormalizedTime(*animation, clip, static_cast<float>(i) / (samples - 1));
        points.push_back(path->InverseTransformPoint(anchor->Position()));
    }
    return points;
}

PathPreview MakePathPreview(const holo::Node& pathAsset, int width, int height, const holo::Color& ink) {
    PathPreview preview;
    std::vector<holo::Vec2> points;
    // Seen from a little above the view: a route through depth (a circle lying flat) keeps its
    // shape instead of folding into a line like a route straight across.
    constexpr float kElevation = 0.4f;
    for (const holo::Vec3& p : TracePath(pathAsset, kSamples, &preview.seconds))
        points.emplace_back(p.x, p.y + kElevation * p.z);
    if (points.empty()) return preview;
    holo::Vec2 lo = points.front(), hi = points.front();
    for (const holo::Vec2& p : points) {
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
    }
    // One scale for both axes keeps the route's shape; a still path draws as a dot.
    const float margin = 10.0f;
    const holo::Vec2 extent = glm::max(hi - lo, holo::Vec2(1e-4f));
    const float scale = std::min((width - 2 * margin) / extent.x, (height - 2 * margin) / extent.y);
    const holo::Vec2 centre = (lo + hi) * 0.5f;
    auto toPixel = [&](holo::Vec2 p) {
        return holo::Vec2(width * 0.5f, height * 0.5f) + (p - centre) * scale;
    };
    holo::Image image(width, height);
    for (std::size_t i = 1; i < points.size(); ++i) {
        const holo::Vec2 a = toPixel(points[i - 1]), b = toPixel(points[i]);
        const int steps = std::max(1, static_cast<int>(glm::length(b - a)));
        for (int s = 0; s <= steps; ++s) {
            const holo::Vec2 q = a + (b - a) * (static_cast<float>(s) / steps);
            Stamp(image, q.x, q.y, 2.5f, ink);
        }
    }
    // The start is a larger dot, so the direction of travel can be read.
    const holo::Vec2 start = toPixel(points.front());
    Stamp(image, start.x, start.y, 7.0f, ink);
    preview.route = holo::Texture2D::FromImage(std::move(image));
    return preview;
}

}  // namespace holostage
