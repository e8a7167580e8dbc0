/*
 * Cuts a closed outline into triangles by clipping ears. TriangulateOutline uses the sign of
 * SignedArea to link the point indices into a counter-clockwise ring, then walks it, testing each
 * corner first with IsConvexCorner and then against the other corners through CornerGrid. A
 * clipped corner must leave both the ring and the grid, or it would go on blocking later ears. The
 * grid views the caller's points without copying them, so they must stay put during the call.
 */
#include "relief/ReliefTriangulator.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace holostage {

namespace relief_detail {

// Halved shoelace sum. For (0,0), (1,0), (1,1), (0,1) the cross terms add up to 2 and the result
// is 1; the same square run backwards gives -1. With no points the start value of p wraps, but the
// loop does not run and the result is 0.
float SignedArea(std::span<const holo::Vec2> points) {
    const std::size_t n = points.size();
    float area = 0.0f;
    for (std::size_t p = n - 1, q = 0; q < n; p = q++)
        area += points[p].x * points[q].y - points[q].x * points[p].y;
    return area * 0.5f;
}

// A straight corner or a repeated point gives a cross product of 0 and fails, which keeps flat
// triangles out of the result.
bool IsConvexCorner(const holo::Vec2& a, const holo::Vec2& b, const holo::Vec2& c) {
    const float cross = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    return cross >= std::numeric_limits<float>::denorm_min();
}

// Because the tests use >= 0, another corner at the same position as a, b or c also counts as
// inside and blocks the ear.
bool InsideOrOnTriangle(const holo::Vec2& a, const holo::Vec2& b, const holo::Vec2& c,
                        const holo::Vec2& p) {
    const float abx = b.x - a.x, aby = b.y - a.y;
    const float bcx = c.x - b.x, bcy = c.y - b.y;
    const float cax = a.x - c.x, cay = a.y - c.y;
    const float crossA = abx * (p.y - a.y) - aby * (p.x - a.x);
    const float crossB = bcx * (p.y - b.y) - bcy * (p.x - b.x);
    const float crossC = cax * (p.y - c.y) - cay * (p.x - c.x);
    return crossA >= 0.0f && crossB >= 0.0f && crossC >= 0.0f;
}

}  // namespace relief_detail

namespace {

// Corners by grid cell; corners are only ever taken out.
class CornerGrid {
public:
    // Sorts the corners into cells by counting. points must not be empty, as points[0] seeds the
    // bounds.
    explicit CornerGrid(std::span<const holo::Vec2> points) : m_points(points) {
        holo::Vec2 lo = points[0], hi = points[0];
        for (const holo::Vec2& p : points) {
            lo = glm::min(lo, p);
            hi = glm::max(hi, p);
        }
        m_origin = lo;
        // The floor of 1 keeps the scale finite when the points coincide. 100 points over 50 by 20
        // give 10 cells per side, a scale of 0.2 and, with one extra cell for the far edge, 11
        // columns by 5 rows.
        const float extent = std::max({hi.x - lo.x, hi.y - lo.y, 1.0f});
        // About one corner per cell.
        const int cellsPerSide =
            std::clamp(static_cast<int>(std::sqrt(static_cast<float>(points.size()))), 1, 2048);
        m_scale = static_cast<float>(cellsPerSide) / extent;
        m_columns = CellOf(hi.x - lo.x) + 1;
        m_rows = CellOf(hi.y - lo.y) + 1;

        const std::size_t cellCount = static_cast<std::size_t>(m_columns) * m_rows;
        m_start.assign(cellCount + 1, 0);
        for (const holo::Vec2& p : points) ++m_start[Cell(p) + 1];
        // After this sum the corners of cell i occupy m_corners from m_start[i] up to, but not
        // including, m_start[i + 1]. fill is a separate write cursor so that m_start stays intact.
        for (std::size_t i = 0; i < cellCount; ++i) m_start[i + 1] += m_start[i];
        m_corners.resize(points.size());
        std::vector<int> fill(m_start.begin(), m_start.end() - 1);
        for (int i = 0; i < static_cast<int>(points.size()); ++i)
            m_corners[fill[Cell(points[i])]++] = i;
        m_removed.assign(points.size(), 0);
    }

    void Remove(int corner) { m_removed[corner] = 1; }

    // Whether any remaining corner other than a, b, c lies in the triangle or on its sides.
    bool AnyInside(int a, int b, int c) const {
        const holo::Vec2& A = m_points[a];
        const holo::Vec2& B = m_points[b];
        const holo::Vec2& C = m_points[c];
        const holo::Vec2 lo = glm::min(A, glm::min(B, C));
        const holo::Vec2 hi = glm::max(A, glm::max(B, C));
        // The triangle's corners are outline points themselves, so these cells cannot pass the
        // last column or row.
        const int x0 = CellOf(lo.x - m_origin.x), x1 = CellOf(hi.x - m_origin.x);
        const int y0 = CellOf(lo.y - m_origin.y), y1 = CellOf(hi.y - m_origin.y);
        for (int row = y0; row <= y1; ++row) {
            for (int column = x0; column <= x1; ++column) {
                const std::size_t cell = static_cast<std::size_t>(row) * m_columns + column;
                for (int k = m_start[cell]; k < m_start[cell + 1]; ++k) {
                    const int p = m_corners[k];
                    if (m_removed[p] || p == a || p == b || p == c)
                        continue;
                    const holo::Vec2& P = m_points[p];
                    if (P.x < lo.x || P.x > hi.x || P.y < lo.y || P.y > hi.y)
                        continue;
                    if (relief_detail::InsideOrOnTriangle(A, B, C, P))
                        return true;
                }
            }
        }
        return false;
    }

private:
    // Monotonic in the offset, so a point inside a box lands in the box's cell range.
    int CellOf(float offset) const {
        return std::max(0, static_cast<int>(std::floor(offset * m_scale)));
    }
    std::size_t Cell(const holo::Vec2& p) const {
        const int column = std::min(CellOf(p.x - m_origin.x), m_columns - 1);
        const int row = std::min(CellOf(p.y - m_origin.y), m_rows - 1);
        return static_cast<std::size_t>(row) * m_columns + column;
    }

    std::span<const holo::Vec2> m_points;
    holo::Vec2 m_origin{0.0f};
    float m_scale = 1.0f;
    int m_columns = 1;
    int m_rows = 1;
    std::vector<int> m_start;
    std::vector<int> m_corners;
    std::vector<uint8_t> m_removed;
};

}  // namespace

ReliefTriangulation TriangulateOutline(std::span<const holo::Vec2> points) {
    ReliefTriangulation result;
    const int n = static_cast<int>(points.size());
    if (n < 3)
        return result;

    // The working ring, counter-clockwise: next/prev links over point indices.
    std::vector<int> next(n), prev(n);
    const bool counterClockwise = relief_detail::SignedArea(points) > 0.0f;
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i) order[i] = counterClockwise ? i : n - 1 - i;
    for (int i = 0; i < n; ++i) {
        next[order[i]] = order[(i + 1) % n];
        prev[order[i]] = order[(i + n - 1) % n];
    }

    CornerGrid grid(points);
    result.indices.reserve(static_cast<std::size_t>(n - 2) * 3);
    int remaining = n;
    int budget = 2 * remaining;
    int middle = order[n - 1];  // the first try is (last, first, second)
    while (remaining > 2) {
        if (budget-- <= 0) {
            result.complete = false;
            break;
        }
        const int u = middle;
        const int v = next[u];
        const int w = next[v];
        middle = v;
        const holo::Vec2& A = points[u];
        const holo::Vec2& B = points[v];
        const holo::Vec2& C = points[w];
        // The order matters: the inside test assumes a counter-clockwise triangle, which the
        // convexity test has just established.
        if (!relief_detail::IsConvexCorner(A, B, C) || grid.AnyInside(u, v, w))
            continue;

        result.indices.insert(result.indices.end(), {u, v, w});
        // The next try starts where the clipped corner stood: at its successor.
        next[u] = w;
        prev[w] = u;
        grid.Remove(v);
        middle = w;
        --remaining;
        budget = 2 * remaining;
    }
    // Reversing the whole list turns each triangle clockwise and also puts the last ear first. The
    // unit square of (0,0), (1,0), (1,1), (0,1) clips 3,0,1 and then 1,2,3, which comes out as
    // 3,2,1 and 1,0,3.
    std::reverse(result.indices.begin(), result.indices.end());
    return result;
}

}  // namespace holostage
