// Damaged bundles: every damaged part is reported (warned and counted), never silently drawn.
#include <holo/assets/AssetBundle.h>
#include <holo/core/Json.h>
#include <holo/io/Files.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

using holo::AssetBundle;
using holo::Json;

// Copies four bytes in the host's byte order, which matches the little-endian container on
// little-endian machines. The copy also works at offsets that are not aligned for a 32-bit read.
// The caller must keep at + 4 within the data.
std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// The sample bundle with its glTF JSON changed by `edit`, the binary chunk as it was.
std::vector<std::uint8_t> EditedSample(const std::function<void(Json&)>& edit) {
    auto bytes = holo::ReadFileBytes(std::string(HOLO_SOURCE_DIR) +
                                     "/samples/content/assets/Android/pricetag");
    EXPECT_TRUE(bytes.has_value());
    const std::vector<std::uint8_t>& b = *bytes;
    // The file header takes 12 bytes and the chunk header 8, so the JSON length sits at 12 and its
    // text starts at 20.
    const std::uint32_t jsonLength = U32(b, 12);
    Json gltf = Json::parse(b.begin() + 20, b.begin() + 20 + jsonLength);
    edit(gltf);
    std::string json = gltf.dump();
    while (json.size() % 4) json.push_back(' ');
    // This keeps the chunk's own 8-byte header, which is why the total length below adds nothing
    // for it.
    std::vector<std::uint8_t> rest(b.begin() + 20 + jsonLength, b.end());  // the binary chunk
    std::vector<std::uint8_t> out;
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    u32(0x46546C67);
    u32(2);
    u32(static_cast<std::uint32_t>(12 + 8 + json.size() + rest.size()));
    u32(static_cast<std::uint32_t>(json.size()));
    u32(0x4E4F534A);
    out.insert(out.end(), json.begin(), json.end());
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

TEST(BundleDamage, DamagedPartsAreReportedAndSoundBundlesHaveNone) {
    struct Case {
        const char* name;
        std::function<void(Json&)> edit;
        bool damaged;
    };
    // The first case edits nothing but still goes through parse and dump, so it also shows that
    // the rewriting does no damage of its own. 2147483647 is the largest signed 32-bit number: a
    // byte size computed from it in signed 32 bits overflows for elements of two bytes or more.
    const Case cases[] = {
        {"as shipped", [](Json&) {}, false},
        {"accessor count 2^31 - 1", [](Json& g) { g["accessors"][0]["count"] = 2147483647; }, true},
        {"accessor count past its view", [](Json& g) { g["accessors"][0]["count"] = 100000; },
         true},
        {"node cycle", [](Json& g) { g["nodes"][1]["children"] = Json::array({0}); }, true},
        {"bufferView out of range", [](Json& g) { g["accessors"][0]["bufferView"] = 999; }, true},
        {"index accessor out of range",
         [](Json& g) { g["meshes"][0]["primitives"][0]["indices"] = 999; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bundle = AssetBundle::LoadFromMemory(EditedSample(c.edit), "pricetag");
        if (!bundle) {
            // Refused as a whole: only a damaged bundle may be.
            EXPECT_TRUE(c.damaged);
            continue;
        }
        // The asset is built before the count is read, so that problems found only while building
        // are counted as well.
        bundle->LoadAsset(bundle->GetAllAssetNames().front());
        EXPECT_EQ(bundle->Problems() > 0, c.damaged) << bundle->Problems() << " problems";
    }
}

}  // namespace
