/*
 * Builds small scenes on the SceneTest fixture, renders them and compares chosen pixels, draw
 * counts or device memory with values worked out by hand. The usual path is to create a
 * RenderTexture, aim a camera at it with AddCamera, add meshes, run engine->Tick() to draw the
 * frame and then fetch the picture with ReadPixels, so the read must follow the tick. Pixel y
 * grows upwards, and colours are compared either exactly or through Near with a tolerance as its
 * last argument. Some tests check camera maths, tags or material sharing and draw nothing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "RenderTestSupport.h"
#include "holo/render/Draw2D.h"
#include "holo/render/Framing.h"

namespace holo {
namespace {

using test::Near;
using test::SceneTest;

// The casts cut the fraction off, so a point at (63.7, 40.2) reads pixel (63, 40). Depth in z is
// ignored, and the point must lie inside the image, since no bounds are checked here.
Rgba8 At(const Image& image, const Vec3& screen) {
    return image.GetPixelBytes(static_cast<int>(screen.x), static_cast<int>(screen.y));
}

// Recomputes the diffuse shading on the CPU as colour * (ambient + intensity * N.L) and compares
// it at the projected centre of the three faces that the camera can see.
TEST_F(SceneTest, LitCubeFacesShadeByTheirAngleToTheKeyLight) {
    auto target = RenderTexture::Create(128, 128);
    // Above, left and in front of the cube, looking down at it: front, left and top faces show.
    Camera* cam = AddCamera({-3, 3, -3}, target, Euler(35.264f, 45, 0));
    // The corner check at the end compares with this black exactly, so the two must change
    // together.
    cam->backgroundColor = Color(0, 0, 0, 1);
    RenderSettings::ambientLight = Color(0.2f, 0.2f, 0.2f, 1);

    Node* lightNode = engine->CreateNode("Light");
    const Vec3 travel = glm::normalize(Vec3(0.3f, -1.0f, 0.6f));  // from above, behind the camera
    // The light shines along its node's local +Z, so the rotation that carries +Z onto the travel
    // direction aims it.
    lightNode->SetLocalRotation(glm::rotation(Vec3(0, 0, 1), travel));
    auto* light = lightNode->AddComponent<Light>();
    light->intensity = 0.8f;

    auto mat = Material::Create("Standard");
    mat->SetColor("_Color", Color(1.0f, 0.5f, 0.25f, 1.0f));
    // Zero gloss keeps the highlight weak and spread out, so that the tolerance of 12 below can
    // absorb it.
    mat->SetFloat("_Glossiness", 0.0f);
    AddMesh("Cube", shapes::Cube(1.0f), mat);

    engine->Tick();
    Image image = target->ReadPixels();
    ASSERT_EQ(image.width, 128);

    struct Face {
        const char* name;
        Vec3 centre, normal;
    };
    const Face faces[] = {
        {"front", {0, 0, -0.5f}, {0, 0, -1}},
        {"left", {-0.5f, 0, 0}, {-1, 0, 0}},
        {"top", {0, 0.5f, 0}, {0, 1, 0}},
    };
    for (const Face& f : faces) {
        // The negated travel direction points towards the light. For the front face the dot
        // product is 0.6 / 1.204 = 0.498, for the left one 0.249 and for the top one 0.830; the
        // clamp would give 0 for a face turned away.
        const float ndl = std::max(0.0f, glm::dot(f.normal, -travel));
        // 0.2 and 0.8 repeat the ambient colour and light intensity set above and must follow
        // them. The front face gets 0.2 + 0.8 * 0.498 = 0.599, so its red is about 153.
        const float k = 0.2f + 0.8f * ndl;
        const Rgba8 expected = ToRgba8(Color(1.0f * k, 0.5f * k, 0.25f * k, 1.0f));
        // Highlight term of a rough surface adds a little; allow for it.
        EXPECT_TRUE(Near(At(image, cam->WorldToScreenPoint(f.centre)), expected, 12)) << f.name;
    }
    // The back, right and bottom faces are culled: a pixel beyond the silhouette is background.
    EXPECT_TRUE(Near(image.GetPixelBytes(2, 2), Rgba8{0, 0, 0, 255}, 0));
}

// The orthographic view is 2 units high, twice orthographicSize, and the target is square, so the
// 2 x 2 quad fills it exactly and 4 texels spread over 64 pixels give 16 pixels apiece.
TEST_F(SceneTest, TexturedQuadShowsEachTexelWhereItsUvPutsIt) {
    auto target = RenderTexture::Create(64, 64);
    Camera* cam = AddCamera({0, 0, -5}, target);
    cam->orthographic = true;
    cam->orthographicSize = 1.0f;

    Image texels(4, 4);
    // Red encodes x and green encodes y, so a flipped or swapped axis shows up as a wrong colour:
    // texel (3, 1) is (240, 80, 200).
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            texels.SetPixelBytes(x, y, Rgba8{uint8_t(x * 80), uint8_t(y * 80), 200, 255});
    auto texture = Texture2D::FromImage(texels);
    // The samples below are not exactly at texel centres: pixel 8 has its centre at 8.5 / 16 =
    // 0.53 of a texel. Linear filtering would mix in a little of the neighbour and break the exact
    // comparison.
    texture->filterMode = FilterMode::Point;
    auto mat = Material::Create("Unlit");
    mat->SetTexture("_MainTex", texture);
    AddMesh("Quad", shapes::Quad(2.0f, 2.0f), mat);

    engine->Tick();
    Image image = target->ReadPixels();
    // Each texel covers a 16 x 16 block; sample the block centres.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(image.GetPixelBytes(x * 16 + 8, y * 16 + 8), texels.GetPixelBytes(x, y))
                << "texel " << x << "," << y;
}

// The two blend orders give different colours, so a single centre pixel tells whether the sort
// ran. Red first and blue over it would give (64, 0, 128) instead of (128, 0, 64).
TEST_F(SceneTest, BlendedRenderersDrawBackToFrontWhateverTheirOrder) {
    auto target = RenderTexture::Create(32, 32);
    Camera* cam = AddCamera({0, 0, -5}, target);
    cam->backgroundColor = Color(0, 0, 0, 1);
    // Near red added first, far blue second: sorting must draw blue first.
    AddMesh("Near", shapes::Quad(4, 4), Unlit({1, 0, 0, 0.5f}, "Transparent"), {0, 0, 0});
    // The camera stands at z = -5 looking along +Z, so z = 2 is farther away than z = 0.
    AddMesh("Far", shapes::Quad(4, 4), Unlit({0, 0, 1, 0.5f}, "Transparent"), {0, 0, 2});
    engine->Tick();
    const Rgba8 centre = target->ReadPixels().GetPixelBytes(16, 16);
    // Blue over black gives (0, 0, .5); red over that gives (.5, 0, .25).
    EXPECT_TRUE(Near(centre, Rgba8{128, 0, 64, 255}, 3));
}

// The near quad's half height over its distance is 1 / 5 = 0.2 and the far one's is 2 / 7 = 0.29,
// so the far quad shows as a rim around the near one.
TEST_F(SceneTest, OpaqueRenderersHideWhatIsBehindThem) {
    auto target = RenderTexture::Create(32, 32);
    AddCamera({0, 0, -5}, target);
    AddMesh("Near", shapes::Quad(2, 2), Unlit({0, 1, 0, 1}), {0, 0, 0});
    AddMesh("Far", shapes::Quad(4, 4), Unlit({1, 0, 1, 1}), {0, 0, 2});
    engine->Tick();
    const Image image = target->ReadPixels();
    EXPECT_TRUE(Near(image.GetPixelBytes(16, 16), Rgba8{0, 255, 0, 255}, 0));
    // Row 23 lies above the near quad's top edge but still inside the far quad, which proves that
    // the far quad was drawn and not dropped altogether.
    EXPECT_TRUE(Near(image.GetPixelBytes(16, 23), Rgba8{255, 0, 255, 255}, 0)) << "far quad's rim";
}

// Opaque models standing several deep are laid into depth first, so what is hidden is
// not shaded; the picture must be the one the depth test alone gives, in either registration
// order, and where surfaces lie at the same depth the one drawn later (the later material)
// still wins. A model that lies within a nearer one on screen needs no depth draw of its own;
// one that reaches out beyond it does. Models that barely overlap get no depth pass.
TEST_F(SceneTest, OverlappingOpaqueModelsShowWhatTheDepthTestAloneShows) {
    struct Case {
        const char* name;
        bool nearFirst;
        float step;  // depth between the quads behind the near one; 0: all in one plane
        int behind;  // quads behind the near one
        float grow;  // their size on screen against the near one's
        float shift;
        Rgba8 centre;
        int depthPassDraws;
    };
    // With equal sizes on screen, the near quad covers those behind it, so one depth draw is
    // enough. With growth 1.5, all five behind reach out past the ones in front, giving 1 + 5 = 6.
    // In the same-depth case the near quad is registered first, so a magenta one drawn later must
    // win.
    const Case cases[] = {
        {"near registered first", true, 1.0f, 5, 1.0f, 0.0f, {0, 255, 0, 255}, 1},
        {"near registered last", false, 1.0f, 5, 1.0f, 0.0f, {0, 255, 0, 255}, 1},
        {"same depth: the later material", true, 0.0f, 5, 1.0f, 0.0f, {255, 0, 255, 255}, 1},
        {"each behind reaches out further", true, 1.0f, 5, 1.5f, 0.0f, {0, 255, 0, 255}, 6},
        {"barely overlapping", true, 1.0f, 1, 1.0f, 1.8f, {0, 255, 0, 255}, 0},
    };
    for (const Case& c : cases) {
        // The fixture has already set up a scene for this test. Tearing it down and setting it up
        // again gives every case a fresh one, so quads and cameras from the case before cannot
        // affect the picture or the counts.
        TearDown();
        SetUp();
        auto target = RenderTexture::Create(32, 32);
        AddCamera({0, 0, -5}, target);
        auto addNear = [&] { AddMesh("Near", shapes::Quad(2, 2), Unlit({0, 1, 0, 1}), {0, 0, 0}); };
        // Registration order is what differs between the first two cases, so the near quad goes in
        // either before or after the loop.
        if (c.nearFirst)
            addNear();
        for (int i = 1; i <= c.behind; ++i) {
            const float z = c.step * static_cast<float>(i);
            // Scaling by (5 + z) / 5 cancels perspective: at z = 5 a quad 4 units wide looks as
            // large as the near one of 2 units. The last factor rises step by step to grow, so
            // with grow 1.5 and five quads the first is 1.1 times the near one's size on screen
            // and the last 1.5 times.
            const float size = 2.0f * (5.0f + z) / 5.0f * (1.0f + (c.grow - 1.0f) * i / c.behind);
            AddMesh("Behind", shapes::Quad(size, size), Unlit({1, 0, 1, 1}), {c.shift, 0, z});
        }
        if (!c.nearFirst)
            addNear();
        // In the last case the shifted quad is 2.4 wide at distance 6 and centred at 1.8, so it
        // spans 0.1 to 0.5 in x over distance, while the near quad spans -0.2 to 0.2. They share a
        // quarter of their width, which must be too little for a depth pass.
        engine->Tick();
        EXPECT_TRUE(Near(target->ReadPixels().GetPixelBytes(16, 16), c.centre, 0)) << c.name;
        const RenderStats& stats = pipeline->LastFrameStats();
        // Depth-pass draws are counted apart: this number stays at one per quad whether or not the
        // pass ran.
        EXPECT_EQ(stats.drawCalls, c.behind + 1) << c.name;
        EXPECT_EQ(stats.depthPassDraws, c.depthPassDraws) << c.name;
    }
}

// The transparent quad overlaps the opaque one on screen, yet it must not count as a second model
// that would make a depth pass worthwhile.
TEST_F(SceneTest, ALoneOpaqueModelHasNoDepthPass) {
    auto target = RenderTexture::Create(32, 32);
    AddCamera({0, 0, -5}, target);
    AddMesh("Only", shapes::Quad(2, 2), Unlit({0, 1, 0, 1}), {0, 0, 0});
    AddMesh("Glass", shapes::Quad(4, 4), Unlit({0, 0, 1, 0.5f}, "Transparent"), {0, 0, 2});
    engine->Tick();
    EXPECT_EQ(pipeline->LastFrameStats().drawCalls, 2);
    EXPECT_EQ(pipeline->LastFrameStats().depthPassDraws, 0);
    EXPECT_TRUE(Near(target->ReadPixels().GetPixelBytes(16, 16), Rgba8{0, 255, 0, 255}, 0));
}

// Bit n of the mask stands for layer n, so 1 shows layer 0 and 1 << 5 shows layer 5.
TEST_F(SceneTest, CullingMaskLeavesOutOtherLayers) {
    auto target = RenderTexture::Create(32, 32);
    Camera* cam = AddCamera({0, 0, -5}, target);
    cam->backgroundColor = Color(0, 0, 0, 1);
    auto* left = AddMesh("Left", shapes::Quad(1, 1), Unlit({1, 1, 1, 1}), {-1, 0, 0});
    auto* right = AddMesh("Right", shapes::Quad(1, 1), Unlit({1, 1, 1, 1}), {1, 0, 0});
    left->node()->SetLayer(0);
    right->node()->SetLayer(5);

    struct Case {
        uint32_t mask;
        bool leftShown, rightShown;
    };
    const Case cases[] = {
        {0xffffffffu, true, true}, {1u, true, false}, {1u << 5, false, true}, {0u, false, false}};
    for (const Case& c : cases) {
        // The same scene is kept and just the mask changes between ticks, so a visible set
        // remembered from the frame before would fail here.
        cam->cullingMask = c.mask;
        engine->Tick();
        const Image image = target->ReadPixels();
        const Vec3 l = cam->WorldToScreenPoint({-1, 0, 0}), r = cam->WorldToScreenPoint({1, 0, 0});
        // The quads are white on a black background, so the red channel alone tells whether one
        // was drawn.
        EXPECT_EQ(At(image, l).r == 255, c.leftShown) << "mask " << c.mask;
        EXPECT_EQ(At(image, r).r == 255, c.rightShown) << "mask " << c.mask;
    }
}

// Both cameras fill the same target with their own background, so its final colour names the one
// that rendered last. The one created first has the higher depth, which shows that depth outranks
// creation order.
TEST_F(SceneTest, CamerasRenderInDepthOrderAndADisabledOneOnlyOnDemand) {
    auto target = RenderTexture::Create(16, 16);
    Camera* first = AddCamera({0, 0, -5}, target);
    Camera* second = AddCamera({0, 0, -5}, target);
    first->backgroundColor = Color(1, 0, 0, 1);
    second->backgroundColor = Color(0, 0, 1, 1);
    first->depth = 1;  // renders last
    second->depth = 0;
    int renders = 0;
    first->onPostRender.AddListener([&](Camera&) { ++renders; });
    engine->Tick();
    EXPECT_TRUE(Near(target->ReadPixels().GetPixelBytes(8, 8), Rgba8{255, 0, 0, 255}, 0));
    EXPECT_EQ(renders, 1);

    first->SetEnabled(false);
    engine->Tick();
    EXPECT_TRUE(Near(target->ReadPixels().GetPixelBytes(8, 8), Rgba8{0, 0, 255, 255}, 0));
    EXPECT_EQ(renders, 1);
    // Render() draws at once, with no tick, even though the camera is disabled, and it still
    // raises onPostRender.
    first->Render();
    EXPECT_TRUE(Near(target->ReadPixels().GetPixelBytes(8, 8), Rgba8{255, 0, 0, 255}, 0));
    EXPECT_EQ(renders, 2);
}

// An enabled camera without the tag does not count as a fallback, and disabling the tagged one
// leaves no main camera.
TEST_F(SceneTest, MainCameraIsTheEnabledOneTaggedMainCamera) {
    Camera* other = AddCamera({0, 0, 0}, nullptr);
    EXPECT_EQ(Camera::Main(), nullptr);
    Camera* main = AddCamera({0, 0, 0}, nullptr);
    main->node()->SetTag("MainCamera");
    EXPECT_EQ(Camera::Main(), main);
    main->SetEnabled(false);
    EXPECT_EQ(Camera::Main(), nullptr);
    (void)other;
}

// The target is twice as wide as it is high, so a mix-up of width, height or aspect ratio would
// move the point.
TEST_F(SceneTest, ScreenPointsRoundTripThroughTheCamera) {
    auto target = RenderTexture::Create(200, 100);
    for (bool ortho : {false, true}) {
        Camera* cam = AddCamera({1, 2, -3}, target, Euler(10, 20, 0));
        cam->orthographic = ortho;
        const Vec3 world(0.5f, 1.5f, 2.0f);
        const Vec3 screen = cam->WorldToScreenPoint(world);
        // The screen point's z carries the depth from the projection; without it the way back
        // could not tell which point along the ray was meant.
        const Vec3 back = cam->ScreenToWorldPoint(screen);
        EXPECT_NEAR(glm::distance(world, back), 0.0f, 1e-3f)
            << (ortho ? "orthographic" : "perspective");
        const Ray ray = cam->ScreenPointToRay(Vec2(screen));
        const Vec3 toPoint = glm::normalize(world - ray.origin);
        // The angle check is made for the perspective camera alone. A dot product above 0.9999
        // allows about 0.8 degrees between the ray and the direction to the point.
        if (!ortho) {
            EXPECT_GT(glm::dot(toPoint, ray.direction), 0.9999f);
        }
    }
}

TEST_F(SceneTest, RegionReadBackMatchesTheFullPictureSyncAndAsync) {
    auto target = RenderTexture::Create(40, 30);
    AddCamera({0, 0, -5}, target)->backgroundColor = Color(0.2f, 0.4f, 0.6f, 1.0f);
    AddMesh("Quad", shapes::Quad(1, 1), Unlit({1, 1, 0, 1}), {0.5f, 0.3f, 0});
    engine->Tick();
    const Image full = target->ReadPixels();
    // The region has different offsets and sides in x and y, and it lies off centre over the
    // quad's edge, so swapped or shifted coordinates change the bytes.
    const RectInt region{7, 5, 20, 13};
    const Image part = target->ReadPixels(region);
    EXPECT_EQ(part.pixels, full.Crop(7, 5, 20, 13).pixels);

    std::optional<Image> async;
    target->ReadPixelsAsync(region, [&](Image image) { async = std::move(image); });
    // The asynchronous result arrives during a later frame, so the loop ticks until the callback
    // has filled the optional, and gives up after five frames.
    for (int i = 0; i < 5 && !async; ++i) engine->Tick();
    ASSERT_TRUE(async) << "async read-back delivered within five frames";
    EXPECT_EQ(async->pixels, part.pixels);

    // Regions are clipped to the texture; one wholly outside gives nothing.
    EXPECT_EQ(target->ReadPixels({30, 20, 50, 50}).width, 10);
    EXPECT_TRUE(target->ReadPixels({100, 100, 5, 5}).Empty());
    // No tick follows this request: for an empty region the callback has to run before
    // ReadPixelsAsync returns.
    bool called = false;
    target->ReadPixelsAsync({-50, -50, 10, 10}, [&](Image image) {
        called = true;
        EXPECT_TRUE(image.Empty());
    });
    EXPECT_TRUE(called);
}

TEST_F(SceneTest, Texture2DReadPixelsCopiesFromTheActiveTarget) {
    auto target = RenderTexture::Create(16, 16);
    Camera* cam = AddCamera({0, 0, -5}, target);
    cam->backgroundColor = Color(0, 1, 0, 1);
    engine->Tick();
    // Texture2D::ReadPixels takes no source argument; it copies from whichever target is active,
    // so this must come first.
    RenderTexture::SetActive(target.get());
    Texture2D copy(8, 8);
    ASSERT_TRUE(copy.ReadPixels({4, 4, 8, 8}, 0, 0));
    copy.Apply();
    // The copy began at (4, 4), so pixel (3, 3) here was pixel (7, 7) in the target.
    EXPECT_EQ(copy.GetImage().GetPixelBytes(3, 3), (Rgba8{0, 255, 0, 255}));
    // The camera has to let go of the target too, or resetting the local pointer would not destroy
    // it.
    cam->SetTargetTexture(nullptr);
    target.reset();
    EXPECT_EQ(RenderTexture::Active(), nullptr) << "a destroyed target is no longer active";
}

// The fresh texture gets its first use in the middle of drawing into another target, so preparing
// it must not redirect or clear that target.
TEST_F(SceneTest, ARenderTextureFirstUsedAsAMaterialTextureLeavesTheTargetAlone) {
    auto target = RenderTexture::Create(16, 16);
    AddCamera({0, 0, -5}, target)->backgroundColor = Color(0, 0, 1, 1);
    auto fresh = RenderTexture::Create(8, 8);  // never drawn into: reads as transparent black
    auto mat = Material::Create("Unlit");
    mat->SetTexture("_MainTex", fresh);
    AddMesh("Quad", shapes::Quad(4, 4), mat);
    engine->Tick();
    // The opaque quad writes the sampled zeros, alpha included, over the blue background. Blue
    // here would mean that the quad was lost or drawn elsewhere.
    EXPECT_EQ(target->ReadPixels().GetPixelBytes(8, 8), (Rgba8{0, 0, 0, 0})) << "quad drawn";
    EXPECT_EQ(fresh->ReadPixels().GetPixelBytes(4, 4), (Rgba8{0, 0, 0, 0}))
        << "nothing drawn into it";
}

// sharedMaterial() returns what the renderer currently uses, while the first call to material()
// replaces that with a private copy. Changes made through the copy must not reach other renderers
// that hold the shared one.
TEST_F(SceneTest, MaterialInstancesAreTheRenderersOwn) {
    auto shared = Unlit({1, 0, 0, 1});
    auto* a = AddMesh("A", shapes::Quad(), shared);
    auto* b = AddMesh("B", shapes::Quad(), shared);
    a->material()->SetColor("_Color", Color(0, 1, 0, 1));
    EXPECT_EQ(b->sharedMaterial(), shared);
    EXPECT_EQ(shared->GetColor("_Color"), Color(1, 0, 0, 1));
    EXPECT_NE(a->sharedMaterial(), shared);
    Material* first = a->material();
    EXPECT_EQ(a->material(), first) << "the instance is made once";

    // A clone of a node shares the original's current material until it asks for its own.
    Node* clone = Node::Instantiate(*b->node(), nullptr, engine.get());
    auto* c = clone->GetComponent<MeshRenderer>();
    EXPECT_EQ(c->sharedMaterial(), shared);
    // Asking the clone for its own material makes the copy, so the new property must land there
    // and not in the shared material.
    c->material()->SetFloat("_OffsetX", 1);
    EXPECT_FALSE(shared->HasFloat("_OffsetX"));
}

// The view is 4 x 2 units, which the two quads fill side by side. At 8 pixels per unit, pixel 4
// lies at x = -1.44 in the first submesh and pixel 28 at x = 1.56 in the second.
TEST_F(SceneTest, MultiMaterialMeshDrawsEachSubMeshWithItsMaterial) {
    auto target = RenderTexture::Create(32, 16);
    Camera* cam = AddCamera({0, 0, -5}, target);
    cam->orthographic = true;
    cam->orthographicSize = 1;
    auto mesh = std::make_shared<Mesh>("Two");
    mesh->SetVertices({{-2, -1, 0},
                       {-2, 1, 0},
                       {0, 1, 0},
                       {0, -1, 0},
                       {0, -1, 0},
                       {0, 1, 0},
                       {2, 1, 0},
                       {2, -1, 0}});
    mesh->SetTriangles({0, 1, 2, 0, 2, 3}, 0);
    mesh->SetTriangles({4, 5, 6, 4, 6, 7}, 1);
    mesh->RecalculateBounds();
    auto* r = AddMesh("Two", mesh, nullptr);
    // Materials match submeshes by index: red goes to triangle list 0 and blue to list 1.
    r->SetSharedMaterials({Unlit({1, 0, 0, 1}), Unlit({0, 0, 1, 1})});
    engine->Tick();
    const Image image = target->ReadPixels();
    EXPECT_TRUE(Near(image.GetPixelBytes(4, 8), Rgba8{255, 0, 0, 255}, 0));
    EXPECT_TRUE(Near(image.GetPixelBytes(28, 8), Rgba8{0, 0, 255, 255}, 0));
}

TEST_F(SceneTest, BadMeshDataIsSkippedNotDrawnOrCrashed) {
    auto target = RenderTexture::Create(16, 16);
    AddCamera({0, 0, -5}, target)->backgroundColor = Color(0, 0, 0, 1);
    auto mesh = std::make_shared<Mesh>("Bad");
    mesh->SetVertices({{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}});
    mesh->SetTriangles({0, 1, 7});   // index past the vertices
    mesh->SetNormals({{0, 0, -1}});  // wrong length: ignored
    mesh->RecalculateBounds();
    AddMesh("Bad", mesh, Unlit({1, 1, 1, 1}));
    engine->Tick();
    EXPECT_TRUE(Near(target->ReadPixels().GetPixelBytes(8, 8), Rgba8{0, 0, 0, 255}, 0));
    // Zero draw calls shows that the mesh was rejected before reaching the device, not merely
    // drawn out of sight.
    EXPECT_EQ(pipeline->LastFrameStats().drawCalls, 0);
}

TEST_F(SceneTest, GpuCopiesAreReleasedWithTheirOwners) {
    auto* device = test::HeadlessDevice::Get();
    auto target = RenderTexture::Create(8, 8);
    AddCamera({0, 0, -5}, target);
    engine->Tick();
    // The baseline is taken after one tick, so objects that the target and the first frame need
    // are already in it.
    const size_t before = device->LiveObjectCount();
    {
        auto texture = Texture2D::FromImage(Image(2, 2, Rgba8{255, 255, 255, 255}));
        auto mat = Material::Create("Unlit");
        mat->SetTexture("_MainTex", texture);
        auto* r = AddMesh("Temp", shapes::Cube(), mat);
        engine->Tick();
        EXPECT_EQ(device->LiveObjectCount(), before + 2) << "one mesh, one texture";
        // The renderer goes first, and the tick gives the engine a frame to drop it. The texture
        // and material stay held by the locals until the block ends, so the count is compared
        // after that.
        Node::Destroy(r->node());
        engine->Tick();
    }
    EXPECT_EQ(device->LiveObjectCount(), before);
}

// Targets that take turns (a recording's captures) share one depth buffer: each draws what a
// target with its own would, and the device holds one depth buffer for all of them. One resized
// apart from its owner gets its own again.
TEST_F(SceneTest, TargetsSharingADepthBufferDrawAsWithTheirOwn) {
    auto* device = test::HeadlessDevice::Get();
    Camera* camera = AddCamera({0, 0, -5}, nullptr);
    AddMesh("Near", shapes::Quad(2, 2), Unlit({0, 1, 0, 1}), {0, 0, 0});
    AddMesh("Far", shapes::Quad(4, 4), Unlit({1, 0, 1, 1}), {0, 0, 2});
    // One camera is moved from target to target, so the pictures differ only if the targets do.
    auto render = [&](const std::shared_ptr<RenderTexture>& target) {
        camera->SetTargetTexture(target);
        engine->Tick();
        return target->ReadPixels();
    };
    const Image expected = render(RenderTexture::Create(32, 32));
    ASSERT_TRUE(Near(expected.GetPixelBytes(16, 16), Rgba8{0, 255, 0, 255}, 0));
    ASSERT_TRUE(Near(expected.GetPixelBytes(16, 23), Rgba8{255, 0, 255, 255}, 0));
    // This releases the camera's hold on the reference target, so that its buffers are not part of
    // the baseline taken next.
    camera->SetTargetTexture(nullptr);

    const std::size_t before = device->LiveBytes();
    auto owner = RenderTexture::Create(32, 32);
    std::shared_ptr<RenderTexture> targets[] = {owner, RenderTexture::CreateSharingDepth(owner),
                                                RenderTexture::CreateSharingDepth(owner)};
    // The second round draws into targets whose shared depth has since been written by the others,
    // so depth left uncleared would show as a difference.
    for (int round = 0; round < 2; ++round)
        for (const auto& target : targets) {
            const Image image = render(target);
            EXPECT_EQ(image.pixels, expected.pixels) << "round " << round;
        }
    // A 32 x 32 buffer at 4 bytes a pixel takes 4096 bytes, so four make 16384; separate depth
    // buffers would make six buffers and 24576.
    EXPECT_EQ(device->LiveBytes() - before, (3 + 1) * 32 * 32 * 4u)
        << "three colour buffers and one depth buffer";

    targets[2]->Resize(16, 16);
    const Image small = render(targets[2]);
    EXPECT_TRUE(Near(small.GetPixelBytes(8, 8), Rgba8{0, 255, 0, 255}, 0))
        << "resized apart, it still has a depth buffer";
    // The resize must leave the targets that still share depth at the old size working as before.
    EXPECT_EQ(render(targets[1]).pixels, expected.pixels);
}

// Canvas y runs upwards like image rows, so the glyph strip at y 24 to 32 is read back at row 28.
TEST_F(SceneTest, Draw2DClipsAndTakesGlyphAlphaFromTheAtlas) {
    auto target = RenderTexture::Create(32, 32, 0);
    ASSERT_TRUE(Draw2D::Begin(target.get(), Draw2D::CanvasProjection(32, 32)));
    Draw2D::DrawRect({0, 0, 32, 32}, nullptr, Color(0, 0, 0, 1));
    // The clip covers the left half, so the full-width red rectangle that follows must stop at x =
    // 16.
    Draw2D::SetClipRect(Rect{0, 0, 16, 32});
    Draw2D::DrawRect({0, 0, 32, 32}, nullptr, Color(1, 0, 0, 1));
    // Without lifting the clip, the glyph strip would be cut off at x = 16 and its sample at x =
    // 28 would stay black.
    Draw2D::SetClipRect(std::nullopt);
    // A glyph atlas: coverage in alpha; the colour comes from the vertices.
    auto atlas = Texture2D::FromImage(Image(1, 1, Rgba8{0, 0, 0, 128}));
    Draw2D::DrawRect({0, 24, 32, 8}, atlas.get(), Color(0, 1, 0, 1), Shader2D::Text);
    Draw2D::End();
    const Image image = target->ReadPixels();
    EXPECT_TRUE(Near(image.GetPixelBytes(4, 4), Rgba8{255, 0, 0, 255}, 0)) << "inside the clip";
    EXPECT_TRUE(Near(image.GetPixelBytes(28, 4), Rgba8{0, 0, 0, 255}, 0)) << "outside the clip";
    EXPECT_TRUE(Near(image.GetPixelBytes(28, 28), Rgba8{0, 128, 0, 255}, 2))
        << "half-covered glyph";
}

TEST_F(SceneTest, OverlaysDrawOnTheScreenAfterCameras) {
    auto* device = test::HeadlessDevice::Get();
    auto view = RenderTexture::Create(16, 16);
    AddCamera({0, 0, -5}, view)->backgroundColor = Color(0, 0, 1, 1);
    // A null target in Begin means the screen. The overlay shows the camera's picture from this
    // same frame, so it has to run after the cameras.
    pipeline->AddOverlay(0, [&] {
        Draw2D::Begin(nullptr,
                      Draw2D::CanvasProjection(device->ScreenWidth(), device->ScreenHeight()));
        Draw2D::DrawRect({10, 10, 20, 20}, view.get());
        Draw2D::End();
    });
    // There is no tick before this: the capture itself has to render the cameras and then the
    // overlays.
    const Image screen = pipeline->CaptureScreen();
    ASSERT_EQ(screen.width, device->ScreenWidth());
    EXPECT_TRUE(Near(screen.GetPixelBytes(20, 20), Rgba8{0, 0, 255, 255}, 0)) << "view shown";
    EXPECT_TRUE(Near(screen.GetPixelBytes(50, 50), Rgba8{0, 0, 0, 255}, 0)) << "rest black";
}

TEST_F(SceneTest, FramingCentresAndFillsWithWhateverTheSubtreeDraws) {
    Node* group = engine->CreateNode("Group");
    // Far from the origin, so framing that ignored the group's world position would show an empty
    // picture.
    group->SetLocalPosition({40, -7, 90});
    auto mat = Material::Create("Standard");
    mat->SetColor("_Color", Color(0.5f, 0.5f, 0.5f, 1));  // dark enough that no face saturates
    // Cubes 2 units wide at x = -3 and 3 span 8 units across but 2 up and down, so the width
    // decides how close the camera can come.
    for (float x : {-3.0f, 3.0f}) {
        Node* n = group->CreateChild("Part");
        n->SetLocalPosition({x, 0, 0});
        n->AddComponent<MeshFilter>(shapes::Cube(2.0f));
        n->AddComponent<MeshRenderer>(mat);
    }
    FramingOptions options;
    options.size = 64;
    const Image image = RenderFramed(*engine, *group, options);
    ASSERT_EQ(image.width, 64);

    const Rgba8 background = ToRgba8(options.background);
    // The bounds start inverted, so the first pixel that differs from the background sets all
    // four, and x1 still at -1 means that nothing was drawn.
    int x0 = 64, x1 = -1, y0 = 64, y1 = -1;
    std::set<int> shades;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const Rgba8 c = image.GetPixelBytes(x, y);
            if (c == background)
                continue;
            x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
            // Dividing by 16 sorts red into coarse bands, so slight variations within a face
            // rarely add a shade: 100 and 108 both fall in band 6.
            shades.insert(c.r / 16);
        }
    ASSERT_GE(x1, 0) << "something was drawn";
    // Pixels run from 0 to 63, so the middle is at 31.5.
    EXPECT_NEAR((x0 + x1) / 2.0, 31.5, 4.0) << "centred across";
    EXPECT_NEAR((y0 + y1) / 2.0, 31.5, 6.0) << "centred up and down";
    EXPECT_GT(x1 - x0, 40) << "fills most of the width";
    EXPECT_GE(shades.size(), 3u) << "faces turned differently to the key light shade differently";

    // The temporary camera and light are looked for after one more frame, which gives the engine
    // time to carry out their removal.
    engine->Tick();
    EXPECT_EQ(engine->FindNode("FramingCamera"), nullptr) << "temporary camera removed";
    EXPECT_EQ(Light::All().size(), 0u) << "temporary light removed";
}

}  // namespace
}  // namespace holo
