// The geometry of relief meshes on plain arrays: where outline points land in the mesh, and the
// vertex and index layout of one outline piece. ReliefForge fills engine meshes from these.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "holo/core/Math.h"

namespace holostage {

class ReliefForgeData;

// Outline point (pixel centre coordinates) to mesh coordinates. The picture is mirrored in x
// (pixel column 0 lies at +x) so that it reads correctly from the +z side.
struct ReliefPlacement {
    float pictureWidth = 1.0f;
    float pictureHeight = 1.0f;
    float meshWidth = 1.0f;
    float meshHeight = 1.0f;
    float meshDepth = 0.1f;
    holo::Vec3 pivot{0.0f};  // (width, height, depth) offsets, subtracted from every vertex

    static ReliefPlacement For(const ReliefForgeData& data, int pictureWidth, int pictureHeight);

    float X(float px) const { return meshWidth * (0.5f - (px + 0.5f) / pictureWidth) - pivot.x; }
    float Y(float py) const { return meshHeight * ((py + 0.5f) / pictureHeight - 0.5f) - pivot.y; }
    float FrontZ() const { return meshDepth / 2.0f - pivot.z; }
    float BackZ() const { return -meshDepth / 2.0f - pivot.z; }
};

struct ReliefMeshData {
    std::vector<holo::Vec3> vertices;
    std::vector<holo::Vec2> uvs;
    std::vector<uint32_t> triangles;
};

// One solid piece of n points: 4n vertices (front, back, then front and back again for the
// walls, so walls get normals of their own) and 2T + 6n indices: the front triangles, the same
// triangles reversed on the back, one wall per step and the closing wall. `front` holds the
// point indices of the front triangles (clockwise in the point plane).
void AppendSolidPiece(ReliefMeshData& mesh, const ReliefPlacement& place,
                      std::span<const holo::Vec2> points, std::span<const holo::Vec2> uvs,
                      std::span<const int> front);

// Side walls only: 2n vertices (front, back) and 6n indices.
void AppendWallPiece(ReliefMeshData& mesh, const ReliefPlacement& place,
                     std::span<const holo::Vec2> points, std::span<const holo::Vec2> uvs);

}  // namespace holostage
