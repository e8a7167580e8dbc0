// Traces the opaque area of a picture into closed outlines (edge loops).
//
// The outline runs through the centres of the boundary pixels with horizontal, vertical and 45°
// steps; each point carries the texture coordinate found three pixels inside the shape. All the
// work happens at construction: edges are traced column by column, chained into loops and
// collinear runs are joined. The first loop (the one started from the first edge traced) is the
// outside edge. A picture without any outline yields no loops and logs an error.
//
// The builder owns every vertex and edge its loops point to; it cannot be copied. Any thread,
// one builder per thread.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "holo/core/Math.h"
#include "relief/RF_Edge.h"
#include "relief/RF_EdgeLoop.h"
#include "relief/RF_Vertex.h"

namespace holo {
struct Image;
}

namespace holostage {

class RF_SimpleSurfaceEdge {
public:
    // `pixels` row by row from the bottom row up; `threshold` on the 0..1 alpha scale.
    RF_SimpleSurfaceEdge(std::span<const holo::Color> pixels, int imageWidth, int imageHeight,
                         float threshold);
    // The same for an 8-bit picture; alpha a counts as a / 255.
    RF_SimpleSurfaceEdge(const holo::Image& image, float threshold);

    RF_SimpleSurfaceEdge(const RF_SimpleSurfaceEdge&) = delete;
    RF_SimpleSurfaceEdge& operator=(const RF_SimpleSurfaceEdge&) = delete;
    RF_SimpleSurfaceEdge(RF_SimpleSurfaceEdge&&) = default;
    RF_SimpleSurfaceEdge& operator=(RF_SimpleSurfaceEdge&&) = default;

    void MergeClosePoints(float mergeDistance);

    bool HasOutline() const { return !edgeLoops.empty(); }
    std::vector<holo::Vec2> GetOutsideEdgeVertices() const;
    std::vector<std::vector<holo::Vec2>> GetAllEdgeVertices() const;
    bool ContainsIslands() const { return edgeLoops.size() > 1; }
    // (0, 0) outside the loops.
    holo::Vec2 GetUVForIndex(int loopIndex, int i) const;
    holo::Vec2 GetUVForIndex(int i) const { return GetUVForIndex(0, i); }

    // Every edge as tracing made it (start, end), before the loops reversed or stretched it.
    std::vector<std::pair<holo::Vec2, holo::Vec2>> TracedEdges() const;

    int imageHeight = 0;
    int imageWidth = 0;
    std::vector<RF_Vertex> vertices;  // creation order
    std::vector<RF_EdgeLoop> edgeLoops;

private:
    // `solid` is column-major with a one-pixel empty border: pixel (x, y) is at
    // (x + 1) * (imageHeight + 2) + y + 1.
    void Build(const std::vector<uint8_t>& solid, float threshold);
    class VertexIndex;
    void TraceEdges(const std::vector<uint8_t>& solid);
    // The vertex at (x, y); created with (u, v) when the position is new.
    int GetVertex(VertexIndex& index, float x, float y, float u, float v);
    void MakeOutsideEdge();
    void SimplifyEdge();
    int VertexId(const RF_Vertex* vertex) const {
        return static_cast<int>(vertex - vertices.data());
    }

    std::vector<RF_Edge> m_edges;                   // creation order, owned
    std::vector<std::pair<int, int>> m_tracedEnds;  // vertex ids of each edge as traced
};

}  // namespace holostage
