// Geometry checks shared by the 3D text tests.
#pragma once

#include <holo/text/FontFace.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <queue>
#include <tuple>
#include <vector>

namespace test_solid {

using holo::Vec2;
using holo::Vec3;

inline bool InTriangle(Vec2 p, Vec2 a, Vec2 b, Vec2 c) {
    auto side = [](Vec2 p, Vec2 a, Vec2 b) {
        return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
    };
    const float d1 = side(p, a, b), d2 = side(p, b, c), d3 = side(p, c, a);
    const bool negative = d1 < 0 || d2 < 0 || d3<0, positive = d1> 0 || d2 > 0 || d3 > 0;
    return !(negative && positive);
}

// The normal a clockwise-front triangle shows to its viewer.
inline Vec3 FrontNormal(const std::vector<Vec3>& p, const std::vector<uint32_t>& tris, size_t i) {
    const Vec3 a = p[tris[i]], b = p[tris[i + 1]], c = p[tris[i + 2]];
    return glm::normalize(glm::cross(b - a, c - a));
}

// Edges that are not shared by exactly two triangles running opposite ways, after welding
// corners at the same position. 0 for a closed, consistently wound solid.
inline size_t OpenEdges(const std::vector<Vec3>& positions,
                        std::vector<std::vector<uint32_t>> lists) {
    std::map<std::tuple<float, float, float>, uint32_t> welded;
    std::vector<uint32_t> id(positions.size());
    for (size_t i = 0; i < positions.size(); ++i)
        id[i] = welded
                    .try_emplace({positions[i].x, positions[i].y, positions[i].z},
                                 static_cast<uint32_t>(welded.size()))
                    .first->second;
    std::map<std::pair<uint32_t, uint32_t>, int> directed;
    for (const auto& tris : lists)
        for (size_t t = 0; t + 2 < tris.size(); t += 3)
            for (int k = 0; k < 3; ++k) ++directed[{id[tris[t + k]], id[tris[t + (k + 1) % 3]]}];
    size_t open = 0;
    for (const auto& [edge, count] : directed) {
        auto reverse = directed.find({edge.second, edge.first});
        if (count != 1 || reverse == directed.end() || reverse->second != 1)
            ++open;
    }
    return open;
}

// Signed volume; positive when the front sides of the triangles face outwards.
inline double Volume(const std::vector<Vec3>& p, std::vector<std::vector<uint32_t>> lists) {
    double v = 0;
    for (const auto& tris : lists)
        for (size_t t = 0; t + 2 < tris.size(); t += 3)
            v += glm::dot(p[tris[t]], glm::cross(p[tris[t + 1]], p[tris[t + 2]])) / 6.0;
    return v;
}

inline float DistanceToPolygon(Vec2 p, const std::vector<Vec2>& poly) {
    float best = std::numeric_limits<float>::infinity();
    for (size_t i = 0; i < poly.size(); ++i) {
        const Vec2 a = poly[i], b = poly[(i + 1) % poly.size()];
        const Vec2 ab = b - a;
        const float len2 = glm::dot(ab, ab);
        const float t = len2 > 0 ? std::clamp(glm::dot(p - a, ab) / len2, 0.0f, 1.0f) : 0.0f;
        best = std::min(best, glm::length(p - (a + t * ab)));
    }
    return best;
}

// One point (em units) deep inside each enclosed counter of a glyph, found in its bitmap:
// blank pixels that cannot reach the border without crossing ink.
inline std::vector<Vec2> CounterPoints(const holo::FontFace& face, uint32_t glyph, int size = 96) {
    const auto bitmap = face.Rasterize(glyph, size);
    std::vector<Vec2> out;
    if (!bitmap || bitmap->width == 0)
        return out;
    const int w = bitmap->width + 2, h = bitmap->height + 2;
    auto ink = [&](int x, int y) {
        if (x < 1 || y < 1 || x > bitmap->width || y > bitmap->height)
            return false;
        return bitmap->pixels[(y - 1) * bitmap->width + (x - 1)] > 64;
    };
    std::vector<int> label(w * h, -1);  // -1 unvisited, 0 outside, k > 0 counter k
    auto flood = [&](int sx, int sy, int value) {
        std::vector<int> cells;
        std::queue<std::pair<int, int>> q;
        q.push({sx, sy});
        label[sy * w + sx] = value;
        while (!q.empty()) {
            auto [x, y] = q.front();
            q.pop();
            cells.push_back(y * w + x);
            const int nx[4] = {x + 1, x - 1, x, x}, ny[4] = {y, y, y + 1, y - 1};
            for (int k = 0; k < 4; ++k) {
                if (nx[k] < 0 || ny[k] < 0 || nx[k] >= w || ny[k] >= h)
                    continue;
                if (label[ny[k] * w + nx[k]] != -1 || ink(nx[k], ny[k]))
                    continue;
                label[ny[k] * w + nx[k]] = value;
                q.push({nx[k], ny[k]});
            }
        }
        return cells;
    };
    flood(0, 0, 0);
    int next = 1;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (label[y * w + x] != -1 || ink(x, y))
                continue;
            const auto cells = flood(x, y, next++);
            if (cells.size() < 9)
                continue;  // anti-aliasing specks, not counters
            // The cell furthest from any ink.
            int best = cells[0];
            float bestDistance = -1;
            for (int cell : cells) {
                const int cx = cell % w, cy = cell / w;
                float d = std::numeric_limits<float>::infinity();
                for (int yy = 0; yy < h; ++yy)
                    for (int xx = 0; xx < w; ++xx)
                        if (ink(xx, yy))
                            d = std::min(d, std::hypot(float(xx - cx), float(yy - cy)));
                if (d > bestDistance)
                    bestDistance = d, best = cell;
            }
            const int bx = best % w - 1, by = best / w - 1;  // bitmap pixel, top row 0
            out.push_back({(bitmap->left + bx + 0.5f) / size, (bitmap->top - by - 0.5f) / size});
        }
    }
    return out;
}

}  // namespace test_solid
