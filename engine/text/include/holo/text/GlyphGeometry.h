// Solid glyphs from outlines: fill triangulation (fill rule honoured, overlapping contours
// merged, holes left open) and extrusion into front face, back face and side walls.
//
// The solid is closed: the walls are built on exactly the boundary edges of the fill, so every
// edge is shared by two triangles once coincident corners are welded. Winding follows the
// engine: a triangle is front-facing when it winds clockwise as seen from outside. The front
// face looks towards -z (a camera at the origin looking along +z sees it). Any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "holo/core/Math.h"
#include "holo/text/FontFace.h"

namespace holo {

// Filled region as triangles winding counter-clockwise in the xy plane (positive area).
struct Triangulation {
    std::vector<Vec2> vertices;
    std::vector<uint32_t> triangles;
};

// Empty when the outline has no area or the tessellator rejects it (logged).
Triangulation TriangulateOutline(const GlyphOutline& outline);

struct ExtrudeOptions {
    float frontZ = 0.0f;        // z of the front face
    float depth = 0.2f;         // the back face is at frontZ + depth
    float smoothAngle = 40.0f;  // wall corners flatter than this (degrees) get shared normals
};

// A glyph solid with two triangle lists: faces (front and back) and side walls.
struct SolidMesh {
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;
    std::vector<Vec2> uvs;  // faces: x, y; walls: distance along the outline, depth 0..1
    std::vector<uint32_t> faces;
    std::vector<uint32_t> walls;

    bool Empty() const { return faces.empty(); }
};

SolidMesh ExtrudeTriangulation(const Triangulation& fill, const ExtrudeOptions& options);

}  // namespace holo
