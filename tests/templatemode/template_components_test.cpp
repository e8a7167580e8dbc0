// Components template content carries: the "TemplateObject" rule of TemplateItem, where
// LoadUnCompressedVideo points a player, and when TemplateVideo starts the animation.
#include <holo/anim/AnimationClip.h>
#include <holo/assets/AssetBundle.h>

#include "TemplateTestSupport.h"
#include "entities/TemplateComponents.h"

using namespace holostage;
using namespace holostage::test;

namespace {

// A bundle of one asset built from `root`, instantiated into the running scene.
holo::Node* Instantiate(const holo::Json& root, std::shared_ptr<holo::AssetBundle>& keep) {
    // The names glow, quad and probe are what the node descriptions in this file refer to through
    // "materials", "mesh" and "clip". A test therefore only has to describe its node tree, and
    // every bundle carries the same two-second clip.
    holo::Json description = {
        {"materials", {{"glow", {{"shader", "Unlit"}, {"color", {1, 0, 1, 1}}}}}},
        {"meshes", {{"quad", {{"shape", "quad"}, {"width", 1}, {"height", 1}}}}},
        {"assets",
         {{{"name", "assets/t/probe.prefab"},
           {"root", root},
           {"animations",
            {{{"name", "probe"},
              {"length", 2},
              {"channels",
               {{{"target", ""},
                 {"property", "position"},
                 {"keys", {{0, 0, 0, 0}, {2, 1, 0, 0}}}}}}}}}}}}};
    std::string error;
    auto bytes = holo::BuildBundle(description, ".", &error);
    EXPECT_TRUE(bytes) << error;
    // The caller holds the bundle through keep, so it outlives this function. LoadAsset returns a
    // plain pointer, which is only copied from here and never handed out.
    keep = holo::AssetBundle::LoadFromMemory(*bytes, "probe");
    const holo::Node* asset = keep ? keep->LoadAsset("probe") : nullptr;
    EXPECT_TRUE(asset);
    // The copy gets no parent. A failed load gives null, which each test stops on before it
    // touches the node.
    return asset ? holo::Node::Instantiate(*asset, nullptr) : nullptr;
}

// The tag and active keys are written only when they differ from the defaults, so an ordinary
// surface carries neither.
holo::Json Surface(const char* name, holo::Json components, const char* tag = nullptr,
                   bool active = true) {
    holo::Json n = {{"name", name},
                    {"mesh", "quad"},
                    {"materials", {"glow"}},
                    {"components", std::move(components)}};
    if (tag)
        n["tag"] = tag;
    if (!active)
        n["active"] = false;
    return n;
}

}  // namespace

// SetVideo and ChangeVideo both obey _changeCharacter, so each case checks both. With an active
// tagged node below the part, the url stays a.mp4 and the material is kept. Without one, the url
// becomes b.mp4.
TEST_F(TemplateMode, TemplateItemsTaggedTemplateObjectKeepTheirLook) {
    struct Case {
        const char* what;
        holo::Json children;
        bool changeCharacter;
    } cases[] = {
        {"no tag", holo::Json::array({Surface("Screen_change", holo::Json::array())}), false},
        {"a tagged node below",
         holo::Json::array({Surface("Screen_change", holo::Json::array(), kTemplateObjectTag)}),
         true},
        {"a tagged node that is inactive",
         holo::Json::array({Surface("Off", holo::Json::array(), kTemplateObjectTag, false)}),
         false},
    };
    for (const Case& c : cases) {
        std::shared_ptr<holo::AssetBundle> bundle;
        // TemplateItem and the player share the part's own node, while the tagged surface is a
        // child, so the rule has to look below the item. The urls are only compared as strings,
        // and playOnAwake is off because neither file has to exist.
        holo::Json root = {
            {"name", "Part"},
            {"components",
             {{{"type", "TemplateItem"}, {"material", "glow"}},
              {{"type", "VideoPlayer"}, {"url", "/nowhere/a.mp4"}, {"playOnAwake", false}}}},
            {"children", c.children}};
        holo::Node* part = Instantiate(root, bundle);
        ASSERT_TRUE(part) << c.what;
        // One frame runs first, so a flag set as late as the component's first frame is in place
        // when it is read.
        Frames(1);
        auto* item = part->GetComponent<TemplateItem>();
        ASSERT_TRUE(item) << c.what;
        EXPECT_EQ(item->_changeCharacter, c.changeCharacter) << c.what;
        auto* player = part->GetComponent<holo::VideoPlayer>();
        item->SetVideo("/elsewhere/b.mp4");
        EXPECT_EQ(player->url(), c.changeCharacter ? "/nowhere/a.mp4" : "/elsewhere/b.mp4")
            << c.what;
        // Taken before ChangeVideo so that the checks below can tell a replaced material from a
        // kept one.
        const auto before = item->_material;
        item->ChangeVideo();
        // The inactive case enters neither branch. Its child is called "Off", so no renderer name
        // holds "change", and the url check above has already shown that an inactive tagged node
        // does not count.
        if (c.changeCharacter) {
            EXPECT_EQ(item->_material, before) << c.what << ": nothing changes";
            EXPECT_TRUE(item->_meshRenderer.empty()) << c.what;
        } else if (std::string(c.what) == "no tag") {
            ASSERT_EQ(item->_meshRenderer.size(), 1u)
                << c.what << ": the renderer whose name holds \"change\"";
            EXPECT_NE(item->_material, before) << c.what << ": a copy of the material";
            EXPECT_EQ(item->_meshRenderer[0]->sharedMaterial(), item->_material) << c.what;
        }
        // The extra frame lets the destruction finish before the next case builds its part.
        holo::Node::Destroy(part);
        Frames(1);
    }
}

// Only a plain file name is joined to the Video folder. A name with a separator, a parent step or
// no characters is refused, and the player then keeps the url it was built with.
TEST_F(TemplateMode, LoadUnCompressedVideoPointsAtTheVideoFolderAndRefusesOtherPaths) {
    struct Case {
        const char* clip;
        bool usable;
    } cases[] = {
        {"aurora.mp4", true}, {"../deployment.json", false}, {"a/b.mp4", false}, {"", false},
        {"..", false},
    };
    for (const Case& c : cases) {
        std::shared_ptr<holo::AssetBundle> bundle;
        // The loader sits on the root and the player on a child, so the loader has to find the
        // player below itself.
        holo::Json root = {
            {"name", "Video"},
            {"components", {{{"type", "LoadUnCompressedVideo"}, {"VideoClipName", c.clip}}}},
            {"children",
             {Surface("Screen",
                      {{{"type", "VideoPlayer"}, {"url", "kept.mp4"}, {"playOnAwake", false}}})}}};
        holo::Node* node = Instantiate(root, bundle);
        ASSERT_TRUE(node) << c.clip;
        auto* player = node->GetComponentInChildren<holo::VideoPlayer>();
        // No frame has run since Instantiate, so the url must already be set while the node is
        // being created.
        EXPECT_EQ(player->url(),
                  c.usable ? AppConst::StreamingAssetsPath() + "/Video/" + c.clip : "kept.mp4")
            << c.clip;
        holo::Node::Destroy(node);
        Frames(1);
    }
}

// Both nodes switch playAutomatically off, so the clip can only be running because another
// component started it.
TEST_F(TemplateMode, TemplateVideoStartsTheAnimationWithTheVideo) {
    // Without a video the animation starts at once.
    std::shared_ptr<holo::AssetBundle> a, b;
    holo::Node* still =
        Instantiate({{"name", "Still"},
                     {"components",
                      {{{"type", "Animation"}, {"clip", "probe"}, {"playAutomatically", false}},
                       {{"type", "TemplateVideo"}}}}},
                    a);
    ASSERT_TRUE(still);
    // Checked without running a frame: with no player to wait for, the start happens during
    // instantiation.
    EXPECT_TRUE(still->GetComponent<holo::Animation>()->IsPlaying());
    // With one it waits for the video to be prepared.
    holo::Node* moving =
        Instantiate({{"name", "Moving"},
                     {"components",
                      {{{"type", "Animation"}, {"clip", "probe"}, {"playAutomatically", false}},
                       {{"type", "TemplateVideo"}},
                       {{"type", "LoadUnCompressedVideo"}, {"VideoClipName", "aurora.mp4"}}}},
                     {"children",
                      {Surface("Screen", {{{"type", "VideoPlayer"},
                                           {"playOnAwake", true},
                                           {"renderMode", "MaterialOverride"}}})}}},
                    b);
    ASSERT_TRUE(moving);
    auto* animation = moving->GetComponent<holo::Animation>();
    auto* player = moving->GetComponentInChildren<holo::VideoPlayer>();
    EXPECT_FALSE(animation->IsPlaying()) << "not before the video is prepared";
    // Screen has no url of its own. It gets one from the loader on the root, which is why a
    // timeout prints the url.
    ASSERT_TRUE(FramesUntil([&] { return player->isPrepared(); }, 60)) << player->url();
    // No further frame runs after isPrepared turns true, so the animation must start no later than
    // the frame in which the video becomes ready.
    EXPECT_TRUE(animation->IsPlaying());
}
