/*
 * Chains borrowed edges head to tail into an outline and then thins it out. AddEdge grows the
 * chain at either end; both thinning passes stretch an earlier edge over the ones they drop, so
 * they need the order AddEdge keeps. Thinning rewrites v2 in the builder's own edges but leaves
 * the vertices alone.
 */
#include "relief/RF_EdgeLoop.h"

#include <cmath>

#include <spdlog/spdlog.h>

namespace holostage {

RF_EdgeLoop::RF_EdgeLoop(RF_Edge* edge) {
    orderedEdges.push_back(edge);
}

bool RF_EdgeLoop::AddEdge(RF_Edge* edge) {
    RF_Edge* last = orderedEdges.back();
    RF_Edge* first = orderedEdges.front();
    // The tail is tried before the front, so an edge that touches both ends and closes the loop
    // goes to the back. Edges match by vertex pointer.
    if (last->v2 == edge->v1) {
        orderedEdges.push_back(edge);
    } else if (last->v2 == edge->v2) {
        edge->Reverse();
        orderedEdges.push_back(edge);
    } else if (first->v1 == edge->v2) {
        orderedEdges.push_front(edge);
    } else if (first->v1 == edge->v1) {
        edge->Reverse();
        orderedEdges.push_front(edge);
    } else {
        return false;
    }
    return true;
}

bool RF_EdgeLoop::IsClosed() const {
    if (orderedEdges.size() < 2)
        return false;
    const RF_Vertex* end = orderedEdges.back()->v2;
    const RF_Vertex* start = orderedEdges.front()->v1;
    return end->x == start->x && end->y == start->y;
}

std::vector<holo::Vec2> RF_EdgeLoop::GetVertexList() const {
    std::vector<holo::Vec2> points;
    points.reserve(orderedEdges.size());
    for (const RF_Edge* e : orderedEdges) points.emplace_back(e->v1->x, e->v1->y);
    return points;
}

holo::Vec2 RF_EdgeLoop::GetUVForIndex(int i) const {
    if (i < 0 || i >= Count())
        return {0.0f, 0.0f};
    const RF_Vertex* v = orderedEdges[static_cast<std::size_t>(i)]->v1;
    return {v->u, v->v};
}

void RF_EdgeLoop::SimplifyEdge() {
    if (orderedEdges.empty())
        return;
    std::deque<RF_Edge*> simplified;
    RF_Edge* prev = orderedEdges.front();
    for (std::size_t i = 1; i < orderedEdges.size(); ++i) {
        RF_Edge* cur = orderedEdges[i];
        if (prev->v2 != cur->v1) {
            spdlog::error(
                "Relief Forge EdgeLoop Error: list is not ordered when simplifying edge.");
            return;
        }
        const RF_Vertex* r = prev->v1;
        const RF_Vertex* q = prev->v2;
        RF_Vertex* s = cur->v2;
        if (r == s) {
            spdlog::error(
                "Relief Forge EdgeLoop Error: found matching endpoints for a line when "
                "simplifying.");
            return;
        }
        // Cross product of r to q and r to s: zero means q lies on their line. With r (0,0), q
        // (1,1), s (3,3) it compares 3 with 3 and drops q; s (3,2) gives 2 against 3 and keeps the
        // corner.
        if ((q->x - r->x) * (s->y - r->y) == (s->x - r->x) * (q->y - r->y)) {
            prev->v2 = s;
        } else {
            simplified.push_back(prev);
            prev = cur;
        }
    }
    simplified.push_back(prev);
    orderedEdges = std::move(simplified);
}

void RF_EdgeLoop::MergeClosePoints(float mergeDistance) {
    if (mergeDistance < 0.0f || orderedEdges.empty())
        return;
    std::deque<RF_Edge*> merged;
    RF_Edge* prev = orderedEdges.front();
    for (std::size_t i = 1; i < orderedEdges.size(); ++i) {
        RF_Edge* cur = orderedEdges[i];
        const float dx = cur->v2->x - prev->v1->x;
        const float dy = cur->v2->y - prev->v1->y;
        // Measured from where prev starts, so a joined edge stays shorter than the limit: for
        // points at x = 0, 1, 2, 3 and a distance of 3, the edge 0 to 2 is stored and the next one
        // starts at 2.
        if (std::sqrt(dx * dx + dy * dy) < mergeDistance) {
            prev->v2 = cur->v2;
        } else {
            merged.push_back(prev);
            prev = cur;
        }
    }
    merged.push_back(prev);
    orderedEdges = std::move(merged);
}

}  // namespace holostage
