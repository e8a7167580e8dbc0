/*
 * Loads materials, textures, render textures and templates by name, from the shipped assets and
 * from a temporary folder that the fixture fills and deletes. The resource root and the template
 * loaders are static state, so each test sets the root before loading, and whatever it changes is
 * put back afterwards. Caching is checked by comparing pointers: a second load of a name must give
 * the very same object.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "RenderTestSupport.h"
#include "holo/assets/BundleBuilder.h"
#include "holo/assets/Resources.h"

namespace holo {
namespace {

namespace fs = std::filesystem;

class ResourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running at the same time out of each other's folder.
        // Ids are reused, so leftovers under the same name are cleared first.
        dir = fs::temp_directory_path() / ("holo_resources_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "Material");
        fs::create_directories(dir / "Tex");
    }
    void TearDown() override {
        // Back to the shipped assets before the folder goes, so no later test is left with a root
        // that has been deleted.
        Resources::SetRoot(fs::path(HOLO_SOURCE_DIR) / "assets" / "Resources");
        fs::remove_all(dir);
    }
    void Write(const fs::path& rel, const std::string& text) {
        fs::create_directories((dir / rel).parent_path());
        // The stream is a temporary, closed and flushed at the end of this statement, so the file
        // is complete when a loader opens it.
        std::ofstream(dir / rel) << text;
    }
    fs::path dir;
};

TEST_F(ResourcesTest, ShippedMaterialsAndTheViewAreCachedByName) {
    Resources::SetRoot(fs::path(HOLO_SOURCE_DIR) / "assets" / "Resources");
    auto glass = Resources::LoadMaterial("Material/Glass");
    ASSERT_TRUE(glass);
    EXPECT_EQ(glass->Shader(), "Glass");
    EXPECT_TRUE(glass->IsTransparent());
    EXPECT_EQ(Resources::LoadMaterial("Material/Glass"), glass) << "one shared glass material";

    auto picture = Resources::LoadMaterial("Material/P_Material");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->Shader(), "Transparent");

    auto view = Resources::LoadRenderTexture("View");
    ASSERT_TRUE(view);
    EXPECT_EQ(view->Width(), 1080);
    EXPECT_EQ(view->Height(), 1080);
    EXPECT_TRUE(view->HasDepth());
    // Cast to the base type so that two pointers of the same type are compared; both loaders must
    // hand out one object.
    EXPECT_EQ(Resources::LoadAnyTexture("View"), std::static_pointer_cast<Texture>(view));
}

TEST_F(ResourcesTest, MaterialFilesSetEveryKindOfProperty) {
    Image texels(2, 2, Rgba8{10, 20, 30, 255});
    ASSERT_TRUE(SavePng(texels, dir / "Tex" / "dots.png"));
    // The colour has three numbers to exercise the default alpha, and the texture is named
    // relative to the root and without its extension.
    Write("Material/Mine.json", R"({"type": "Material", "shader": "Unlit", "renderQueue": 2600,
        "colors": {"_Color": [0.5, 0.25, 1]}, "floats": {"_OffsetX": 0.3},
        "vectors": {"_MainTex_ST": [2, 2, 0, 0.5]}, "textures": {"_MainTex": "Tex/dots"}})");
    Resources::SetRoot(dir);
    auto m = Resources::LoadMaterial("Material/Mine");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Shader(), "Unlit");
    EXPECT_EQ(m->RenderQueueValue(), 2600);
    EXPECT_EQ(m->GetColor("_Color"), Color(0.5f, 0.25f, 1.0f, 1.0f)) << "alpha defaults to 1";
    EXPECT_FLOAT_EQ(m->GetFloat("_OffsetX"), 0.3f);
    EXPECT_EQ(m->GetVector("_MainTex_ST"), Vec4(2, 2, 0, 0.5f));
    // The material hands out the base texture type; the cast also proves that the file became a
    // Texture2D, whose pixels can be read.
    auto t = std::dynamic_pointer_cast<Texture2D>(m->GetTexture("_MainTex"));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->GetImage().GetPixelBytes(1, 1), (Rgba8{10, 20, 30, 255}));
    EXPECT_EQ(Resources::LoadTexture("Tex/dots"), t) << "the texture is cached too";
}

TEST_F(ResourcesTest, BadOrMissingNamesGiveNothing) {
    Write("Material/Broken.json", "{ not json");
    // A valid material placed one level above the root set below. "../secret" therefore names a
    // loadable file, and getting nothing shows that the name itself was refused, not that the file
    // was absent.
    Write("secret.json", R"({"type": "Material", "shader": "Unlit"})");
    Resources::SetRoot(dir / "Material");
    const char* names[] = {"",        "../secret", "/etc/passwd",  "a/../../secret",
                           "Missing", "Broken",    "a\\..\\secret"};
    for (const char* name : names) {
        EXPECT_FALSE(Resources::LoadMaterial(name)) << name;
        EXPECT_FALSE(Resources::LoadTexture(name)) << name;
        EXPECT_FALSE(Resources::LoadTemplate(name)) << name;
    }
    EXPECT_FALSE(Resources::LoadRenderTexture("Missing"));
}

TEST_F(ResourcesTest, TemplatesComeFromBundlesLoadersOrTheEngine) {
    const Json description = Json::parse(R"({
        "meshes": {"box": {"shape": "box", "size": [1, 1, 1]}},
        "materials": {"red": {"shader": "Unlit", "color": [1, 0, 0, 1]}},
        "assets": [{"name": "assets/shapes/box.prefab",
                    "root": {"name": "BOX", "mesh": "box", "materials": ["red"]}}]})");
    std::string error;
    auto glb = BuildBundle(description, dir, &error);
    ASSERT_TRUE(glb) << error;
    {
        // The inner block closes the stream, so the bundle is fully written before it is loaded.
        std::ofstream f(dir / "Box.glb", std::ios::binary);
        f.write(reinterpret_cast<const char*>(glb->data()),
                static_cast<std::streamsize>(glb->size()));
    }
    Write("Layout.json", "{}");
    int loaderCalls = 0;
    // The loader puts the file name into the tag, which shows later which path it received, and
    // counts its calls to show whether the cache was used.
    Resources::SetTemplateLoader(".json", [&](const fs::path& file) {
        ++loaderCalls;
        auto n = std::make_unique<Node>("FromLoader");
        n->SetTag(file.filename().string());
        return n;
    });
    Resources::SetRoot(dir);

    const Node* box = Resources::LoadTemplate("Box");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->Name(), "BOX");
    EXPECT_TRUE(box->GetComponentInChildren<MeshRenderer>(true));
    EXPECT_EQ(Resources::LoadTemplate("Box"), box);

    const Node* layout = Resources::LoadTemplate("Layout");
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->Tag(), "Layout.json");
    // The result is not needed: a second load must leave the call count at 1.
    Resources::LoadTemplate("Layout");
    EXPECT_EQ(loaderCalls, 1);

    // The temporary folder has no such file, so this template can come only from the engine
    // itself.
    const Node* plane = Resources::LoadTemplate("Paster/PasterPlane");
    ASSERT_TRUE(plane) << "the sticker plane is built in";
    auto* renderer = plane->GetComponent<MeshRenderer>();
    ASSERT_TRUE(renderer);
    EXPECT_TRUE(renderer->sharedMaterial()->IsTransparent());
    // The loader refers to the local counter, so it is unregistered before that counter goes out
    // of scope.
    Resources::SetTemplateLoader(".json", nullptr);
}

TEST_F(ResourcesTest, TheStickerPlaneShowsItsPictureUprightFromAbove) {
    Resources::SetRoot(fs::path(HOLO_SOURCE_DIR) / "assets" / "Resources");
    Engine engine;
    RenderPipeline pipeline(engine, *test::HeadlessDevice::Get());
    auto target = RenderTexture::Create(40, 40);
    Node* camNode = engine.CreateNode("Camera");
    // Above the plane looking down, with -z up on screen.
    camNode->SetLocalPosition({0, 10, 0});
    // In a left-handed system, looking along -y with -z up puts world -x on the right of the
    // screen.
    camNode->SetLocalRotation(glm::quatLookAtLH(Vec3(0, -1, 0), Vec3(0, 0, -1)));
    auto* cam = camNode->AddComponent<Camera>();
    cam->orthographic = true;
    // Half the view height: 10 units over 40 pixels, or 4 pixels a unit. Pixel (5, 5) then lies
    // about 3.6 units left of and below the centre.
    cam->orthographicSize = 5;
    cam->SetTargetTexture(target);

    Node* sticker =
        Node::Instantiate(*Resources::LoadTemplate("Paster/PasterPlane"), nullptr, &engine);
    Image picture(2, 2);
    picture.SetPixelBytes(0, 0, {255, 0, 0, 255});  // bottom left
    picture.SetPixelBytes(1, 1, {0, 0, 255, 255});  // top right
    // The other two corners get colours of their own, so a mirrored or turned picture cannot pass.
    picture.SetPixelBytes(1, 0, {0, 255, 0, 255});
    picture.SetPixelBytes(0, 1, {255, 255, 255, 255});
    auto texture = Texture2D::FromImage(picture);
    // Point sampling keeps the texels unmixed, which the exact comparisons need.
    texture->filterMode = FilterMode::Point;
    // Asks for the renderer's own material, so the picture does not end up in the cached template.
    sticker->GetComponent<MeshRenderer>()->material()->SetTexture("_BaseMap", texture);
    engine.Tick();
    const Image image = target->ReadPixels();
    EXPECT_EQ(image.GetPixelBytes(5, 5), (Rgba8{255, 0, 0, 255}));
    EXPECT_EQ(image.GetPixelBytes(35, 35), (Rgba8{0, 0, 255, 255}));
}

}  // namespace
}  // namespace holo
