// An ordered chain of outline edges: each edge's v2 is the next edge's v1. Point i of the loop
// is edge i's v1, so points and texture coordinates match index by index.
//
// The loop does not own its edges; they belong to the RF_SimpleSurfaceEdge that built it.
#pragma once

#include <deque>
#include <vector>

#include "holo/core/Math.h"
#include "relief/RF_Edge.h"

namespace holostage {

class RF_EdgeLoop {
public:
    explicit RF_EdgeLoop(RF_Edge* edge);

    // Chains `edge` on at the end or the front, reversing it when needed. False when it
    // touches neither end.
    bool AddEdge(RF_Edge* edge);
    bool IsClosed() const;

    std::vector<holo::Vec2> GetVertexList() const;
    // (0, 0) for an index outside the loop.
    holo::Vec2 GetUVForIndex(int i) const;
    int Count() const { return static_cast<int>(orderedEdges.size()); }

    // Joins collinear runs. The last and first edge are never joined, so the start point stays.
    void SimplifyEdge();
    // Joins steps until a segment reaches `mergeDistance` pixels; negative distances do nothing.
    void MergeClosePoints(float mergeDistance);

    std::deque<RF_Edge*> orderedEdges;
};

}  // namespace holostage
