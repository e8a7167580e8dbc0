// A directed outline segment between two vertices of the same builder. Loops reverse edges and
// move their end vertex while they chain and simplify them; the builder owns both edges and
// vertices, so these pointers never own.
#pragma once

#include <utility>

#include "relief/RF_Vertex.h"

namespace holostage {

struct RF_Edge {
    RF_Vertex* v1 = nullptr;
    RF_Vertex* v2 = nullptr;

    void Reverse() { std::swap(v1, v2); }
};

}  // namespace holostage
