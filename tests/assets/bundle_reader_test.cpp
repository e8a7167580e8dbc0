/*
 * Loads bundles from memory and checks what comes out as engine nodes, meshes, textures, clips and
 * components. Two sources feed the loader: Glb wraps glTF written by hand, as TriangleGlb does, so
 * the reader's conversions are tested on their own, and BuildBundle turns a JSON description into
 * bytes, so writer and reader are tested as a round trip. In both cases LoadFromMemory yields the
 * bundle and LoadAsset a node template, which is only read; a copy is made where a clip has to
 * move nodes.
 */
#include <holo/anim/Animation.h>
#include <holo/anim/VideoPlayer.h>
#include <holo/assets/AssetBundle.h>
#include <holo/assets/BundleBuilder.h>
#include <holo/assets/BundleComponents.h>
#include <holo/render/Camera.h>
#include <holo/render/Material.h>
#include <holo/render/Mesh.h>
#include <holo/render/MeshFilter.h>
#include <holo/render/MeshRenderer.h>
#include <holo/render/Texture.h>
#include <holo/ui/Canvas.h>
#include <holo/ui/RectTransform.h>
#include <holo/ui/Text.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

using holo::AssetBundle;
using holo::Json;
using holo::Node;
using holo::Vec3;

// A GLB container around glTF JSON and a binary chunk, for content written by hand.
std::vector<std::uint8_t> Glb(const Json& gltf, std::vector<std::uint8_t> bin = {}) {
    // Both chunks are padded to a multiple of 4, as GLB asks: the JSON with spaces, which a parser
    // skips, and the binary with zeros. The padded sizes are the ones written below, so this has
    // to come before any length is computed.
    std::string json = gltf.dump();
    while (json.size() % 4) json.push_back(' ');
    while (bin.size() % 4) bin.push_back(0);
    std::vector<std::uint8_t> out;
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    u32(0x46546C67);
    u32(2);
    // 12 bytes of file header, 8 of chunk header and the JSON, plus another chunk header only if
    // there is binary data. For the 104 bytes of TriangleGlb the last term is 112.
    u32(static_cast<std::uint32_t>(12 + 8 + json.size() + (bin.empty() ? 0 : 8 + bin.size())));
    u32(static_cast<std::uint32_t>(json.size()));
    u32(0x4E4F534A);
    out.insert(out.end(), json.begin(), json.end());
    if (!bin.empty()) {
        u32(static_cast<std::uint32_t>(bin.size()));
        u32(0x004E4942);
        out.insert(out.end(), bin.begin(), bin.end());
    }
    return out;
}

// Appends the raw memory of the values, so T must be a plain type without pointers or padding, and
// the bytes get the host's order, while glTF expects little-endian. It adds no alignment; the
// callers choose sizes that keep the next block aligned.
template <class T>
void Append(std::vector<std::uint8_t>& bin, const std::vector<T>& values) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(values.data());
    bin.insert(bin.end(), p, p + values.size() * sizeof(T));
}

// One triangle facing +z in glTF (counter-clockwise seen from +z), translated by (1, 2, 3).
std::vector<std::uint8_t> TriangleGlb() {
    std::vector<std::uint8_t> bin;
    Append(bin, std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0});  // positions, 36 bytes
    Append(bin, std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1});  // normals, 36 bytes
    Append(bin, std::vector<float>{0, 0, 1, 0, 0, 1});           // uvs, 24 bytes
    // The fourth value only fills the block from 6 to 8 bytes, so that the buffer ends at 104, a
    // multiple of 4. The accessor counts 3 indices and the view is 6 bytes long, so the filler
    // lies outside both.
    Append(bin, std::vector<std::uint16_t>{0, 1, 2, 0});         // indices + pad, 8 bytes
    // The byteOffset values 0, 36, 72 and 96 are running sums of the blocks above, so a change to
    // the size of one block moves the views after it and the buffer's byteLength. Component type
    // 5126 is a 32-bit float and 5123 an unsigned 16-bit integer in glTF. The scene's name serves
    // as the asset's name; the node keeps its own, TRI.
    Json gltf = {
        {"asset", {{"version", "2.0"}}},
        {"scene", 0},
        {"scenes", {{{"name", "assets/test/tri.prefab"}, {"nodes", {0}}}}},
        {"nodes", {{{"name", "TRI"}, {"translation", {1, 2, 3}}, {"mesh", 0}}}},
        {"meshes",
         {{{"name", "tri"},
           {"primitives",
            {{{"attributes", {{"POSITION", 0}, {"NORMAL", 1}, {"TEXCOORD_0", 2}}},
              {"indices", 3}}}}}}},
        {"accessors",
         {{{"bufferView", 0},
           {"componentType", 5126},
           {"count", 3},
           {"type", "VEC3"},
           {"min", {0, 0, 0}},
           {"max", {1, 1, 0}}},
          {{"bufferView", 1}, {"componentType", 5126}, {"count", 3}, {"type", "VEC3"}},
          {{"bufferView", 2}, {"componentType", 5126}, {"count", 3}, {"type", "VEC2"}},
          {{"bufferView", 3}, {"componentType", 5123}, {"count", 3}, {"type", "SCALAR"}}}},
        {"bufferViews",
         {{{"buffer", 0}, {"byteOffset", 0}, {"byteLength", 36}},
          {{"buffer", 0}, {"byteOffset", 36}, {"byteLength", 36}},
          {{"buffer", 0}, {"byteOffset", 72}, {"byteLength", 24}},
          {{"buffer", 0}, {"byteOffset", 96}, {"byteLength", 6}}}},
        {"buffers", {{{"byteLength", 104}}}},
    };
    return Glb(gltf, bin);
}

TEST(BundleReader, ConvertsTheRightHandedFileIntoEngineCoordinates) {
    auto bundle = AssetBundle::LoadFromMemory(TriangleGlb(), "tri");
    ASSERT_TRUE(bundle);
    const Node* tmpl = bundle->LoadAsset("tri");
    ASSERT_TRUE(tmpl);
    // The scene's single node is itself the template, with its own name and position, and is not
    // wrapped in a node named after the scene.
    EXPECT_EQ(tmpl->Name(), "TRI");
    EXPECT_EQ(tmpl->LocalPosition(), Vec3(1, 2, -3))
        << "z is negated: glTF's front side (+z) is the side the engine's camera looks from";

    auto* filter = tmpl->GetComponent<holo::MeshFilter>();
    ASSERT_TRUE(filter && filter->sharedMesh());
    const holo::Mesh& mesh = *filter->sharedMesh();
    ASSERT_EQ(mesh.TriangleCount(), 1u);
    const auto& v = mesh.Vertices();
    // The corners lie at z = 0, so negating z leaves them in place and turns only the normal. In
    // the file's order 0, 1, 2 the cross product below would be (0, 0, 1) against the normal (0,
    // 0, -1), a dot product of -1; the check holds only if the reader reverses the winding.
    const auto& tri = mesh.Triangles(0);
    EXPECT_EQ(v[1], Vec3(1, 0, 0)) << "right stays right: the front view is not mirrored";
    // A front face in the engine has its corners clockwise, i.e. the plain cross product of
    // its edges points along its normal.
    const Vec3 face = glm::cross(v[tri[1]] - v[tri[0]], v[tri[2]] - v[tri[0]]);
    EXPECT_GT(glm::dot(face, mesh.Normals()[0]), 0.0f) << "the front face stays the front face";
    EXPECT_EQ(mesh.Normals()[0], Vec3(0, 0, -1)) << "a face towards glTF's front faces the camera";
    // glTF's v runs down the picture, the engine's up.
    EXPECT_EQ(mesh.Uvs()[0], holo::Vec2(0, 1));
    EXPECT_EQ(mesh.Uvs()[2], holo::Vec2(0, 0));
}

TEST(BundleReader, FindsAssetsByFullNameOrFileNameIgnoringCase) {
    const Json desc = Json::parse(R"({"assets": [
        {"name": "assets/paths/model_path_01.prefab", "root": {"name": "MODEL_PATH_01"}},
        {"name": "assets/paths/model_path_15.prefab",
         "root": {"name": "MODEL_PATH_15", "children": [{"name": "path2"}]}}]})");
    std::string error;
    auto glb = holo::BuildBundle(desc, ".", &error);
    ASSERT_TRUE(glb) << error;
    auto bundle = AssetBundle::LoadFromMemory(*glb, "modelpath");
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->GetAllAssetNames(),
              (std::vector<std::string>{"assets/paths/model_path_01.prefab",
                                        "assets/paths/model_path_15.prefab"}));
    // model_path_02 differs from an existing name in one digit, so a loose match would be caught,
    // and the empty name must not fall back to some asset.
    struct Case {
        const char* name;
        const char* root;  // nullptr: no such asset
    } cases[] = {
        {"assets/paths/model_path_15.prefab", "MODEL_PATH_15"},
        {"model_path_15", "MODEL_PATH_15"},
        {"MODEL_PATH_01", "MODEL_PATH_01"},
        {"Assets/Paths/Model_Path_01.prefab", "MODEL_PATH_01"},
        {"model_path_02", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        const Node* t = bundle->LoadAsset(c.name);
        if (!c.root) {
            EXPECT_EQ(t, nullptr) << c.name;
        } else {
            ASSERT_NE(t, nullptr) << c.name;
            EXPECT_EQ(t->Name(), c.root) << c.name;
        }
    }
    // This compares pointers, not contents: two spellings have to reach the same template object.
    EXPECT_EQ(bundle->LoadAsset("model_path_15"), bundle->LoadAsset("MODEL_PATH_15"))
        << "a template is built once";
    EXPECT_EQ(AssetBundle::AssetFileName("assets/paths/model_path_15.prefab"), "model_path_15");
    EXPECT_EQ(AssetBundle::AssetFileName("plain"), "plain");
}

TEST(BundleReader, KeepsTagLayerActiveFlagAndHandsComponentsToTheirFactories) {
    std::vector<Json> seen;
    holo::RegisterBundleComponent("TestMarker", [&](Node& node, const Json& s,
                                                    const holo::BundleComponentContext& ctx) {
        // Records copies of the names and settings, so the checks after loading do not depend on
        // what the arguments refer to by then.
        seen.push_back({{"node", node.Name()}, {"settings", s}, {"root", ctx.assetRoot->Name()}});
        return true;
    });
    // The component names its material as red, which the writer replaces by the material's index;
    // as the only material it gets 0. NoSuchComponent has no factory and must not keep the asset
    // from loading.
    const Json desc = Json::parse(R"({
        "materials": {"red": {"color": [1, 0, 0, 1]}},
        "meshes": {"cube": {"shape": "box"}},
        "assets": [{"name": "assets/t/thing.prefab", "root": {"name": "THING", "children": [
            {"name": "Hidden", "active": false, "tag": "TemplateObject", "layer": 7,
             "mesh": "cube", "materials": ["red"],
             "components": [{"type": "TestMarker", "material": "red", "n": 3},
                            {"type": "NoSuchComponent"}]}]}}]})");
    std::string error;
    auto glb = holo::BuildBundle(desc, ".", &error);
    ASSERT_TRUE(glb) << error;
    auto bundle = AssetBundle::LoadFromMemory(*glb, "thing");
    ASSERT_TRUE(bundle);
    const Node* root = bundle->LoadAsset("thing");
    ASSERT_TRUE(root);
    const Node* hidden = root->Find("Hidden");
    ASSERT_TRUE(hidden);
    EXPECT_FALSE(hidden->ActiveSelf());
    EXPECT_EQ(hidden->Tag(), "TemplateObject");
    EXPECT_EQ(hidden->Layer(), 7);
    auto* renderer = hidden->GetComponent<holo::MeshRenderer>();
    ASSERT_TRUE(renderer && renderer->sharedMaterial());
    EXPECT_EQ(renderer->sharedMaterial()->GetColor("_Color"), holo::Color(1, 0, 0, 1));
    ASSERT_EQ(seen.size(), 1u) << "the unknown type is skipped, the known one made once";
    EXPECT_EQ(seen[0]["node"], "Hidden");
    EXPECT_EQ(seen[0]["root"], "THING");
    EXPECT_EQ(seen[0]["settings"]["n"], 3);
    EXPECT_EQ(seen[0]["settings"]["material"], 0) << "materials travel as bundle indices";
}

TEST(BundleReader, TexturesKeepTheirTopRowAtTheTop) {
    // Drawn bottom blue, top red.
    const Json desc = Json::parse(R"({
        "textures": {"updown": {"size": [4, 8], "draw": "gradient",
                                "colors": [[0, 0, 1, 1], [1, 0, 0, 1]]}},
        "materials": {"m": {"texture": "updown"}},
        "meshes": {"q": {"shape": "quad"}},
        "assets": [{"name": "q", "root": {"name": "Q", "mesh": "q", "materials": ["m"]}}]})");
    auto glb = holo::BuildBundle(desc, ".");
    ASSERT_TRUE(glb);
    auto bundle = AssetBundle::LoadFromMemory(*glb, "q");
    ASSERT_TRUE(bundle);
    const Node* q = bundle->LoadAsset("q");
    ASSERT_TRUE(q);
    auto tex = std::dynamic_pointer_cast<holo::Texture2D>(
        q->GetComponent<holo::MeshRenderer>()->sharedMaterial()->GetTexture("_MainTex"));
    ASSERT_TRUE(tex);
    const holo::Image& img = tex->GetImage();
    // The size lists width before height, so [4, 8] makes 8 rows. GetPixel counts them from the
    // bottom, which makes row 7 the top one.
    ASSERT_EQ(img.height, 8);
    EXPECT_GT(img.GetPixel(0, img.height - 1).x, 0.8f) << "top row red";
    EXPECT_GT(img.GetPixel(0, 0).z, 0.8f) << "bottom row blue";
    // The quad's lower-left corner (v = 0) samples the bottom of the picture.
    const auto& mesh = *q->GetComponent<holo::MeshFilter>()->sharedMesh();
    // The comparison takes y = 0 as the middle of the quad, so corners above it must have v above
    // 0.5. Picture and coordinates are checked separately, because flipping both would cancel out
    // on screen and hide the mistake.
    for (std::size_t i = 0; i < mesh.VertexCount(); ++i) {
        EXPECT_EQ(mesh.Uvs()[i].y > 0.5f, mesh.Vertices()[i].y > 0.0f) << "vertex " << i;
    }
}

TEST(BundleReader, RefusesDamagedFilesAndOutsideReferences) {
    auto good = TriangleGlb();
    // Has a scene and a node, unlike the "no scenes" case, so what is left to refuse is the
    // buffer's uri, which points outside the bundle.
    Json external = {{"asset", {{"version", "2.0"}}},
                     {"scenes", {{{"nodes", {0}}}}},
                     {"nodes", {{{"name", "n"}}}},
                     {"buffers", {{{"uri", "../../../../etc/hostname"}, {"byteLength", 4}}}}};
    auto truncated = good;
    truncated.resize(good.size() / 2);
    auto badMagic = good;
    badMagic[0] = 'x';
    // Forty bytes from inside the JSON chunk: the slice starts past the 20 bytes of headers, so it
    // has neither magic nor lengths.
    std::vector<std::uint8_t> text(good.begin() + 20, good.begin() + 60);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"truncated", truncated},
        {"bad magic", badMagic},
        {"a slice of JSON", text},
        {"a buffer naming an outside file", Glb(external)},
        {"no scenes", Glb({{"asset", {{"version", "2.0"}}}})},
    };
    for (const Case& c : cases) {
        // A refusal has to be a null bundle, not an exception or a partly loaded bundle.
        EXPECT_EQ(AssetBundle::LoadFromMemory(c.bytes, c.what), nullptr) << c.what;
    }
    EXPECT_EQ(AssetBundle::LoadFromFile("/nonexistent/bundle"), nullptr);
}

}  // namespace

namespace {

TEST(BundleReader, ClipsBindToTheAnimationNodeAndPlayInEngineCoordinates) {
    // Channel targets are paths relative to the node that carries the Animation, so P itself does
    // not appear in them. Rotation keys hold the time followed by Euler angles in degrees, here a
    // yaw from 0 at time 0 to 90 at time 8.
    const holo::Json desc = holo::Json::parse(R"({"assets": [
        {"name": "assets/paths/p.prefab",
         "root": {"name": "P", "components": [{"type": "Animation", "clip": "p", "wrapMode": "ClampForever"}],
                  "children": [{"name": "Path", "children": [{"name": "object"}]}]},
         "animations": [{"name": "p", "length": 8, "channels": [
            {"target": "Path", "property": "position",
             "curve": {"kind": "line", "from": [-2, 0, 1], "to": [2, 0, 1], "samples": 4}},
            {"target": "Path/object", "property": "rotation", "keys": [[0, 0, 0, 0], [8, 0, 90, 0]]}]}]}]})");
    std::string error;
    auto glb = holo::BuildBundle(desc, ".", &error);
    ASSERT_TRUE(glb) << error;
    auto bundle = holo::AssetBundle::LoadFromMemory(*glb, "p");
    ASSERT_TRUE(bundle);
    const holo::Node* tmpl = bundle->LoadAsset("p");
    ASSERT_TRUE(tmpl);
    auto* anim = tmpl->GetComponent<holo::Animation>();
    ASSERT_TRUE(anim);
    ASSERT_TRUE(anim->clip());
    EXPECT_EQ(anim->clip()->name, "p");
    EXPECT_FLOAT_EQ(anim->clip()->Length(), 8.0f);
    EXPECT_EQ(anim->wrapMode(), holo::WrapMode::ClampForever);
    std::vector<std::string> paths;
    for (const auto& t : anim->clip()->Tracks()) paths.push_back(t.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"Path", "Path/object"}));

    // Sample moves the nodes it finds under the given root, while the template is const and shared
    // by later loads, so the clip is played on a copy.
    auto copy = holo::Node::Instantiate(*tmpl);
    // The position travels 4 units in x over a length of 8, so at time 4 it is halfway at 0, and
    // the yaw is halfway at 45. z stays 1 as in the description: the triangle test shows that the
    // reader negates z, so the writer has to have negated it before.
    struct Case {
        float time;
        Vec3 position;
        float yaw;
    } cases[] = {{0, {-2, 0, 1}, 0}, {4, {0, 0, 1}, 45}, {8, {2, 0, 1}, 90}};
    for (const Case& c : cases) {
        anim->clip()->Sample(*copy, c.time);
        const Vec3 p = copy->Find("Path")->LocalPosition();
        EXPECT_NEAR(glm::distance(p, c.position), 0.0f, 1e-4f) << "t=" << c.time;
        const holo::Quat q = copy->Find("Path/object")->LocalRotation();
        EXPECT_NEAR(glm::angle(q * glm::inverse(holo::Euler(0, c.yaw, 0))), 0.0f, 1e-3f)
            << "t=" << c.time;
    }
}

}  // namespace

namespace {

TEST(BundleReader, EngineComponentsInExtrasKeepTheirSettings) {
    // Two renderMode settings appear, one for the canvas and one for the video player, and they
    // map to different enums, so the string has to be interpreted per component type.
    const holo::Json desc = holo::Json::parse(R"({"assets": [{"name": "assets/t/label.prefab",
        "root": {"name": "LABEL", "children": [
            {"name": "Canvas", "scale": [0.005, 0.005, 0.005],
             "components": [{"type": "RectTransform", "sizeDelta": [320, 110]},
                            {"type": "Canvas", "renderMode": "WorldSpace", "sortingOrder": 4}],
             "children": [{"name": "Text", "components": [
                {"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [-20, -10]},
                {"type": "Text", "text": "请输入文本", "font": "Fonts/font2", "fontSize": 56,
                 "alignment": "MiddleCenter", "color": [0.2, 1, 0.9, 1]}]}]},
            {"name": "Eye", "components": [{"type": "Camera", "fieldOfView": 35, "orthographic": true,
                                            "cullingMask": 64, "clearFlags": "Depth", "enabled": false}]},
            {"name": "Screen", "components": [{"type": "VideoPlayer", "url": "clip.mp4",
                                               "isLooping": true, "playOnAwake": false,
                                               "renderMode": "MaterialOverride",
                                               "targetMaterialProperty": "_BaseMap"}]}]}}]})");
    std::string error;
    auto glb = holo::BuildBundle(desc, ".", &error);
    ASSERT_TRUE(glb) << error;
    auto bundle = holo::AssetBundle::LoadFromMemory(*glb, "label");
    ASSERT_TRUE(bundle);
    const holo::Node* root = bundle->LoadAsset("label");
    ASSERT_TRUE(root);

    auto* canvas = root->Find("Canvas")->GetComponent<holo::ui::Canvas>();
    ASSERT_TRUE(canvas);
    EXPECT_EQ(canvas->renderMode, holo::ui::RenderMode::WorldSpace);
    EXPECT_EQ(canvas->sortingOrder(), 4);
    EXPECT_EQ(root->Find("Canvas")->GetComponent<holo::ui::RectTransform>()->sizeDelta(),
              holo::Vec2(320, 110));
    auto* text = root->Find("Canvas/Text")->GetComponent<holo::ui::Text>();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), "请输入文本");
    EXPECT_EQ(text->font, "Fonts/font2");
    EXPECT_EQ(text->fontSize, 56);
    EXPECT_EQ(text->alignment, holo::ui::TextAnchor::MiddleCenter);
    EXPECT_NEAR(text->GetColor().y, 1.0f, 1e-6f);
    EXPECT_EQ(root->Find("Canvas/Text")->GetComponent<holo::ui::RectTransform>()->anchorMax(),
              holo::Vec2(1, 1));

    auto* camera = root->Find("Eye")->GetComponent<holo::Camera>();
    ASSERT_TRUE(camera);
    EXPECT_FLOAT_EQ(camera->fieldOfView, 35.0f);
    EXPECT_TRUE(camera->orthographic);
    EXPECT_EQ(camera->cullingMask, 64u);
    EXPECT_EQ(camera->clearFlags, holo::CameraClearFlags::Depth);
    EXPECT_FALSE(camera->Enabled());

    auto* video = root->Find("Screen")->GetComponent<holo::VideoPlayer>();
    ASSERT_TRUE(video);
    EXPECT_EQ(video->url(), "clip.mp4");
    EXPECT_TRUE(video->isLooping);
    EXPECT_FALSE(video->playOnAwake);
    EXPECT_EQ(video->renderMode, holo::VideoRenderMode::MaterialOverride);
    EXPECT_EQ(video->targetMaterialProperty, "_BaseMap");
}

}  // namespace
