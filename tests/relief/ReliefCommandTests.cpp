// `holostage relief`: the files it writes open as textured, closed, outward-facing solids.
#ifdef HOLOSTAGE_EXE

#include <filesystem>
#include <fstream>
#include <map>
#include <tuple>

#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include "holo/media/Process.h"
#include "holo/render/Image.h"

namespace holostage {
namespace {

namespace fs = std::filesystem;
using holo::Vec2;
using holo::Vec3;

// Runs the program as a separate process and judges it by its exit code and the files it leaves.
// SetUp gives each test its own directory with a freshly written picture, Run starts the relief
// command, and the tests read the results back, the GLB through a glTF loader and the OBJ as text.
// The geometry is checked from the loaded buffers, so the mesh and its export are tested together.
class ReliefCommand : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::path(HOLO_BINARY_DIR) / "relief_command" /
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Clearing first matters: a file left by an earlier run could satisfy or break the checks
        // on the output.
        fs::remove_all(dir);
        fs::create_directories(dir);
        // A 60 x 40 disc with a hole, left half red and right half blue.
        holo::Image image(60, 40);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 60; ++x) {
                const float r = glm::length(Vec2(x - 30, y - 20));
                // The hole is centred 6 pixels right of the disc's centre and has radius 5, so it
                // lies wholly in the blue half. Pixels not set here keep the image's initial
                // value, which must be transparent for the disc to have an outline.
                if (r < 18 && glm::length(Vec2(x - 36, y - 20)) > 5)
                    image.SetPixelBytes(
                        x, y,
                        x < 30 ? holo::Rgba8{230, 30, 30, 255} : holo::Rgba8{30, 30, 230, 255});
            }
        picture = dir / "disc.png";
        ASSERT_TRUE(holo::SavePng(image, picture));
    }

    holo::ProcessResult Run(std::vector<std::string> args) {
        args.insert(args.begin(), {HOLOSTAGE_EXE, "relief"});
        return holo::RunProcess(args);
    }

    static std::string Read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path dir;
    fs::path picture;
};

// Copies one accessor into typed values, starting at the sum of the view's and the accessor's
// offsets. T must match the stored layout and the elements must be tightly packed, since neither
// the component type nor a stride is looked at: count * sizeof(T) bytes are copied, 12 per Vec3.
template <class T>
std::vector<T> ReadAccessor(const tinygltf::Model& model, int index) {
    const tinygltf::Accessor& accessor = model.accessors[index];
    const tinygltf::BufferView& view = model.bufferViews[accessor.bufferView];
    const unsigned char* data =
        model.buffers[view.buffer].data.data() + view.byteOffset + accessor.byteOffset;
    std::vector<T> values(accessor.count);
    std::memcpy(values.data(), data, accessor.count * sizeof(T));
    return values;
}

TEST_F(ReliefCommand, GlbIsAClosedTexturedSolidFacingPlusZ) {
    const fs::path out = dir / "disc.glb";
    const auto result = Run({picture.string(), "--depth", "0.2", "--out", out.string()});
    ASSERT_EQ(result.exitCode, 0) << result.output;

    tinygltf::Model model;
    tinygltf::TinyGLTF loader;
    std::string error, warning;
    ASSERT_TRUE(loader.LoadBinaryFromFile(&model, &error, &warning, out.string())) << error;
    ASSERT_EQ(model.meshes.size(), 1u);
    ASSERT_EQ(model.meshes[0].primitives.size(), 1u);
    const tinygltf::Primitive& primitive = model.meshes[0].primitives[0];
    ASSERT_EQ(primitive.attributes.count("POSITION"), 1u);
    ASSERT_EQ(primitive.attributes.count("NORMAL"), 1u);
    ASSERT_EQ(primitive.attributes.count("TEXCOORD_0"), 1u);
    ASSERT_EQ(model.images.size(), 1u);
    EXPECT_EQ(model.images[0].width, 60);
    EXPECT_EQ(model.images[0].height, 40);
    ASSERT_EQ(model.materials.size(), 1u);
    EXPECT_EQ(model.materials[0].pbrMetallicRoughness.baseColorTexture.index, 0);
    EXPECT_EQ(model.materials[0].alphaMode, "BLEND");

    const auto positions = ReadAccessor<Vec3>(model, primitive.attributes.at("POSITION"));
    const auto normals = ReadAccessor<Vec3>(model, primitive.attributes.at("NORMAL"));
    const auto uvs = ReadAccessor<Vec2>(model, primitive.attributes.at("TEXCOORD_0"));
    const auto indices = ReadAccessor<uint32_t>(model, primitive.indices);
    ASSERT_EQ(normals.size(), positions.size());
    ASSERT_FALSE(indices.empty());

    // Welded by position every edge runs once each way, and anticlockwise faces (glTF's front)
    // enclose a positive volume: the faces point outwards.
    std::map<std::tuple<float, float, float>, int> weld;
    // Vertices at one position with different normals or texture coordinates have different
    // indices, so raw indices would make shared edges look open. emplace leaves an existing entry
    // alone, so a repeated position gets its first id back, while a new one gets the current map
    // size: 0, 1, 2 and so on.
    auto id = [&](uint32_t i) {
        const Vec3& p = positions[i];
        return weld.emplace(std::tuple{p.x, p.y, p.z}, static_cast<int>(weld.size())).first->second;
    };
    std::map<std::pair<int, int>, int> directed;
    double volume = 0.0;
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
        const int a = id(indices[t]), b = id(indices[t + 1]), c = id(indices[t + 2]);
        // A gap would leave an edge without its reverse, and a triangle facing the wrong way would
        // use a neighbour's edge twice in one direction.
        ++directed[{a, b}];
        ++directed[{b, c}];
        ++directed[{c, a}];
        // Signed volume of the tetrahedron from the origin to the triangle; over a closed surface
        // the sum is the enclosed volume wherever the origin lies. The corners (1,0,0), (0,1,0),
        // (0,0,1) give 1/6. Doubles limit the rounding in the sum.
        volume += glm::dot(glm::dvec3(positions[indices[t]]),
                           glm::cross(glm::dvec3(positions[indices[t + 1]]),
                                      glm::dvec3(positions[indices[t + 2]]))) /
                  6.0;
    }
    for (const auto& [edge, count] : directed) {
        ASSERT_EQ(count, 1) << edge.first << "-" << edge.second;
        ASSERT_EQ(directed.count({edge.second, edge.first}), 1u)
            << edge.first << "-" << edge.second;
    }
    EXPECT_GT(volume, 0.0);

    // Longest side 1 less half a pixel each side; the front at +z.
    Vec3 lo(1e9f), hi(-1e9f);
    for (const Vec3& p : positions) {
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
    }
    EXPECT_NEAR(hi.z - lo.z, 0.2f, 1e-5f);
    // One pixel is 1/60 of a unit. The disc's solid pixels run from x = 13 to 47, which is 34
    // steps or about 0.57, below the limit of 0.6.
    EXPECT_LT(hi.x - lo.x, 36.0f / 60.0f);
    // If no vertex passes the filter below, all four stay 0, and the strict comparisons at the end
    // fail.
    std::size_t left = 0, right = 0, top = 0, bottom = 0;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        // The normal test leaves out side-wall vertices, which may share the front's z. Comparing
        // with == works because hi and lo were taken from these same values.
        if (positions[i].z == hi.z && glm::dot(normals[i], Vec3(0, 0, 1)) > 0.99f) {
            // Reads correctly from +z: u grows to the right, v (from the top) downwards.
            if (positions[i].x == lo.x)
                left = i;
            if (positions[i].x == hi.x)
                right = i;
            if (positions[i].y == hi.y)
                top = i;
            if (positions[i].y == lo.y)
                bottom = i;
        }
    }
    EXPECT_LT(uvs[left].x, uvs[right].x);
    EXPECT_LT(uvs[top].y, uvs[bottom].y);
}

TEST_F(ReliefCommand, ObjComesWithItsMaterialAndTextureAndLeavesThePictureAlone) {
    const std::string before = Read(picture);
    const fs::path out = dir / "disc.obj";
    const auto result = Run({picture.string(), "--merge", "2", "--out", out.string()});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(Read(picture), before);
    const std::string obj = Read(out);
    EXPECT_NE(obj.find("mtllib disc.mtl"), std::string::npos);
    EXPECT_NE(obj.find("\nf "), std::string::npos);
    EXPECT_NE(Read(dir / "disc.mtl").find("map_Kd disc.texture.png"), std::string::npos);
    EXPECT_TRUE(holo::LoadImageFile(dir / "disc.texture.png").has_value());

    // The texture would overwrite the picture itself: refused.
    const fs::path textured = dir / "logo.texture.png";
    fs::copy_file(picture, textured);
    // The texture is named after the output, so logo.obj would write logo.texture.png, the input
    // itself. Comparing the bytes afterwards shows that the picture was not touched before the
    // refusal.
    const auto clash = Run({textured.string(), "--out", (dir / "logo.obj").string()});
    EXPECT_EQ(clash.exitCode, 1) << clash.output;
    EXPECT_EQ(Read(textured), before);
}

TEST_F(ReliefCommand, BadArgumentsAndPicturesWithoutOutlineFail) {
    holo::Image clear(8, 8);
    ASSERT_TRUE(holo::SavePng(clear, dir / "clear.png"));
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
    };
    const std::string glb = (dir / "x.glb").string();
    const std::vector<Case> cases = {
        {"no output", {picture.string()}, 2},
        {"unknown format", {picture.string(), "--out", (dir / "x.stl").string()}, 2},
        {"depth not a number", {picture.string(), "--depth", "deep", "--out", glb}, 2},
        {"threshold out of range", {picture.string(), "--threshold", "300", "--out", glb}, 2},
        {"unknown option", {picture.string(), "--colour", "--out", glb}, 2},
        {"missing picture", {(dir / "none.png").string(), "--out", glb}, 1},
        {"no outline", {(dir / "clear.png").string(), "--out", glb}, 1},
    };
    for (const Case& c : cases) {
        const auto result = Run(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.name << "\n" << result.output;
        // The cases share one output path, so a file left by one would show up here and in the
        // cases after it.
        EXPECT_FALSE(fs::exists(glb)) << c.name;
    }
}

}  // namespace
}  // namespace holostage

#endif
