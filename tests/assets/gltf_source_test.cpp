// A designer's glTF export turned into a bundle by `holostage pack`: what it names is taken in
// from beside it (never from outside its folder), pictures end up inside, extras stay.
#include <holo/assets/AssetBundle.h>
#include <holo/assets/BundleBuilder.h>
#include <holo/io/Files.h>
#include <holo/render/MeshRenderer.h>
#include <holo/render/Texture.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using holo::Json;

// A 1 x 1 PNG, so the bundle reader can decode the picture.
const char* kPngBase64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg"
    "==";

// A triangle: 3 positions (36 bytes) and 3 unsigned short indices (6 bytes, padded to 8).
std::vector<std::uint8_t> TriangleBytes() {
    // The layout has to agree with the buffer views in Document: positions at offset 0, indices at
    // offset 36. The fourth index is only padding, which makes the buffer 36 + 8 = 44 bytes, the
    // length Document states.
    const float p[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const std::uint16_t i[4] = {0, 1, 2, 0};
    std::vector<std::uint8_t> b(44);
    std::memcpy(b.data(), p, 36);
    std::memcpy(b.data() + 36, i, 8);
    return b;
}

// Builds a complete one-triangle glTF in which only the two URIs vary, so a test's outcome turns
// on where they point. Component types 5126 and 5123 are glTF's float and unsigned short, which
// makes the views 3 * 12 = 36 and 3 * 2 = 6 bytes long.
Json Document(const std::string& bufferUri, const std::string& imageUri) {
    return {
        {"asset", {{"version", "2.0"}}},
        {"scene", 0},
        {"scenes", {{{"name", "Card"}, {"nodes", {0}}}}},
        {"nodes",
         {{{"name", "Modify_Texture"},
           {"mesh", 0},
           {"extras", {{"holostage", {{"tag", "TemplateObject"}}}}}}}},
        {"meshes",
         {{{"primitives",
            {{{"attributes", {{"POSITION", 0}}}, {"indices", 1}, {"material", 0}}}}}}},
        {"materials", {{{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}}}},
        {"textures", {{{"source", 0}}}},
        {"images", {{{"uri", imageUri}}}},
        {"accessors",
         {{{"bufferView", 0},
           {"componentType", 5126},
           {"count", 3},
           {"type", "VEC3"},
           {"min", {0, 0, 0}},
           {"max", {1, 1, 0}}},
          {{"bufferView", 1}, {"componentType", 5123}, {"count", 3}, {"type", "SCALAR"}}}},
        {"bufferViews",
         {{{"buffer", 0}, {"byteOffset", 0}, {"byteLength", 36}},
          {{"buffer", 0}, {"byteOffset", 36}, {"byteLength", 6}}}},
        {"buffers", {{{"uri", bufferUri}, {"byteLength", 44}}}},
    };
}

// Puts the same valid buffer both beside the glTF file and one folder above it, so a refusal of
// the outer copy is about its place and not its content. The folder is cleared first in case an
// earlier run with the same process id left files behind.
class GltfSource : public testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("holo-gltf-source-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "export");
        const auto bin = TriangleBytes();
        holo::WriteFileAtomic(root / "export" / "card.bin", bin);
        holo::WriteFileAtomic(root / "outside.bin", bin);
    }
    void TearDown() override { fs::remove_all(root); }
    // The file goes into "export", the folder its relative URIs start from. Each call overwrites
    // the last document, and the temporary stream closes at the end of its statement, so the file
    // is complete before its path is returned.
    fs::path Write(const Json& doc) {
        const fs::path file = root / "export" / "card.gltf";
        std::ofstream(file) << doc.dump(2);
        return file;
    }
    fs::path root;
};

// Follows one model the whole way: written to disk, built into bundle bytes, loaded back from
// memory and inspected as nodes, material and texture. The buffer comes from a neighbouring file
// and the picture from a data URI, so both ways of naming content are covered.
TEST_F(GltfSource, TakesInWhatItNamesBesideItAndKeepsTheExtras) {
    const fs::path file =
        Write(Document("card.bin", std::string("data:image/png;base64,") + kPngBase64));
    std::string error;
    auto bytes = holo::BuildBundleFromGltf(file, &error);
    ASSERT_TRUE(bytes) << error;
    auto bundle = holo::AssetBundle::LoadFromMemory(*bytes, "card");
    ASSERT_TRUE(bundle);
    const holo::Node* card = bundle->LoadAsset("Card");
    ASSERT_TRUE(card);
    EXPECT_EQ(bundle->Problems(), 0u);
    const holo::Node* item = card;  // the scene's one node is the asset's root
    ASSERT_EQ(item->Name(), "Modify_Texture");
    EXPECT_EQ(item->Tag(), "TemplateObject") << "node extras are kept";
    auto* renderer = item->GetComponent<holo::MeshRenderer>();
    ASSERT_TRUE(renderer && renderer->sharedMaterial());
    auto texture = renderer->sharedMaterial()->GetTexture("_MainTex");
    ASSERT_TRUE(texture) << "the picture of a data URI ends up inside the bundle";
    EXPECT_EQ(texture->Width(), 1);
    // The bundle reads no other file: every URI is gone from its JSON.
    const std::string text(bytes->begin(), bytes->end());
    // The JSON is stored as plain text within the bundle's bytes, so searching all of them for the
    // quoted key is enough.
    EXPECT_EQ(text.find("\"uri\""), std::string::npos);
}

// Each pair has one name that leaves the folder or the machine, while the other is card.bin, which
// lies inside. The ways out are a parent path for the buffer and for the image, an absolute path,
// dots written as %2E%2E, which decode to "..", and a web address. Each must yield no bundle and a
// message.
TEST_F(GltfSource, RefusesFilesOutsideItsFolder) {
    for (const auto& [buffer, image] :
         {std::pair{std::string("../outside.bin"), std::string("card.bin")},
          std::pair{std::string("card.bin"), std::string("../outside.bin")},
          std::pair{std::string("card.bin"), std::string("/etc/hostname")},
          std::pair{std::string("%2E%2E/outside.bin"), std::string("card.bin")},
          std::pair{std::string("http://example.com/card.bin"), std::string("card.bin")}}) {
        std::string error;
        EXPECT_FALSE(holo::BuildBundleFromGltf(Write(Document(buffer, image)), &error))
            << buffer << " / " << image;
        EXPECT_FALSE(error.empty());
    }
}

// The same rule for the other entry point, BuildBundle, where the folder is passed as an argument
// instead of being taken from the location of a glTF file.
TEST_F(GltfSource, ABundleDescriptionsModelMustLieInsideItsFolder) {
    const Json description = {
        {"assets", {{{"name", "a"}, {"root", {{"name", "A"}, {"model", "../outside.obj"}}}}}}};
    std::string error;
    EXPECT_FALSE(holo::BuildBundle(description, root / "export", &error));
    EXPECT_NE(error.find("outside"), std::string::npos) << error;
}

}  // namespace
