// A template plays its animation while it is edited, and a picture from the host arrives some
// frames after it was chosen: how many depends on how long decoding took. The crop must not: a
// slot whose holder stretches and turns gets the crop of the slot as the template placed it,
// whenever the picture arrives, so that recordings of one composition are the same.
#include <holo/anim/Animation.h>
#include <holo/assets/BundleBuilder.h>
#include <holo/render/Image.h>
#include <holo/render/MeshRenderer.h>

#include "TemplateTestSupport.h"
#include "entities/PictureFit.h"

using namespace holostage;
using namespace holostage::test;

namespace {

// Two picture slots, a square one whose holder stretches to twice its width and turns, and a
// 2:1 one whose holder is squeezed to a square, both and back over the clip's 4 seconds.
holo::Json MovingTemplate() {
    auto slot = [](const char* holder, holo::Json scale) {
        return holo::Json{
            {"name", holder},
            {"scale", std::move(scale)},
            {"children",
             {{{"name", "Modify_Texture"}, {"mesh", "quad"}, {"materials", {"photo"}}}}}};
    };
    return {
        {"textures", {{"photo", {{"size", 16}, {"draw", "solid"}, {"color", {0.2, 0.4, 0.9, 1}}}}}},
        {"materials", {{"photo", {{"shader", "Unlit"}, {"texture", "photo"}}}}},
        {"meshes", {{"quad", {{"shape", "quad"}, {"width", 1}, {"height", 1}}}}},
        {"assets",
         {{{"name", "assets/templates/moving.prefab"},
           {"root",
            {{"name", "MOVING"},
             {"components",
              {{{"type", "Animation"},
                {"clip", "moving"},
                {"wrapMode", "Loop"},
                {"playAutomatically", true}}}},
             {"children", {slot("Square", {1, 1, 1}), slot("Wide", {2, 1, 1})}}}},
           {"animations",
            {{{"name", "moving"},
              {"length", 4},
              {"channels",
               {{{"target", "Square"},
                 {"property", "scale"},
                 {"keys", {{0, 1, 1, 1}, {2, 2, 1, 1}, {4, 1, 1, 1}}}},
                {{"target", "Square"},
                 {"property", "rotation"},
                 {"keys", {{0, 0, 0, 0}, {2, 0, 0, 40}, {4, 0, 0, 0}}}},
                {{"target", "Wide"},
                 {"property", "scale"},
                 {"keys", {{0, 2, 1, 1}, {2, 1, 1, 1}, {4, 2, 1, 1}}}}}}}}}}}}};
}

}  // namespace

TEST_F(TemplateMode, APictureIsCroppedForItsSlotAsPlacedWhateverFrameItArrivesIn) {
    std::string error;
    auto bytes = holo::BuildBundle(MovingTemplate(), work / "content", &error);
    ASSERT_TRUE(bytes) << error;
    std::ofstream(work / "content" / "templates" / "moving", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes->data()),
               static_cast<std::streamsize>(bytes->size()));
    ASSERT_TRUE(ShowTemplate("901", "templates/moving", 2));
    holo::Animation* animation = Template()->ModelNode()->GetComponent<holo::Animation>();
    ASSERT_TRUE(animation);
    if (!animation->IsPlaying()) {
        ASSERT_TRUE(animation->Play("moving"));
    }
    // Held at each case's time, so that the slot has that shape whenever the picture arrives.
    holo::AnimationState* state = animation->GetState("moving");
    ASSERT_TRUE(state);
    state->speed = 0.0f;

    struct Case {
        const char* name;
        int slot;    // button, in discovery order: 0 the square slot, 1 the 2:1 one
        float time;  // where the animation is when the picture arrives
        bool moved;  // the slot then has another shape than where it was placed
        int width, height;
        holo::Vec4 st;  // the centred part of the picture the slot shows: scale x, y, offset x, y
    };
    const Case cases[] = {
        {"3:2, square slot at the start", 0, 0.0f, false, 300, 200, {2 / 3.0f, 1, 1 / 6.0f, 0}},
        {"3:2, square slot stretched, turned", 0, 1.0f, true, 300, 200, {2 / 3.0f, 1, 1 / 6.0f, 0}},
        {"2:3, square slot twice as wide", 0, 2.0f, true, 200, 300, {1, 2 / 3.0f, 0, 1 / 6.0f}},
        {"3:2, 2:1 slot squeezed square", 1, 2.0f, true, 300, 200, {1, 0.75f, 0, 0.125f}},
        {"square, 2:1 slot half squeezed", 1, 3.0f, true, 200, 200, {1, 0.5f, 0, 0.25f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EditorItem* item = Item(EditorType::Image, c.slot + 1);
        ASSERT_TRUE(item);
        holo::Node* slot = item->go.Get();
        auto* renderer = slot->GetComponent<holo::MeshRenderer>();
        const float placed = c.slot == 0 ? 1.0f : 2.0f;

        state->SetTime(c.time);
        animation->Sample();
        Click(static_cast<std::size_t>(c.slot));
        const fs::path file = work / ("picture " + std::to_string(&c - cases) + ".png");
        ASSERT_TRUE(holo::SavePng(holo::Image(c.width, c.height), file));
        const auto before = renderer->material()->GetTexture("_MainTex");
        Send(R"({"message":"select","url":")" + file.string() + R"("})");
        ASSERT_TRUE(FramesUntil(
            [&] { return renderer->material()->GetTexture("_MainTex") != before; }, 600));

        const float now = SurfaceAspect(*slot);
        if (c.moved) {
            EXPECT_GT(std::abs(now - placed), 0.1f) << "the animation has reshaped the slot";
        }
        const holo::Vec4 st = renderer->material()->GetVector("_MainTex_ST");
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(st[i], c.st[i], 1e-6f)
                << "T_ST[" << i << "], the slot " << now << " wide when the picture came";
    }
}
