// The style chooser and the three 3D-tool items, without drawing.
#include <filesystem>

#include <holo/anim/Animation.h>
#include <holo/anim/VideoPlayer.h>
#include <holo/render/Material.h>
#include <holo/render/MeshRenderer.h>
#include <holo/text/RichText.h>
#include <holo/text/TextMeshGenerator.h>
#include <holo/text/Utf8.h>
#include <holo/ui/Button.h>
#include <holo/ui/InputField.h>
#include <holo/ui/Text.h>
#include <holo/ui/Toggle.h>

#include "ToolFixture.h"
#include "bridge/AcceptMobileCommand.h"
#include "entities/HologramEntity.h"
#include "entities/SphereEntity.h"
#include "entities/ToolVTextEntity.h"

using namespace holostage;
using holostage::test::ToolFixture;

namespace {
// Drives the chooser through its buttons, toggles and input field, lets frames pass, and checks
// the entities and materials that result. The text and scale tests call static functions and need
// no running application; the fixture's tests start one and wait for the first sphere. Typed text
// and picked pictures sit in static members of ChooseModuleForm, so they can outlast the chooser
// and reach an item shown later. Live changes go through callbacks such as onTextureChanged, which
// an item must let go when it is hidden.
class StyleChooser : public ToolFixture {
protected:
    // The sphere needs some frames to appear after Start. A failed ASSERT here makes GoogleTest
    // skip the test body, so the tests can count on an open chooser with a sphere.
    void SetUp() override {
        Start();
        ASSERT_TRUE(FramesUntil([&] { return !Shown<SphereEntity>().empty(); }, 30))
            << "the chooser opens a sphere";
    }
    // The picture style goes on before the type button is pressed, and three frames then let the
    // hologram appear. Type 1 presses the first button, any other number the second. The ASSERT
    // ends only this helper, not the calling test.
    void ShowHologram(int type) {
        ASSERT_NE(Chooser(), nullptr);
        Chooser()->toggle_picture->SetIsOn(true);
        type == 1 ? Chooser()->Type1Button() : Chooser()->Type2Button();
        Frames(3);
    }
    // Null means no sphere or more than one, so a non-null result also proves that exactly one is
    // shown.
    SphereEntity* Sphere() {
        auto shown = Shown<SphereEntity>();
        return shown.size() == 1 ? shown[0] : nullptr;
    }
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

// --- Text of the sphere ---

TEST(SphereText, DoublesToAtLeastSixCharactersWithNoBreakSpaces) {
    struct Case {
        const char* text;
        const char* shown;
    };
    // The text is doubled until it has six characters or more, so "x" goes 1, 2, 4, 8 and "abc"
    // stops at 6. Characters count, not bytes: the two Chinese characters fill six bytes in UTF-8
    // and are still doubled twice. The empty text must be left alone, since doubling it would
    // never reach six.
    const Case cases[] = {
        {"ab", "abababab"},           {"abcdef", "abcdef"},
        {"abcdefgh", "abcdefgh"},     {"abc", "abcabc"},
        {"a b", "a\u00A0ba\u00A0b"},  {"x", "xxxxxxxx"},
        {"你好", "你好你好你好你好"}, {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SphereEntity::DoubledText(c.text), c.shown) << "for '" << c.text << "'";
}

// The markup holds the doubled text twice, the second time inside the size tag. For "ab" that is 8
// characters a copy and 16 in all.
TEST(SphereText, MarkupRepeatsTheTextAtSizeFiveAndShowsTypedTagsLiterally) {
    EXPECT_EQ(holo::ParseRichText(SphereEntity::SphereMarkup(""), 100).text, U"")
        << "an empty text: the two tags alone";
    EXPECT_EQ(SphereEntity::SphereMarkup(""), "<size=5></size>");

    const holo::RichText ab = holo::ParseRichText(SphereEntity::SphereMarkup("ab"), 100);
    EXPECT_EQ(ab.text, U"abababababababab");
    ASSERT_EQ(ab.runs.size(), 2u);
    EXPECT_FLOAT_EQ(ab.runs[0].size, 100) << "the first copy at the element's own size";
    EXPECT_FLOAT_EQ(ab.runs[1].size, 5) << "the second copy at size 5";

    // Nine characters are already enough, so nothing is doubled and each run holds the text once.
    // Were the typed tag parsed, it would vanish from the text and the first run would not keep
    // size 100.
    const holo::RichText typed = holo::ParseRichText(SphereEntity::SphereMarkup("<size=90>"), 100);
    EXPECT_EQ(typed.text, U"<size=90><size=90>") << "typed tags are text, never markup";
    ASSERT_EQ(typed.runs.size(), 2u);
    EXPECT_FLOAT_EQ(typed.runs[0].size, 100);
}

// The argument is half the width of the letters, and the scale is 3.5 divided by it. A half width
// of 7 means letters 14 units wide, which 0.5 brings down to 7. Zero cannot be divided by and gets
// scale 1.
TEST(ToolText, ContainerKeepsTheLettersSevenUnitsWide) {
    EXPECT_FLOAT_EQ(ToolVTextEntity::ContainerScale(1.0f), 3.5f) << "letters 2 units wide";
    EXPECT_FLOAT_EQ(ToolVTextEntity::ContainerScale(7.0f), 0.5f);
    EXPECT_FLOAT_EQ(ToolVTextEntity::ContainerScale(0.0f), 1.0f)
        << "spaces only: no infinite scale";
}

// --- Chooser ---

TEST_F(StyleChooser, OpensWithASphereShowingTheDefaultText) {
    EXPECT_EQ(ChooseModuleForm::Content, ChooseModuleForm::kDefaultContent);
    ASSERT_NE(Sphere(), nullptr);
    ASSERT_FALSE(Sphere()->TextMesh().empty());
    for (holo::ui::Text* text : Sphere()->TextMesh())
        EXPECT_EQ(text->text(), SphereEntity::SphereMarkup(ChooseModuleForm::kDefaultContent));
    EXPECT_TRUE(Chooser()->toggle_text->isOn());
    EXPECT_TRUE(Chooser()->g_vtextstyle->ActiveSelf());
    EXPECT_FALSE(Chooser()->g_picture->ActiveSelf());
    EXPECT_TRUE(Chooser()->g_text_typechoose->ActiveSelf()) << "the type buttons show first";
    EXPECT_FALSE(Chooser()->g_text_colorchoose->ActiveSelf());
}

TEST_F(StyleChooser, SphereBandsScrollFromRandomPhasesAndLiveOnTheirOwnMaterials) {
    SphereEntity* sphere = Sphere();
    ASSERT_NE(sphere, nullptr);
    const auto& renderers = sphere->MeshRenderers();
    ASSERT_GE(renderers.size(), 2u);
    for (int32_t phase : sphere->RandomInterval()) {
        EXPECT_GE(phase, 0);
        EXPECT_LT(phase, static_cast<int32_t>(renderers.size()));
    }
    EXPECT_NE(renderers[0]->sharedMaterial(), renderers[1]->sharedMaterial());
    // This frame brings the offsets up to date with the clock. The time is read before another
    // frame runs, so both sides of the comparison use the same moment.
    Frames(1);
    const double t = holo::Time::time;
    for (std::size_t k = 0; k < renderers.size(); ++k)
        EXPECT_NEAR(renderers[k]->sharedMaterial()->GetFloat("_OffsetX"),
                    sphere->RandomInterval()[k] * 0.1 + t * 0.08, 1e-3);
}

TEST_F(StyleChooser, TypedTextReachesTheSphereAndAnEmptyTextIsStoredToo) {
    Chooser()->inputfield_content->SetText("ab");
    EXPECT_EQ(ChooseModuleForm::Content, "ab");
    EXPECT_EQ(Sphere()->TextMesh()[0]->text(), SphereEntity::SphereMarkup("ab"));
    Chooser()->inputfield_content->SetText("");
    EXPECT_EQ(ChooseModuleForm::Content, "");
    EXPECT_EQ(Sphere()->TextMesh()[0]->text(), "<size=5></size>");
}

TEST_F(StyleChooser, ClosingAndReopeningShowsANewSphereWithTheDefaultText) {
    Chooser()->inputfield_content->SetText("changed");
    SphereEntity* first = Sphere();
    ASSERT_NE(first, nullptr);
    // Only the number is carried across the close, because the pointer may no longer be usable
    // once the old sphere is hidden.
    const int firstId = first->Id();
    Chooser()->Close(true);
    Frames(2);
    EXPECT_FALSE(ChooseModuleForm::hasSetUp);
    EXPECT_EQ(ChooseModuleForm::Content, "changed") << "the text outlives the chooser";
    UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::ChooseModuleForm);
    // Sphere() is also null while the old and the new sphere are both shown, so the wait ends only
    // when the new one stands alone.
    ASSERT_TRUE(FramesUntil([&] { return Sphere() && Sphere()->Id() != firstId; }, 30));
    EXPECT_EQ(ChooseModuleForm::Content, ChooseModuleForm::kDefaultContent);
    EXPECT_EQ(Sphere()->TextMesh()[0]->text(),
              SphereEntity::SphereMarkup(ChooseModuleForm::kDefaultContent));
    EXPECT_EQ(Shown<SphereEntity>().size(), 1u) << "the old sphere was hidden";
}

TEST_F(StyleChooser, TypeAndColourTogglesSwapTheirRows) {
    Chooser()->toggle_vtext_color->SetIsOn(true);
    EXPECT_TRUE(Chooser()->g_text_colorchoose->ActiveSelf());
    EXPECT_FALSE(Chooser()->g_text_typechoose->ActiveSelf());
    Chooser()->toggle_vtext_type->SetIsOn(true);
    EXPECT_FALSE(Chooser()->g_text_colorchoose->ActiveSelf());
    EXPECT_TRUE(Chooser()->g_text_typechoose->ActiveSelf());
}

TEST_F(StyleChooser, ColourButtonsPassTheirOwnColour) {
    Chooser()->toggle_vtext_color->SetIsOn(true);
    holo::Node* red = Chooser()->g_text_colorchoose->Find("Button_Color_Red");
    ASSERT_NE(red, nullptr);
    red->GetComponent<holo::ui::Button>()->onClick.Invoke();
    EXPECT_EQ(Chooser()->currentColor, holo::Color(1, 0.3f, 0.3f, 1));
    for (holo::ui::Text* text : Sphere()->TextMesh())
        EXPECT_EQ(text->GetColor(), holo::Color(1, 0.3f, 0.3f, 1));
}

// The colour is picked while no text item exists, so the text has to get it from what the chooser
// stored, not from the callback.
TEST_F(StyleChooser, ToolTextUsesFontTwoAndTakesAColourChosenBeforeItExisted) {
    ShowHologram(1);
    ASSERT_EQ(Shown<HologramEntity>().size(), 1u);
    const holo::Color green(0.25f, 0.85f, 0.45f, 1);
    Chooser()->ChangeStereoColor(green);
    EXPECT_FALSE(Chooser()->OnColorChanged) << "no text item listens while the hologram is shown";
    // The generator is shared, so index 0 is set first; finding 2 later shows that the text item
    // changed it.
    holo::TextMeshGenerator::Default().SetDefaultFontIndex(0);
    Chooser()->toggle_text->SetIsOn(true);
    Chooser()->ShowToolVText();
    ASSERT_TRUE(FramesUntil([&] { return !Shown<ToolVTextEntity>().empty(); }, 30));
    ToolVTextEntity* text = Shown<ToolVTextEntity>()[0];
    EXPECT_EQ(holo::TextMeshGenerator::Default().DefaultFontIndex(), ToolVTextEntity::kFontIndex);
    EXPECT_EQ(ToolVTextEntity::kFontIndex, 2);
    ASSERT_NE(text->VText(), nullptr) << "the default text was built";
    const auto renderers = text->VText()->GetComponentsInChildren<holo::MeshRenderer>(true);
    ASSERT_FALSE(renderers.empty());
    for (auto* renderer : renderers)
        for (const auto& material : renderer->sharedMaterials())
            EXPECT_EQ(material->color(), green);
    EXPECT_TRUE(Shown<HologramEntity>().empty()) << "one 3D-tool item at a time";
    // The extent is half the width, so scale times extent must give 3.5. Letters with an extent of
    // 1.75 would need a scale of 2.
    EXPECT_NEAR(text->Container()->LocalScale().x * text->bounds().extents.x, 3.5f, 1e-3)
        << "7 units wide";

    // New letters take the current colour again; an empty text removes them.
    Chooser()->ChangeStereoContent("AB");
    ASSERT_NE(text->VText(), nullptr);
    for (auto* renderer : text->VText()->GetComponentsInChildren<holo::MeshRenderer>(true))
        EXPECT_EQ(renderer->sharedMaterial()->color(), green);
    Chooser()->ChangeStereoContent("");
    EXPECT_EQ(text->VText(), nullptr);
}

TEST_F(StyleChooser, ToolTextRestartRewindsItsClip) {
    Chooser()->ShowToolVText();
    ASSERT_TRUE(FramesUntil([&] { return !Shown<ToolVTextEntity>().empty(); }, 30));
    ToolVTextEntity* text = Shown<ToolVTextEntity>()[0];
    // The clip has to move away from zero first, or the zero after the restart would prove
    // nothing.
    Frames(30);
    auto* animation = text->node()->GetComponentInChildren<holo::Animation>(true);
    ASSERT_NE(animation, nullptr);
    holo::AnimationState* clip = animation->GetState(ToolVTextEntity::kClip);
    ASSERT_NE(clip, nullptr);
    EXPECT_GT(clip->time, 0.2f) << "the clip plays";
    text->ResetPlayState();
    EXPECT_FLOAT_EQ(clip->time, 0.0f);
}

TEST_F(StyleChooser, EachHologramTypeShowsOnceAndTheOtherTypeReplacesIt) {
    ShowHologram(1);
    // ShowHologram has already pressed this button once, so these are the second and third
    // presses, made with the hologram up.
    Chooser()->Type1Button();
    Frames(3);
    Chooser()->Type1Button();
    Frames(3);
    auto shown = Shown<HologramEntity>();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->GetEntity()->assetName, "entities/HOLOGRAM01.node");
    EXPECT_TRUE(Shown<SphereEntity>().empty());
    Chooser()->Type2Button();
    Frames(3);
    shown = Shown<HologramEntity>();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->GetEntity()->assetName, "entities/HOLOGRAM02.node");
}

// Both presses come before any frame runs, so the second arrives while the first request may still
// be under way. ShowHologram would not do here, as it lets frames pass after a single press.
TEST_F(StyleChooser, TwoQuickTapsOfOneTypeStillShowOneHologram) {
    Chooser()->toggle_picture->SetIsOn(true);
    Chooser()->Type1Button();
    Chooser()->Type1Button();
    Frames(5);
    EXPECT_EQ(Shown<HologramEntity>().size(), 1u);
}

TEST_F(StyleChooser, HologramRestartRewindsEveryVideoAndItsClip) {
    ShowHologram(1);
    HologramEntity* hologram = Shown<HologramEntity>()[0];
    ASSERT_GE(hologram->VideoPlayers().size(), 2u);
    for (holo::VideoPlayer* player : hologram->VideoPlayers())
        EXPECT_TRUE(std::filesystem::exists(player->url()))
            << player->url() << " is a clip the build made";
    Frames(40);
    holo::AnimationState* clip = hologram->GetAnimation()->GetState(HologramEntity::kClip);
    ASSERT_NE(clip, nullptr);
    EXPECT_GT(clip->time, 0.3f);
    for (holo::VideoPlayer* player : hologram->VideoPlayers())
        EXPECT_GT(player->time(), 0.3) << player->url();
    // The restart has to reach the clip and each player, or they would run out of step. No frame
    // runs before the checks, since one could move the times on from zero.
    hologram->ResetPlayState();
    EXPECT_FLOAT_EQ(clip->time, 0.0f);
    for (holo::VideoPlayer* player : hologram->VideoPlayers())
        EXPECT_DOUBLE_EQ(player->time(), 0.0);
}

// selectImage is the hook through which a host picture reaches the chooser. It is set when the
// picture style goes on and cleared when the text style takes over, so the later select command
// finds no hook and m_LastTexture stays null.
TEST_F(StyleChooser, PictureStyleRoutesHostPicturesOnlyWhileItIsOn) {
    AcceptMobileCommand& receiver = *AcceptMobileCommand::Instance();
    Chooser()->toggle_picture->SetIsOn(true);
    EXPECT_TRUE(receiver.selectImage) << "the picture style waits for host pictures";
    Chooser()->toggle_text->SetIsOn(true);
    EXPECT_FALSE(receiver.selectImage) << "leaving it clears the callback";
    EXPECT_TRUE(Chooser()->g_vtextstyle->ActiveSelf());
    const std::string picture =
        std::string(HOLO_SOURCE_DIR) + "/assets/Resources/Textures/test1.png";
    Send(R"({"message":"select","url":")" + picture + R"("})");
    Frames(5);
    EXPECT_EQ(ChooseModuleForm::m_LastTexture, nullptr)
        << "the select command no longer reaches the chooser";
}

// The unreadable picture comes first, while the placeholder is still there to compare with and
// m_LastTexture is still null.
TEST_F(StyleChooser, APickedPictureLandsOnThePictureSurfaceAndAnUnreadableOneChangesNothing) {
    ShowHologram(1);
    HologramEntity* hologram = Shown<HologramEntity>()[0];
    holo::Node* surface = Named(*hologram->node(), "Texture_01");
    ASSERT_NE(surface, nullptr);
    auto material = surface->GetComponent<holo::MeshRenderer>()->sharedMaterial();
    const auto placeholder = material->mainTexture();
    Chooser()->ChoosePictureButton();
    EXPECT_EQ(Count("selectFile"), 1);
    EXPECT_EQ(events.back(), R"({"message":"selectFile","type":"image"})");

    Send(R"({"message":"select","url":"/no/such/picture.png"})");
    Frames(5);
    EXPECT_EQ(material->mainTexture(), placeholder) << "a picture that cannot be read is ignored";
    EXPECT_EQ(ChooseModuleForm::m_LastTexture, nullptr);

    const std::string picture =
        std::string(HOLO_SOURCE_DIR) + "/assets/Resources/Textures/test1.png";
    Send(R"({"message":"select","url":")" + picture + R"("})");
    // Loading may take some frames, so the wait is on m_LastTexture. The surface must then show
    // that very texture object, not a second copy.
    ASSERT_TRUE(FramesUntil([&] { return ChooseModuleForm::m_LastTexture != nullptr; }, 30));
    EXPECT_EQ(material->mainTexture(), ChooseModuleForm::m_LastTexture);

    // The other type takes the last picture when it is shown.
    Chooser()->Type2Button();
    Frames(3);
    HologramEntity* second = Shown<HologramEntity>()[0];
    holo::Node* secondSurface = Named(*second->node(), "Texture_01");
    ASSERT_NE(secondSurface, nullptr);
    EXPECT_EQ(secondSurface->GetComponent<holo::MeshRenderer>()->sharedMaterial()->mainTexture(),
              ChooseModuleForm::m_LastTexture);
}

TEST_F(StyleChooser, APictureForAHiddenHologramIsNotApplied) {
    ShowHologram(1);
    HologramEntity* hologram = Shown<HologramEntity>()[0];
    holo::Node* surface = Named(*hologram->node(), "Texture_01");
    auto material = surface->GetComponent<holo::MeshRenderer>()->sharedMaterial();
    const auto before = material->mainTexture();
    EntityExtension::HideEntity(GameEntry::Entity(), hologram);
    // No frame runs between the hide and this call, so it acts like a picture that arrives just
    // after the hologram has gone.
    hologram->SetUpMainTex(holo::Texture2D::White());
    EXPECT_EQ(material->mainTexture(), before);
    EXPECT_FALSE(Chooser()->onTextureChanged) << "a hidden hologram unhooks itself";
}

TEST_F(StyleChooser, ChoosingAPictureWithoutAHologramSendsNothing) {
    Chooser()->toggle_picture->SetIsOn(true);
    Chooser()->ChoosePictureButton();
    EXPECT_EQ(Count("selectFile"), 0);
}

TEST_F(StyleChooser, AHologramHiddenWhileTheChooserIsClosedLeavesItAlone) {
    ShowHologram(1);
    ChooseModuleForm* chooser = Chooser();
    chooser->Close(true);
    // Closed, but its node lives until the end of this frame.
    ASSERT_EQ(ChooseModuleForm::Open(), nullptr);
    // An empty function stands in for a hook: a hologram that cleared onTextureChanged on its way
    // out would leave it unset, and the check after the hide would fail.
    chooser->onTextureChanged = [](const std::shared_ptr<holo::Texture2D>&) {
    };
    SingleEntityManager::HideLastEntity();
    EXPECT_TRUE(chooser->onTextureChanged) << "the closed chooser was not touched";
    // The hook is taken off before the frames that end the closed chooser's node; the pointer is
    // not used after them.
    chooser->onTextureChanged = nullptr;
    Frames(2);
    EXPECT_TRUE(Shown<HologramEntity>().empty());
}

// The second argument of Start switches debug mode on. Unlike StyleChooser, this does not wait for
// the sphere, so the test does that itself.
class StyleChooserDebug : public ToolFixture {
protected:
    void SetUp() override { Start(false, true); }
};

TEST_F(StyleChooserDebug, DebugModeAnswersAPictureRequestWithTheTestPicture) {
    ASSERT_TRUE(FramesUntil([&] { return !Shown<SphereEntity>().empty(); }, 30));
    Chooser()->toggle_picture->SetIsOn(true);
    Chooser()->Type1Button();
    Frames(3);
    ASSERT_EQ(Shown<HologramEntity>().size(), 1u);
    holo::Node* surface = Shown<HologramEntity>()[0]->node()->FindDeep("Texture_01");
    ASSERT_NE(surface, nullptr);
    // No frame runs between this call and the texture check, so the test picture must be on the
    // surface by the time the call returns.
    Chooser()->ChoosePictureButton();
    EXPECT_EQ(Count("selectFile"), 1) << "the host is still asked";
    auto texture = surface->GetComponent<holo::MeshRenderer>()->sharedMaterial()->mainTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->Width(), 512) << "the built-in test picture, delivered at once";
}
