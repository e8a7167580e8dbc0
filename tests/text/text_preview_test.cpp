// 3D text and glyph atlas drawn by the real renderer on a headless device.
#include <gtest/gtest.h>

#include <holo/core/Engine.h>
#include <holo/render/Camera.h>
#include <holo/render/Draw2D.h>
#include <holo/render/GraphicsDevice.h>
#include <holo/render/Light.h>
#include <holo/render/MeshFilter.h>
#include <holo/render/MeshRenderer.h>
#include <holo/render/RenderPipeline.h>
#include <holo/text/TextMeshGenerator.h>

#include <filesystem>
#include <limits>

#include "solid_checks.h"

using namespace holo;

namespace {

// Largest difference of a single colour channel, ignoring alpha, so a tolerance applies per
// channel: (10, 0, 0) against (0, 4, 0) gives 10, not 14. The channels promote to int before the
// subtraction, so a negative difference does not wrap.
int Diff(Rgba8 a, Rgba8 b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

// Truncation picks the pixel that contains the point: x = 512.9 reads column 512. The z of the
// screen point is not used.
Rgba8 At(const Image& image, const Vec3& screen) {
    return image.GetPixelBytes(static_cast<int>(screen.x), static_cast<int>(screen.y));
}

// World position of a triangle's centre, a point that lies inside the triangle and so away from
// its edges, where neighbouring surfaces would mix into the pixel. `i` is the position of the
// first corner in `tris`, a multiple of three, not the triangle number.
Vec3 Centroid(const Node& glyph, const Mesh& mesh, const std::vector<uint32_t>& tris, size_t i) {
    const Vec3 local =
        (mesh.Vertices()[tris[i]] + mesh.Vertices()[tris[i + 1]] + mesh.Vertices()[tris[i + 2]]) /
        3.0f;
    return glyph.TransformPoint(local);
}

class TextPreview : public ::testing::Test {
protected:
    void SetUp() override {
        DeviceOptions options;
        options.width = kSize;
        options.height = kSize;
        device = GraphicsDevice::Create(options);
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use the device
        // without checking it again.
        ASSERT_NE(device, nullptr) << "no headless GL ES 3 device";
        engine = std::make_unique<Engine>();
        pipeline = std::make_unique<RenderPipeline>(*engine, *device);
        // The ambient light is global state that outlives the fixture; without restoring it, a
        // changed value would leak into tests that run later.
        savedAmbient = RenderSettings::ambientLight;
    }
    void TearDown() override {
        // Released in the reverse order of creation, because the pipeline was constructed from
        // references to the engine and the device.
        pipeline.reset();
        engine.reset();
        device.reset();
        RenderSettings::ambientLight = savedAmbient;
    }

    static constexpr int kSize = 1024;
    std::unique_ptr<GraphicsDevice> device;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<RenderPipeline> pipeline;
    Color savedAmbient;
};

}  // namespace

TEST_F(TextPreview, HelloWorldInEachFontIsALitSolidWithOpenHoles) {
    Node* cameraNode = engine->CreateNode("Camera");
    // The unrotated camera looks along +z, so a text at z = 0 is 14 units in front of it and shows
    // its -z side.
    cameraNode->SetLocalPosition({0, 0, -14});
    auto* camera = cameraNode->AddComponent<Camera>();
    const Rgba8 background{18, 18, 18, 255};
    camera->backgroundColor = ToColor(background);

    // The two add up to 1, so a surface facing the light squarely gets exactly its own colour and
    // no channel is clipped.
    constexpr float kAmbient = 0.25f, kIntensity = 0.75f;
    RenderSettings::ambientLight = Color(kAmbient, kAmbient, kAmbient, 1);
    const Vec3 travel =
        glm::normalize(Vec3(0.35f, -0.45f, 1.0f));  // from upper left, behind the camera
    Node* lightNode = engine->CreateNode("Light");
    // The light shines along its local +z. glm::rotation gives the turn from +z to `travel` and
    // needs both vectors normalised.
    lightNode->SetLocalRotation(glm::rotation(Vec3(0, 0, 1), travel));
    lightNode->AddComponent<Light>()->intensity = kIntensity;

    TextMeshGenerator generator;
    // Without gloss the shading can be compared with the purely diffuse formula below. This has to
    // happen before Build, since each text takes its own copies of the default materials.
    generator.DefaultMaterial()->SetFloat("_Glossiness", 0.0f);
    generator.DefaultEdgeMaterial()->SetFloat("_Glossiness", 0.0f);
    const Color faceColour = generator.DefaultMaterial()->color();
    const Color edgeColour = generator.DefaultEdgeMaterial()->color();
    // Ambient plus diffuse light. `travel` points away from the light, so it is negated. For an
    // unturned front normal (0, 0, -1) the dot product is 1 / 1.151 = 0.869, giving k = 0.25 +
    // 0.75 * 0.869 = 0.90; a surface turned away keeps 0.25.
    auto expected = [&](const Color& albedo, const Vec3& worldNormal) {
        const float k = kAmbient + kIntensity * std::max(0.0f, glm::dot(worldNormal, -travel));
        return ToRgba8(Color(Vec3(albedo) * k, 1.0f));
    };

    std::vector<Node*> texts;
    for (int index = 0; index < 3; ++index) {
        TextMeshSettings settings = generator.Defaults();
        settings.fontIndex = index;
        // Placed like the volumetric text items: 7 units wide, turned so the walls show.
        Node* container = engine->CreateNode("Container" + std::to_string(index));
        container->SetLocalPosition({0, 4.2f - 4.2f * index, 0});
        container->SetLocalRotation(Euler(0, -20, 0));
        Node* text = container->AddChild(generator.Build("Hello 世界", settings));
        Bounds bounds;
        bool first = true;
        for (auto* r : text->GetComponentsInChildren<MeshRenderer>(true)) {
            if (first)
                bounds = r->bounds(), first = false;
            else
                bounds.Encapsulate(r->bounds());
        }
        // The extent is half the width, measured in world space after the turn and while the
        // container is still unscaled. An extent of 1.75 gives scale 2 and a width of 7.
        const float e = bounds.extents.x;
        ASSERT_GT(e, 0.0f);
        container->SetLocalScale(Vec3(3.5f / e));
        texts.push_back(text);
    }

    const Image screen = pipeline->CaptureScreen();
    ASSERT_EQ(screen.width, kSize);
    // Saved before the colour checks, so the picture can be looked at when one of them fails.
    ASSERT_TRUE(SavePng(screen, std::filesystem::path(HOLO_BINARY_DIR) / "text3d_preview.png"));

    for (int index = 0; index < 3; ++index) {
        const std::string font = "font " + std::to_string(index);
        Node* h = texts[index]->Child(0);
        Node* o = texts[index]->Child(4);
        ASSERT_EQ(h->Name(), "H");
        ASSERT_EQ(o->Name(), "o");
        const Mesh& hMesh = *h->GetComponent<MeshFilter>()->sharedMesh();

        // The largest front triangle of "H" shows the lit face colour.
        const auto& faces = hMesh.Triangles(0);
        size_t best = 0;
        float bestArea = -1;
        for (size_t i = 0; i < faces.size(); i += 3) {
            // The length of the cross product is twice the area, which is enough for comparing
            // sizes. Its negative z keeps the front triangles and drops those of the back face.
            const Vec3 n = glm::cross(hMesh.Vertices()[faces[i + 1]] - hMesh.Vertices()[faces[i]],
                                      hMesh.Vertices()[faces[i + 2]] - hMesh.Vertices()[faces[i]]);
            if (n.z < 0 && glm::length(n) > bestArea)
                bestArea = glm::length(n), best = i;
        }
        const Vec3 frontNormal = glm::normalize(h->TransformDirection({0, 0, -1}));
        const Rgba8 front =
            At(screen, camera->WorldToScreenPoint(Centroid(*h, hMesh, faces, best)));
        EXPECT_LE(Diff(front, expected(faceColour, frontNormal)), 14)
            << font << ": front face of H is (" << int(front.r) << "," << int(front.g) << ","
            << int(front.b) << ")";

        // The outer left wall of "H" faces the camera and shows the lit edge colour.
        const auto& walls = hMesh.Triangles(1);
        // SIZE_MAX stands for "none found" and is asserted against before it is used as an index.
        size_t wall = SIZE_MAX;
        float leftmost = std::numeric_limits<float>::infinity();
        for (size_t i = 0; i < walls.size(); i += 3) {
            const Vec3 n = test_solid::FrontNormal(hMesh.Vertices(), walls, i);
            const float x = (hMesh.Vertices()[walls[i]].x + hMesh.Vertices()[walls[i + 1]].x +
                             hMesh.Vertices()[walls[i + 2]].x) /
                            3;
            // Accepts walls within about 8 degrees of facing straight left. The right stem of "H"
            // has such a wall too, on its inner side, so the smallest mean x decides.
            if (n.x < -0.99f && x < leftmost)
                leftmost = x, wall = i;
        }
        ASSERT_NE(wall, SIZE_MAX) << font;
        const Vec3 wallNormal = glm::normalize(h->TransformDirection({-1, 0, 0}));
        // The 20 degree turn gives the left normal a z of about -0.34, against the viewing
        // direction. With a positive value the wall would be hidden and the sample would hit
        // something else.
        ASSERT_LT(glm::dot(wallNormal, Vec3(0, 0, 1)), 0.0f) << "the turned wall faces the camera";
        const Rgba8 side = At(screen, camera->WorldToScreenPoint(Centroid(*h, hMesh, walls, wall)));
        EXPECT_LE(Diff(side, expected(edgeColour, wallNormal)), 14)
            << font << ": left wall of H is (" << int(side.r) << "," << int(side.g) << ","
            << int(side.b) << ")";
        EXPECT_GT(Diff(side, front), 20) << font << ": walls and faces must shade apart";

        // Through the counter of "o" the background shows.
        const FontFace& face = *FontLibrary::Default().GetIndexed(index)->FaceFor(U'o');
        const auto counters = test_solid::CounterPoints(face, face.GlyphIndex(U'o'));
        ASSERT_EQ(counters.size(), 1u) << font;
        // The counter point is in em units and is used as a local position unscaled, which relies
        // on the default size making one em one unit. z = 0 is the middle of the letter's depth.
        const Vec3 hole = o->TransformPoint(Vec3(counters[0], 0.0f));
        EXPECT_LE(Diff(At(screen, camera->WorldToScreenPoint(hole)), background), 2)
            << font << ": hole of o";
    }
}

TEST_F(TextPreview, AtlasPageTextureDrawsLaidOutText) {
    FontLibrary fonts;
    TextSettings s;
    s.font = fonts.Get(FontLibrary::kUIFont);
    ASSERT_NE(s.font, nullptr);
    s.size = 48;
    s.color = Color(1, 0.8f, 0.2f, 1);
    const Rect rect{40, 400, 944, 200};
    const TextLayoutResult r = LayoutText("屏幕文字 Screen text", s, rect, &fonts.Atlas());
    ASSERT_FALSE(r.quads.empty());

    std::vector<Vertex2D> vertices;
    std::vector<uint32_t> indices;
    for (const GlyphQuad& q : r.quads) {
        // The draw call below binds page 0 alone, so a glyph on another page would sample the
        // wrong texture.
        ASSERT_EQ(q.page, 0);
        const auto base = static_cast<uint32_t>(vertices.size());
        vertices.push_back({Vec3(q.min.x, q.min.y, 0), q.uvMin, q.color});
        vertices.push_back({Vec3(q.max.x, q.min.y, 0), {q.uvMax.x, q.uvMin.y}, q.color});
        vertices.push_back({Vec3(q.max.x, q.max.y, 0), q.uvMax, q.color});
        vertices.push_back({Vec3(q.min.x, q.max.y, 0), {q.uvMin.x, q.uvMax.y}, q.color});
        // Two triangles sharing the diagonal from corner 0 to corner 2. The second quad has base 4
        // and adds 4, 6, 5, 4, 7, 6.
        indices.insert(indices.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
    }
    // The overlay captures the vertices, indices and fonts by reference and runs during the
    // capture, so they must stay alive until it is removed.
    const auto overlay = pipeline->AddOverlay(0, [&] {
        Draw2D::Begin(nullptr, Draw2D::CanvasProjection(kSize, kSize));
        Draw2D::Draw(vertices, indices, fonts.Atlas().PageTexture(0).get(), Shader2D::Text);
        Draw2D::End();
    });
    const Image screen = pipeline->CaptureScreen();
    pipeline->RemoveOverlay(overlay);
    ASSERT_TRUE(SavePng(screen, std::filesystem::path(HOLO_BINARY_DIR) / "text_atlas_screen.png"));

    // Each glyph's fully covered atlas texels come out in the text colour on screen.
    const auto& coverage = fonts.Atlas().PagePixels(0);
    const int page = fonts.Atlas().PageSize();
    int checked = 0;
    for (const GlyphQuad& q : r.quads) {
        // Turns the normalised texture corner back into a texel index; rounding absorbs float
        // error. On a page of 512, 0.125 becomes texel 64.
        const int u0 = static_cast<int>(std::lround(q.uvMin.x * page)),
                  v0 = static_cast<int>(std::lround(q.uvMin.y * page));
        // Quads are drawn at one texel per pixel, so the same width and height walk both the atlas
        // and the screen.
        const int w = static_cast<int>(std::lround(q.max.x - q.min.x)),
                  h = static_cast<int>(std::lround(q.max.y - q.min.y));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t c = coverage[static_cast<size_t>(v0 + y) * page + u0 + x];
                const Rgba8 pixel = screen.GetPixelBytes(static_cast<int>(q.min.x) + x,
                                                         static_cast<int>(q.min.y) + y);
                // Partly covered texels are skipped, because their colour depends on blending.
                // Fully covered ones must show the text colour, and blank ones the black of a
                // screen on which no camera draws.
                if (c == 255) {
                    EXPECT_LE(Diff(pixel, ToRgba8(s.color)), 3)
                        << "glyph of character " << q.character;
                    ++checked;
                } else if (c == 0) {
                    EXPECT_LE(Diff(pixel, Rgba8{0, 0, 0, 255}), 3)
                        << "blank texel of character " << q.character;
                }
            }
    }
    // Keeps the test from passing on an atlas without any fully covered texels, where the loops
    // would compare no text colour at all.
    EXPECT_GT(checked, 200);
}
