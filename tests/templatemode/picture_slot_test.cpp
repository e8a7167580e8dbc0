// A picture from the host in a template's square picture slot fills the slot and keeps its
// shape: a disc drawn on a wide, a widescreen or a tall picture is still round and centred.
#include "../support/SurfaceShot.h"
#include "TemplateTestSupport.h"

using namespace holostage;

namespace {
class DrawnTemplateMode : public test::TemplateMode {
public:
    DrawnTemplateMode() { drawn = true; }
};
}  // namespace

TEST_F(DrawnTemplateMode, APictureInASquareSlotIsCroppedCentredNotStretched) {
    ASSERT_TRUE(ShowTemplate("900", "templates/fixture", 5));
    holo::Node* slot = Item(EditorType::Image, 1)->go.Get();
    auto* renderer = slot->GetComponent<holo::MeshRenderer>();
    struct Case {
        const char* name;
        int width, height;
        const char* file;
    };
    const Case cases[] = {{"3:2", 300, 200, "disc 3x2.png"},
                          {"16:10", 320, 200, "disc 16x10.png"},
                          {"1:2", 150, 300, "disc 1x2.png"}};
    Click(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path file = work / c.file;
        ASSERT_TRUE(holo::SavePng(test::DiscPicture(c.width, c.height), file));
        const auto before = renderer->material()->GetTexture("_MainTex");
        Send(R"({"message":"select","url":")" + file.string() + R"("})");
        ASSERT_TRUE(FramesUntil(
            [&] { return renderer->material()->GetTexture("_MainTex") != before; }, 120));
        const holo::Image shot = test::ShootSurface(application->GetEngine(), *slot);
        const test::DarkBox disc = test::FindDark(shot);
        ASSERT_FALSE(disc.Empty()) << "the disc is drawn";
        EXPECT_NEAR(disc.Width(), disc.Height(), 4) << "a disc stays round";
        EXPECT_NEAR(disc.Height(), 0.6f * static_cast<float>(shot.height), 5);
        EXPECT_NEAR(disc.CentreX(), 0.5f * static_cast<float>(shot.width), 3);
        EXPECT_NEAR(disc.CentreY(), 0.5f * static_cast<float>(shot.height), 3);
    }
}
