// The centred crop of a picture on a surface: which part of the picture shows, and the shape
// of the surface as drawn (its mesh and its node's scale).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <holo/core/Engine.h>
#include <holo/render/Mesh.h>
#include <holo/render/MeshFilter.h>
#include <holo/render/MeshRenderer.h>

#include "entities/PictureFit.h"

using namespace holostage;

// Both arguments are width over height. The picture is cut along one axis at most, the one where
// it is too long for the surface, and the other keeps a scale of 1.
TEST(CentredCrop, ShowsTheCentredPartOfThePictureThatHasTheSurfacesShape) {
    struct Case {
        const char* name;
        float picture, surface;
        holo::Vec2 scale, offset;
    };
    // The cut axis keeps the smaller shape over the larger, and the rest is split between both
    // sides: 1.0 / 1.5 leaves 2/3 of the width and (1 - 2/3) / 2 = 1/6 as offset.
    const Case cases[] = {
        {"3:2 on a square", 1.5f, 1.0f, {2.0f / 3.0f, 1.0f}, {1.0f / 6.0f, 0.0f}},
        {"16:10 on a square", 1.6f, 1.0f, {0.625f, 1.0f}, {0.1875f, 0.0f}},
        {"1:2 on a square", 0.5f, 1.0f, {1.0f, 0.5f}, {0.0f, 0.25f}},
        {"square on 2:1", 1.0f, 2.0f, {1.0f, 0.5f}, {0.0f, 0.25f}},
        {"same shape", 1.5f, 1.5f, {1.0f, 1.0f}, {0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PictureCrop crop = CentredCrop(c.picture, c.surface);
        EXPECT_NEAR(crop.scale.x, c.scale.x, 1e-5f);
        EXPECT_NEAR(crop.scale.y, c.scale.y, 1e-5f);
        EXPECT_NEAR(crop.offset.x, c.offset.x, 1e-5f);
        EXPECT_NEAR(crop.offset.y, c.offset.y, 1e-5f);
        // The shown part, in picture pixels of a picture 1 high, has the surface's shape.
        EXPECT_NEAR(crop.scale.x * c.picture / crop.scale.y, c.surface, 1e-4f);
    }
    // NaN is listed because it compares false with every number, so a plain check for zero or less
    // would let it pass. Each value is tried in both arguments.
    const float unknown[] = {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity()};
    for (float bad : unknown) {
        for (const PictureCrop crop : {CentredCrop(bad, 1.0f), CentredCrop(1.0f, bad)}) {
            EXPECT_EQ(crop.scale, holo::Vec2(1.0f)) << "an unknown shape shows the whole picture";
            EXPECT_EQ(crop.offset, holo::Vec2(0.0f));
        }
    }
}

TEST(SurfaceAspect, IsTheShapeOfTheTexturedAreaAsDrawn) {
    holo::Engine engine;
    struct Case {
        const char* name;
        float width, height;
        holo::Vec3 scale;
        float aspect;
    };
    // Node scale counts as well as mesh size: 1 * 3 over 1 * 1 gives 3. Only the ratio matters, so
    // 3.2 by 3.2 is 1.
    const Case cases[] = {
        {"square quad", 3.2f, 3.2f, {1, 1, 1}, 1.0f},
        {"wide quad", 2.0f, 1.0f, {1, 1, 1}, 2.0f},
        {"tall quad", 1.0f, 2.0f, {1, 1, 1}, 0.5f},
        {"square quad stretched by its node", 1.0f, 1.0f, {3, 1, 1}, 3.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        holo::Node* node = engine.CreateNode("Surface");
        node->SetLocalScale(c.scale);
        node->AddComponent<holo::MeshFilter>(holo::shapes::Quad(c.width, c.height));
        node->AddComponent<holo::MeshRenderer>();
        EXPECT_NEAR(SurfaceAspect(*node), c.aspect, 1e-4f);
    }
    // CentredCrop treats 0 as an unknown shape, so passing this result on shows the whole picture.
    holo::Node* bare = engine.CreateNode("NoMesh");
    EXPECT_EQ(SurfaceAspect(*bare), 0.0f) << "nothing to measure";
}
