// Outline tracing: edges, loops, simplification, merging and the queries.
#include <gtest/gtest.h>

#include "ReliefTestSupport.h"
#include "holo/render/Image.h"
#include "relief/RF_SimpleSurfaceEdge.h"

namespace holostage {
namespace {

using holo::Vec2;
using testing::LogCapture;
using testing::Picture;
using Points = std::vector<Vec2>;

// Builds an outline from rows of text, where the last string is row y = 0: the three wide block
// written last in the islands case comes out at y 0 and 1. The picture is local and gone on
// return, so later queries and merges run without its pixels. The tracing tests use this helper to
// check the builder as a whole, while the tests further down assemble loops edge by edge to check
// the rules of RF_EdgeLoop alone.
RF_SimpleSurfaceEdge Trace(const std::vector<std::string>& rows, float threshold = 0.5f) {
    const auto picture = Picture(rows);
    return RF_SimpleSurfaceEdge(picture.pixels, picture.width, picture.height, threshold);
}

TEST(OutlineTracing, TwoByTwoBlockGivesFourEdgesInTracingOrderAndOneLoop) {
    const auto outline = Trace({"##", "##"});
    const std::vector<std::pair<Vec2, Vec2>> expected = {
        {{0, 0}, {0, 1}}, {{0, 0}, {1, 0}}, {{0, 1}, {1, 1}}, {{1, 0}, {1, 1}}};
    // The order is part of the result, because loops are grown in it and it decides their start
    // point. Here (0,0)-(1,0) is reversed and put in front of (0,0)-(0,1), so the vertex list
    // below starts at (1,0).
    EXPECT_EQ(outline.TracedEdges(), expected);
    ASSERT_EQ(outline.edgeLoops.size(), 1u);
    EXPECT_TRUE(outline.edgeLoops[0].IsClosed());
    EXPECT_EQ(outline.GetOutsideEdgeVertices(), (Points{{1, 0}, {0, 0}, {0, 1}, {1, 1}}));
    EXPECT_FALSE(outline.ContainsIslands());
}

TEST(OutlineTracing, VerticesKeepTheTextureCoordinateOfTheirFirstCreation) {
    // (1, 1) is first made by the top edge of pixel (0, 1) with v three pixels below it; the
    // right edge of pixel (1, 0) asks for it again with another u and must not change it.
    const auto outline = Trace({"##", "##"});
    // Point 1 is (0,0), made by the left edge of pixel (0,0) with u three pixels to its right: u =
    // (0.5 + 3) / 2 = 1.75 and v = 0.5 / 2 = 0.25. Dividing by 2 is exact, so the values can be
    // compared with ==.
    const Points expected = {{0.75f, 1.75f}, {1.75f, 0.25f}, {1.75f, 0.75f}, {0.75f, -0.75f}};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(outline.GetUVForIndex(i), expected[i]) << "point " << i;
    EXPECT_EQ(outline.vertices.size(), 4u);
}

TEST(OutlineTracing, RectanglesLoseTheirCollinearPointsButKeepTheStartPoint) {
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        std::size_t edges;
        Points points;
    };
    // The edge count is the length of the rim in pixel steps, 2 * (2 + 1) = 6 and 2 * (2 + 4) =
    // 12. In the taller case the right-hand edges up to (2,3) are added to the front one by one,
    // and (2,3)-(2,4) then fits both ends; the end is tried first, so the loop closes at (2,3).
    const std::vector<Case> cases = {
        {"3x2", {"###", "###"}, 6, {{2, 0}, {0, 0}, {0, 1}, {2, 1}}},
        // Taller: the loop starts part-way up the right side, which stays split there.
        {"3x5", {"###", "###", "###", "###", "###"}, 12, {{2, 3}, {2, 0}, {0, 0}, {0, 4}, {2, 4}}},
    };
    for (const Case& c : cases) {
        const auto outline = Trace(c.rows);
        EXPECT_EQ(outline.TracedEdges().size(), c.edges) << c.name;
        ASSERT_EQ(outline.edgeLoops.size(), 1u) << c.name;
        EXPECT_EQ(outline.GetOutsideEdgeVertices(), c.points) << c.name;
    }
}

TEST(OutlineTracing, ShapesAtTheBorderCloseAlongIt) {
    // Fully opaque: everything outside the picture counts as empty.
    const auto outline = Trace({"####", "####", "####"});
    ASSERT_EQ(outline.edgeLoops.size(), 1u);
    EXPECT_TRUE(outline.edgeLoops[0].IsClosed());
    const Points points = outline.GetOutsideEdgeVertices();
    for (const Vec2 corner : {Vec2(0, 0), Vec2(3, 0), Vec2(0, 2), Vec2(3, 2)})
        EXPECT_NE(std::find(points.begin(), points.end(), corner), points.end())
            << "corner " << corner.x << "," << corner.y;
}

TEST(OutlineTracing, SeparateShapesAndHolesGiveOneLoopEach) {
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        std::vector<Points> loops;
    };
    // Loops come in the order in which their first edge is traced, column by column, so the block
    // at (0,3) precedes the one at (4,3). The hole has eight points because vertices sit on solid
    // pixels: a diagonal edge from (1,2) to (2,1) cuts its corner.
    const std::vector<Case> cases = {
        {"two islands and a third",
         {"##..##", "##..##", "......", "###...", "###..."},
         {{{2, 0}, {0, 0}, {0, 1}, {2, 1}},
          {{1, 3}, {0, 3}, {0, 4}, {1, 4}},
          {{5, 3}, {4, 3}, {4, 4}, {5, 4}}}},
        {"ring with a hole",
         {"######", "######", "##..##", "##..##", "######", "######"},
         {{{5, 4}, {5, 0}, {0, 0}, {0, 5}, {5, 5}},
          {{4, 2}, {3, 1}, {2, 1}, {1, 2}, {1, 3}, {2, 4}, {3, 4}, {4, 3}}}},
    };
    for (const Case& c : cases) {
        const auto outline = Trace(c.rows);
        EXPECT_EQ(outline.GetAllEdgeVertices(), c.loops) << c.name;
        // This holds for the ring as well, so the query tells of more than one loop and does not
        // separate islands from holes.
        EXPECT_TRUE(outline.ContainsIslands()) << c.name;
        for (const RF_EdgeLoop& loop : outline.edgeLoops) EXPECT_TRUE(loop.IsClosed()) << c.name;
    }
}

TEST(OutlineTracing, ThresholdIsInclusiveOnTheAlphaScale) {
    auto picture = Picture({"##", "##"});
    for (auto& p : picture.pixels) p.w = 0.5f;
    EXPECT_TRUE(RF_SimpleSurfaceEdge(picture.pixels, 2, 2, 0.5f).HasOutline());
    EXPECT_FALSE(RF_SimpleSurfaceEdge(picture.pixels, 2, 2, 0.51f).HasOutline());

    holo::Image image(2, 2, holo::Rgba8{255, 255, 255, 175});
    EXPECT_TRUE(RF_SimpleSurfaceEdge(image, 175.0f / 255.0f).HasOutline());
    EXPECT_FALSE(RF_SimpleSurfaceEdge(image, 176.0f / 255.0f).HasOutline());
}

TEST(OutlineTracing, PicturesWithoutAnyEdgeYieldNoLoopsAndSayWhy) {
    struct Case {
        const char* name;
        std::vector<std::string> rows;
    };
    // An edge needs a solid neighbour and solid pixels on one side only. The thin line is empty on
    // both sides, and the diagonal pair has no solid pixel beside the step, so neither gives an
    // edge.
    const std::vector<Case> cases = {
        {"transparent", {"...", "...", "..."}},
        {"one pixel", {"...", ".#.", "..."}},
        {"line one pixel thick", {"....", "####", "...."}},
        {"pixels touching at a corner", {"#.", ".#"}},
    };
    for (const Case& c : cases) {
        LogCapture log;
        const auto outline = Trace(c.rows);
        EXPECT_FALSE(outline.HasOutline()) << c.name;
        EXPECT_TRUE(outline.GetOutsideEdgeVertices().empty()) << c.name;
        EXPECT_TRUE(outline.GetAllEdgeVertices().empty()) << c.name;
        EXPECT_EQ(outline.GetUVForIndex(0), Vec2(0, 0)) << c.name;
        EXPECT_TRUE(log.Contains("has no outline")) << c.name;
    }
}

TEST(OutlineTracing, UnusablePictureSizesAreRefused) {
    LogCapture log;
    std::vector<holo::Color> three(3, holo::Color(1));
    EXPECT_FALSE(RF_SimpleSurfaceEdge(three, 2, 2, 0.5f).HasOutline());
    EXPECT_FALSE(RF_SimpleSurfaceEdge(three, 0, 3, 0.5f).HasOutline());
    EXPECT_FALSE(RF_SimpleSurfaceEdge(holo::Image(), 0.5f).HasOutline());
    EXPECT_EQ(log.Count("Relief Forge: "), 3);
}

TEST(OutlineQueries, TextureCoordinatesOutsideTheLoopsAreZero) {
    const auto outline = Trace({"##", "##"});
    for (auto [loop, i] : {std::pair{0, 4}, {0, 100}, {0, -1}, {1, 0}, {-1, 0}})
        EXPECT_EQ(outline.GetUVForIndex(loop, i), Vec2(0, 0)) << loop << "/" << i;
}

TEST(OutlineMerging, ZeroOrNegativeDistancesChangeNothing) {
    for (float d : {0.0f, -1.0f}) {
        auto outline = Trace({"######", "######", "##..##", "##..##", "######", "######"});
        const auto before = outline.GetAllEdgeVertices();
        outline.MergeClosePoints(d);
        EXPECT_EQ(outline.GetAllEdgeVertices(), before) << d;
    }
}

TEST(OutlineMerging, LargeDistancesCollapseLoopsFromTheirStartPoint) {
    auto outline = Trace({"######", "######", "##..##", "##..##", "######", "######"});
    outline.MergeClosePoints(6.0f);
    // Outer rim: only the last step, from (0,5) past (5,5) to (5,4), is shorter than 6.
    // Hole rim: every point lies within 3 of the start, so one edge is left.
    EXPECT_EQ(outline.GetAllEdgeVertices(),
              (std::vector<Points>{{{5, 4}, {5, 0}, {0, 0}, {0, 5}}, {{4, 2}}}));
}

// --- Loops built by hand ---

class HandLoop : public ::testing::Test {
protected:
    // Returns the existing vertex at a position or creates it, so edges that meet share one
    // pointer, which the tests compare.
    RF_Vertex* V(float x, float y) {
        for (auto& v : m_vertices)
            if (v->x == x && v->y == y)
                return v.get();
        // Each vertex has its own allocation, so pointers held by edges stay valid when the vector
        // grows. A tenth of the position as texture coordinate shows which vertex a result came
        // from.
        m_vertices.push_back(std::make_unique<RF_Vertex>(RF_Vertex{x, y, x / 10, y / 10}));
        return m_vertices.back().get();
    }
    // Makes a new edge on each call and keeps ownership in the fixture. Loops hold plain pointers
    // and may change these edges in place, so they must not outlive it.
    RF_Edge* E(RF_Vertex* a, RF_Vertex* b) {
        m_edges.push_back(std::make_unique<RF_Edge>(RF_Edge{a, b}));
        return m_edges.back().get();
    }
    // A loop of unit steps around the square (0,0)-(n,n), anticlockwise from the origin.
    RF_EdgeLoop UnitSquare(int n) {
        std::vector<Vec2> corners;
        // Each side leaves its last corner to the next one, so there are 4 * n corners without
        // repeats, 12 for n = 3. n must be at least 1.
        for (int i = 0; i < n; ++i) corners.emplace_back(i, 0);
        for (int i = 0; i < n; ++i) corners.emplace_back(n, i);
        for (int i = n; i > 0; --i) corners.emplace_back(i, n);
        for (int i = n; i > 0; --i) corners.emplace_back(0, i);
        RF_EdgeLoop loop(E(V(corners[0].x, corners[0].y), V(corners[1].x, corners[1].y)));
        for (std::size_t i = 1; i < corners.size(); ++i) {
            const Vec2 a = corners[i], b = corners[(i + 1) % corners.size()];
            loop.orderedEdges.push_back(E(V(a.x, a.y), V(b.x, b.y)));
        }
        return loop;
    }

    std::vector<std::unique_ptr<RF_Vertex>> m_vertices;
    std::vector<std::unique_ptr<RF_Edge>> m_edges;
};

TEST_F(HandLoop, AddEdgeTriesTheEndThenTheFrontReversingWhenNeeded) {
    struct Case {
        const char* name;
        Vec2 from, to;
        bool accepted;
        Points points;  // of the loop afterwards (one per edge); it starts as (0,0) -> (1,0)
    };
    const std::vector<Case> cases = {
        {"continues at the end", {1, 0}, {2, 0}, true, {{0, 0}, {1, 0}}},
        {"ends at the end: reversed", {2, 0}, {1, 0}, true, {{0, 0}, {1, 0}}},
        {"ends at the front", {0, 1}, {0, 0}, true, {{0, 1}, {0, 0}}},
        {"starts at the front: reversed", {0, 0}, {0, 1}, true, {{0, 1}, {0, 0}}},
        {"back along the edge closes it", {1, 0}, {0, 0}, true, {{0, 0}, {1, 0}}},
        {"touches neither end", {5, 5}, {6, 5}, false, {{0, 0}}},
    };
    for (const Case& c : cases) {
        RF_EdgeLoop loop(E(V(0, 0), V(1, 0)));
        RF_Edge* e = E(V(c.from.x, c.from.y), V(c.to.x, c.to.y));
        EXPECT_EQ(loop.AddEdge(e), c.accepted) << c.name;
        // The list holds the first vertex of each edge, so the far end of an open loop is missing
        // from it: after adding (1,0)-(2,0) it shows (0,0) and (1,0) but not (2,0).
        EXPECT_EQ(loop.GetVertexList(), c.points) << c.name;
        for (std::size_t i = 0; i + 1 < loop.orderedEdges.size(); ++i)
            EXPECT_EQ(loop.orderedEdges[i]->v2, loop.orderedEdges[i + 1]->v1) << c.name;
    }
}

TEST_F(HandLoop, ClosedNeedsTwoEdgesMeetingAtTheStart) {
    RF_EdgeLoop loop(E(V(0, 0), V(1, 0)));
    EXPECT_FALSE(loop.IsClosed());
    loop.AddEdge(E(V(1, 0), V(1, 1)));
    EXPECT_FALSE(loop.IsClosed());
    loop.AddEdge(E(V(1, 1), V(0, 0)));
    EXPECT_TRUE(loop.IsClosed());
}

TEST_F(HandLoop, MergingJoinsStepsUntilASegmentReachesTheDistance) {
    RF_EdgeLoop loop = UnitSquare(4);
    loop.MergeClosePoints(2.5f);
    // From (0,0) a segment to (2,0) measures 2, and one to (3,0) would measure 3, which is not
    // below 2.5, so it ends at (2,0). The next runs to (4,1), about 2.24, since (4,2) would be
    // about 2.83.
    EXPECT_EQ(loop.GetVertexList(),
              (Points{{0, 0}, {2, 0}, {4, 1}, {4, 3}, {2, 4}, {0, 3}, {0, 1}}));
    EXPECT_EQ(loop.GetUVForIndex(1), Vec2(0.2f, 0.0f));
    EXPECT_EQ(loop.orderedEdges.back()->v2, loop.orderedEdges.front()->v1);
}

TEST_F(HandLoop, SimplifyJoinsCollinearRunsButNotAcrossTheStart) {
    RF_EdgeLoop loop = UnitSquare(3);
    // Start mid-side so the first and last edges are collinear too.
    std::rotate(loop.orderedEdges.begin(), loop.orderedEdges.begin() + 1, loop.orderedEdges.end());
    loop.SimplifyEdge();
    // (0,0)-(1,0) and (1,0)-(3,0) lie on one line but stay two edges, since the last edge is not
    // joined with the first; twelve edges become five.
    EXPECT_EQ(loop.GetVertexList(), (Points{{1, 0}, {3, 0}, {3, 3}, {0, 3}, {0, 0}}));
}

TEST_F(HandLoop, SimplifyStopsWithAnErrorOnAnUnorderedList) {
    RF_EdgeLoop loop(E(V(0, 0), V(1, 0)));
    loop.orderedEdges.push_back(E(V(1, 0), V(2, 0)));  // collinear: extends the first edge
    loop.orderedEdges.push_back(E(V(5, 5), V(6, 6)));  // does not follow on
    LogCapture log;
    loop.SimplifyEdge();
    EXPECT_TRUE(log.Contains(
        "error Relief Forge EdgeLoop Error: list is not ordered when simplifying edge."));
    // The list stays, with the first edge already stretched over the second.
    ASSERT_EQ(loop.Count(), 3);
    // V finds the vertex made above, so this compares pointers. The edge object itself was changed
    // although the list kept its length.
    EXPECT_EQ(loop.orderedEdges[0]->v2, V(2, 0));
}

TEST_F(HandLoop, SimplifyStopsWithAnErrorWhenALineComesBackOnItself) {
    RF_EdgeLoop loop(E(V(0, 0), V(1, 0)));
    // Joining these two would give a line from (0,0) to (0,0) without length, so simplifying stops
    // and both edges stay.
    loop.orderedEdges.push_back(E(V(1, 0), V(0, 0)));
    LogCapture log;
    loop.SimplifyEdge();
    EXPECT_TRUE(
        log.Contains("error Relief Forge EdgeLoop Error: found matching endpoints for "
                     "a line when simplifying."));
    EXPECT_EQ(loop.Count(), 2);
}

}  // namespace
}  // namespace holostage
