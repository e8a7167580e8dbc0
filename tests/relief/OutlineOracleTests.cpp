// The builder's hash lookups and endpoint index against the plain linear design, and the grid
// ear test against the full scan, on random pictures.
#include <random>

#include <gtest/gtest.h>

#include "PlainReliefOracle.h"
#include "ReliefTestSupport.h"
#include "relief/RF_SimpleSurfaceEdge.h"
#include "relief/ReliefTriangulator.h"

namespace holostage {
namespace {

using holo::Color;
using holo::Vec2;

// One random test picture, stored row by row so that pixel (x, y) lies at y * width + x. The test
// draws a picture, a threshold and a merge distance from one generator, builds the outline both
// ways, and compares traced edges, vertices, loops, merged loops and triangles in that order.
// Because each stage feeds the next, the first failing check names the stage where the two went
// apart. The kind serves only the failure messages.
struct RandomPicture {
    int width = 0;
    int height = 0;
    std::vector<Color> pixels;
    std::string kind;
};

// Noise gives pinches, diagonal touches and open chains; discs give holes, islands and long
// curved rims.
RandomPicture MakeRandomPicture(std::mt19937& rng) {
    // Sizes start at 1, so pictures of a single row or column, which cannot have an edge, also
    // pass through both builders.
    std::uniform_int_distribution<int> size(1, 48);
    RandomPicture p;
    p.width = size(rng);
    p.height = size(rng);
    p.pixels.assign(static_cast<std::size_t>(p.width) * p.height, Color(0.2f, 0.4f, 0.6f, 0.0f));
    auto at = [&](int x, int y) -> Color& {
        return p.pixels[static_cast<std::size_t>(y) * p.width + x];
    };
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    switch (std::uniform_int_distribution<int>(0, 2)(rng)) {
        case 0: {
            p.kind = "noise";
            const float density = 0.3f + 0.6f * unit(rng);
            // Kept pixels get an alpha from 0.5 up to 1 and the others 0. A threshold up to 0.5
            // therefore keeps them all, while 0.75 drops about half of them and thins the noise
            // further.
            for (Color& c : p.pixels) c.w = unit(rng) < density ? unit(rng) * 0.5f + 0.5f : 0.0f;
            break;
        }
        case 1: {
            p.kind = "discs";
            const int discs = std::uniform_int_distribution<int>(1, 6)(rng);
            for (int d = 0; d < discs; ++d) {
                const float cx = unit(rng) * p.width, cy = unit(rng) * p.height;
                const float r = 1.0f + unit(rng) * 0.4f * std::max(p.width, p.height);
                // With d counted from 0, the third and sixth discs write alpha 0. They can only
                // clear what earlier discs painted, so a picture of one or two discs has no cut.
                const float alpha = d % 3 == 2 ? 0.0f : 1.0f;  // some discs cut holes
                for (int y = 0; y < p.height; ++y)
                    for (int x = 0; x < p.width; ++x)
                        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
                            at(x, y).w = alpha;
            }
            break;
        }
        default: {
            p.kind = "soft";
            // Alpha ramps, so the threshold decides the shape.
            const float fx = 0.05f + unit(rng) * 0.5f, fy = 0.05f + unit(rng) * 0.5f;
            for (int y = 0; y < p.height; ++y)
                for (int x = 0; x < p.width; ++x)
                    at(x, y).w = 0.5f + 0.5f * std::sin(fx * x * 3.1f) * std::cos(fy * y * 2.3f);
            break;
        }
    }
    return p;
}

// Gives the same shape as the oracle's GetAllUVs, one row per loop and one entry per edge, so both
// can be compared directly.
std::vector<std::vector<Vec2>> UVsOf(const RF_SimpleSurfaceEdge& outline) {
    std::vector<std::vector<Vec2>> all;
    for (std::size_t l = 0; l < outline.edgeLoops.size(); ++l) {
        all.emplace_back();
        for (int i = 0; i < outline.edgeLoops[l].Count(); ++i)
            all.back().push_back(outline.GetUVForIndex(static_cast<int>(l), i));
    }
    return all;
}

TEST(OutlineOracle, FastLookupsGiveExactlyThePlainLoopsOnRandomPictures) {
    // The fixed seed repeats the same sequence on each run, but the standard leaves the
    // distributions' algorithms open, so a run number may mean another picture with another
    // standard library.
    std::mt19937 rng(20240611);
    std::uniform_real_distribution<float> threshold(0.05f, 0.95f);
    std::uniform_real_distribution<float> merge(-1.0f, 6.0f);
    int withLoops = 0, withIslands = 0, compared = 0;
    for (int run = 0; run < 400; ++run) {
        const RandomPicture p = MakeRandomPicture(rng);
        const float t = threshold(rng);
        const std::string where = p.kind + " " + std::to_string(p.width) + "x" +
                                  std::to_string(p.height) + " run " + std::to_string(run);
        testing::LogCapture quiet;
        RF_SimpleSurfaceEdge fast(p.pixels, p.width, p.height, t);
        oracle::PlainSurfaceEdge plain(p.pixels, p.width, p.height, t);

        ASSERT_EQ(fast.TracedEdges(), plain.traced) << where;
        ASSERT_EQ(fast.vertices.size(), plain.vertices.size()) << where;
        for (std::size_t i = 0; i < fast.vertices.size(); ++i) {
            const RF_Vertex& a = fast.vertices[i];
            const RF_Vertex& b = *plain.vertices[i];
            // Floats are compared with == because both builders must do the same arithmetic, and u
            // and v show which request first created a shared vertex.
            ASSERT_TRUE(a.x == b.x && a.y == b.y && a.u == b.u && a.v == b.v)
                << where << " vertex " << i;
        }
        ASSERT_EQ(fast.GetAllEdgeVertices(), plain.GetAllEdgeVertices()) << where;
        ASSERT_EQ(UVsOf(fast), plain.GetAllUVs()) << where;

        const float d = merge(rng);
        fast.MergeClosePoints(d);
        plain.MergeClosePoints(d);
        ASSERT_EQ(fast.GetAllEdgeVertices(), plain.GetAllEdgeVertices()) << where << " merge " << d;
        ASSERT_EQ(UVsOf(fast), plain.GetAllUVs()) << where << " merge " << d;

        // The merged loops may be open or have fewer than three points; both triangulators must
        // then agree on giving up as well as on the triangles.
        for (const auto& loop : fast.GetAllEdgeVertices()) {
            const ReliefTriangulation a = TriangulateOutline(loop);
            const ReliefTriangulation b = oracle::PlainTriangulate(loop);
            ASSERT_EQ(a.indices, b.indices) << where << " loop of " << loop.size();
            ASSERT_EQ(a.complete, b.complete) << where << " loop of " << loop.size();
            ++compared;
        }
        withLoops += fast.HasOutline();
        withIslands += fast.ContainsIslands();
    }
    // The generator must keep producing the cases the comparison is about.
    EXPECT_GT(withLoops, 200);
    EXPECT_GT(withIslands, 100);
    EXPECT_GT(compared, 1000);
}

}  // namespace
}  // namespace holostage
