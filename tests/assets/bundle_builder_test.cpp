/*
 * Checks the path from a JSON description to bundle bytes, and the procedural shapes that meshes
 * are made of. A faulty description must give no bytes and an error text that names the culprit,
 * while a sound one must build to identical bytes twice. The shapes are built directly, without a
 * bundle, and their winding is compared with their own normals.
 */
#include <holo/assets/BundleBuilder.h>
#include <holo/assets/Procedural.h>

#include <gtest/gtest.h>

namespace {

using holo::Json;

TEST(BundleBuilder, RefusesDescriptionsItCannotBuildAndSaysWhy) {
    // A JSON fragment without its outer braces, so the cases that splice it in close the asset,
    // the list and the document themselves with }]}. It refers to mesh m and material x, so a case
    // has to define both or mean one of them to be missing.
    const char* node = R"("root": {"name": "R", "mesh": "m", "materials": ["x"]})";
    struct Case {
        const char* what;
        std::string json;
        const char* mentions;
    } cases[] = {
        {"no assets", R"({"assets": []})", "assets"},
        {"asset without root", R"({"assets": [{"name": "a"}]})", "root"},
        {"unknown mesh", R"({"assets": [{"name": "a", "root": {"name": "R", "mesh": "nope"}}]})",
         "nope"},
        {"unknown material",
         std::string(R"({"meshes": {"m": {"shape": "box"}}, "assets": [{"name": "a", )") + node +
             "}]}",
         "x"},
        {"unknown shape",
         R"({"meshes": {"m": {"shape": "blob"}}, "assets": [{"name": "a", "root": {"name": "R", "mesh": "m"}}]})",
         "blob"},
        {"unknown texture kind",
         R"({"textures": {"t": {"draw": "plasma"}}, "materials": {"x": {"texture": "t"}},
             "meshes": {"m": {"shape": "box"}}, "assets": [{"name": "a", )" +
             std::string(node) + "}]}",
         "plasma"},
        {"clip on a missing node",
         R"({"assets": [{"name": "a", "root": {"name": "R"}, "animations": [{"name": "c", "length": 1,
             "channels": [{"target": "Gone", "keys": [[0, 0, 0, 0]]}]}]}]})",
         "Gone"},
        {"keys that go back in time",
         R"({"assets": [{"name": "a", "root": {"name": "R"}, "animations": [{"name": "c", "length": 1,
             "channels": [{"target": "", "keys": [[1, 0, 0, 0], [0, 1, 0, 0]]}]}]}]})",
         "increase"},
        {"a clip without length",
         R"({"assets": [{"name": "a", "root": {"name": "R"}, "animations": [{"name": "c",
             "channels": [{"target": "", "keys": [[0, 0, 0, 0]]}]}]}]})",
         "length"},
        {"a number where a name belongs", R"({"assets": [{"name": "a", "root": {"name": 7}}]})",
         "name"},
    };
    for (const Case& c : cases) {
        std::string error;
        auto glb = holo::BuildBundle(Json::parse(c.json), ".", &error);
        EXPECT_FALSE(glb) << c.what;
        EXPECT_NE(error.find(c.mentions), std::string::npos) << c.what << ": " << error;
    }
}

TEST(BundleBuilder, SameDescriptionSameBytes) {
    const Json desc = Json::parse(R"({
        "textures": {"t": {"size": 16, "draw": "noise", "seed": 4}},
        "materials": {"m": {"texture": "t"}},
        "meshes": {"s": {"shape": "sphere", "segments": 12}},
        "assets": [{"name": "a", "root": {"name": "R", "mesh": "s", "materials": ["m"]},
                    "animations": [{"name": "c", "length": 2, "channels": [
                        {"target": "", "property": "rotation", "spin": {"turns": 1}}]}]}]})");
    // The seeded noise is part of the description, so unseeded randomness or anything else in the
    // output that differs from run to run would show up here.
    auto first = holo::BuildBundle(desc, ".");
    auto second = holo::BuildBundle(desc, ".");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, *second);
}

TEST(ProceduralShapes, EveryTriangleIsAFrontFaceSeenFromOutside) {
    for (const char* shape :
         {"box", "quad", "disc", "sphere", "cylinder", "cone", "torus", "plate"}) {
        auto mesh = holo::procedural::BuildShape({{"shape", shape}});
        ASSERT_TRUE(mesh) << shape;
        // Without this check a shape with no triangles would pass, since the loop below would
        // count nothing wrong.
        ASSERT_GT(mesh->TriangleCount(), 0u) << shape;
        const auto& v = mesh->Vertices();
        const auto& n = mesh->Normals();
        const auto tri = mesh->AllTriangles();
        int wrong = 0;
        for (std::size_t i = 0; i < tri.size(); i += 3) {
            const holo::Vec3 face =
                glm::cross(v[tri[i + 1]] - v[tri[i]], v[tri[i + 2]] - v[tri[i]]);
            // Summing the three corner normals gives the side the surface faces, even where they
            // differ on curved shapes. The test is <= 0, so a triangle without area, whose cross
            // product is zero, counts as wrong too.
            wrong += glm::dot(face, n[tri[i]] + n[tri[i + 1]] + n[tri[i + 2]]) <= 0;
        }
        EXPECT_EQ(wrong, 0) << shape;
    }
}

}  // namespace
