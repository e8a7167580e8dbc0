#include "relief/ReliefGeometry.h"

#include "relief/ReliefForgeData.h"
#include "relief/ReliefTriangulator.h"

namespace holostage {

namespace {

// The wall between consecutive outline points a and b, from their front and back copies. The
// tracer runs outlines clockwise, which makes these walls face out of the piece; an outline
// running the other way gets them wound the other way round so that they still do.
void AppendWall(std::vector<uint32_t>& out, uint32_t frontA, uint32_t frontB, uint32_t backA,
                uint32_t backB, bool clockwise) {
    if (clockwise)
        out.insert(out.end(), {frontB, frontA, backB, backB, frontA, backA});
    else
        out.insert(out.end(), {frontA, frontB, backB, frontA, backB, backA});
}

// One wall per step, then the closing one from the last point back to the first.
void AppendWalls(std::vector<uint32_t>& out, uint32_t front, uint32_t back, uint32_t n,
                 std::span<const holo::Vec2> points) {
    const bool clockwise = n < 3 || relief_detail::SignedArea(points) <= 0.0f;
    for (uint32_t i = 0; i + 1 < n; ++i)
        AppendWall(out, front + i, front + i + 1, back + i, back + i + 1, clockwise);
    AppendWall(out, front + n - 1, front, back + n - 1, back, clockwise);
}

void AppendCopies(ReliefMeshData& mesh, const ReliefPlacement& place,
                  std::span<const holo::Vec2> points, std::span<const holo::Vec2> uvs,
                  std::initializer_list<float> depths) {
    for (float z : depths) {
        for (std::size_t i = 0; i < points.size(); ++i) {
            mesh.vertices.emplace_back(place.X(points[i].x), place.Y(points[i].y), z);
            mesh.uvs.push_back(uvs[i]);
        }
    }
}

}  // namespace

ReliefPlacement ReliefPlacement::For(const ReliefForgeData& data, int pictureWidth,
                                     int pictureHeight) {
    ReliefPlacement place;
    place.pictureWidth = static_cast<float>(pictureWidth);
    place.pictureHeight = static_cast<float>(pictureHeight);
    place.meshWidth = data.meshWidth;
    place.meshHeight = data.meshHeight;
    place.meshDepth = data.meshDepth;
    place.pivot = {data.pivotWidthOffset, data.pivotHeightOffset, data.pivotDepthOffset};
    return place;
}

void AppendSolidPiece(ReliefMeshData& mesh, const ReliefPlacement& place,
                      std::span<const holo::Vec2> points, std::span<const holo::Vec2> uvs,
                      std::span<const int> front) {
    if (points.empty())
        return;
    const uint32_t o = static_cast<uint32_t>(mesh.vertices.size());
    const uint32_t n = static_cast<uint32_t>(points.size());
    const float zf = place.FrontZ(), zb = place.BackZ();
    AppendCopies(mesh, place, points, uvs, {zf, zb, zf, zb});

    const std::size_t start = mesh.triangles.size();
    const std::size_t T = front.size();
    mesh.triangles.resize(start + 2 * T);
    for (std::size_t j = 0; j < T; ++j) {
        mesh.triangles[start + j] = o + static_cast<uint32_t>(front[j]);
        mesh.triangles[start + 2 * T - 1 - j] = o + static_cast<uint32_t>(front[j]) + n;
    }
    AppendWalls(mesh.triangles, o + 2 * n, o + 3 * n, n, points);
}

void AppendWallPiece(ReliefMeshData& mesh, const ReliefPlacement& place,
                     std::span<const holo::Vec2> points, std::span<const holo::Vec2> uvs) {
    if (points.empty())
        return;
    const uint32_t o = static_cast<uint32_t>(mesh.vertices.size());
    const uint32_t n = static_cast<uint32_t>(points.size());
    AppendCopies(mesh, place, points, uvs, {place.FrontZ(), place.BackZ()});
    AppendWalls(mesh.triangles, o, o + n, n, points);
}

}  // namespace holostage
