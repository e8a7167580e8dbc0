// Test oracle: outline tracing and ear clipping in their plain form — linear vertex search by
// position, repeated passes over the remaining edges, a full scan of the outline for every ear.
// Quadratic and slow; used only by the tests and benchmarks to check that the builder and the
// triangulator give exactly the same loops and triangles.
#pragma once

#include <algorithm>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "holo/core/Math.h"
#include "relief/RF_EdgeLoop.h"
#include "relief/ReliefTriangulator.h"

namespace holostage::oracle {

// Serves as the reference for outlines: the constructor traces solid pixels into edges, chains the
// edges into loops and simplifies each loop; the queries and MergeClosePoints then work on the
// finished loops. Order matters throughout, since loop starts and kept texture coordinates depend
// on which edge comes first. The pixels are only borrowed and are read during construction alone.
// Edges and loops hold plain pointers to what vertices and storage own, so the loops must not be
// used after this object is gone.
class PlainSurfaceEdge {
public:
    PlainSurfaceEdge(std::span<const holo::Color> pixels, int width, int height, float threshold)
        : m_pixels(pixels), m_width(width), m_height(height), m_threshold(threshold) {
        for (int x = 0; x < width; ++x)
            for (int y = 0; y < height; ++y)
                if (Solid(x, y))
                    TracePixel(x, y);
        // MakeOutsideEdge takes the first edge without a check, so an empty list must not reach
        // it.
        if (edges.empty())
            return;
        MakeOutsideEdge();
        for (RF_EdgeLoop& loop : edgeLoops) loop.SimplifyEdge();
    }

    void MergeClosePoints(float d) {
        for (RF_EdgeLoop& loop : edgeLoops) loop.MergeClosePoints(d);
    }

    std::vector<std::vector<holo::Vec2>> GetAllEdgeVertices() const {
        std::vector<std::vector<holo::Vec2>> all;
        for (const RF_EdgeLoop& loop : edgeLoops) all.push_back(loop.GetVertexList());
        return all;
    }
    std::vector<std::vector<holo::Vec2>> GetAllUVs() const {
        std::vector<std::vector<holo::Vec2>> all;
        for (const RF_EdgeLoop& loop : edgeLoops) {
            all.emplace_back();
            for (int i = 0; i < loop.Count(); ++i) all.back().push_back(loop.GetUVForIndex(i));
        }
        return all;
    }

    // Held by pointer so that the addresses in the edges and loops stay valid while the vector
    // grows.
    std::vector<std::unique_ptr<RF_Vertex>> vertices;
    std::vector<std::unique_ptr<RF_Edge>> storage;
    std::vector<RF_Edge*> edges;
    std::vector<RF_EdgeLoop> edgeLoops;
    // Positions are copied at tracing time, so later changes to the edges by simplifying and
    // merging do not alter them.
    std::vector<std::pair<holo::Vec2, holo::Vec2>> traced;

private:
    bool Solid(int x, int y) const {
        if (x < 0 || y < 0 || x >= m_width || y >= m_height)
            return false;
        return m_pixels[static_cast<std::size_t>(y) * m_width + x].w >= m_threshold;
    }

    // Coordinates are whole numbers, so == finds the same vertex reliably. The first request fixes
    // u and v, and those of later requests are ignored.
    RF_Vertex* GetVertex(float x, float y, float u, float v) {
        for (const auto& vertex : vertices)
            if (vertex->x == x && vertex->y == y)
                return vertex.get();
        vertices.push_back(std::make_unique<RF_Vertex>(RF_Vertex{x, y, u, v}));
        return vertices.back().get();
    }

    void Add(float x1, float y1, float u1, float v1, float x2, float y2, float u2, float v2) {
        RF_Vertex* a = GetVertex(x1, y1, u1, v1);
        RF_Vertex* b = GetVertex(x2, y2, u2, v2);
        storage.push_back(std::make_unique<RF_Edge>(RF_Edge{a, b}));
        edges.push_back(storage.back().get());
        traced.emplace_back(holo::Vec2(x1, y1), holo::Vec2(x2, y2));
    }

    // Joins a pixel only to its solid neighbours above, up-right, right and down-right, so each
    // neighbouring pair is handled once. The other neighbours only help to decide which side of
    // the step is empty.
    void TracePixel(int ix, int iy) {
        const bool U = Solid(ix, iy + 1), D = Solid(ix, iy - 1);
        const bool R = Solid(ix + 1, iy), L = Solid(ix - 1, iy);
        const bool UR = Solid(ix + 1, iy + 1), UL = Solid(ix - 1, iy + 1);
        const bool DR = Solid(ix + 1, iy - 1);
        const float x = static_cast<float>(ix), y = static_cast<float>(iy);
        const float W = static_cast<float>(m_width), H = static_cast<float>(m_height);
        const float cu = x + 0.5f, cv = y + 0.5f;
        // One side must be wholly empty and the other not. The texture coordinate is moved three
        // pixels towards the filled side: with W = 10 and x = 4, an empty right side gives u =
        // (4.5 - 3) / 10 = 0.15.
        if (U) {
            if (!UR && !R && !(!UL && !L))
                Add(x, y, (cu - 3) / W, cv / H, x, y + 1, (cu - 3) / W, (cv + 1) / H);
            else if (!UL && !L && !(!UR && !R))
                Add(x, y, (cu + 3) / W, cv / H, x, y + 1, (cu + 3) / W, (cv + 1) / H);
        }
        // A diagonal counts only when just one of the two pixels beside it is solid: with both it
        // lies inside the shape, with neither the pixels merely touch.
        if (UR) {
            if (R && !U)
                Add(x, y, (cu + 3) / W, cv / H, x + 1, y + 1, (cu + 4) / W, (cv + 1) / H);
            if (!R && U)
                Add(x, y, (cu - 3) / W, cv / H, x + 1, y + 1, (cu - 2) / W, (cv + 1) / H);
        }
        if (R) {
            if (!U && !UR && !(!D && !DR))
                Add(x, y, cu / W, (cv - 3) / H, x + 1, y, (cu + 1) / W, (cv - 3) / H);
            else if (!D && !DR && !(!U && !UR))
                Add(x, y, cu / W, (cv + 3) / H, x + 1, y, (cu + 1) / W, (cv + 3) / H);
        }
        if (DR) {
            if (!R && D)
                Add(x, y, (cu - 3) / W, cv / H, x + 1, y - 1, (cu - 2) / W, (cv - 1) / H);
            if (R && !D)
                Add(x, y, (cu + 3) / W, cv / H, x + 1, y - 1, (cu + 4) / W, (cv - 1) / H);
        }
    }

    void MakeOutsideEdge() {
        edgeLoops.emplace_back(edges.front());
        edges.erase(edges.begin());
        while (!edges.empty()) {
            if (edgeLoops.back().IsClosed()) {
                edgeLoops.emplace_back(edges.front());
                edges.erase(edges.begin());
            }
            // An edge may fit only after a later one was added, hence the repeated passes.
            // Accepted edges are removed after the loop because erasing inside it would invalidate
            // the iteration.
            std::vector<RF_Edge*> accepted;
            for (RF_Edge* e : edges)
                if (edgeLoops.back().AddEdge(e))
                    accepted.push_back(e);
            std::erase_if(edges, [&](RF_Edge* e) {
                return std::find(accepted.begin(), accepted.end(), e) != accepted.end();
            });
            // A pass that adds nothing to an open loop would repeat forever.
            if (accepted.empty() && !edges.empty() && !edgeLoops.back().IsClosed()) {
                edgeLoops.emplace_back(edges.front());
                edges.erase(edges.begin());
            }
        }
    }

    std::span<const holo::Color> m_pixels;
    int m_width;
    int m_height;
    float m_threshold;
};

inline ReliefTriangulation PlainTriangulate(std::span<const holo::Vec2> points) {
    ReliefTriangulation result;
    const int n = static_cast<int>(points.size());
    if (n < 3)
        return result;
    std::vector<int> V(n);
    // The corners are worked through anticlockwise; an outline with zero or negative area is
    // listed backwards.
    const bool ccw = relief_detail::SignedArea(points) > 0.0f;
    for (int i = 0; i < n; ++i) V[i] = ccw ? i : n - 1 - i;
    int nv = n;
    // Budget of corners to try without a cut, twice round the remaining outline: with 5 corners
    // the search gives up after 10 failures. It is reset after each ear.
    int count = 2 * nv;
    for (int v = nv - 1; nv > 2;) {
        if (count-- <= 0) {
            result.complete = false;
            break;
        }
        int u = v;
        if (nv <= u)
            u = 0;
        v = u + 1;
        if (nv <= v)
            v = 0;
        int w = v + 1;
        if (nv <= w)
            w = 0;
        const holo::Vec2 A = points[V[u]], B = points[V[v]], C = points[V[w]];
        bool ear = relief_detail::IsConvexCorner(A, B, C);
        for (int p = 0; ear && p < nv; ++p) {
            if (p == u || p == v || p == w)
                continue;
            if (relief_detail::InsideOrOnTriangle(A, B, C, points[V[p]]))
                ear = false;
        }
        if (!ear)
            continue;
        result.indices.insert(result.indices.end(), {V[u], V[v], V[w]});
        V.erase(V.begin() + v);
        --nv;
        count = 2 * nv;
    }
    // Turns each triangle round and also reverses their order. A square numbered 0 to 3
    // anticlockwise yields 3,0,1 and 1,2,3, which become 3,2,1 and 1,0,3.
    std::reverse(result.indices.begin(), result.indices.end());
    return result;
}

}  // namespace holostage::oracle
