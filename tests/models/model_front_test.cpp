// Which way is front: a square pair facing each format's front (+z; -y for z-up FBX) must
// face the viewer in `holostage preview` and in the app's camera at rest, red on the left and
// green on the right; facing the other way it is seen only from behind, unless two-sided.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include <holo/io/Files.h>
#include <holo/io/HttpUrl.h>
#include <holo/io/Zip.h>
#include <holo/render/Camera.h>
#include <holo/render/Framing.h>
#include <holo/render/Renderer.h>
#include <holo/render/Texture.h>

#include "../support/AppFixture.h"
#include "ModelFixtures.h"
#include "content/LoadLocalModelFile.h"
#include "entities/ModelEntity.h"

namespace holostage::test {
namespace {

namespace fs = std::filesystem;

// What a spot of a picture shows.
enum class Seen { Background, Red, Green, Blue, Other };

// The colour checks compare these words instead of the enum values, so a failed expectation prints
// "red" against "green" and not raw bytes.
std::string Name(Seen s) {
    switch (s) {
        case Seen::Background:
            return "background";
        case Seen::Red:
            return "red";
        case Seen::Green:
            return "green";
        case Seen::Blue:
            return "blue";
        default:
            return "something else";
    }
}

// Alpha plays no part. The background test comes first, so a pixel close to it counts as
// background whatever its tint. After that one channel must beat both others by more than 40:
// (200, 30, 30) on preview's (33, 36, 43) differs by 167 in red, so it is not background, and 200
// > 70 makes it Red. Greys and mixed colours end as Other.
Seen Classify(holo::Rgba8 p, holo::Rgba8 background) {
    // A tolerance of 12 steps per channel absorbs rounding in rendering and in the picture file.
    // The int parameters let the difference go negative before abs.
    auto near = [](int a, int b) {
        return std::abs(a - b) <= 12;
    };
    if (near(p.r, background.r) && near(p.g, background.g) && near(p.b, background.b))
        return Seen::Background;
    if (p.r > p.g + 40 && p.r > p.b + 40)
        return Seen::Red;
    if (p.g > p.r + 40 && p.g > p.b + 40)
        return Seen::Green;
    if (p.b > p.r + 40 && p.b > p.g + 40)
        return Seen::Blue;
    return Seen::Other;
}

// The left and right samples of a picture at mid height (30 % and 70 % across).
std::pair<Seen, Seen> LeftRight(const holo::Image& image, holo::Rgba8 background) {
    // Multiplying before dividing keeps the integer arithmetic meaningful: a picture 96 wide is
    // sampled at x = 28 and x = 67, in row 48 when it is as high.
    const int y = image.height / 2;
    return {Classify(image.GetPixelBytes(image.width * 3 / 10, y), background),
            Classify(image.GetPixelBytes(image.width * 7 / 10, y), background)};
}

// The random number in the name keeps runs that share the temporary folder apart. The folder
// exists on return, and removing it is the caller's job.
fs::path Scratch(const std::string& what) {
    std::random_device rd;
    const fs::path dir = fs::temp_directory_path() / ("holo_models_" + what + std::to_string(rd()));
    fs::create_directories(dir);
    return dir;
}

// Names may contain subfolders, so each file's parent folder is made before the file is written.
void WriteFiles(const fs::path& dir, const Files& files) {
    for (const auto& [name, bytes] : files) {
        fs::create_directories((dir / name).parent_path());
        holo::WriteFileBytes(dir / name, bytes);
    }
}

// Hands the zip's path back so that the call can stand directly inside Load(). A failed write is
// recorded as a test failure but does not stop the caller.
fs::path Zip(const fs::path& zip, const Files& files) {
    std::vector<holo::ZipWriteEntry> entries;
    for (const auto& [name, bytes] : files) entries.push_back({name, {}, bytes});
    EXPECT_TRUE(holo::WriteZip(zip, entries));
    return zip;
}

// The code stays -1 unless the command really exited, so -1 cannot be mistaken for the 0, 1 or 2
// that the tests expect.
struct ToolRun {
    int code = -1;
    std::string out, err;
};

// Runs the holostage tool with its output captured.
ToolRun Holostage(const std::string& args, const fs::path& dir) {
    // Both captures have fixed names in dir, so a second run in the same folder overwrites the
    // first; the texts are therefore copied into ToolRun before returning. The command goes
    // through a shell, which is why callers put quotes around the paths in args, and input comes
    // from /dev/null so that the tool cannot wait for a terminal.
    const fs::path out = dir / "stdout.txt", err = dir / "stderr.txt";
    const std::string command = std::string("'") + HOLOSTAGE_BIN + "' " + args + " >'" +
                                out.string() + "' 2>'" + err.string() + "' </dev/null";
    const int status = std::system(command.c_str());
    ToolRun run;
    // std::system returns a wait status, not an exit code, so it has to be unpacked. A shell ended
    // by a signal has no exit code and gives -1.
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // A capture that cannot be read counts as empty text.
    run.out = holo::ReadFileText(out).value_or("");
    run.err = holo::ReadFileText(err).value_or("");
    return run;
}

// Preview's background, (0.13, 0.14, 0.17).
constexpr holo::Rgba8 kPreviewBackground{33, 36, 43, 255};

// One model to test. The field what only labels failure messages, and model has to be one of the
// names in files.
struct Fixture {
    const char* what;
    Files files;        // the model and its companions
    std::string model;  // the file to open
};

Fixture Gltf(bool plusZ, bool twoSided) {
    return {"glTF", {{"quads.gltf", ToBytes(QuadPairGltf(plusZ, twoSided))}}, "quads.gltf"};
}
Fixture Glb(bool plusZ, bool twoSided) {
    return {"glb", {{"quads.glb", QuadPairGlb(plusZ, twoSided)}}, "quads.glb"};
}
// There is no two-sided variant here, so the OBJ cases are single-sided in the expectations too.
Fixture Obj(bool plusZ) {
    return {"OBJ", QuadPairObj("quads", plusZ), "quads.obj"};
}
// For a z-up file the flag still means "faces the format's front", as SideCases() relies on,
// although that front is -y there and not +z.
Fixture Fbx(bool plusZ, bool zUp) {
    return {zUp ? "FBX z up" : "FBX y up",
            {{"quads.fbx", ToBytes(QuadPairFbx(plusZ, zUp))}},
            "quads.fbx"};
}

// The two flags must repeat what the fixture was built with: Expected() works from them alone and
// does not look at the files.
struct SideCase {
    Fixture fixture;
    bool facesFront;  // the squares face the format's front
    bool twoSided;
};

// Twelve cases: six variants, each facing front and facing back. Only the text glTF comes in a
// two-sided variant as well.
std::vector<SideCase> SideCases() {
    std::vector<SideCase> cases;
    for (bool front : {true, false}) {
        cases.push_back({Gltf(front, false), front, false});
        cases.push_back({Gltf(front, true), front, true});
        cases.push_back({Glb(front, false), front, false});
        cases.push_back({Obj(front), front, false});
        cases.push_back({Fbx(front, false), front, false});
        cases.push_back({Fbx(front, true), front, false});
    }
    return cases;
}

// From the front the squares read red, green; from behind green, red (mirror image); a side
// that is culled shows the background.
std::pair<Seen, Seen> Expected(const SideCase& c, bool fromFront) {
    // A single-sided square shows when it faces the side it is viewed from. Turned away
    // (facesFront false) and viewed from behind (fromFront false), the two are equal, so it is
    // visible and reads green, red; viewed from the front it is culled and both spots show
    // background.
    const bool visible = c.twoSided || c.facesFront == fromFront;
    if (!visible)
        return {Seen::Background, Seen::Background};
    return fromFront ? std::pair{Seen::Red, Seen::Green} : std::pair{Seen::Green, Seen::Red};
}

// Renders each side case from the front and from the back, 24 runs of the tool, and compares two
// spots of each picture with Expected(). This covers the placing of the colours and the culling in
// one go.
TEST(ModelFront, PreviewLooksAtTheSideEachFormatCallsFront) {
    const fs::path dir = Scratch("preview");
    int n = 0;
    for (const SideCase& c : SideCases()) {
        // Every case gets a numbered folder because the pictures are called front.png and back.png
        // each time, and a leftover from an earlier case must not be read as the new result.
        const fs::path folder = dir / std::to_string(n++);
        WriteFiles(folder, c.fixture.files);
        for (const char* view : {"front", "back"}) {
            const std::string what = std::string(c.fixture.what) +
                                     (c.facesFront ? " facing front" : " facing back") +
                                     (c.twoSided ? ", two-sided" : "") + ", --view " + view;
            const fs::path png = folder / (std::string(view) + ".png");
            const ToolRun run =
                Holostage("preview '" + (folder / c.fixture.model).string() +
                              "' --size 96 --view " + view + " --out '" + png.string() + "'",
                          folder);
            // Stops the test here, since without a successful run there is no picture to load
            // below.
            ASSERT_EQ(run.code, 0) << what << "\n" << run.err;
            EXPECT_EQ(run.out, png.string() + "\n") << what << ": only the file name on stdout";
            auto image = holo::LoadImageFile(png);
            ASSERT_TRUE(image) << what;
            const auto seen = LeftRight(*image, kPreviewBackground);
            const auto expected = Expected(c, std::string(view) == "front");
            EXPECT_EQ(Name(seen.first), Name(expected.first)) << what << ": left";
            EXPECT_EQ(Name(seen.second), Name(expected.second)) << what << ": right";
        }
    }
    fs::remove_all(dir);
}

// Checks the contract for failures that a script can rely on: exit code 1 and an explanation on
// stderr when a model cannot be shown, with stdout left empty because a successful run prints the
// picture's path there.
TEST(ModelFront, PreviewFailsClearlyWhenNothingDrawableComesOut) {
    const fs::path dir = Scratch("nothing");
    struct Case {
        const char* what;
        Files files;
        std::string open;
        const char* message;
    } cases[] = {
        {"points and lines only",
         {{"lines.obj", ToBytes("v 0 0 0\nv 1 0 0\nv 0 1 0\nl 1 2\nl 2 3\np 1\n")}},
         "lines.obj",
         "draws nothing"},
        {"not a model",
         {{"junk.fbx", ToBytes("; FBX 7.4.0 project file\nObjects: {")}},
         "junk.fbx",
         "holostage preview:"},
        {"a package without a model",
         {{"pkg.zip", {}}},
         "pkg.zip",
         "cannot be loaded as a model package"},
    };
    {
        // Every corner at infinity, as in glTF's BoxWithInfinites.
        Bytes bin;
        // The helper leaves the geometry in bin and its description in g. The bytes are altered
        // first and embedded into the JSON afterwards.
        holo::Json g = QuadPairGltfJson(true, false, bin, {}, "", false);
        // Walks the buffer in 4-byte words. The loop does not tell attributes apart, so any word
        // with a matching pattern is changed, not just positions.
        for (std::size_t i = 0; i + 4 <= bin.size(); i += 4) {
            std::uint32_t bits;
            std::memcpy(&bits, bin.data() + i, 4);
            // As IEEE 754 floats these patterns are 1, -1, -2 and 2, and 0x7F800000 is plus
            // infinity. Comparing bits avoids any question of float equality; memcpy moves them
            // without alignment or aliasing trouble.
            if (bits == 0x3F800000u || bits == 0xBF800000u || bits == 0xC0000000u ||
                bits == 0x40000000u) {
                bits = 0x7F800000u;
                std::memcpy(bin.data() + i, &bits, 4);
            }
        }
        // The buffer entry is replaced with a data URI made from the altered bytes, so the single
        // .gltf file carries everything and needs no companion.
        g["buffers"] = {
            {{"byteLength", bin.size()},
             {"uri", "data:application/octet-stream;base64," + holo::Base64Encode(bin)}}};
        // Stated bounds would still describe the finite corners and could hide the infinite ones
        // from a loader that relies on them.
        g["accessors"][0].erase("min");
        g["accessors"][0].erase("max");
        g["accessors"][4].erase("min");
        g["accessors"][4].erase("max");
        WriteFiles(dir, {{"infinite.gltf", ToBytes(g.dump())}});
        const ToolRun run = Holostage("preview '" + (dir / "infinite.gltf").string() +
                                          "' --size 32 --out '" + (dir / "out.png").string() + "'",
                                      dir);
        EXPECT_EQ(run.code, 1) << "corners at infinity: " << run.err;
        EXPECT_EQ(run.out, "");
    }
    for (Case& c : cases) {
        // This case has only a placeholder in the table, because its input is a real zip that must
        // be built: a text file and a picture, but no model among them.
        if (c.open == "pkg.zip") {
            Zip(dir / "pkg.zip",
                {{"readme.txt", ToBytes("no model here")}, {"Body_D.png", Png({255, 0, 0, 255})}});
        } else {
            WriteFiles(dir, c.files);
        }
        const ToolRun run = Holostage("preview '" + (dir / c.open).string() +
                                          "' --size 32 --out '" + (dir / "out.png").string() + "'",
                                      dir);
        EXPECT_EQ(run.code, 1) << c.what;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << ": " << run.err;
        EXPECT_EQ(run.out, "") << c.what << ": nothing on stdout";
    }
    // A wrong option gives 2, which keeps a misuse of the command apart from the 1 of a model that
    // cannot be drawn.
    EXPECT_EQ(Holostage("preview x.obj --view under --out y.png", dir).code, 2) << "unknown view";
    fs::remove_all(dir);
}

// Third-party OBJ files whose front shows no area are framed from a side that shows it; files
// with nothing but degenerate triangles fail clearly instead of writing an empty picture.
TEST(ModelFront, PreviewFramesFlatModelsFromASideWithAreaAndRefusesDegenerateOnes) {
    const fs::path dir = Scratch("flat");
    // A square in the plane of the default camera's line of sight and its up: edge-on. The
    // engine's frame negates the file's z.
    const holo::Quat front = holo::FramingOptions{}.view;
    const holo::Vec3 d = front * holo::Vec3(0, 0, 1), u = front * holo::Vec3(0, 1, 0);
    // The corners span the viewing axis d and the up axis u, so the square projects to a line.
    // std::to_string writes six decimals, which makes it edge-on to about that precision and not
    // exactly.
    std::string edgeOn;
    for (const holo::Vec3& p : {-d - u, d - u, d + u, -d + u})
        edgeOn += "v " + std::to_string(p.x) + " " + std::to_string(p.y) + " " +
                  std::to_string(-p.z) + "\n";
    edgeOn += "f 1 2 3\nf 1 3 4\n";
    // Corners 1, 2, 3 run anticlockwise seen from +z, so this square faces the front and needs no
    // other view; the degenerate triangle added to it below must not change that.
    const std::string square = "v -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\nf 1 2 3\nf 1 3 4\n";
    // Each case pairs a file with the exit code and the remark it must cause. The level square,
    // for instance, has first edges (2, 0, 0) and (2, 0, 2), whose cross product (0, -4, 0) points
    // down, hence the remark about the bottom.
    struct Case {
        const char* what;
        Files files;
        int code;
        const char* message;  // in stderr; "" for no line at all
    } cases[] = {
        {"a square seen edge-on from the front", {{"m.obj", ToBytes(edgeOn)}}, 0, "framed from"},
        {"single-sided squares turned away from the front", QuadPairObj("m", false), 0,
         "framed from the back instead"},
        {"a level square facing down",
         {{"m.obj", ToBytes("v -1 0 -1\nv 1 0 -1\nv 1 0 1\nv -1 0 1\nf 1 2 3\nf 1 3 4\n")}},
         0,
         "framed from the bottom instead"},
        {"a square beside a degenerate triangle",
         {{"m.obj", ToBytes(square + "v 0 0 0\nv 1 1 1\nv 2 2 2\nf 5 6 7\n")}},
         0,
         ""},
        {"only a degenerate triangle",
         {{"m.obj", ToBytes("v 0 0 0\nv 1 1 1\nv 2 2 2\nf 1 2 3\n")}},
         1,
         "degenerate"},
        {"only triangles with a repeated corner",
         {{"m.obj", ToBytes("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 1 2\nf 2 3 3\n")}},
         1,
         "degenerate"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const fs::path folder = dir / std::to_string(n++);
        WriteFiles(folder, c.files);
        const fs::path png = folder / "out.png";
        const ToolRun run = Holostage(
            "preview '" + (folder / "m.obj").string() + "' --size 64 --out '" + png.string() + "'",
            folder);
        EXPECT_EQ(run.code, c.code) << c.what << "\n" << run.err;
        std::string notes;  // what the command itself says, without the log's lines
        // Each match is cut from the command's prefix to the end of its line, and ++at moves past
        // it so that the search does not find it again. If the last line has no line break, find
        // gives npos and substr simply runs to the end of the text.
        for (std::size_t at = 0; (at = run.err.find("holostage preview:", at)) != std::string::npos;
             ++at)
            notes += run.err.substr(at, run.err.find('\n', at) - at) + "\n";
        // An empty message is a demand for silence, not a skipped check: an ordinary model must
        // not cause a remark.
        if (*c.message)
            EXPECT_NE(notes.find(c.message), std::string::npos) << c.what << ": " << notes;
        else
            EXPECT_EQ(notes, "") << c.what;
        // A refused model ends its checks here, as there is no picture to examine.
        if (c.code != 0) {
            EXPECT_EQ(run.out, "") << c.what << ": no picture named";
            continue;
        }
        auto image = holo::LoadImageFile(png);
        ASSERT_TRUE(image) << c.what;
        // Counts the pixels that differ from the background. More than a tenth must do so, 409 of
        // a 64 by 64 picture, which a square still seen edge-on would not reach.
        int shown = 0;
        for (int y = 0; y < image->height; ++y)
            for (int x = 0; x < image->width; ++x)
                shown +=
                    Classify(image->GetPixelBytes(x, y), kPreviewBackground) != Seen::Background;
        EXPECT_GT(shown, image->width * image->height / 10) << c.what << ": the model is seen";
    }
    // From behind, the turned-away pair reads as its mirror image: green left, red right.
    auto back = holo::LoadImageFile(dir / "1" / "out.png");
    // Folder "1" belongs to the second entry of cases, the pair turned away. Moving that entry
    // means changing the path as well.
    ASSERT_TRUE(back);
    const auto seen = LeftRight(*back, kPreviewBackground);
    EXPECT_EQ(Name(seen.first), "green");
    EXPECT_EQ(Name(seen.second), "red");
    fs::remove_all(dir);
}

// --- The app's own camera ---

// A rendering composer whose folders are scratch folders of its own.
class SceneCamera : public ::testing::Test {
protected:
    // The order matters: process-wide state is reset and the platform paths are pointed into the
    // scratch folder before the Application is built, so that it starts from neither another
    // test's state nor the user's folders.
    void SetUp() override {
        dir = Scratch("scene");
        ResetProcessState();
        AppConst::SetPlatformPaths((dir / "data").string(), (dir / "cache").string(),
                                   (dir / "streaming").string());
        ApplicationOptions options;
        options.assetsDir = std::string(HOLO_SOURCE_DIR) + "/assets";
        options.screenWidth = options.screenHeight = 64;
        app = std::make_unique<Application>(options);
        // Messages to the host are dropped, since no host is present here.
        app->SetHost([](const std::string&, const std::optional<std::string>&) {});
        ASSERT_TRUE(app->RunUntilReady());
    }
    // The application goes first, while the folders it was given still exist.
    void TearDown() override {
        app.reset();
        fs::remove_all(dir);
    }

    // Loads a package through the app's loader; the root or nullptr.
    holo::Node* Load(const fs::path& zip) {
        // Exactly one of the two callbacks is awaited; both write to these locals, which the loop
        // below watches.
        holo::Ref<holo::Node> model;
        bool failed = false;
        LoadLocalModelFile::DownLoadZipFile(
            holo::FileUrl(zip), [&](holo::Node* m) { model = m; },
            [&](LoadLocalModelFile::Failure, const std::string&) { failed = true; });
        // Ticks the app until a callback has reported. It gives up after 20000 rounds, at least 4
        // seconds of sleeping, and a timeout returns nullptr just as a failed load does.
        for (int i = 0; i < 20000 && !model && !failed; ++i) {
            app->Tick();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return model.Get();
    }

    // Puts the model where a model item's content sits at rest (the item's fit below an item
    // at the origin, no rotation), renders the main camera and samples left and right of the
    // centre.
    std::pair<Seen, Seen> SeenByTheMainCamera(holo::Node* model) {
        // Made once per test and reused for later models. Tests that load several destroy each one
        // before the next, so that a single model is in the picture.
        if (!itemModel)
            itemModel = app->GetEngine().CreateNode("Model");
        ModelEntity::PlaceContent(*itemModel, *model, holo::IdentityQuat());
        holo::Camera* camera = holo::Camera::Main();
        EXPECT_TRUE(camera && camera->targetTexture());
        // Expected() never asks for Other, so a missing camera or target also fails the caller's
        // comparisons instead of crashing here.
        if (!camera || !camera->targetTexture())
            return {Seen::Other, Seen::Other};
        // An explicit render, so that the pixels read back show the model where it was just placed
        // and not the frame of the last tick.
        camera->Render();
        const holo::Image image = camera->targetTexture()->ReadPixels();
        const holo::Rgba8 background = holo::ToRgba8(camera->backgroundColor);
        // The spots are world points 0.8 to either side of the origin, projected by the camera
        // itself, so the samples follow its framing instead of assuming fixed pixels. They are
        // judged against the camera's own background, not preview's.
        auto at = [&](float x) {
            const holo::Vec3 p = camera->WorldToScreenPoint({x, 0.0f, 0.0f});
            return Classify(image.GetPixelBytes(static_cast<int>(p.x), static_cast<int>(p.y)),
                            background);
        };
        return {at(-0.8f), at(0.8f)};
    }

    fs::path dir;
    std::unique_ptr<Application> app;
    // Stays null until the first picture is taken. GoogleTest builds a new fixture object for each
    // test, so no pointer from an earlier application is carried over.
    holo::Node* itemModel = nullptr;
};

// Runs the same cases as the preview test through the app's loader, with the front view as the
// only expectation. Single-sided models that face back must therefore leave both spots empty, and
// two-sided ones must read red, green.
TEST_F(SceneCamera, AModelFacingItsFormatsFrontFacesTheCameraAtRestUnmirrored) {
    int n = 0;
    for (const SideCase& c : SideCases()) {
        const std::string what = std::string(c.fixture.what) +
                                 (c.facesFront ? " facing front" : " facing back") +
                                 (c.twoSided ? ", two-sided" : "");
        holo::Node* model = Load(Zip(dir / fmt::format("p{}.zip", n++), c.fixture.files));
        ASSERT_TRUE(model) << what;
        const auto seen = SeenByTheMainCamera(model);
        const auto expected = Expected(c, true);
        EXPECT_EQ(Name(seen.first), Name(expected.first)) << what << ": left";
        EXPECT_EQ(Name(seen.second), Name(expected.second)) << what << ": right";
        // The model is removed and the app ticked once before the next package is loaded, so an
        // old model cannot colour the next picture.
        holo::Node::Destroy(model);
        app->Tick();
    }
}

// A model's root may carry the author's rotation and scale; the item's fit applies above it,
// so the live view shows the face that `holostage preview` shows of the same package.
TEST_F(SceneCamera, TheItemsFitKeepsTheModelsOwnRootTransformAsPreviewDoes) {
    // The first three carry a transform on their root; the OBJ serves as the plain case to compare
    // with. Only files and what are used here, because both the app and the tool open the zip.
    const Fixture cases[] = {
        {"glTF with a turned and scaled root",
         {{"rooted.gltf", ToBytes(RootedQuadPairGltf())}},
         "rooted.gltf"},
        {"glb with a turned and scaled root", {{"rooted.glb", RootedQuadPairGlb()}}, "rooted.glb"},
        {"FBX with a turned and scaled root model",
         {{"rooted.fbx", ToBytes(QuadPairFbx(true, false, true))}},
         "rooted.fbx"},
        {"OBJ (no node transform)", QuadPairObj("quads", true), "quads.obj"},
    };
    int n = 0;
    for (const Fixture& c : cases) {
        const fs::path zip = Zip(dir / ("rooted" + std::to_string(n++) + ".zip"), c.files);
        holo::Node* model = Load(zip);
        ASSERT_TRUE(model) << c.what;
        const auto live = SeenByTheMainCamera(model);
        holo::Node::Destroy(model);
        app->Tick();
        const fs::path png = dir / "preview.png";
        const ToolRun run =
            Holostage("preview '" + zip.string() + "' --size 96 --out '" + png.string() + "'", dir);
        ASSERT_EQ(run.code, 0) << c.what << "\n" << run.err;
        auto image = holo::LoadImageFile(png);
        ASSERT_TRUE(image) << c.what;
        const auto preview = LeftRight(*image, kPreviewBackground);
        // The live view is held to fixed colours and the preview to the live view. Comparing just
        // the two with each other would also pass if both showed the wrong side.
        EXPECT_EQ(Name(live.first), "red") << c.what << ": live view, left";
        EXPECT_EQ(Name(live.second), "green") << c.what << ": live view, right";
        EXPECT_EQ(Name(preview.first), Name(live.first)) << c.what << ": preview, left";
        EXPECT_EQ(Name(preview.second), Name(live.second)) << c.what << ": preview, right";
    }
}

// --- Reliefs ---

// An L-shaped picture no mirror image can pass for: blue top left, red bottom left, green
// bottom right, the top right quarter transparent.
holo::Image LPicture() {
    holo::Image image(64, 64);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const bool top = y >= 32;  // the image's rows count from the bottom
            // The transparent quarter is expected to show the background, so the relief must have
            // no surface there.
            holo::Rgba8 c =
                top ? (x < 32 ? holo::Rgba8{0, 0, 255, 255} : holo::Rgba8{0, 0, 0, 0})
                    : (x < 32 ? holo::Rgba8{255, 0, 0, 255} : holo::Rgba8{0, 255, 0, 255});
            image.SetPixelBytes(x, y, c);
        }
    }
    return image;
}

// Quarters of the picture, in reading order: top left, top right, bottom left, bottom right.
const Seen kLQuarters[4] = {Seen::Blue, Seen::Background, Seen::Red, Seen::Green};

// Reads a glb's triangles as any glTF viewer does: corners anticlockwise seen from the side
// that shows. Of the triangles that face +z, the leftmost corner must carry the picture's left
// edge (u = 0) and the topmost its top edge (glTF v = 0).
void ExpectReadsFromPlusZ(const fs::path& glb) {
    // 28 bytes are the 12-byte glb header plus the 8-byte headers of the JSON and binary chunks;
    // anything not longer than that holds no data to read.
    auto bytes = holo::ReadFileBytes(glb);
    ASSERT_TRUE(bytes && bytes->size() > 28);
    // Puts the number together byte by byte because glb is little-endian, which makes the result
    // independent of the host's byte order.
    auto u32 = [&](std::size_t at) {
        return std::uint32_t((*bytes)[at]) | std::uint32_t((*bytes)[at + 1]) << 8 |
               std::uint32_t((*bytes)[at + 2]) << 16 | std::uint32_t((*bytes)[at + 3]) << 24;
    };
    // The JSON chunk's length stands at byte 12 and its text starts at 20. With a length of 1000
    // the text ends before 1020, and after the next chunk's 8-byte header the binary data starts
    // at 1028.
    const std::uint32_t jsonLength = u32(12);
    const holo::Json g =
        holo::Json::parse(std::string(bytes->begin() + 20, bytes->begin() + 20 + jsonLength));
    const std::size_t bin = 20 + jsonLength + 8;
    // Turns an accessor index into a byte position in the whole file. glTF allows both offsets to
    // be left out, which means 0. Strides are not read: the loops below take positions as packed
    // at 12 bytes and texture coordinates at 8.
    auto data = [&](int accessor) {
        const auto& a = g["accessors"][accessor];
        const auto& v = g["bufferViews"][a["bufferView"].get<int>()];
        return bin + v.value("byteOffset", 0) + a.value("byteOffset", 0);
    };
    const auto& prim = g["meshes"][0]["primitives"][0];
    const std::size_t pos = data(prim["attributes"]["POSITION"]),
                      uv = data(prim["attributes"]["TEXCOORD_0"]), idx = data(prim["indices"]);
    // 5125 is glTF's code for unsigned 32-bit indices. The loop reads 4 bytes per index, so
    // another type would yield nonsense.
    ASSERT_EQ(g["accessors"][prim["indices"].get<int>()]["componentType"], 5125);
    const std::size_t count = g["accessors"][prim["indices"].get<int>()]["count"];
    auto f = [&](std::size_t at) {
        const std::uint32_t bits = u32(at);
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    };
    // The extremes start far outside any expected model, so the first corner examined replaces
    // them.
    float minX = 1e9f, maxX = -1e9f, maxY = -1e9f, uAtMinX = 0, uAtMaxX = 0, vAtMaxY = 0;
    int front = 0;
    for (std::size_t t = 0; t + 2 < count; t += 3) {
        holo::Vec3 p[3];
        std::uint32_t k[3];
        for (int c = 0; c < 3; ++c) {
            k[c] = u32(idx + (t + c) * 4);
            p[c] = {f(pos + k[c] * 12), f(pos + k[c] * 12 + 4), f(pos + k[c] * 12 + 8)};
        }
        const holo::Vec3 n = glm::cross(p[1] - p[0], p[2] - p[0]);  // right-handed, anticlockwise
        // Keeps faces within about 26 degrees of +z, which leaves out side walls and the back. A
        // triangle without area has n = 0, and 0 <= 0 skips it too.
        if (n.z <= 0.9f * glm::length(n))
            continue;
        ++front;
        for (int c = 0; c < 3; ++c) {
            const float u = f(uv + k[c] * 8), v = f(uv + k[c] * 8 + 4);
            // The comparisons are strict, so among corners that share an extreme the first one
            // read decides the texture coordinate.
            if (p[c].x < minX)
                minX = p[c].x, uAtMinX = u;
            if (p[c].x > maxX)
                maxX = p[c].x, uAtMaxX = u;
            if (p[c].y > maxY)
                maxY = p[c].y, vAtMaxY = v;
        }
    }
    // Without this, a file with no face towards +z would pass two of the three checks below, since
    // uAtMinX and vAtMaxY start at 0.
    ASSERT_GT(front, 0) << "some faces look towards +z";
    EXPECT_LT(uAtMinX, 0.1f) << "the picture's left edge is on the left seen from +z";
    EXPECT_GT(uAtMaxX, 0.9f);
    EXPECT_LT(vAtMaxY, 0.1f) << "the picture's top is at the top";
}

// Makes a relief of the L picture in both formats and looks at the preview of each. The glb is
// also read directly, so a mirrored file cannot be hidden by a matching mirror in the project's
// own loader.
TEST(ReliefFront, AReliefReadsUnmirroredInPreviewAndForGltfViewers) {
    const fs::path dir = Scratch("relief");
    ASSERT_TRUE(holo::SavePng(LPicture(), dir / "L.png"));
    for (const char* ext : {".glb", ".obj"}) {
        const fs::path out = dir / (std::string("L") + ext);
        ASSERT_EQ(
            Holostage("relief '" + (dir / "L.png").string() + "' --out '" + out.string() + "'", dir)
                .code,
            0)
            << ext;
        if (std::string(ext) == ".glb")
            ExpectReadsFromPlusZ(out);
        const fs::path png = dir / (std::string("L") + ext + ".png");
        const ToolRun run = Holostage(
            "preview '" + out.string() + "' --size 128 --out '" + png.string() + "'", dir);
        ASSERT_EQ(run.code, 0) << ext << run.err;
        auto image = holo::LoadImageFile(png);
        ASSERT_TRUE(image);
        // One pair of numbers serves both axes because the preview is square: at 128 pixels they
        // are 38 and 89. Rows count from the bottom, so hi as a row is the upper half, and the
        // samples follow the reading order of kLQuarters.
        const int lo = image->width * 3 / 10, hi = image->width * 7 / 10;
        const Seen seen[4] = {Classify(image->GetPixelBytes(lo, hi), kPreviewBackground),
                              Classify(image->GetPixelBytes(hi, hi), kPreviewBackground),
                              Classify(image->GetPixelBytes(lo, lo), kPreviewBackground),
                              Classify(image->GetPixelBytes(hi, lo), kPreviewBackground)};
        for (int q = 0; q < 4; ++q)
            EXPECT_EQ(Name(seen[q]), Name(kLQuarters[q])) << ext << ": quarter " << q;
    }
    fs::remove_all(dir);
}

// Takes the relief on the path a user's package takes: made by the tool, zipped, loaded by the app
// and seen by its main camera, where all four quarters must be in place.
TEST_F(SceneCamera, AReliefZippedAsAPackageFacesTheCameraUnmirrored) {
    ASSERT_TRUE(holo::SavePng(LPicture(), dir / "L.png"));
    fs::create_directories(dir / "relief");
    ASSERT_EQ(Holostage("relief '" + (dir / "L.png").string() + "' --out '" +
                            (dir / "relief/L.obj").string() + "'",
                        dir)
                  .code,
              0);
    Files files;
    // The material and texture lie beside the OBJ at the top of the zip, without the relief
    // folder, so the names by which the files refer to each other still hold.
    for (const char* name : {"L.obj", "L.mtl", "L.texture.png"})
        files[name] = *holo::ReadFileBytes(dir / "relief" / name);
    holo::Node* model = Load(Zip(dir / "relief.zip", files));
    ASSERT_TRUE(model);
    SeenByTheMainCamera(model);  // places it and renders
    holo::Camera* camera = holo::Camera::Main();
    // The target still holds the picture rendered just above, so it can be read again for four
    // spots of its own.
    const holo::Image image = camera->targetTexture()->ReadPixels();
    const holo::Rgba8 background = holo::ToRgba8(camera->backgroundColor);
    // World positions in the order of kLQuarters, with y pointing up: top left, top right, bottom
    // left, bottom right. All four are needed, as the usual two samples at mid height would fall
    // on the border between quarters.
    const float spots[4][2] = {{-0.75f, 0.75f}, {0.75f, 0.75f}, {-0.75f, -0.75f}, {0.75f, -0.75f}};
    for (int q = 0; q < 4; ++q) {
        const holo::Vec3 p = camera->WorldToScreenPoint({spots[q][0], spots[q][1], 0.0f});
        EXPECT_EQ(Name(Classify(image.GetPixelBytes(int(p.x), int(p.y)), background)),
                  Name(kLQuarters[q]))
            << "quarter " << q;
    }
}

}  // namespace
}  // namespace holostage::test
