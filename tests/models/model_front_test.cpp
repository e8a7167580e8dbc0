// Which way is front: a square pair facing each format's front (+z; -y for z-up FBX) must
// face the viewer in `holostage preview` and in the app's camera at rest, red on the left and
// green on the right; facing the other way it is seen only from behind, unless two-sided.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include <holo/io/Files.h>
#include <holo/io/HttpUrl.h>
#include <holo/io/Zip.h>
#include <holo/render/Camera.h>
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
enum class Seen { Background, Red, Green, Other };

std::string Name(Seen s) {
    switch (s) {
        case Seen::Background: return "background";
        case Seen::Red: return "red";
        case Seen::Green: return "green";
        default: return "something else";
    }
}

Seen Classify(holo::Rgba8 p, holo::Rgba8 background) {
    auto near = [](int a, int b) { return std::abs(a - b) <= 12; };
    if (near(p.r, background.r) && near(p.g, background.g) && near(p.b, background.b))
        return Seen::Background;
    if (p.r > p.g + 40 && p.r > p.b + 40)
        return Seen::Red;
    if (p.g > p.r + 40 && p.g > p.b + 40)
        return Seen::Green;
    return Seen::Other;
}

// The left and right samples of a picture at mid height (30 % and 70 % across).
std::pair<Seen, Seen> LeftRight(const holo::Image& image, holo::Rgba8 background) {
    const int y = image.height / 2;
    return {Classify(image.GetPixelBytes(image.width * 3 / 10, y), background),
            Classify(image.GetPixelBytes(image.width * 7 / 10, y), background)};
}

fs::path Scratch(const std::string& what) {
    std::random_device rd;
    const fs::path dir = fs::temp_directory_path() / ("holo_models_" + what + std::to_string(rd()));
    fs::create_directories(dir);
    return dir;
}

void WriteFiles(const fs::path& dir, const Files& files) {
    for (const auto& [name, bytes] : files) {
        fs::create_directories((dir / name).parent_path());
        holo::WriteFileBytes(dir / name, bytes);
    }
}

fs::path Zip(const fs::path& zip, const Files& files) {
    std::vector<holo::ZipWriteEntry> entries;
    for (const auto& [name, bytes] : files) entries.push_back({name, {}, bytes});
    EXPECT_TRUE(holo::WriteZip(zip, entries));
    return zip;
}

struct ToolRun {
    int code = -1;
    std::string out, err;
};

// Runs the holostage tool with its output captured.
ToolRun Holostage(const std::string& args, const fs::path& dir) {
    const fs::path out = dir / "stdout.txt", err = dir / "stderr.txt";
    const std::string command = std::string("'") + HOLOSTAGE_BIN + "' " + args + " >'" +
                                out.string() + "' 2>'" + err.string() + "' </dev/null";
    const int status = std::system(command.c_str());
    ToolRun run;
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = holo::ReadFileText(out).value_or("");
    run.err = holo::ReadFileText(err).value_or("");
    return run;
}

// Preview's background, (0.13, 0.14, 0.17).
constexpr holo::Rgba8 kPreviewBackground{33, 36, 43, 255};

struct Fixture {
    const char* what;
    Files files;     // the model and its companions
    std::string model;  // the file to open
};

Fixture Gltf(bool plusZ, bool twoSided) {
    return {"glTF", {{"quads.gltf", ToBytes(QuadPairGltf(plusZ, twoSided))}}, "quads.gltf"};
}
Fixture Glb(bool plusZ, bool twoSided) {
    return {"glb", {{"quads.glb", QuadPairGlb(plusZ, twoSided)}}, "quads.glb"};
}
Fixture Obj(bool plusZ) {
    return {"OBJ", QuadPairObj("quads", plusZ), "quads.obj"};
}
Fixture Fbx(bool plusZ, bool zUp) {
    return {zUp ? "FBX z up" : "FBX y up", {{"quads.fbx", ToBytes(QuadPairFbx(plusZ, zUp))}},
            "quads.fbx"};
}

struct SideCase {
    Fixture fixture;
    bool facesFront;  // the squares face the format's front
    bool twoSided;
};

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
    const bool visible = c.twoSided || c.facesFront == fromFront;
    if (!visible)
        return {Seen::Background, Seen::Background};
    return fromFront ? std::pair{Seen::Red, Seen::Green} : std::pair{Seen::Green, Seen::Red};
}

TEST(ModelFront, PreviewLooksAtTheSideEachFormatCallsFront) {
    const fs::path dir = Scratch("preview");
    int n = 0;
    for (const SideCase& c : SideCases()) {
        const fs::path folder = dir / std::to_string(n++);
        WriteFiles(folder, c.fixture.files);
        for (const char* view : {"front", "back"}) {
            const std::string what = std::string(c.fixture.what) +
                                     (c.facesFront ? " facing front" : " facing back") +
                                     (c.twoSided ? ", two-sided" : "") + ", --view " + view;
            const fs::path png = folder / (std::string(view) + ".png");
            const ToolRun run = Holostage("preview '" + (folder / c.fixture.model).string() +
                                          "' --size 96 --view " + view + " --out '" +
                                          png.string() + "'",
                                      folder);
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

TEST(ModelFront, PreviewFailsClearlyWhenNothingDrawableComesOut) {
    const fs::path dir = Scratch("nothing");
    struct Case {
        const char* what;
        Files files;
        std::string open;
        const char* message;
    } cases[] = {
        {"points and lines only",
         {{"lines.obj", ToBytes("v 0 0 0\nv 1 0 0\nv 0 1 0\nl 1 2\nl 2 3\np 1\n")}}, "lines.obj",
         "draws nothing"},
        {"not a model", {{"junk.fbx", ToBytes("; FBX 7.4.0 project file\nObjects: {")}},
         "junk.fbx", "holostage preview:"},
        {"a package without a model",
         {{"pkg.zip", {}}}, "pkg.zip", "cannot be loaded as a model package"},
    };
    for (Case& c : cases) {
        if (c.open == "pkg.zip") {
            Zip(dir / "pkg.zip", {{"readme.txt", ToBytes("no model here")}, {"Body_D.png", Png({255, 0, 0, 255})}});
        } else {
            WriteFiles(dir, c.files);
        }
        const ToolRun run = Holostage("preview '" + (dir / c.open).string() + "' --size 32 --out '" +
                                      (dir / "out.png").string() + "'",
                                  dir);
        EXPECT_EQ(run.code, 1) << c.what;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << ": " << run.err;
        EXPECT_EQ(run.out, "") << c.what << ": nothing on stdout";
    }
    EXPECT_EQ(Holostage("preview x.obj --view under --out y.png", dir).code, 2) << "unknown view";
    fs::remove_all(dir);
}

// --- The app's own camera ---

// A rendering composer whose folders are scratch folders of its own.
class SceneCamera : public ::testing::Test {
protected:
    void SetUp() override {
        dir = Scratch("scene");
        ResetProcessState();
        AppConst::SetPlatformPaths((dir / "data").string(), (dir / "cache").string(),
                                   (dir / "streaming").string());
        ApplicationOptions options;
        options.assetsDir = std::string(HOLO_SOURCE_DIR) + "/assets";
        options.screenWidth = options.screenHeight = 64;
        app = std::make_unique<Application>(options);
        app->SetHost([](const std::string&, const std::optional<std::string>&) {});
        ASSERT_TRUE(app->RunUntilReady());
    }
    void TearDown() override {
        app.reset();
        fs::remove_all(dir);
    }

    // Loads a package through the app's loader; the root or nullptr.
    holo::Node* Load(const fs::path& zip) {
        holo::Ref<holo::Node> model;
        bool failed = false;
        LoadLocalModelFile::DownLoadZipFile(
            holo::FileUrl(zip), [&](holo::Node* m) { model = m; },
            [&](LoadLocalModelFile::Failure, const std::string&) { failed = true; });
        for (int i = 0; i < 20000 && !model && !failed; ++i) {
            app->Tick();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return model.Get();
    }

    // Puts the model where a model item's content sits at rest (at the origin, its largest
    // half-extent 1.5, no rotation), renders the main camera and samples left and right of
    // the centre.
    std::pair<Seen, Seen> SeenByTheMainCamera(holo::Node* model) {
        holo::Bounds box;
        for (holo::Renderer* r : model->GetComponentsInChildren<holo::Renderer>(true))
            box.Encapsulate(r->bounds());
        const float s = ModelEntity::FitScale(box);
        model->SetLocalScale({s, s, s});
        model->SetLocalPosition({0, 0, 0});
        model->SetLocalRotation(holo::IdentityQuat());
        holo::Camera* camera = holo::Camera::Main();
        EXPECT_TRUE(camera && camera->targetTexture());
        if (!camera || !camera->targetTexture())
            return {Seen::Other, Seen::Other};
        camera->Render();
        const holo::Image image = camera->targetTexture()->ReadPixels();
        const holo::Rgba8 background = holo::ToRgba8(camera->backgroundColor);
        auto at = [&](float x) {
            const holo::Vec3 p = camera->WorldToScreenPoint({x, 0.0f, 0.0f});
            return Classify(image.GetPixelBytes(static_cast<int>(p.x), static_cast<int>(p.y)),
                            background);
        };
        return {at(-0.8f), at(0.8f)};
    }

    fs::path dir;
    std::unique_ptr<Application> app;
};

TEST_F(SceneCamera, AModelFacingItsFormatsFrontFacesTheCameraAtRestUnmirrored) {
    int n = 0;
    for (const SideCase& c : SideCases()) {
        const std::string what = std::string(c.fixture.what) +
                                 (c.facesFront ? " facing front" : " facing back") +
                                 (c.twoSided ? ", two-sided" : "");
        holo::Node* model = Load(Zip(dir / ("p" + std::to_string(n++) + ".zip"), c.fixture.files));
        ASSERT_TRUE(model) << what;
        const auto seen = SeenByTheMainCamera(model);
        const auto expected = Expected(c, true);
        EXPECT_EQ(Name(seen.first), Name(expected.first)) << what << ": left";
        EXPECT_EQ(Name(seen.second), Name(expected.second)) << what << ": right";
        holo::Node::Destroy(model);
        app->Tick();
    }
}

}  // namespace
}  // namespace holostage::test
