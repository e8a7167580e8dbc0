// Packages as users make them: textures in a subfolder, everything in one top folder, a glb
// inside, a TGA or BMP texture, a texture embedded in the model. Each loads textured through
// the app's loader, on the first load and again from the cache copy, and previews textured.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <thread>

#include <holo/assets/ModelImporter.h>
#include <holo/io/Files.h>
#include <holo/io/HttpUrl.h>
#include <holo/io/Zip.h>
#include <holo/render/Material.h>
#include <holo/render/MeshRenderer.h>
#include <holo/render/Texture.h>

#include "../support/AppFixture.h"
#include "ModelFixtures.h"
#include "content/LoadLocalModelFile.h"

namespace holostage::test {
namespace {

namespace fs = std::filesystem;

// Loaded textures must match this colour exactly, while a preview, being lit, is merely required
// to be clearly blue.
constexpr holo::Rgba8 kBlue{20, 40, 230, 255};

struct PackageCase {
    const char* what;
    Files files;
};

// The layouts shared by the loading test and the preview test. Each one has to end with kBlue on
// the square named Left, whichever way the picture is found.
std::vector<PackageCase> Packages() {
    // The material names its picture with a backslash, while the package stores it under a forward
    // slash, so the loader has to treat both as separators.
    Files subfolder = QuadPairObj("Quads", true, "tex\\Skin.png");
    subfolder["tex/Skin.png"] = Png(kBlue);

    Files topFolder;
    for (auto& [name, bytes] : QuadPairObj("Quads", true, {}, true))
        topFolder["Quads/" + name] = bytes;
    // No material names this picture; it is found because it is called after the part Left. The
    // TGA further down is called after the model, Quads, and so covers the other form of the rule.
    topFolder["Quads/Left_D.png"] = Png(kBlue);
    // What a desktop archiver adds beside the folder.
    topFolder["__MACOSX/Quads/._Left_D.png"] = ToBytes("resource fork");

    // A resource fork beside the model, named like one, sorting first.
    topFolder["Quads/._Quads.obj"] = ToBytes("\x00\x05\x16\x07 resource fork");

    Files tga = QuadPairObj("Quads", true, {}, true);
    tga["Quads_D.tga"] = Tga(4, 4, kBlue);

    Files bmp = QuadPairObj("Quads", true, "Skin.bmp");
    bmp["Skin.bmp"] = Bmp(3, 2, kBlue);

    // The author's absolute path; the picture sits elsewhere in the package.
    Files authorPath = QuadPairObj("Quads", true, "C:\\Users\\me\\Desktop\\Skin.png");
    authorPath["textures/Skin.png"] = Png(kBlue);

    // The model in a folder of its own, its pictures in a sibling folder.
    Files sibling;
    // The material's path is relative to the model's folder: from model/, ../tex/Skin.png leads to
    // tex/Skin.png at the top of the package. A loader that looked no further than the model's own
    // folder would miss it.
    for (auto& [name, bytes] : QuadPairObj("Quads", true, "../tex/Skin.png"))
        sibling["model/" + name] = bytes;
    sibling["tex/Skin.png"] = Png(kBlue);
    sibling["readme.txt"] = ToBytes("two folders and a file: the package root is the content");

    return {
        {"a texture the material names in a subfolder", subfolder},
        {"a texture named by the author's absolute path, found by its name", authorPath},
        {"a model in a subfolder naming ../tex/Skin.png", sibling},
        {"the files in one top folder, textured by the naming rules", topFolder},
        {"a glb with its picture inside", {{"Quads.glb", QuadPairGlb(true, false, Png(kBlue))}}},
        {"a glTF with its picture embedded as a data address",
         {{"Quads.gltf", ToBytes(QuadPairGltf(true, false, Png(kBlue)))}}},
        {"a TGA picture embedded in a glTF",
         {{"Quads.gltf", ToBytes(QuadPairGltf(true, false, Tga(4, 4, kBlue), "image/x-tga"))}}},
        {"a TGA texture found by the naming rules", tga},
        {"a BMP texture the material names", bmp},
    };
}

// The base colour picture of the part named `part`, sampled at its middle.
std::optional<holo::Rgba8> BaseColour(holo::Node* model, const std::string& part) {
    // Looks at the first renderer with a material on a node of that name. A missing part, a
    // missing material and a missing texture all give nullopt, so a failed comparison does not
    // tell them apart.
    for (auto* r : model->GetComponentsInChildren<holo::MeshRenderer>()) {
        if (r->node()->Name() != part || r->MaterialCount() == 0)
            continue;
        // The cast gives null both for an empty slot and for a texture that is not a Texture2D, so
        // one test covers the two.
        auto tex = std::dynamic_pointer_cast<holo::Texture2D>(
            r->sharedMaterials()[0]->GetTexture("_MainTex"));
        if (!tex)
            return std::nullopt;
        // The pixels come from the image the texture holds, not from a rendered picture, so this
        // works in the fixture below, which does not render.
        const holo::Image& image = tex->GetImage();
        return image.GetPixelBytes(image.width / 2, image.height / 2);
    }
    return std::nullopt;
}

class PackageLayout : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        dir = fs::temp_directory_path() / ("holo_layout_" + std::to_string(rd()));
        // The packages lie apart from the app's data and cache folders, so a test can delete a
        // served file and leave the cache copy alone.
        fs::create_directories(dir / "served");
        ResetProcessState();
        AppConst::SetPlatformPaths((dir / "data").string(), (dir / "cache").string(),
                                   (dir / "streaming").string());
        ApplicationOptions options;
        options.assetsDir = std::string(HOLO_SOURCE_DIR) + "/assets";
        // Textures are read straight from the materials, so these tests need no rendering.
        options.render = false;
        app = std::make_unique<Application>(options);
        app->SetHost([](const std::string&, const std::optional<std::string>&) {});
        ASSERT_TRUE(app->RunUntilReady());
    }
    void TearDown() override {
        // The app is released first, since its cache and data folders lie inside the one being
        // removed.
        app.reset();
        fs::remove_all(dir);
    }

    // The zip's name without its extension is also what CacheCopy is asked for later, so each
    // package served in one test needs a name of its own.
    fs::path Serve(const std::string& name, const Files& files) {
        std::vector<holo::ZipWriteEntry> entries;
        for (const auto& [n, bytes] : files) entries.push_back({n, {}, bytes});
        const fs::path zip = dir / "served" / (name + ".zip");
        EXPECT_TRUE(holo::WriteZip(zip, entries));
        return zip;
    }

    holo::Node* Load(const fs::path& zip) {
        holo::Ref<holo::Node> model;
        bool failed = false;
        LoadLocalModelFile::DownLoadZipFile(
            holo::FileUrl(zip), [&](holo::Node* m) { model = m; },
            [&](LoadLocalModelFile::Failure, const std::string&) { failed = true; });
        // Ticks until one of the callbacks has run, or gives up after 20000 rounds of at least 200
        // microseconds; the result is then null.
        for (int i = 0; i < 20000 && !model && !failed; ++i) {
            app->Tick();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return model.Get();
    }

    fs::path dir;
    std::unique_ptr<Application> app;
};

// Every package is loaded three times: fresh, again with the served file still there, and once
// more after that file is deleted. The last load is the one that proves the cache copy is
// complete, textures included.
TEST_F(PackageLayout, EachLayoutLoadsTexturedTheFirstTimeAndFromTheCacheCopy) {
    int n = 0;
    for (const PackageCase& c : Packages()) {
        const std::string name = "pkg" + std::to_string(n++);
        const fs::path zip = Serve(name, c.files);
        for (const char* load : {"first load", "cache copy"}) {
            holo::Node* model = Load(zip);
            ASSERT_TRUE(model) << c.what << ", " << load;
            EXPECT_EQ(BaseColour(model, "Left"), kBlue) << c.what << ", " << load;
            // Checked after each load, so a second load that removed the copy would be caught as
            // well.
            EXPECT_TRUE(fs::exists(LoadLocalModelFile::CacheCopy(name))) << c.what;
            // The model is destroyed and the app ticked before the next load, so each load starts
            // without the previous model in the scene.
            holo::Node::Destroy(model);
            app->Tick();
        }
        // The second load must have come from the copy: the served file is gone by now.
        fs::remove(zip);
        // The address now leads to a file that no longer exists, so a model can come from nowhere
        // but the cache.
        holo::Node* again = Load(zip);
        ASSERT_TRUE(again) << c.what << ": from the cache copy alone";
        EXPECT_EQ(BaseColour(again, "Left"), kBlue) << c.what << ": from the cache copy alone";
        holo::Node::Destroy(again);
        app->Tick();
    }
}

// Pictures a model names are read from inside the texture folder only, however the name climbs.
TEST(ModelTextures, NamedPicturesComeFromInsideTheTextureFolderOnly) {
    std::random_device rd;
    const fs::path dir = fs::temp_directory_path() / ("holo_texroot_" + std::to_string(rd()));
    const fs::path root = dir / "package";
    Files files = QuadPairObj("Quads", true, "../tex/Skin.png");
    // The right square's material climbs out of the package to a picture that exists.
    std::string mtl(files["Quads.mtl"].begin(), files["Quads.mtl"].end());
    // Both materials name the same picture, so the search starts at the Right material to leave
    // Left's line as it was. 15 is the length of "../tex/Skin.png".
    const std::size_t right = mtl.find("newmtl Right");
    mtl.replace(mtl.find("../tex/Skin.png", right), 15, "../../outside/Evil.png");
    for (const char* folder : {"model", "tex"}) fs::create_directories(root / folder);
    fs::create_directories(dir / "outside");
    holo::WriteFileBytes(root / "model/Quads.obj", files["Quads.obj"]);
    holo::WriteFileBytes(root / "model/Quads.mtl", ToBytes(mtl));
    holo::WriteFileBytes(root / "tex/Skin.png", Png(kBlue));
    // The new path, taken from package/model, leads exactly here. Because the file is there and
    // readable, an empty result below means the picture was refused and not merely missing.
    holo::WriteFileBytes(dir / "outside/Evil.png", Png({255, 0, 255, 255}));

    holo::ModelImportOptions options;
    // The limit is set to the whole package, wider than the model's own folder, so that ../tex is
    // allowed and ../../outside is not.
    options.textureFolder = root;
    std::string error;
    auto model = holo::ModelImporter::Import(root / "model/Quads.obj", options, &error);
    ASSERT_TRUE(model) << error;
    EXPECT_EQ(BaseColour(model.get(), "Left"), kBlue) << "a sibling folder inside the package";
    EXPECT_EQ(BaseColour(model.get(), "Right"), std::nullopt) << "nothing from outside it";

    // With no texture folder given, the limit shrinks to package/model. The path ../tex/Skin.png,
    // accepted a moment ago, now leads outside it, and Left loses its picture too.
    options.textureFolder.clear();  // the model's own folder only
    auto narrow = holo::ModelImporter::Import(root / "model/Quads.obj", options, &error);
    ASSERT_TRUE(narrow) << error;
    EXPECT_EQ(BaseColour(narrow.get(), "Left"), std::nullopt);
    fs::remove_all(dir);
}

// The content root is found by stepping down while a folder holds a single folder and nothing else
// that counts. For a/b/M.obj that means a, then b, where the file stops it; a readme.txt beside a
// stops it at the top.
TEST(PackageContentRoot, OneTopFolderIsTheContentAndArchiverLitterDoesNotCount) {
    std::random_device rd;
    const fs::path dir = fs::temp_directory_path() / ("holo_root_" + std::to_string(rd()));
    struct Case {
        const char* what;
        std::vector<std::string> files;
        std::string root;  // relative to the package folder
    } cases[] = {
        {"files at the top", {"M.obj", "tex/a.png"}, ""},
        {"one top folder", {"Car/M.obj", "Car/tex/a.png"}, "Car"},
        {"one top folder beside __MACOSX and .DS_Store",
         {"Car/M.obj", "__MACOSX/Car/._M.obj", ".DS_Store"},
         "Car"},
        {"folders within one folder", {"a/b/M.obj"}, "a/b"},
        {"two top folders", {"a/M.obj", "b/N.obj"}, ""},
        {"a folder and a file", {"a/M.obj", "readme.txt"}, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        const fs::path folder = dir / std::to_string(n++);
        for (const std::string& f : c.files) {
            fs::create_directories((folder / f).parent_path());
            // Names and folders decide the result here, so one byte is enough content for any
            // file.
            holo::WriteFileBytes(folder / f, ToBytes("x"));
        }
        // An empty root is handled apart because folder / "" would add a trailing separator, and
        // that path does not compare equal to folder.
        EXPECT_EQ(LoadLocalModelFile::ContentRoot(folder),
                  c.root.empty() ? folder : folder / c.root)
            << c.what;
    }
    // Extensions count in any mix of capitals. The names refused below include companions of a
    // model, such as .mtl and .bin, and a bare "gltf" that has no extension at all.
    for (const char* name : {"a.fbx", "b.OBJ", "c.glb", "d.GlTf"})
        EXPECT_TRUE(LoadLocalModelFile::IsModelFile(name)) << name;
    for (const char* name : {"a.mtl", "b.bin", "c.png", "gltf"})
        EXPECT_FALSE(LoadLocalModelFile::IsModelFile(name)) << name;
    fs::remove_all(dir);
}

// `holostage preview PACKAGE.zip` shows what the app would load, textures included.
TEST(PackagePreview, EachLayoutPreviewsTextured) {
    // This test runs the tool alone, without an Application, so it checks that the preview command
    // itself unpacks a package and finds its textures.
    std::random_device rd;
    const fs::path dir = fs::temp_directory_path() / ("holo_pkgpreview_" + std::to_string(rd()));
    fs::create_directories(dir);
    int n = 0;
    for (const PackageCase& c : Packages()) {
        std::vector<holo::ZipWriteEntry> entries;
        for (const auto& [name, bytes] : c.files) entries.push_back({name, {}, bytes});
        // Any file name: the user's own, with a space in it.
        const fs::path zip = dir / ("My package " + std::to_string(n++) + ".zip");
        ASSERT_TRUE(holo::WriteZip(zip, entries));
        // All cases write to the same picture. The exit code is checked before it is loaded, so a
        // failed run cannot pass on the picture left by the case before.
        const fs::path png = dir / "out.png";
        const std::string command = std::string("'") + HOLOSTAGE_BIN + "' preview '" +
                                    zip.string() + "' --size 64 --out '" + png.string() +
                                    "' >/dev/null 2>&1";
        // The status needs no unpacking here, since zero means a normal exit with code 0.
        ASSERT_EQ(std::system(command.c_str()), 0) << c.what;
        auto image = holo::LoadImageFile(png);
        ASSERT_TRUE(image) << c.what;
        // Left of the centre: the left square, lit, in the texture's blue.
        const holo::Rgba8 p = image->GetPixelBytes(image->width * 3 / 10, image->height / 2);
        // Lighting changes the brightness, so blue must lead by a margin instead of matching
        // kBlue. At half brightness the texture gives about (10, 20, 115), and 115 is above both
        // 70 and 60. A square without its texture, in some shade of grey, fails.
        EXPECT_TRUE(p.b > p.r + 60 && p.b > p.g + 40)
            << c.what << ": " << int(p.r) << "," << int(p.g) << "," << int(p.b);
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace holostage::test
