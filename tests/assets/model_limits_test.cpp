// What a model file may ask for: pictures are measured by their headers and admitted against
// the model's and the scene's texture budgets before decoding; glTF lengths are checked
// against what the file holds before any parser allocates by them.
#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>
#include <sys/resource.h>

#include <filesystem>
#include <sstream>

#include <holo/assets/AssetBundle.h>
#include <holo/assets/ModelImporter.h>
#include <holo/assets/TextureBudget.h>
#include <holo/core/Log.h>
#include <holo/io/Zip.h>
#include <holo/render/Image.h>
#include <holo/render/MeshRenderer.h>
#include <holo/render/Texture.h>

#include <holo/assets/GltfLengths.h>
#include "../support/HostileModels.h"

namespace fs = std::filesystem;

namespace {

// Log lines written while it lives.
class LogCapture {
public:
    // Adds a sink to spdlog's default logger beside those already there, so normal output goes on.
    // The sink list is changed without a lock, so create and destroy this only while no other
    // thread logs.
    LogCapture() : m_sink(std::make_shared<spdlog::sinks::ostream_sink_mt>(m_text)) {
        spdlog::default_logger()->sinks().push_back(m_sink);
    }
    // The logger outlives this object and would go on writing into a destroyed stream if the sink
    // stayed in its list.
    ~LogCapture() {
        auto& sinks = spdlog::default_logger()->sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), m_sink), sinks.end());
    }
    // Counts occurrences, not lines: a text that appears twice in one line counts as two.
    int Count(const std::string& part) const {
        const std::string text = m_text.str();
        int n = 0;
        for (std::size_t at = text.find(part); at != std::string::npos;
             at = text.find(part, at + 1))
            ++n;
        return n;
    }

private:
    // Must be declared before m_sink, which keeps a reference to this stream: members are built in
    // this order and destroyed in reverse.
    std::ostringstream m_text;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> m_sink;
};

// Restores the default budgets after a test that narrows them.
struct Budgets {
    // The limits are static and so apply to every TextureBudget. The destructor sets the defaults,
    // not the previous values, so nesting two of these would not bring back the outer one's
    // limits.
    Budgets(std::uint64_t model, std::uint64_t scene) {
        holo::TextureBudget::SetLimits(model, scene);
    }
    ~Budgets() {
        holo::TextureBudget::SetLimits(holo::TextureBudget::kDefaultPerModelBytes,
                                       holo::TextureBudget::kDefaultPerSceneBytes);
    }
};

// Linux reports ru_maxrss in KiB, hence the factor of 1024. It is a high-water mark that never
// falls, so tests take it just before the step they measure, and the difference shows only growth
// past the earlier peak.
std::uint64_t PeakBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

// Returns an empty folder of its own for each process and name; the caller removes it when done.
fs::path Scratch(const std::string& name) {
    fs::path dir = fs::temp_directory_path() /
                   ("holo-model-limits-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

}  // namespace

TEST(PictureHeaders, TellTheClaimedSizeWithoutDecoding) {
    holo::Image small(3, 2, {10, 20, 30, 255});
    // Only the start of a BMP header, with no pixels. Numbers are stored low byte first: 0x40,
    // 0x1f is 0x1f40 = 8000, and the height 0xffffe0c0 is -8000. The sign only gives the row
    // order, so the size expected is 8000.
    const std::vector<std::uint8_t> bmp = {'B',  'M',  0,    0,    0, 0, 0,    0,    0, 0, 54, 0,
                                           0,    0,    40,   0,    0, 0, 0x40, 0x1f, 0, 0,  // 8000
                                           0xc0, 0xe0, 0xff, 0xff,  // -8000: top-down
                                           1,    0};
    // A bare 18-byte TGA header with no pixel data; width and height sit at bytes 12 and 14, low
    // byte first.
    std::vector<std::uint8_t> tga(18, 0);
    tga[2] = 2;                                                      // true colour
    tga[12] = 0x40, tga[13] = 0x1f, tga[14] = 0x10, tga[15] = 0x27;  // 8000 x 10000
    tga[16] = 32;
    const std::vector<std::uint8_t> png = holo::test::FlatPng(4, 4);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        // Empty when no size can be read. The PNG cut to 20 bytes is such a case: 8 of signature,
        // 8 of chunk length and type and 4 of width, so it ends just before the height.
        std::optional<std::pair<std::uint64_t, std::uint64_t>> size;
    };
    const Case cases[] = {
        {"PNG claiming 100000 x 100000",
         holo::test::PngClaiming(100000, 100000),
         {{100000, 100000}}},
        {"flat 8000 x 8000 PNG", holo::test::FlatPng(8000, 8000), {{8000, 8000}}},
        {"JPEG", holo::EncodeJpeg(small), {{3, 2}}},
        {"JPEG re-labelled",
         holo::test::JpegClaiming(holo::EncodeJpeg(small), 60000, 50000),
         {{60000, 50000}}},
        {"BMP", bmp, {{8000, 8000}}},
        {"TGA", tga, {{8000, 10000}}},
        {"text", {'h', 'e', 'l', 'l', 'o'}, std::nullopt},
        {"PNG cut in its header", std::vector<std::uint8_t>(png.begin(), png.begin() + 20),
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto size = holo::PeekPictureSize(c.bytes);
        // An ASSERT, because the comparisons below read c.size, which is known to hold a value
        // only once both sides agree.
        ASSERT_EQ(size.has_value(), c.size.has_value());
        if (size) {
            EXPECT_EQ(size->width, c.size->first);
            EXPECT_EQ(size->height, c.size->second);
        }
    }
    // Decoded as RGBA the picture takes 8000 * 8000 * 4 = 256,000,000 bytes, so the size of a file
    // says nothing about what decoding it costs.
    EXPECT_LT(holo::test::FlatPng(8000, 8000).size(), 64u * 1024)
        << "the hostile picture stays tiny";
}

TEST(TextureBudget, AdmitsPicturesWhileTheyFitTheModelAndTheSceneAndSaysSoOnce) {
    const std::uint64_t mib = 1 << 20;
    Budgets limits(4 * mib, 6 * mib);
    LogCapture log;
    holo::TextureBudget first("first.obj");
    // 512 x 512 RGBA is 1 MiB.
    EXPECT_TRUE(first.Admit("a.png", 512, 512));
    // 1024 * 768 * 4 bytes is 3 MiB, which brings the model to exactly its 4 MiB. That still fits,
    // and after it even a picture of 4 bytes is refused.
    EXPECT_TRUE(first.Admit("b.png", 1024, 768));  // 3 MiB: 4 in all
    EXPECT_FALSE(first.Admit("c.png", 1, 1)) << "the model's budget is spent";
    EXPECT_FALSE(first.Admit("d.png", 8000, 8000));
    EXPECT_EQ(first.Refused(), 2u);
    EXPECT_EQ(log.Count("Model 'first.obj'"), 1)
        << "one line for the model, however many are left out";
    // The single line names the first picture refused.
    EXPECT_EQ(log.Count("c.png"), 1);

    // The scene: the first model's 4 MiB stay live, so a second model finds 2 MiB left.
    auto texture = std::make_shared<holo::Texture2D>(1024, 1024);
    // Ties the texture's memory to the scene's total for as long as the texture lives.
    first.Track(texture);
    {
        // e.png brings the scene to 4 + 1 = 5 MiB. f.png needs 2 more, which the second model's
        // own 4 MiB would allow (1 + 2 = 3) but the scene's 6 would not (7).
        holo::TextureBudget second("second.obj");
        EXPECT_TRUE(second.Admit("e.png", 512, 512));
        EXPECT_FALSE(second.Admit("f.png", 1024, 512)) << "the scene's budget is spent";
        EXPECT_EQ(log.Count("scene's texture budget"), 1);
    }
    // Released textures give their share back.
    texture.reset();
    // 4 MiB fits into the scene's 6 only if the first model's share was returned. `first` is still
    // in scope, so the share follows the texture, and Track must not keep that texture alive.
    holo::TextureBudget third("third.obj");
    EXPECT_TRUE(third.Admit("g.png", 1024, 1024));
    // A picture of no readable size is left to the decoder.
    EXPECT_TRUE(third.Admit("h.bin", std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(GltfLengths, StatedLengthsMustFitWhatTheFileHolds) {
    using holo::test::GlbOf;
    using holo::test::TriangleBin;
    using holo::test::TriangleJson;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* why;  // nullptr: accepted
    };
    std::vector<std::uint8_t> longTotal = holo::test::Glb();
    // Bytes 8 to 11 of a GLB hold its total length, low byte first; these three bytes raise it to
    // at least 16,777,215.
    longTotal[8] = 0xff, longTotal[9] = 0xff, longTotal[10] = 0xff;
    std::vector<std::uint8_t> longBin = holo::test::Glb();
    // Finds the binary chunk's length field: 12 bytes of file header and 8 of JSON chunk header,
    // then the JSON padded to a multiple of 4. A JSON of 101 bytes gets 3 more, one of 100 gets
    // none.
    const std::size_t binHeader = 20 + TriangleJson().size() + (4 - TriangleJson().size() % 4) % 4;
    longBin[binHeader] = 0xf0, longBin[binHeader + 1] = 0xff, longBin[binHeader + 2] = 0xff;
    // Each refused case has one length that cannot be true. 0xFFFFFFF0 lies so near the 32-bit
    // limit that adding 20 in 32 bits would wrap to 4 and seem to fit. The view case ends at 30 +
    // 36 = 66 in a buffer of 36 bytes. An accessor without a view is legal glTF and stands for
    // zeros, so no view bounds its count and it needs a check of its own. "AAAA" decodes to 3
    // bytes.
    const Case cases[] = {
        {"a triangle", holo::test::Glb(), nullptr},
        {"a triangle padded to 55 KB", holo::test::Glb(std::nullopt, 55 * 1024), nullptr},
        {"JSON chunk claiming 0xFFFFFFF0", holo::test::LyingGlb(),
         "JSON chunk states 4294967280 bytes"},
        {"total length beyond the file", longTotal, "states"},
        {"binary chunk beyond the file", longBin, "chunk states"},
        {"buffer longer than the binary chunk",
         GlbOf(TriangleJson(R"("buffers":[{"byteLength":36}])",
                            R"("buffers":[{"byteLength":4000000000}])"),
               TriangleBin()),
         "buffer 0 states 4000000000 bytes"},
        {"buffer view past its buffer",
         GlbOf(TriangleJson(R"("bufferViews":[{"buffer":0,"byteLength":36}])",
                            R"("bufferViews":[{"buffer":0,"byteOffset":30,"byteLength":36}])"),
               TriangleBin()),
         "buffer view 0"},
        {"accessor of a billion elements",
         GlbOf(TriangleJson(R"("count":3)", R"("count":1000000000)"), TriangleBin()), "accessor 0"},
        {"viewless accessor of a billion elements",
         GlbOf(TriangleJson(R"({"bufferView":0,"componentType":5126,"count":3,)",
                            R"({"componentType":5126,"count":1000000000,)"),
               TriangleBin()),
         "accessor 0"},
        {"a data URI shorter than its buffer",
         GlbOf(
             TriangleJson(
                 R"("buffers":[{"byteLength":36}])",
                 R"("buffers":[{"byteLength":3000000000,"uri":"data:application/octet-stream;base64,AAAA"}])"),
             TriangleBin()),
         "data URI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // CheckBinary answers with the reason for refusal, and an empty text means accepted.
        const std::string why = holo::gltf::CheckBinary(c.bytes);
        if (!c.why) {
            EXPECT_EQ(why, "");
        } else {
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
        }
    }
}

// Sends the same lying file through both ways in, the importer reading from disk and the bundle
// reader working from memory. The well-formed file imported at the end shows that the stated
// length is what caused the refusal.
TEST(GltfLengths, TheImporterAndTheBundleReaderRefuseALyingGlbBeforeAllocating) {
    const fs::path dir = Scratch("glb");
    const fs::path lying = dir / "Lying.glb";
    ASSERT_TRUE(holo::test::WriteBytes(lying, holo::test::LyingGlb()));
    ASSERT_TRUE(holo::test::WriteBytes(dir / "Good.glb", holo::test::Glb(std::nullopt, 55 * 1024)));
    // Taken after the test files are written, so the memory used to make them is already in the
    // peak.
    const std::uint64_t before = PeakBytes();
    std::string error;
    EXPECT_EQ(holo::ModelImporter::Import(lying, {}, &error), nullptr);
    EXPECT_NE(error.find("JSON chunk states 4294967280 bytes"), std::string::npos) << error;
    EXPECT_EQ(holo::AssetBundle::LoadFromMemory(holo::test::LyingGlb(), "Lying.glb"), nullptr);
    EXPECT_LT(PeakBytes(), before + (64u << 20)) << "refused before anything was allocated by it";
    // The same file with its true length imports.
    std::string goodError;
    auto good = holo::ModelImporter::Import(dir / "Good.glb", {}, &goodError);
    EXPECT_NE(good, nullptr) << goodError;
    fs::remove_all(dir);
}

TEST(TextureBudget, AModelWhosePicturesPassTheBudgetImportsWithoutThemAndSaysSoOnce) {
    const fs::path dir = Scratch("tiles");
    ASSERT_TRUE(holo::test::WriteHugeTexturePackage(dir / "tiles.zip"));
    EXPECT_LT(fs::file_size(dir / "tiles.zip"), 200u * 1024) << "a package of a few kilobytes";
    // Unpacked before the log and the memory peak are taken, so only the import is measured.
    ASSERT_TRUE(holo::ExtractZip(dir / "tiles.zip", dir / "x").ok);
    LogCapture log;
    const std::uint64_t before = PeakBytes();
    std::string error;
    auto root = holo::ModelImporter::Import(dir / "x" / "Tiles.obj", {}, &error);
    ASSERT_NE(root, nullptr) << error;
    // The bound of about 315 MB lies between one decoded picture (256 MB) and two (512 MB).
    EXPECT_LT(PeakBytes(), before + (300u << 20)) << "16 pictures of 256 MB each were not decoded";
    EXPECT_EQ(log.Count("texture budget"), 1) << "one line for the model";
    // Leaving out a picture must not cost geometry: each of the 16 parts keeps its renderer.
    EXPECT_EQ(root->GetComponentsInChildren<holo::MeshRenderer>().size(), 16u)
        << "the parts are all there";
    fs::remove_all(dir);
}

TEST(TextureBudget, ABundleWhosePicturesPassTheBudgetBuildsWithoutThemAndSaysSoOnce) {
    // One triangle whose material names an embedded 8000 x 8000 picture (256 MB decoded).
    std::vector<std::uint8_t> bin = holo::test::TriangleBin();
    const std::vector<std::uint8_t> png = holo::test::FlatPng(8000, 8000);
    // The picture follows the triangle's 36 bytes in the same buffer, so its view starts at offset
    // 36.
    bin.insert(bin.end(), png.begin(), png.end());
    while (bin.size() % 4) bin.push_back(0);
    // The picture's view states the PNG's exact size, while the buffer's length includes the
    // padding added to reach a multiple of 4.
    const std::string json =
        R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"name":"tiles","nodes":[0]}],)"
        R"("nodes":[{"mesh":0,"name":"tri"}],)"
        R"("meshes":[{"primitives":[{"attributes":{"POSITION":0},"material":0}]}],)"
        R"("materials":[{"pbrMetallicRoughness":{"baseColorTexture":{"index":0}}}],)"
        R"("textures":[{"source":0}],"images":[{"bufferView":1,"mimeType":"image/png","name":"huge"}],)"
        R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]}],)"
        R"("bufferViews":[{"buffer":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":)" +
        std::to_string(png.size()) + R"(}],"buffers":[{"byteLength":)" +
        std::to_string(bin.size()) + "}]}";
    LogCapture log;
    const std::uint64_t before = PeakBytes();
    auto bundle = holo::AssetBundle::LoadFromMemory(holo::test::GlbOf(json, bin), "tiles.glb");
    ASSERT_NE(bundle, nullptr);
    EXPECT_NE(bundle->LoadAsset("tiles"), nullptr) << "the template is built";
    // Problems counts damage in a bundle, and a picture left out for the budget must not be added
    // to it.
    EXPECT_EQ(bundle->Problems(), 0u) << "a picture past the budget is no damage";
    EXPECT_EQ(log.Count("texture budget"), 1);
    // 128 MiB is about half of one decoded picture, so decoding even this single one would show.
    EXPECT_LT(PeakBytes(), before + (128u << 20)) << "the picture was never decoded";
}
