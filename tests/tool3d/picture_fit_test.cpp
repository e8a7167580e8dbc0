// A picture on a hologram's picture surface fills the surface and keeps its shape: a disc
// drawn on a wide, a widescreen or a tall picture is still a round disc, centred, when drawn.
#include <optional>

#include <holo/anim/Animation.h>
#include <holo/render/Material.h>
#include <holo/render/MeshRenderer.h>
#include <holo/ui/Toggle.h>

#include "../support/SurfaceShot.h"
#include "ToolFixture.h"
#include "entities/HologramEntity.h"

using namespace holostage;
using holostage::test::ToolFixture;

namespace {
holo::Node* Named(holo::Node& node, std::string_view name) {
    if (node.Name() == name)
        return &node;
    for (const auto& child : node.Children())
        if (holo::Node* found = Named(*child, name))
            return found;
    return nullptr;
}

// The style chooser's first hologram with the picture option on, shown.
class HologramPicture : public ToolFixture {
protected:
    void ChooseIt(bool render) {
        Start(render);
        ASSERT_NE(Chooser(), nullptr);
        Chooser()->toggle_picture->SetIsOn(true);
        Chooser()->Type1Button();
        ASSERT_TRUE(FramesUntil([&] { return !Shown<HologramEntity>().empty(); }, 30));
        hologram = Shown<HologramEntity>()[0];
        surface = Named(*hologram->node(), HologramEntity::kPictureSurface);
        ASSERT_NE(surface, nullptr);
    }
    HologramEntity* hologram = nullptr;
    holo::Node* surface = nullptr;
};
}  // namespace

TEST_F(HologramPicture, IsCroppedCentredNotStretched) {
    ASSERT_NO_FATAL_FAILURE(ChooseIt(true));

    struct Case {
        const char* name;
        int width, height;
    };
    const Case cases[] = {{"3:2", 300, 200}, {"16:10", 320, 200}, {"1:2", 150, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Chooser()->onTextureChanged) << "the hologram takes pictures";
        Chooser()->onTextureChanged(
            holo::Texture2D::FromImage(test::DiscPicture(c.width, c.height)));
        const holo::Image shot = test::ShootSurface(app->GetEngine(), *surface);
        const test::DarkBox disc = test::FindDark(shot);
        ASSERT_FALSE(disc.Empty()) << "the disc is drawn";
        EXPECT_NEAR(disc.Width(), disc.Height(), 4) << "a disc stays round";
        // The square surface shows the picture's centred square: the disc spans 0.6 of it.
        EXPECT_NEAR(disc.Height(), 0.6f * static_cast<float>(shot.height), 5);
        EXPECT_NEAR(disc.CentreX(), 0.5f * static_cast<float>(shot.width), 3);
        EXPECT_NEAR(disc.CentreY(), 0.5f * static_cast<float>(shot.height), 3);
    }
}

// The clip turns its picture card while the user picks a picture, and the picture arrives when
// it is decoded: its crop is the same to the last bit whenever it comes, so two recordings of
// one clip are the same.
TEST_F(HologramPicture, HasOneCropWhereverTheClipHasTurnedItsCard) {
    ASSERT_NO_FATAL_FAILURE(ChooseIt(false));
    auto* renderer = surface->GetComponent<holo::MeshRenderer>();
    holo::Animation* animation = hologram->GetAnimation();
    ASSERT_NE(animation, nullptr);
    holo::AnimationState* clip = animation->GetState(HologramEntity::kClip);
    ASSERT_NE(clip, nullptr);
    const auto picture = holo::Texture2D::FromImage(holo::Image(300, 200));
    std::optional<holo::Vec4> first;
    for (float t = 0.0f; t < clip->length(); t += clip->length() / 23.0f) {
        SCOPED_TRACE("the clip at " + std::to_string(t) + " s");
        clip->SetTime(t);
        animation->Sample();
        ASSERT_TRUE(Chooser()->onTextureChanged) << "the hologram takes pictures";
        Chooser()->onTextureChanged(picture);
        const holo::Vec4 st = renderer->sharedMaterial()->GetVector("_MainTex_ST");
        // The square card shows the centred square of the 3:2 picture.
        EXPECT_NEAR(st.x, 2.0f / 3.0f, 1e-5f);
        EXPECT_NEAR(st.y, 1.0f, 1e-5f);
        EXPECT_NEAR(st.z, 1.0f / 6.0f, 1e-5f);
        EXPECT_NEAR(st.w, 0.0f, 1e-5f);
        if (!first)
            first = st;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(st[i], (*first)[i]) << "T_ST[" << i << "]: not one bit moves with the card";
    }
}
