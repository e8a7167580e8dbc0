// Ear clipping of one closed outline.
//
// The tries walk the outline as a ring with a budget of twice the remaining corners, reset at
// every ear; when the budget runs out the outline is not simple (it touches or crosses itself)
// and the triangles found so far are returned. Triangles come out clockwise in the point
// plane (x right, y up).
//
// An ear may contain no other remaining corner, not even on its sides. A grid of the corners
// answers that without scanning the whole outline; the answer is the same, so the triangles
// are exactly those of the plain scan.
#pragma once

#include <span>
#include <vector>

#include "holo/core/Math.h"

namespace holostage {

struct ReliefTriangulation {
    std::vector<int> indices;  // three point indices per triangle
    bool complete = true;      // false when the budget ran out
};

ReliefTriangulation TriangulateOutline(std::span<const holo::Vec2> points);

namespace relief_detail {
// Twice the signed area with the wrap-around pair first; positive for counter-clockwise.
float SignedArea(std::span<const holo::Vec2> points);
// The corner test of an ear: (b - a) x (c - a) at least the smallest positive float.
bool IsConvexCorner(const holo::Vec2& a, const holo::Vec2& b, const holo::Vec2& c);
// p inside the counter-clockwise triangle (a, b, c) or on one of its sides.
bool InsideOrOnTriangle(const holo::Vec2& a, const holo::Vec2& b, const holo::Vec2& c,
                        const holo::Vec2& p);
}  // namespace relief_detail

}  // namespace holostage
