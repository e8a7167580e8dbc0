// The style chooser shows what is chosen: the current colour's swatch, the type button of the
// shown item, and "Choose picture" only usable while a hologram can take a picture. A hologram
// before any picture shows a calm default picture, not a pattern that reads as a missing one.
#include <cmath>

#include <holo/render/Material.h>
#include <holo/render/MeshRenderer.h>
#include <holo/ui/Button.h>
#include <holo/ui/Toggle.h>

#include "ToolFixture.h"
#include "entities/HologramEntity.h"
#include "entities/SphereEntity.h"
#include "entities/ToolVTextEntity.h"

using namespace holostage;
using holostage::test::ToolFixture;

namespace {
// Works the chooser by invoking its buttons and reads the marks back as short strings or name
// lists, so one comparison covers both what is marked and what is not. The first test is a single
// walk in which each step starts from the state the one before left, so its steps cannot be
// reordered freely. The second reads the default picture's pixels straight from the hologram's
// material, which needs no drawing. SetUp waits for the opening sphere, the state both tests start
// from.
class SelectedStates : public ToolFixture {
protected:
    void SetUp() override {
        Start();
        ASSERT_TRUE(FramesUntil([&] { return !Shown<SphereEntity>().empty(); }, 30));
        Frames(1);
    }
    // Gives null for an unknown name, which Tap then reports as a failure.
    holo::ui::Button* Swatch(const std::string& name) {
        holo::Node* n = Chooser()->g_text_colorchoose->Find(name);
        return n ? n->GetComponent<holo::ui::Button>() : nullptr;
    }
    // Names of the swatches marked as chosen.
    std::vector<std::string> MarkedSwatches() {
        // Collects every marked swatch instead of stopping at the first, so an old mark left
        // beside the new one makes the list too long and fails the comparison.
        std::vector<std::string> out;
        for (auto* b :
             Chooser()->g_text_colorchoose->GetComponentsInChildren<holo::ui::Button>(true))
            if (Chooser()->IsSwatchMarked(b))
                out.push_back(b->node()->Name());
        return out;
    }
    // Which of sphere, 3D text, hologram 1, hologram 2 are marked, as four letters.
    std::string MarkedTypes() {
        ChooseModuleForm* c = Chooser();
        // Each type has a fixed place in the string: with only the 3D text marked the result is
        // "-T--", and a sphere mark left behind would make it "ST--".
        std::string out;
        out += c->IsMarked(c->button_sphere) ? 'S' : '-';
        out += c->IsMarked(c->button_vtext) ? 'T' : '-';
        out += c->IsMarked(c->button_picture_type1) ? '1' : '-';
        out += c->IsMarked(c->button_picture_type2) ? '2' : '-';
        return out;
    }
    void Tap(holo::ui::Button* button) {
        ASSERT_NE(button, nullptr);
        // Invokes the click directly without looking at interactable, then runs three frames for
        // its effects to show.
        button->onClick.Invoke();
        Frames(3);
    }
    // Searches depth first, the node itself before its children, and returns the first match, or
    // null when there is none.
    static holo::Node* Named(holo::Node& node, std::string_view name) {
        if (node.Name() == name)
            return &node;
        for (const auto& child : node.Children())
            if (holo::Node* found = Named(*child, name))
                return found;
        return nullptr;
    }
};
}  // namespace

TEST_F(SelectedStates, EachTapMarksWhatItChoseAndOnlyThat) {
    ChooseModuleForm* c = Chooser();
    EXPECT_EQ(MarkedTypes(), "S---") << "the chooser opens with a text sphere";
    EXPECT_EQ(MarkedSwatches(), std::vector<std::string>{"Button_Color_White"})
        << "white is the colour it starts with";

    Tap(c->button_vtext);
    EXPECT_EQ(MarkedTypes(), "-T--");
    Tap(Swatch("Button_Color_Red"));
    EXPECT_EQ(MarkedSwatches(), std::vector<std::string>{"Button_Color_Red"});
    Tap(Swatch("Button_Color_Blue"));
    EXPECT_EQ(MarkedSwatches(), std::vector<std::string>{"Button_Color_Blue"});
    Tap(c->button_sphere);
    EXPECT_EQ(MarkedTypes(), "S---");

    c->toggle_picture->SetIsOn(true);
    Frames(1);
    EXPECT_FALSE(c->button_choosepicture->interactable())
        << "no hologram yet: nothing could take the picture";
    // Serves two checks: the count must not move while the button is disabled, and must have grown
    // once a hologram is shown.
    const std::size_t sent = events.size();
    Tap(c->button_choosepicture);
    EXPECT_EQ(events.size(), sent) << "a disabled button asks the host for nothing";

    Tap(c->button_picture_type1);
    ASSERT_TRUE(FramesUntil([&] { return !Shown<HologramEntity>().empty(); }, 30));
    Frames(1);
    EXPECT_EQ(MarkedTypes(), "--1-");
    EXPECT_TRUE(c->button_choosepicture->interactable());
    Tap(c->button_choosepicture);
    // Being above sent also means the list is not empty, which back() on the next line needs.
    ASSERT_GT(events.size(), sent);
    EXPECT_EQ(events.back(), R"({"message":"selectFile","type":"image"})");

    Tap(c->button_picture_type2);
    // Waits on the marks and not on Shown, because the type 1 hologram already on screen could
    // satisfy a wait for any HologramEntity at once.
    ASSERT_TRUE(FramesUntil([&] { return MarkedTypes() == "---2"; }, 30)) << MarkedTypes();
    EXPECT_TRUE(c->button_choosepicture->interactable());

    SingleEntityManager::HideLastEntity();
    Frames(2);
    EXPECT_EQ(MarkedTypes(), "----");
    EXPECT_FALSE(c->button_choosepicture->interactable()) << "the hologram that took it is gone";
}

TEST_F(SelectedStates, AHologramBeforeAnyPictureShowsASmoothDefaultPicture) {
    Chooser()->toggle_picture->SetIsOn(true);
    Chooser()->Type1Button();
    ASSERT_TRUE(FramesUntil([&] { return !Shown<HologramEntity>().empty(); }, 30));
    holo::Node* surface =
        Named(*Shown<HologramEntity>()[0]->node(), HologramEntity::kPictureSurface);
    ASSERT_NE(surface, nullptr);
    auto* renderer = surface->GetComponent<holo::MeshRenderer>();
    ASSERT_NE(renderer, nullptr);
    // The cast gives null both for a missing texture and for one that is not a Texture2D, whose
    // pixels could not be read here.
    auto texture =
        std::dynamic_pointer_cast<holo::Texture2D>(renderer->sharedMaterial()->mainTexture());
    ASSERT_NE(texture, nullptr) << "the surface shows a picture of its own";
    const holo::Image& image = texture->GetImage();
    // A tiny picture would leave few or no pixel pairs in the middle to compare, and the
    // smoothness check would pass without proving anything.
    ASSERT_GT(image.width, 16);
    // Inside its border the picture has no hard edge such as a checkerboard's squares.
    float step = 0.0f;
    // Covers the middle half each way: for 64 by 64 pixels, y runs from 16 to 47 and x from 16 to
    // 46, so the neighbours at x + 1 and y + 1 stay inside the image.
    for (int y = image.height / 4; y < image.height * 3 / 4; ++y)
        for (int x = image.width / 4; x + 1 < image.width * 3 / 4; ++x) {
            const holo::Color a = image.GetPixel(x, y), b = image.GetPixel(x + 1, y),
                              d = image.GetPixel(x, y + 1);
            // Compares the three colour channels and leaves out alpha. The largest single step
            // counts, not an average: squares of 0.4 and 0.6 give 0.2 at their edges, far above
            // the 0.03 limit, however few edges there are.
            for (int k = 0; k < 3; ++k)
                step = std::max({step, std::abs(a[k] - b[k]), std::abs(a[k] - d[k])});
        }
    EXPECT_LT(step, 0.03f) << "largest step between neighbouring pixels";
}
