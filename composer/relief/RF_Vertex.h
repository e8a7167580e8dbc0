// A point of a picture outline: a pixel centre (x, y in pixel indices, y = 0 at the bottom row)
// with the texture coordinate (u, v) sampled just inside the shape there.
//
// Within one outline builder a position has exactly one vertex, so vertices compare by
// identity. Positions never change after creation.
#pragma once

namespace holostage {

struct RF_Vertex {
    float x = 0.0f;
    float y = 0.0f;
    float u = 0.0f;
    float v = 0.0f;
};

}  // namespace holostage
