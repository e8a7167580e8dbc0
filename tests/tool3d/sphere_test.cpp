// The text sphere's phases (seeded, so every run samples the same draws) and its text picture,
// which is drawn again whenever the text or the colour changes, and only then.
#include <functional>

#include <holo/render/Camera.h>
#include <holo/render/Material.h>
#include <holo/render/MeshRenderer.h>
#include <holo/ui/Text.h>

#include "ToolFixture.h"
#include "entities/SphereEntity.h"
#include "screens/ChooseModuleForm.h"

using namespace holostage;
using holostage::test::ToolFixture;

// Checks the phase draw by itself over many seeds, then follows it into a running sphere, and last
// counts how often the text picture is made when the text or the colour changes. The seed is a
// static that has to be set before Start for the sphere to draw from it, and the fixture clears it
// afterwards. The tests that read pixels or count captures start with rendering on and wait for a
// first capture, so that there is a picture to compare with.
TEST(SpherePhases, EveryPhaseLiesInTheBandRangeAndBothEndsAreDrawn) {
    for (int bands : {1, 2, 3, 5, 8}) {
        // Both start outside the valid range, so the first phase replaces them. With 3 bands they
        // begin at 3 and -1 and must end at 0 and 2; a draw that missed an end would leave 1 or
        // more, or 1 or less.
        int lowest = bands, highest = -1;
        for (uint32_t seed = 1; seed <= 200; ++seed) {
            // A new generator for each seed makes every draw repeatable by its seed alone, which
            // the failure messages print.
            std::mt19937 random(seed);
            const std::vector<int32_t> phases = SphereEntity::DrawPhases(bands, random);
            ASSERT_EQ(phases.size(), static_cast<std::size_t>(bands)) << "one phase per band";
            for (int32_t p : phases) {
                ASSERT_GE(p, 0) << bands << " bands, seed " << seed;
                ASSERT_LT(p, bands) << bands << " bands, seed " << seed;
                lowest = std::min(lowest, p);
                highest = std::max(highest, p);
            }
        }
        EXPECT_EQ(lowest, 0) << bands << " bands: the first phase is drawn";
        EXPECT_EQ(highest, bands - 1) << bands << " bands: the last phase is drawn";
    }
    std::mt19937 none(1);
    EXPECT_TRUE(SphereEntity::DrawPhases(0, none).empty());
}

namespace {

class Sphere : public ToolFixture {
protected:
    void TearDown() override {
        // The seed is static and would otherwise carry over into later tests in the same process.
        SphereEntity::phaseSeed.reset();
        ToolFixture::TearDown();
    }
    SphereEntity* Shown() {
        // Named in full because this Shown hides the base class's template. The result is null
        // when no sphere is shown and also when there are two.
        auto shown = ToolFixture::Shown<SphereEntity>();
        return shown.size() == 1 ? shown[0] : nullptr;
    }
    // Whether the sphere's text picture holds a pixel of about `colour` (the letters' cores).
    static bool PictureShows(const SphereEntity& sphere, const holo::Color& colour) {
        // Needs a texture to exist, so call it only after a capture.
        const holo::Texture2D& picture = *sphere.Texture();
        // Looks at every second pixel of every second row, a quarter of the picture; the match has
        // to be an area wider than one pixel to be found reliably.
        for (int y = 0; y < picture.Height(); y += 2)
            for (int x = 0; x < picture.Width(); x += 2) {
                const holo::Color c = picture.GetPixel(x, y);
                // Skips mostly transparent pixels, whose colour says little about the letters.
                // White letters do not pass for the red used below: their green is 1 against 0.3,
                // a difference of 0.7.
                if (c.w > 0.5f && std::abs(c.x - colour.x) < 0.1f &&
                    std::abs(c.y - colour.y) < 0.1f && std::abs(c.z - colour.z) < 0.1f)
                    return true;
            }
        return false;
    }
};

}  // namespace

TEST_F(Sphere, ASeededSphereScrollsFromTheSeedsPhases) {
    SphereEntity::phaseSeed = 20270102u;
    Start();
    ASSERT_TRUE(FramesUntil([&] { return Shown() != nullptr; }, 30));
    SphereEntity* sphere = Shown();
    const int bands = static_cast<int>(sphere->MeshRenderers().size());
    ASSERT_GE(bands, 2);
    // A second generator with the same seed matches only if the sphere's phases are the first
    // thing drawn from its own, for the same number of bands.
    std::mt19937 random(20270102u);
    EXPECT_EQ(sphere->RandomInterval(), SphereEntity::DrawPhases(bands, random));
    Frames(1);
    // Read straight after a tick, with none before the checks, so it is the time the offsets were
    // set from. A band with phase 3 at t = 2 is expected at 0.3 + 0.16 = 0.46.
    const double t = holo::Time::time;
    for (int k = 0; k < bands; ++k)
        EXPECT_NEAR(sphere->MeshRenderers()[k]->sharedMaterial()->GetFloat("_OffsetX"),
                    sphere->RandomInterval()[k] * 0.1 + t * 0.08, 1e-3)
            << "band " << k;
}

TEST_F(Sphere, AColourChangeCapturesTheTextPictureAgain) {
    Start(/*render=*/true);
    ASSERT_TRUE(FramesUntil([&] { return Shown() && Shown()->CaptureCount() > 0; }, 60))
        << "the first text picture";
    SphereEntity* sphere = Shown();
    // Lets any capture still due from the start happen before the count is taken.
    Frames(5);
    const int before = sphere->CaptureCount();
    const holo::Color red(1, 0.3f, 0.3f, 1);
    // Shows that red is absent beforehand, so finding it later proves the new capture and not an
    // old pixel.
    ASSERT_FALSE(PictureShows(*sphere, red)) << "white letters first";
    ChooseModuleForm::Open()->ChangeStereoColor(red);
    ASSERT_TRUE(FramesUntil([&] { return sphere->CaptureCount() > before; }, 30))
        << "a colour change is captured again";
    EXPECT_TRUE(PictureShows(*sphere, red)) << "the bands show the letters in the new colour";
    for (holo::MeshRenderer* r : sphere->MeshRenderers())
        EXPECT_EQ(r->sharedMaterial()->GetTexture("_BaseMap").get(), sphere->Texture().get());
}

TEST_F(Sphere, ItsTextCanvasIsDrawnOnlyWhenTheTextOrColourChanges) {
    Start(/*render=*/true);
    ASSERT_TRUE(FramesUntil([&] { return Shown() && Shown()->CaptureCount() > 0; }, 60))
        << "the first text picture";
    SphereEntity* sphere = Shown();
    Frames(5);
    holo::Camera* textCamera = sphere->node()->GetComponentInChildren<holo::Camera>(true);
    ASSERT_NE(textCamera, nullptr);
    int draws = 0;
    // Counts the text camera's draws apart from the sphere's captures, so a canvas drawn without a
    // capture is noticed too.
    const auto id = textCamera->onPostRender.AddListener([&](holo::Camera&) { ++draws; });
    ChooseModuleForm* chooser = ChooseModuleForm::Open();
    const holo::Color red(1, 0.3f, 0.3f, 1);
    struct Case {
        const char* what;
        std::function<void()> change;
        int pictures;
    };
    // Order matters, as each case starts from what the last one left. "Sphere 42" costs one
    // picture the first time and none in the final case, although the colour changed in between.
    const Case cases[] = {
        {"frames with nothing changed", [] {}, 0},
        {"the same text again", [&] { chooser->ChangeStereoContent(ChooseModuleForm::Content); },
         0},
        {"a new text", [&] { chooser->ChangeStereoContent("Sphere 42"); }, 1},
        {"the same colour again", [&] { chooser->ChangeStereoColor(chooser->currentColor); }, 0},
        {"a new colour", [&] { chooser->ChangeStereoColor(red); }, 1},
        {"the text shown before", [&] { chooser->ChangeStereoContent("Sphere 42"); }, 0},
    };
    for (const Case& c : cases) {
        const int drawsBefore = draws, capturesBefore = sphere->CaptureCount();
        c.change();
        // Runs well beyond the change so that a late or repeated draw is counted as well; a new
        // text must add exactly one in all 30 frames.
        Frames(30);
        EXPECT_EQ(draws - drawsBefore, c.pictures) << c.what << ": text canvas draws";
        EXPECT_EQ(sphere->CaptureCount() - capturesBefore, c.pictures) << c.what << ": pictures";
    }
    for (holo::ui::Text* text : sphere->TextMesh())
        EXPECT_EQ(text->text(), SphereEntity::SphereMarkup("Sphere 42"));
    EXPECT_TRUE(PictureShows(*sphere, red)) << "the picture holds the last change";
    // The listener refers to the local draws, while the app lives on until TearDown, so it has to
    // be removed before the test returns.
    textCamera->onPostRender.RemoveListener(id);
}
