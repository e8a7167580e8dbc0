// Relief meshes: layout of pieces, closedness, placement, pivots, children and failure paths.
#include <map>
#include <random>
#include <set>
#include <tuple>

#include <gtest/gtest.h>

#include "ReliefTestSupport.h"
#include "holo/assets/Resources.h"
#include "holo/render/Image.h"
#include "holo/render/MeshFilter.h"
#include "holo/render/MeshRenderer.h"
#include "relief/RF_SimpleSurfaceEdge.h"
#include "relief/ReliefForge.h"
#include "relief/ReliefGeometry.h"
#include "relief/ReliefTriangulator.h"

namespace holostage {
namespace {

namespace fs = std::filesystem;
using holo::Vec2;
using holo::Vec3;
using testing::LogCapture;

// Picture stores its bottom row first, so y is passed on unchanged and y = 0 is the bottom row of
// the image. For {"#.", ".."} the opaque pixel lands at (0, 1). The width is taken from the first
// row, so the rows must be equally long.
holo::Image ImageOf(const std::vector<std::string>& rowsTopDown) {
    const auto picture = testing::Picture(rowsTopDown);
    holo::Image image(picture.width, picture.height);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            image.SetPixel(x, y, picture.pixels[static_cast<std::size_t>(y) * picture.width + x]);
    return image;
}

holo::Image Opaque(int w, int h) {
    return holo::Image(w, h, holo::Rgba8{200, 100, 50, 255});
}

// The node owns the component that data points to, so data must not be used once that component is
// gone. The "no settings" failure case destroys it.
struct PictureNode {
    std::unique_ptr<holo::Node> node;
    ReliefForgeData* data = nullptr;

    holo::Mesh* Mesh() const {
        auto* filter = node->GetComponent<holo::MeshFilter>();
        return filter ? filter->sharedMesh().get() : nullptr;
    }
    // Gives null when two children share the name as well as when none has it, so a stale child
    // left beside its replacement fails the test like a missing one.
    holo::Node* Child(const std::string& name) const {
        holo::Node* found = nullptr;
        int count = 0;
        for (const auto& child : node->Children())
            if (child->Name() == name) {
                found = child.get();
                ++count;
            }
        return count == 1 ? found : nullptr;
    }
};

PictureNode MakePictureNode(holo::Image image) {
    PictureNode p;
    p.node = std::make_unique<holo::Node>("Picture");
    p.data = p.node->AddComponent<ReliefForgeData>();
    p.data->outlineTexture = holo::Texture2D::FromImage(std::move(image));
    p.data->outlineTexture->name = "logo";
    return p;
}

// --- Closedness ---

struct Closure {
    bool closed = true;      // every edge, welded by position, in exactly two triangles
    bool consistent = true;  // ... once in each direction
    double volume = 0.0;     // positive when the faces point outwards
    std::string problem;
};

// Checks the index range [firstIndex, endIndex), so one piece of a larger mesh can be tested
// alone. Front, back and walls have their own copies of the outline points, so edges are matched
// by exact position; matched by index, the rims would look open. An empty range counts as closed
// and consistent with volume 0, so only a volume test tells it from a real solid.
Closure CheckClosure(const std::vector<Vec3>& vertices, const std::vector<uint32_t>& triangles,
                     std::size_t firstIndex = 0, std::size_t endIndex = SIZE_MAX) {
    endIndex = std::min(endIndex, triangles.size());
    std::map<std::tuple<float, float, float>, int> weld;
    auto id = [&](uint32_t i) {
        const Vec3& v = vertices[i];
        return weld.emplace(std::tuple{v.x, v.y, v.z}, static_cast<int>(weld.size())).first->second;
    };
    std::map<std::pair<int, int>, int> directed;
    Closure c;
    for (std::size_t t = firstIndex; t + 2 < endIndex; t += 3) {
        const int a = id(triangles[t]), b = id(triangles[t + 1]), d = id(triangles[t + 2]);
        ++directed[{a, b}];
        ++directed[{b, d}];
        ++directed[{d, a}];
        const Vec3 &A = vertices[triangles[t]], &B = vertices[triangles[t + 1]],
                   &C = vertices[triangles[t + 2]];
        // Signed volume of the tetrahedron from the origin to this triangle. Over a closed surface
        // the terms add up to the enclosed volume wherever the origin lies, and reversing the
        // winding flips the sign.
        c.volume += glm::dot(glm::dvec3(A), glm::cross(glm::dvec3(B), glm::dvec3(C))) / 6.0;
    }
    // A shared edge used in opposite directions gives 1 + 1 = 2 and passes both tests. Two
    // triangles running the same way give 2 + 0: closed but not consistent. A lone triangle gives
    // 1 + 0, an open edge.
    for (const auto& [edge, count] : directed) {
        const auto back = directed.find({edge.second, edge.first});
        const int reverse = back == directed.end() ? 0 : back->second;
        if (count + reverse != 2) {
            c.closed = false;
            c.problem = "edge " + std::to_string(edge.first) + "-" + std::to_string(edge.second) +
                        " in " + std::to_string(count + reverse) + " triangles";
        }
        if (count != 1 || reverse != 1)
            c.consistent = false;
    }
    return c;
}

TEST(ReliefMesh, OpaquePictureGivesASlabInsetByHalfAPixel) {
    struct Case {
        int w, h;
    };
    for (const Case c : {Case{4, 4}, Case{6, 3}, Case{3, 7}, Case{16, 9}}) {
        auto p = MakePictureNode(Opaque(c.w, c.h));
        holo::Mesh mesh;
        ASSERT_TRUE(ReliefForge::AssignMesh(p.node.get(), mesh)) << c.w << "x" << c.h;
        const RF_SimpleSurfaceEdge outline(p.data->outlineTexture->GetImage(), 175.0f / 255.0f);
        const std::size_t n = outline.GetOutsideEdgeVertices().size();
        EXPECT_TRUE(n == 4 || n == 5) << n;
        // An outline of n points splits into n - 2 triangles. With n = 4, T is 6, giving 16
        // vertices and 2 * 6 + 6 * 4 = 36 indices. A loop that starts part-way along a side has a
        // fifth point; then T is 9, giving 20 and 48.
        const std::size_t T = 3 * (n - 2);
        EXPECT_EQ(mesh.VertexCount(), 4 * n);
        EXPECT_EQ(mesh.Triangles().size(), 2 * T + 6 * n);
        EXPECT_EQ(mesh.Uvs().size(), mesh.VertexCount());
        EXPECT_EQ(mesh.Normals().size(), mesh.VertexCount());
        EXPECT_EQ(mesh.name, "logo.asset");

        const holo::Bounds b = mesh.GetBounds();
        EXPECT_EQ(b.center, Vec3(0.0f));
        // Outline points sit at pixel centres, so half a pixel is lost on each side. A picture 4
        // pixels wide gives 1 - 1/4 = 0.75 of the default width 1.
        EXPECT_NEAR(b.Size().x, 1.0f - 1.0f / c.w, 1e-6f);
        EXPECT_NEAR(b.Size().y, 1.0f - 1.0f / c.h, 1e-6f);
        EXPECT_NEAR(b.Size().z, 0.1f, 1e-6f);
        const Closure closure = CheckClosure(mesh.Vertices(), mesh.Triangles());
        EXPECT_TRUE(closure.closed && closure.consistent) << closure.problem;
        EXPECT_GT(closure.volume, 0.0);
    }
}

TEST(ReliefMesh, PieceLayoutIsFrontThenReversedBackThenWalls) {
    // 3 x 5 rectangle: one loop of five points starting part-way up the right side.
    auto p = MakePictureNode(ImageOf({"###", "###", "###", "###", "###"}));
    p.data->meshWidth = 3.0f;
    p.data->meshHeight = 5.0f;
    p.data->meshDepth = 0.5f;
    holo::Mesh mesh;
    ASSERT_TRUE(ReliefForge::AssignMesh(p.node.get(), mesh));
    const std::vector<Vec2> points = {{2, 3}, {2, 0}, {0, 0}, {0, 4}, {2, 4}};
    // The triangulator is run on the expected points, so this test fixes the order of the pieces
    // and not which diagonals are chosen.
    const std::vector<int> front = TriangulateOutline(points).indices;
    const uint32_t n = 5, T = static_cast<uint32_t>(front.size());
    ASSERT_EQ(T, 9u);
    const auto& tris = mesh.Triangles();
    ASSERT_EQ(tris.size(), 2 * T + 6 * n);
    // The back holds the front's indices in reverse order, shifted by n; reversing turns the
    // triangles round to face the other way. front[0] is compared with index 17, front[8] with
    // index 9.
    for (uint32_t j = 0; j < T; ++j) {
        EXPECT_EQ(tris[j], static_cast<uint32_t>(front[j])) << j;
        EXPECT_EQ(tris[2 * T - 1 - j], static_cast<uint32_t>(front[j]) + n) << j;
    }
    // Wall i joins points i and i + 1 with two triangles over the third and fourth vertex copies.
    // For i = 0 and n = 5 the indices are 11, 10, 16, 16, 10, 15.
    for (uint32_t i = 0; i + 1 < n; ++i) {
        const std::vector<uint32_t> wall(tris.begin() + 2 * T + 6 * i,
                                         tris.begin() + 2 * T + 6 * i + 6);
        EXPECT_EQ(wall, (std::vector<uint32_t>{2 * n + i + 1, 2 * n + i, 3 * n + i + 1,
                                               3 * n + i + 1, 2 * n + i, 3 * n + i}))
            << "wall " << i;
    }
    // The last wall follows the same pattern with point 0 as the next one: 10, 14, 15, 15, 14, 19.
    // Without it the rim would stay open between the last and the first point.
    EXPECT_EQ(std::vector<uint32_t>(tris.end() - 6, tris.end()),
              (std::vector<uint32_t>{2 * n, 3 * n - 1, 3 * n, 3 * n, 3 * n - 1, 4 * n - 1}));

    // Vertex i, n + i, 2n + i, 3n + i: point i on the front, back, front, back; mirrored in x.
    const auto& v = mesh.Vertices();
    for (uint32_t i = 0; i < n; ++i) {
        // x = 2 gives 3 * (0.5 - 2.5 / 3) = -1 and x = 0 gives 1, which is the mirroring. The
        // vertices are compared exactly, so the mesh code has to round as this expression does.
        const Vec3 expectedFront(3.0f * (0.5f - (points[i].x + 0.5f) / 3.0f),
                                 5.0f * ((points[i].y + 0.5f) / 5.0f - 0.5f), 0.25f);
        const Vec3 expectedBack(expectedFront.x, expectedFront.y, -0.25f);
        EXPECT_EQ(v[i], expectedFront) << i;
        EXPECT_EQ(v[2 * n + i], expectedFront) << i;
        EXPECT_EQ(v[n + i], expectedBack) << i;
        EXPECT_EQ(v[3 * n + i], expectedBack) << i;
        for (uint32_t copy = 0; copy < 4; ++copy)
            EXPECT_EQ(mesh.Uvs()[copy * n + i], mesh.Uvs()[i]) << i;
    }
    EXPECT_NEAR(glm::distance(v[2], Vec3(1.0f, -2.0f, 0.25f)), 0.0f, 1e-6f);  // pixel (0,0)
}

TEST(ReliefMesh, EachLoopIsAPieceOffsetByFourTimesTheEarlierPoints) {
    struct Case {
        const char* name;
        std::vector<std::string> rows;
    };
    const std::vector<Case> cases = {
        {"two islands", {"##...", "##.##", "...##", "...##"}},
        {"ring with a hole", {"######", "######", "##..##", "##..##", "######", "######"}},
    };
    for (const Case& c : cases) {
        auto p = MakePictureNode(ImageOf(c.rows));
        holo::Mesh mesh;
        ASSERT_TRUE(ReliefForge::AssignMesh(p.node.get(), mesh)) << c.name;
        const RF_SimpleSurfaceEdge outline(p.data->outlineTexture->GetImage(), 175.0f / 255.0f);
        const auto loops = outline.GetAllEdgeVertices();
        ASSERT_EQ(loops.size(), 2u) << c.name;

        // Each piece equals the piece built alone, shifted by the vertices before it.
        const holo::Image& image = p.data->outlineTexture->GetImage();
        const ReliefPlacement place = ReliefPlacement::For(*p.data, image.width, image.height);
        std::size_t vertexOffset = 0, indexOffset = 0;
        for (int l = 0; l < 2; ++l) {
            std::vector<Vec2> uvs;
            for (int i = 0; i < static_cast<int>(loops[l].size()); ++i)
                uvs.push_back(outline.GetUVForIndex(l, i));
            ReliefMeshData alone;
            AppendSolidPiece(alone, place, loops[l], uvs, TriangulateOutline(loops[l]).indices);
            EXPECT_EQ(vertexOffset, l == 0 ? 0 : 4 * loops[0].size()) << c.name;
            // The piece built alone counts its vertices from 0; in the mesh the same triangle has
            // vertexOffset added, otherwise the second piece would use the first one's vertices. A
            // first loop of 8 points shifts the second piece by 32.
            for (std::size_t k = 0; k < alone.triangles.size(); ++k)
                ASSERT_EQ(mesh.Triangles()[indexOffset + k], alone.triangles[k] + vertexOffset)
                    << c.name << " piece " << l << " index " << k;
            for (std::size_t k = 0; k < alone.vertices.size(); ++k)
                ASSERT_EQ(mesh.Vertices()[vertexOffset + k], alone.vertices[k]) << c.name;
            const Closure closure = CheckClosure(mesh.Vertices(), mesh.Triangles(), indexOffset,
                                                 indexOffset + alone.triangles.size());
            EXPECT_TRUE(closure.closed && closure.consistent)
                << c.name << " piece " << l << ": " << closure.problem;
            // A hole's loop gives an outward-facing solid of its own, so its volume is positive
            // too and is not subtracted from the outer piece.
            EXPECT_GT(closure.volume, 0.0) << c.name << " piece " << l;
            vertexOffset += alone.vertices.size();
            indexOffset += alone.triangles.size();
        }
        EXPECT_EQ(indexOffset, mesh.Triangles().size()) << c.name;
    }
}

// Anti-aliased discs and strokes: long curved rims with diagonal steps, islands and holes.
holo::Image SmoothShapes(int size, std::mt19937& rng) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<float> alpha(static_cast<std::size_t>(size) * size, 0.0f);
    const int strokes = 1 + static_cast<int>(rng() % 5);
    for (int s = 0; s < strokes; ++s) {
        const Vec2 a(unit(rng) * size, unit(rng) * size);
        const Vec2 b = a + Vec2(unit(rng) - 0.5f, unit(rng) - 0.5f) * (size * 0.6f);
        const float r = 2.0f + unit(rng) * size * 0.15f;
        // Only the fourth stroke erases, so a cut needs at least four strokes; a fifth one paints
        // over the result.
        const bool cut = s == 3;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const Vec2 q(x, y), d = b - a;
                // t marks the nearest point on the segment from a to b, clamped to its ends, which
                // rounds the caps. The small addend keeps the division defined when a and b
                // coincide.
                const float t = glm::clamp(glm::dot(q - a, d) / (glm::dot(d, d) + 1e-6f), 0.f, 1.f);
                // Falls from 1 to 0 over one pixel across the rim: with r = 5, a distance of 4.5
                // gives 1, 5 gives 0.5 and 5.5 gives 0.
                const float coverage =
                    glm::clamp(0.5f - (glm::length(a + t * d - q) - r), 0.f, 1.f);
                float& value = alpha[static_cast<std::size_t>(y) * size + x];
                value = cut ? std::min(value, 1.0f - coverage) : std::max(value, coverage);
            }
    }
    holo::Image image(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            image.SetPixel(x, y,
                           holo::Color(1, 1, 1, alpha[static_cast<std::size_t>(y) * size + x]));
    return image;
}

TEST(ReliefMesh, SolidShapesThatTriangulateGiveClosedOutwardMeshes) {
    std::mt19937 rng(99);
    int built = 0;
    for (int run = 0; run < 40; ++run) {
        auto p = MakePictureNode(SmoothShapes(48 + static_cast<int>(rng() % 40), rng));
        p.data->mergeClosePoints = run % 2 == 1;
        p.data->mergeDistance = 3.0f;
        holo::Mesh mesh;
        // Swallows the log lines of shapes that fail to build. Such shapes are skipped, and the
        // count at the end keeps the test from passing on skips alone.
        LogCapture quiet;
        if (!ReliefForge::AssignMesh(p.node.get(), mesh))
            continue;
        ++built;
        // Piece by piece: holes become pieces of their own inside the outer one.
        RF_SimpleSurfaceEdge outline(p.data->outlineTexture->GetImage(), 175.0f / 255.0f);
        // In odd runs the mesh was built from a merged outline, so the same merge has to come
        // before the loops are read; otherwise the counts below would not match the pieces.
        if (p.data->mergeClosePoints)
            outline.MergeClosePoints(p.data->mergeDistance);
        std::size_t index = 0;
        for (const auto& loop : outline.GetAllEdgeVertices()) {
            const std::size_t n = loop.size();
            // Index count of one piece: front and back triangles plus six per wall. A loop of 10
            // points that splits into 8 triangles takes 2 * 24 + 60 = 108.
            const std::size_t count = 2 * TriangulateOutline(loop).indices.size() + 6 * n;
            // Fewer than three points enclose nothing, so closedness is not tested, but index
            // still moves past what the loop added.
            if (n >= 3) {
                const Closure c =
                    CheckClosure(mesh.Vertices(), mesh.Triangles(), index, index + count);
                EXPECT_TRUE(c.closed && c.consistent) << "run " << run << ": " << c.problem;
                EXPECT_GT(c.volume, 0.0) << "run " << run;
            }
            index += count;
        }
        EXPECT_EQ(index, mesh.Triangles().size());
        // Welding the whole mesh would join points of different pieces where they coincide, so it
        // is tested as a whole only with a single loop.
        if (outline.edgeLoops.size() == 1) {
            const Closure c = CheckClosure(mesh.Vertices(), mesh.Triangles());
            EXPECT_TRUE(c.closed && c.consistent) << "run " << run << ": " << c.problem;
        }
    }
    EXPECT_GT(built, 30);
}

TEST(ReliefMesh, WallsFaceOutwardsForOutlinesOfEitherDirection) {
    const std::vector<Vec2> clockwise = {{0, 0}, {0, 4}, {3, 4}, {3, 2}, {5, 2}, {5, 0}};
    std::vector<Vec2> anticlockwise(clockwise.rbegin(), clockwise.rend());
    const std::vector<Vec2> uvs(clockwise.size(), Vec2(0.5f));
    ReliefPlacement place;
    place.pictureWidth = 6;
    place.pictureHeight = 5;
    for (const auto& points : {clockwise, anticlockwise}) {
        const char* name = &points == &clockwise ? "clockwise" : "anticlockwise";
        ReliefMeshData solid;
        AppendSolidPiece(solid, place, points, uvs, TriangulateOutline(points).indices);
        const Closure c = CheckClosure(solid.vertices, solid.triangles);
        EXPECT_TRUE(c.closed && c.consistent) << name << ": " << c.problem;
        EXPECT_GT(c.volume, 0.0) << name;

        // Walls alone: each face normal points away from the piece, i.e. to the side of its
        // outline edge where the outline's inside is not.
        ReliefMeshData walls;
        AppendWallPiece(walls, place, points, uvs);
        ASSERT_EQ(walls.triangles.size(), 6 * points.size());
        // (1, 1) lies behind the plane of all six walls, the two at the notch included. That is
        // needed because the shape is not convex: (1, 3) is inside too, but in front of the wall
        // along y = 2.
        const Vec3 inside(place.X(1), place.Y(1), 0.0f);
        for (std::size_t t = 0; t < walls.triangles.size(); t += 3) {
            const Vec3 a = walls.vertices[walls.triangles[t]];
            const Vec3 b = walls.vertices[walls.triangles[t + 1]];
            const Vec3 d = walls.vertices[walls.triangles[t + 2]];
            // The cross product is left unnormalised because only the sign of the dot products
            // counts. a and b lie in the wall's plane, so both terms have the same sign.
            const Vec3 normal = glm::cross(b - a, d - a);
            EXPECT_GT(glm::dot(normal, a - inside) + glm::dot(normal, b - inside), 0.0f)
                << name << " triangle " << t / 3;
        }
    }
}

// --- Updating a node ---

TEST(ReliefUpdate, BoundsStayCentredWhilePivotOffsetsShiftTheGeometry) {
    auto p = MakePictureNode(Opaque(8, 8));
    p.data->pivotWidthOffset = 0.2f;
    p.data->pivotHeightOffset = -0.1f;
    p.data->pivotDepthOffset = 0.05f;
    ReliefForge::UpdateMesh(p.node.get(), true);
    const holo::Mesh* mesh = p.Mesh();
    ASSERT_NE(mesh, nullptr);
    // The bounds are centred on the origin and not on the shifted vertices, so only their size
    // follows the geometry: 1 - 1/8 = 0.875 in x.
    EXPECT_EQ(mesh->GetBounds().center, Vec3(0.0f));
    Vec3 lo(1e9f), hi(-1e9f);
    for (const Vec3& v : mesh->Vertices()) {
        lo = glm::min(lo, v);
        hi = glm::max(hi, v);
    }
    // The vertices move against the offset: a width offset of 0.2 puts their centre at -0.2.
    EXPECT_NEAR((lo.x + hi.x) / 2, -0.2f, 1e-6f);
    EXPECT_NEAR((lo.y + hi.y) / 2, 0.1f, 1e-6f);
    EXPECT_NEAR((lo.z + hi.z) / 2, -0.05f, 1e-6f);
    EXPECT_NEAR(mesh->GetBounds().Size().x, hi.x - lo.x, 1e-6f);
}

TEST(ReliefUpdate, PivotChangesMoveTheNodeByTheChange) {
    struct Step {
        Vec3 offsets;   // width, height, depth
        Vec3 position;  // of the node afterwards
    };
    const Vec3 start(1.0f, 2.0f, 3.0f);
    const std::vector<Step> steps = {
        {{0, 0, 0}, start},                                   // unchanged: stays
        {{0, 0, 0.05f}, start + Vec3(0, 0, 0.05f)},           // depth only
        {{0, 0, 0.05f}, start + Vec3(0, 0, 0.05f)},           // again: stays
        {{0.3f, -0.2f, 0.0f}, start + Vec3(0.3f, -0.2f, 0)},  // replaces the old offsets
    };
    auto p = MakePictureNode(Opaque(4, 4));
    p.node->SetLocalPosition(start);
    // The steps share one node, so their order matters: an update moves it by the difference to
    // lastPivotOffset. The last step moves it by (0.3, -0.2, -0.05), which takes back the old
    // depth. Since the vertices move the opposite way, the relief stays where it was in space on
    // this unrotated, unscaled node.
    for (std::size_t s = 0; s < steps.size(); ++s) {
        p.data->pivotWidthOffset = steps[s].offsets.x;
        p.data->pivotHeightOffset = steps[s].offsets.y;
        p.data->pivotDepthOffset = steps[s].offsets.z;
        ReliefForge::UpdateMesh(p.node.get(), true);
        const Vec3 at = p.node->LocalPosition();
        EXPECT_NEAR(glm::distance(at, steps[s].position), 0.0f, 1e-6f) << "step " << s;
        EXPECT_EQ(p.data->lastPivotOffset, steps[s].offsets) << "step " << s;
    }
}

TEST(ReliefUpdate, RotationAndScaleComeBackAfterTheBuild) {
    auto p = MakePictureNode(Opaque(4, 4));
    const holo::Quat rotation = holo::Euler(10.0f, 35.0f, -5.0f);
    p.node->SetLocalRotation(rotation);
    p.node->SetLocalScale(Vec3(2.0f, 0.5f, 3.0f));
    ReliefForge::UpdateMesh(p.node.get(), true);
    ASSERT_NE(p.Mesh(), nullptr);
    // q and -q are the same rotation, so the absolute dot product is compared with 1. The uneven
    // scale would show swapped or reset axes.
    EXPECT_NEAR(std::abs(glm::dot(p.node->LocalRotation(), rotation)), 1.0f, 1e-6f);
    EXPECT_EQ(p.node->LocalScale(), Vec3(2.0f, 0.5f, 3.0f));
}

TEST(ReliefUpdate, SolidReliefRemovesSideAndBackChildren) {
    auto p = MakePictureNode(Opaque(4, 4));
    // Two children of the same name check that removal does not stop at the first match. "Label"
    // stands for an unrelated child that must survive.
    p.node->CreateChild("Picture.edge");
    p.node->CreateChild("Picture.edge");
    p.node->CreateChild("Picture.backside");
    p.node->CreateChild("Label");
    p.data->createBacksidePlane = true;  // plane mode only
    ReliefForge::UpdateMesh(p.node.get(), true);
    ASSERT_EQ(p.node->ChildCount(), 1u);
    EXPECT_EQ(p.node->Child(0)->Name(), "Label");
}

TEST(ReliefUpdate, PlaneModeBuildsAPlaneWithSideAndBackChildren) {
    auto p = MakePictureNode(ImageOf({"....", ".##.", ".##.", "...."}));
    p.data->uvWrapMesh = false;
    p.data->createEdges = true;
    p.data->createBacksidePlane = true;
    p.data->meshWidth = 2.0f;
    p.data->meshHeight = 2.0f;
    p.data->meshDepth = 0.2f;
    p.node->CreateChild("Picture.edge");  // replaced, not kept beside the new one
    ReliefForge::UpdateMesh(p.node.get(), true);

    const holo::Mesh* plane = p.Mesh();
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(plane->name, "logo.mesh");
    // The plane covers the full picture, transparent border included: half of 2 is 1 in x and y,
    // and half the depth 0.2 is 0.1 in z. u grows as x falls, the same mirroring as in the solid
    // relief.
    EXPECT_EQ(plane->Vertices(),
              (std::vector<Vec3>{{1, -1, 0.1f}, {1, 1, 0.1f}, {-1, 1, 0.1f}, {-1, -1, 0.1f}}));
    EXPECT_EQ(plane->Triangles(), (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(plane->Uvs(), (std::vector<Vec2>{{0, 0}, {0, 1}, {1, 1}, {1, 0}}));

    ASSERT_EQ(p.node->ChildCount(), 2u);
    holo::Node* edge = p.Child("Picture.edge");
    holo::Node* back = p.Child("Picture.backside");
    ASSERT_TRUE(edge && back);
    for (holo::Node* child : {edge, back}) {
        EXPECT_EQ(child->LocalPosition(), Vec3(0.0f));
        EXPECT_EQ(child->LocalRotation(), holo::IdentityQuat());
        auto* renderer = child->GetComponent<holo::MeshRenderer>();
        ASSERT_TRUE(renderer && renderer->sharedMaterial());
        EXPECT_EQ(renderer->sharedMaterial()->GetTexture("_BaseMap"), p.data->outlineTexture);
    }
    const holo::Mesh* backMesh = back->GetComponent<holo::MeshFilter>()->sharedMesh().get();
    EXPECT_EQ(backMesh->name, "logo.asset");
    // The front's triangles with their order reversed, (0, 1, 2) as (2, 1, 0) and (0, 2, 3) as (3,
    // 2, 0), so this plane faces the opposite way.
    EXPECT_EQ(backMesh->Triangles(), (std::vector<uint32_t>{2, 1, 0, 3, 2, 0}));
    EXPECT_EQ(backMesh->Vertices()[0], Vec3(1, -1, -0.1f));

    // Side walls: the square loop of four points, front then back copies, 6n indices.
    const holo::Mesh* walls = edge->GetComponent<holo::MeshFilter>()->sharedMesh().get();
    EXPECT_EQ(walls->name, "logo.asset");
    ASSERT_EQ(walls->VertexCount(), 8u);
    EXPECT_EQ(walls->Triangles().size(), 24u);
    // Same wall pattern as in the solid relief but counted from 0, with n = 4: next point, this
    // point, then their copies 4 further on. The last wall returns from point 3 to point 0.
    EXPECT_EQ(std::vector<uint32_t>(walls->Triangles().begin(), walls->Triangles().begin() + 6),
              (std::vector<uint32_t>{1, 0, 5, 5, 0, 4}));
    EXPECT_EQ(std::vector<uint32_t>(walls->Triangles().end() - 6, walls->Triangles().end()),
              (std::vector<uint32_t>{0, 3, 4, 4, 3, 7}));
}

TEST(ReliefUpdate, FrontMaterialIsTheGivenOneOrAFreshCopyShowingThePicture) {
    holo::Resources::SetRoot(fs::path(HOLO_SOURCE_DIR) / "assets" / "Resources");
    const auto builtIn = holo::Resources::LoadMaterial("Material/P_Material");
    ASSERT_NE(builtIn, nullptr);
    auto p = MakePictureNode(Opaque(4, 4));
    p.data->frontMaterial = holo::Material::Create("Standard");
    ReliefForge::UpdateMesh(p.node.get(), true);
    // Kept across the second update: that update must reuse this renderer, since a replaced one
    // would leave the pointer stale. The component counts below check this.
    auto* renderer = p.node->GetComponent<holo::MeshRenderer>();
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->sharedMaterial(), p.data->frontMaterial);

    p.data->useAutoGeneratedMaterial = true;
    ReliefForge::UpdateMesh(p.node.get(), true);
    EXPECT_EQ(p.node->GetComponents<holo::MeshRenderer>().size(), 1u);
    EXPECT_EQ(p.node->GetComponents<holo::MeshFilter>().size(), 1u);
    const auto material = renderer->sharedMaterial();
    ASSERT_NE(material, nullptr);
    EXPECT_NE(material, p.data->frontMaterial);
    EXPECT_EQ(material->GetTexture("_BaseMap"), p.data->outlineTexture);
    EXPECT_NE(ReliefForge::CopyTexture(p.data->outlineTexture), material);
    // A copy of the built-in material: same shader and settings, the original untouched.
    EXPECT_NE(material, builtIn);
    EXPECT_EQ(material->Shader(), builtIn->Shader());
    EXPECT_EQ(material->Floats(), builtIn->Floats());
    EXPECT_FALSE(builtIn->HasTexture("_BaseMap"));
}

TEST(ReliefUpdate, ProportionWarningsOnlyWhenThePictureIsShapedOtherwise) {
    const std::string distorted =
        "selected meshWidth and meshHeight is not the same proportion as source image width "
        "and height. Results may be distorted.";
    const std::string square =
        "warning     You may want to resize your image to be square, it can be easier that way.";
    struct Case {
        const char* name;
        int w, h;
        float meshWidth, meshHeight;
        bool uvWrapMesh;
        int plain, inspector;  // warnings of each text
    };
    const std::vector<Case> cases = {
        {"plane, side walls and back, 4x2 on 1x1", 4, 2, 1, 1, false, 2, 1},
        {"plane, matching 2:1", 4, 2, 2, 1, false, 0, 0},
        {"solid relief never warns", 4, 2, 1, 1, true, 0, 0},
    };
    for (const Case& c : cases) {
        auto p = MakePictureNode(Opaque(c.w, c.h));
        p.data->uvWrapMesh = c.uvWrapMesh;
        p.data->createBacksidePlane = true;
        p.data->meshWidth = c.meshWidth;
        p.data->meshHeight = c.meshHeight;
        LogCapture log;
        ReliefForge::UpdateMesh(p.node.get(), true);
        // The capture writes the level before the message, hence the leading "warning". Neither
        // prefix matches lines of the other kind, so the two are counted apart.
        EXPECT_EQ(log.Count("warning Relief Forge: " + distorted), c.plain) << c.name;
        EXPECT_EQ(log.Count("warning Relief Forge Inspector Warning: " + distorted), c.inspector)
            << c.name;
        EXPECT_EQ(log.Count(square), c.plain + c.inspector) << c.name;
    }
}

TEST(ReliefUpdate, FailedBuildsLeaveTheNodeAsItWas) {
    struct Case {
        const char* name;
        std::function<void(PictureNode&)> spoil;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"no settings", [](PictureNode& p) { holo::Node::Destroy(p.data); },
         "error ReliefForge Error: selected object does not have a ReliefForgeData component. "
         "Select an object with a ReliefForgeData component to update."},
        {"no picture", [](PictureNode& p) { p.data->outlineTexture = nullptr; },
         "error ReliefForge: no texture found. Make sure to have a texture selected before "
         "updating mesh."},
        {"transparent picture",
         [](PictureNode& p) { p.data->outlineTexture->SetImage(holo::Image(8, 8)); },
         "has no outline"},
        {"outline touching itself",
         [](PictureNode& p) {
             // The arms are one pixel wide and outline points lie at pixel centres, so the outline
             // runs up an arm and back over the same points, leaving no simple polygon to fill.
             p.data->outlineTexture->SetImage(ImageOf({"...", "#.#", "###"}));
         },
         "cannot be triangulated"},
        {"empty picture", [](PictureNode& p) { p.data->outlineTexture->SetImage(holo::Image()); },
         "has no pixels"},
    };
    for (const Case& c : cases) {
        auto p = MakePictureNode(Opaque(6, 6));
        p.data->pivotDepthOffset = 0.1f;
        ReliefForge::UpdateMesh(p.node.get(), true);
        const holo::Mesh* before = p.Mesh();
        ASSERT_NE(before, nullptr);
        // A successful solid update would remove this child, so its survival shows that a failed
        // one stops before clearing children.
        p.node->CreateChild("Picture.edge");

        p.node->SetLocalRotation(holo::Euler(0.0f, 90.0f, 0.0f));
        const holo::Quat rotation = p.node->LocalRotation();
        p.node->SetLocalScale(Vec3(3.0f));
        // Already includes the move by 0.1 from the good build. The new offset of 0.3 would move
        // the node by another 0.2 if a failed update applied it.
        const Vec3 position = p.node->LocalPosition();
        p.data->pivotDepthOffset = 0.3f;
        // May destroy the settings component, so p.data is not used from here on; the checks go
        // through the node.
        c.spoil(p);
        LogCapture log;
        ReliefForge::UpdateMesh(p.node.get(), true);
        EXPECT_TRUE(log.Contains(c.error)) << c.name;
        EXPECT_EQ(p.Mesh(), before) << c.name;
        EXPECT_EQ(p.node->LocalRotation(), rotation) << c.name;
        EXPECT_EQ(p.node->LocalScale(), Vec3(3.0f)) << c.name;
        EXPECT_EQ(p.node->LocalPosition(), position) << c.name;
        EXPECT_EQ(p.node->ChildCount(), 1u) << c.name;
    }
}

TEST(ReliefUpdate, NullNodeIsReportedNotFollowed) {
    LogCapture log;
    // Both entry points must report the null node with the same message and return normally, hence
    // the count of 2.
    ReliefForge::UpdateMesh(nullptr, true);
    holo::Mesh mesh;
    EXPECT_FALSE(ReliefForge::AssignMesh(nullptr, mesh));
    EXPECT_EQ(log.Count("does not have a ReliefForgeData component"), 2);
}

}  // namespace
}  // namespace holostage
