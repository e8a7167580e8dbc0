/*
 * Checks how glyph outlines become filled triangles and then extruded solids, first on hand-made
 * squares with known areas and then on glyphs from the font library. The usual path is outline to
 * TriangulateOutline to ExtrudeTriangulation, with the flat fill and the closed solid judged
 * separately. The two local helpers measure a fill's signed area and probe single points, while
 * the mesh checks for open edges, volume and normals come from the shared test_solid helpers. The
 * last test stays with outlines and compares coarse curve flattening with a very fine one.
 */
#include <gtest/gtest.h>

#include <holo/text/FontLibrary.h>
#include <holo/text/GlyphGeometry.h>

#include <cmath>
#include <map>

#include "solid_checks.h"

using namespace holo;

namespace {

// The corners are listed counter-clockwise with y up; reversing them gives the same square with
// opposite winding, which is what the fill-rule cases vary.
std::vector<Vec2> Square(float x0, float y0, float x1, float y1, bool clockwise) {
    std::vector<Vec2> s{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    if (clockwise)
        std::reverse(s.begin(), s.end());
    return s;
}

// Sums signed areas, so a clockwise triangle subtracts. An area that matches the expected positive
// value therefore also speaks for counter-clockwise triangles.
float FillArea(const Triangulation& t) {
    float area = 0;
    // Testing i + 2 rather than subtracting from size() keeps an empty list from wrapping the
    // unsigned count.
    for (size_t i = 0; i + 2 < t.triangles.size(); i += 3) {
        const Vec2 a = t.vertices[t.triangles[i]], b = t.vertices[t.triangles[i + 1]],
                   c = t.vertices[t.triangles[i + 2]];
        area += 0.5f * ((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y));
    }
    return area;
}

bool FillCovers(const Triangulation& t, Vec2 p) {
    for (size_t i = 0; i + 2 < t.triangles.size(); i += 3)
        if (test_solid::InTriangle(p, t.vertices[t.triangles[i]], t.vertices[t.triangles[i + 1]],
                                   t.vertices[t.triangles[i + 2]]))
            return true;
    return false;
}

}  // namespace

TEST(GlyphGeometry, FillFollowsTheFillRuleAndMergesOverlaps) {
    struct Case {
        const char* name;
        GlyphOutline outline;
        // Expected area of the union after the fill rule, with overlaps counted once.
        float area;
        Vec2 hole;    // a point that must stay open (x < 0: none)
        Vec2 filled;  // a point that must be covered
    };
    // The flag after the contours selects even-odd. The crossing strokes cover 3 + 4 - 1 = 6, as
    // their shared unit square counts once. For nested squares wound alike, the inner winding
    // number is 2: even, so even-odd leaves 16 - 4 = 12, but nonzero, so the other rule fills all
    // 16.
    const Case cases[] = {
        {"square wound either way", {{Square(0, 0, 2, 2, true)}, false}, 4, {-1, -1}, {1, 1}},
        {"hole wound against the outside",
         {{Square(0, 0, 4, 4, true), Square(1, 1, 3, 3, false)}, false},
         12,
         {2, 2},
         {0.5f, 0.5f}},
        {"overlapping strokes merge (nonzero)",
         {{Square(0, 0, 3, 1, true), Square(1, -1, 2, 3, true)}, false},
         6,
         {-1, -1},
         {1.5f, 0.5f}},
        {"same-wound nested squares, even-odd: a hole",
         {{Square(0, 0, 4, 4, true), Square(1, 1, 3, 3, true)}, true},
         12,
         {2, 2},
         {0.5f, 0.5f}},
        {"same-wound nested squares, nonzero: solid",
         {{Square(0, 0, 4, 4, true), Square(1, 1, 3, 3, true)}, false},
         16,
         {-1, -1},
         {2, 2}},
    };
    for (const Case& c : cases) {
        const Triangulation fill = TriangulateOutline(c.outline);
        EXPECT_NEAR(FillArea(fill), c.area, 1e-4f) << c.name;
        EXPECT_TRUE(FillCovers(fill, c.filled)) << c.name;
        if (c.hole.x >= 0) {
            EXPECT_FALSE(FillCovers(fill, c.hole)) << c.name;
        }
        const SolidMesh solid = ExtrudeTriangulation(fill, {0.0f, 0.5f, 40.0f});
        // Faces and walls go in together because the caps close only against the side walls;
        // either list alone would leave boundary edges.
        EXPECT_EQ(test_solid::OpenEdges(solid.positions, {solid.faces, solid.walls}), 0u) << c.name;
        // The depth is 0.5, so the fill of area 12 must enclose a volume of 6.
        EXPECT_NEAR(test_solid::Volume(solid.positions, {solid.faces, solid.walls}), c.area * 0.5f,
                    1e-3f)
            << c.name << ": outward-facing triangles give a positive volume";
    }
}

TEST(GlyphGeometry, EmptyOrDegenerateOutlinesGiveNothing) {
    EXPECT_TRUE(TriangulateOutline({}).triangles.empty());
    const GlyphOutline line{{{{0, 0}, {1, 1}, {2, 2}}}, false};
    // Three collinear points enclose nothing. The check is on area, so zero-area triangles would
    // still be accepted.
    EXPECT_NEAR(FillArea(TriangulateOutline(line)), 0.0f, 1e-6f);
    EXPECT_TRUE(ExtrudeTriangulation({}, {}).Empty());
}

// Extrudes a unit square from z = -0.1 to 0.1, which puts the solid's centre at (0.5, 0.5, 0). The
// closing loop skips the first eight normals, four corners for each of the two caps. A normal
// smoothed across a corner, about (0.71, 0.71), would sum to 1.41 there instead of 1.
TEST(GlyphGeometry, FrontFacesTheCameraAndWallsFaceOutwards) {
    const Triangulation fill = TriangulateOutline({{Square(0, 0, 1, 1, false)}, false});
    const SolidMesh solid = ExtrudeTriangulation(fill, {-0.1f, 0.2f, 40.0f});
    for (size_t i = 0; i < solid.faces.size(); i += 3) {
        const Vec3 n = test_solid::FrontNormal(solid.positions, solid.faces, i);
        // Both caps share one index list, so the sign of z tells which cap a triangle belongs to.
        const float z = solid.positions[solid.faces[i]].z;
        EXPECT_NEAR(n.z, z < 0 ? -1.0f : 1.0f, 1e-5f) << "front at z = -0.1 looks to -z";
    }
    for (size_t i = 0; i < solid.walls.size(); i += 3) {
        const Vec3 n = test_solid::FrontNormal(solid.positions, solid.walls, i);
        const Vec3 centre = (solid.positions[solid.walls[i]] + solid.positions[solid.walls[i + 1]] +
                             solid.positions[solid.walls[i + 2]]) /
                            3.0f;
        // The square is convex, so a wall normal points outwards exactly when it agrees with the
        // direction from the solid's centre to the triangle.
        EXPECT_GT(glm::dot(n, centre - Vec3(0.5f, 0.5f, 0.0f)), 0.0f) << "wall triangle " << i / 3;
        EXPECT_NEAR(n.z, 0.0f, 1e-5f);
    }
    // A square's corners are sharp: its wall normals are the four axis directions.
    for (const Vec3& n : std::vector<Vec3>(solid.normals.begin() + 8, solid.normals.end()))
        EXPECT_NEAR(std::abs(n.x) + std::abs(n.y), 1.0f, 1e-5f);
}

TEST(GlyphGeometry, GlyphHolesStayOpenInEveryFont) {
    FontLibrary& fonts = FontLibrary::Default();
    for (int index = 0; index < 3; ++index) {
        const Font* font = fonts.GetIndexed(index);
        ASSERT_NE(font, nullptr);
        // Pairs each character with its number of enclosed counters. All are ASCII, which lets the
        // label below narrow them to char.
        for (auto [c, counters] : {std::pair{U'o', 1u}, {U'A', 1u}, {U'8', 2u}}) {
            const FontFace& face = *font->FaceFor(c);
            const GlyphOutline outline = face.Outline(face.GlyphIndex(c), 0.002f);
            const Triangulation fill = TriangulateOutline(outline);
            const std::string label = face.FamilyName() + " '" + static_cast<char>(c) + "'";
            ASSERT_FALSE(fill.triangles.empty()) << label;
            // The holes are where the coverage bitmap is empty inside the ink box; probe the
            // counters found in the rasterised glyph, so the test does not guess their places.
            const auto holes = test_solid::CounterPoints(face, face.GlyphIndex(c));
            // Without this count, a glyph whose counters were not found would pass the loop below
            // with nothing probed.
            ASSERT_EQ(holes.size(), counters) << label << ": enclosed counters in the bitmap";
            for (const Vec2& p : holes)
                EXPECT_FALSE(FillCovers(fill, p)) << label << " hole at " << p.x << "," << p.y;
            const SolidMesh solid = ExtrudeTriangulation(fill, {-0.1f, 0.2f, 40.0f});
            EXPECT_EQ(test_solid::OpenEdges(solid.positions, {solid.faces, solid.walls}), 0u)
                << label;
            // The exact area of a font's glyph is not known here, so only the sign is checked:
            // positive means the triangles face outwards.
            EXPECT_GT(test_solid::Volume(solid.positions, {solid.faces, solid.walls}), 0.0f)
                << label;
        }
    }
}

TEST(GlyphGeometry, FlatteningStaysWithinTheTolerance) {
    const Font* font = FontLibrary::Default().GetIndexed(0);
    ASSERT_NE(font, nullptr);
    const FontFace& face = font->Primary();
    const uint32_t glyph = face.GlyphIndex(U'S');
    // Stands in for the true curve, being flattened 200 times finer than the tighter tolerance
    // tested below.
    const GlyphOutline fine = face.Outline(glyph, 1e-5f);
    for (float tolerance : {0.01f, 0.002f}) {
        const GlyphOutline coarse = face.Outline(glyph, tolerance);
        // Contours are compared by index, so a differing count must stop the test before the loop
        // reads past the shorter list.
        ASSERT_EQ(coarse.contours.size(), fine.contours.size());
        size_t finePoints = 0, coarsePoints = 0;
        for (size_t k = 0; k < fine.contours.size(); ++k) {
            finePoints += fine.contours[k].size();
            coarsePoints += coarse.contours[k].size();
            // Distances run from the fine points to the coarse polygon, since the coarse edges are
            // what cut across the curve. The 5% slack allows 0.0105 for a tolerance of 0.01.
            for (const Vec2& p : fine.contours[k])
                EXPECT_LE(test_solid::DistanceToPolygon(p, coarse.contours[k]), tolerance * 1.05f);
        }
        // Rules out meeting the distance limit by ignoring the tolerance and returning the fine
        // outline each time.
        EXPECT_LT(coarsePoints, finePoints);
    }
}
