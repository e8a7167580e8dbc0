/*
 * Drives volumetric texts and labels through the app's own forms: an add button creates an item
 * and opens its editor, typed words and toggles reach the item live, and confirming or cancelling
 * decides whether it is placed on the timeline or discarded. Two plain tests check static
 * functions; the others share a fixture that runs the app against a local cloud. Opening, loading,
 * closing and hiding take several frames, so the tests step frames or wait for a condition before
 * they look. Raw pointers to forms and items do not keep them alive, so whatever may disappear is
 * held in a holo::Ref and tested before use.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <holo/render/Camera.h>

#include <filesystem>
#include <fstream>
#include <set>

#include <holo/devcloud/Server.h>
#include <holo/render/Renderer.h>
#include <holo/text/RichText.h>
#include <holo/text/Utf8.h>
#include <holo/ui/Button.h>
#include <holo/ui/InputField.h>
#include <holo/ui/RectTransform.h>
#include <holo/ui/ScrollRect.h>
#include <holo/ui/Text.h>
#include <holo/ui/Toggle.h>

#include "../journey/JourneyFixture.h"
#include "../support/AppFixture.h"
#include "bridge/EntityExtension.h"
#include "content/AssetBundleUtility.h"
#include "entities/LabelEntity.h"
#include "entities/VTextEntity.h"
#include "localization/TextElement.h"
#include "screens/CommonButtonForm.h"
#include "screens/CommonEditForm.h"
#include "screens/FreeCreateForm.h"
#include "screens/LabelEditForm.h"
#include "timeline/TimeLineForm.h"

using namespace holostage;
namespace fs = std::filesystem;

namespace {

// World-space box of every letter or board below `node`.
holo::Bounds WorldBox(holo::Node* node) {
    // The first renderer's box replaces the default one, which would otherwise be part of the
    // union. A node without renderers returns the default box.
    holo::Bounds box;
    bool first = true;
    for (holo::Renderer* r : node->GetComponentsInChildren<holo::Renderer>()) {
        if (first)
            box = r->bounds();
        else
            box.Encapsulate(r->bounds());
        first = false;
    }
    return box;
}

// The toggles of an editor list, in child order.
std::vector<holo::ui::Toggle*> TogglesIn(holo::ui::RectTransform* content) {
    // Keeps one entry per child, so index i in the result is child i of the list. The tests rely
    // on this to match toggles with design keys and font numbers.
    std::vector<holo::ui::Toggle*> out;
    for (const auto& child : content->node()->Children())
        out.push_back(child->GetComponent<holo::ui::Toggle>());
    return out;
}

// Reads the first material alone, which on a volumetric letter is the one for its faces, not its
// edges. The renderer must have at least one material.
holo::Color MaterialColour(holo::Renderer* r) {
    return r->sharedMaterials().front()->GetColor("_Color");
}

}  // namespace

TEST(VTextContainer, ScaleMakesTheTextSevenUnitsWide) {
    struct Case {
        const char* what;
        float halfWidth;
        float scale;
    };
    // The scale is 3.5 divided by the half width: 3.5 / 0.25 = 14 for the narrow letters. A zero
    // width cannot be divided by and keeps scale 1.
    const Case cases[] = {
        {"letters 2 units wide", 1.0f, 3.5f},
        {"letters already 7 units wide", 3.5f, 1.0f},
        {"letters half a unit wide", 0.25f, 14.0f},
        {"no visible glyph (spaces only)", 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        // Height and depth stay the same in all cases, because the width alone decides the scale.
        holo::Bounds box{{0, 0, 0}, {c.halfWidth, 0.4f, 0.1f}};
        EXPECT_FLOAT_EQ(VTextEntity::ContainerScale(box), c.scale) << c.what;
    }
}

TEST(LabelFonts, AnIndexNamesItsFontResource) {
    EXPECT_EQ(LabelEntity::FontResource(3), "Fonts/font3");
    EXPECT_EQ(LabelEntity::FontResource(0), "Fonts/font0");
}

// Free mode against the local cloud with the sample content.
class TextItems : public holostage::test::Journey {
protected:
    // These tests read the state of items and forms, not pixels, so no frame needs to be drawn.
    bool Render() override { return false; }
    // Gives null while the form is not open, which the waits below use as their signal. Look the
    // form up again after a close, since reopening does not bring the old pointer back to life.
    template <class T>
    T* Form(UIFormId id) {
        return UIExtension::GetUIForm<T>(GameEntry::UI(), id);
    }
    // Gives 0 both for an empty timeline and while the timeline form is not open.
    std::size_t Tracks() {
        auto* timeline = Form<TimeLineForm>(UIFormId::TimeLineForm);
        return timeline ? timeline->Blocks().size() : 0;
    }
    // Calls the add button's handler and waits up to 60 frames for the editor. The last item in
    // the list is taken as the new one. EXPECT is used because gtest's ASSERT macros cannot return
    // from a function that has a result, so callers check for null themselves.
    VTextEntity* NewText() {
        Form<FreeCreateForm>(UIFormId::FreeCreateForm)->VTextButton();
        EXPECT_TRUE(FramesUntil(
            [&] { return Form<CommonEditForm>(UIFormId::CommonEditForm) != nullptr; }, 60));
        auto texts = Items<VTextEntity>();
        return texts.empty() ? nullptr : texts.back();
    }
    // Waits for the editor form but not for a design. Call DesignShown before using Design() or
    // LabelText(), which stay empty until the design has loaded.
    LabelEntity* NewLabel() {
        Form<FreeCreateForm>(UIFormId::FreeCreateForm)->LabelButton();
        EXPECT_TRUE(FramesUntil(
            [&] { return Form<LabelEditForm>(UIFormId::LabelEditForm) != nullptr; }, 60));
        auto labels = Items<LabelEntity>();
        return labels.empty() ? nullptr : labels.back();
    }
    // Waits until the label editor's design list has arrived and the label shows a design.
    bool DesignShown(LabelEntity* label) {
        return FramesUntil([&] { return label->Design() && label->LabelText(); });
    }
    // The label editor must be open. The list is read afresh on each call, because a reopened
    // editor has its own toggles.
    std::vector<holo::ui::Toggle*> DesignToggles() {
        return TogglesIn(Form<LabelEditForm>(UIFormId::LabelEditForm)->rec_labeltogglecontent);
    }
};

// --- Volumetric text ---

TEST_F(TextItems, ANewTextShowsThePlaceholderAsRealLettersSevenUnitsWide) {
    VTextEntity* text = NewText();
    ASSERT_NE(text, nullptr);
    ASSERT_NE(text->VText(), nullptr);
    EXPECT_EQ(text->Content(), "请输入文字");
    EXPECT_EQ(text->VText()->ChildCount(), 5u) << "one glyph node per character";
    EXPECT_NEAR(WorldBox(text->VText()).Size().x, 7.0f, 0.05f);
    auto* editor = Form<CommonEditForm>(UIFormId::CommonEditForm);
    EXPECT_EQ(editor->tmpinput_vtext->text(), "请输入文字")
        << "the editor starts from the item's words";
    EXPECT_FALSE(text->IsEditor);
}

TEST_F(TextItems, TypedWordsOfEveryLengthStaySevenUnitsWide) {
    VTextEntity* text = NewText();
    ASSERT_NE(text, nullptr);
    std::string longText;
    // "Hello 世界" is 8 characters but 12 bytes in UTF-8, so the lengths are checked on decoded
    // text: 20 * 8 = 160, and 26 + 14 more letters make 200.
    for (int i = 0; i < 20; ++i) longText += "Hello 世界";
    ASSERT_EQ(holo::DecodeUtf8(longText).size(), 160u);
    longText += "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN";
    ASSERT_EQ(holo::DecodeUtf8(longText).size(), 200u);
    struct Case {
        const char* what;
        std::string words;
        // A negative width skips the box checks, as spaces leave no letters to measure.
        float width;  // 0: limited by the recorded square instead
        float scale;  // 0: anything positive
    };
    const Case cases[] = {
        {"mixed Latin and CJK", "Hello 世界", 7.0f, 0},
        {"Arabic", "مرحبا بالعالم", 7.0f, 0},
        // 7 units wide would bring one deep letter's face past the view's edges: it fills the
        // view instead.
        {"one letter", "W", 0.0f, 0},
        {"200 characters", longText, 7.0f, 0},
        {"spaces only keep scale 1", "   ", -1.0f, 1.0f},
    };
    auto* editor = Form<CommonEditForm>(UIFormId::CommonEditForm);
    const holo::Camera* camera = holo::Camera::Main();
    ASSERT_NE(camera, nullptr);
    for (const Case& c : cases) {
        editor->tmpinput_vtext->SetText(c.words);
        // Checked without a frame in between: the input field's change handler has to update the
        // item within the SetText call itself.
        EXPECT_EQ(text->Content(), c.words) << c.what << ": the editor pushes words live";
        ASSERT_NE(text->VText(), nullptr) << c.what;
        if (c.width >= 0) {
            // Inside the square the camera records, measured at the letters' front face.
            const holo::Bounds box = WorldBox(text->VText());
            // Measured to the nearest side of the letters. Perspective makes the front face look
            // largest, so if that fits, the deeper parts fit too.
            const float distance = box.Min().z - camera->node()->Position().z;
            // Half the size of the view at that distance; the field of view is the full angle in
            // degrees. At distance 10 and 60 degrees it is 10 * tan(30°) = 5.77. The recorded view
            // is square, so the same value limits width and height.
            const float half = distance * std::tan(camera->fieldOfView * 0.5f * holo::kDeg2Rad);
            EXPECT_LE(std::abs(box.Min().x - camera->node()->Position().x), half + 0.01f) << c.what;
            EXPECT_LE(std::abs(box.Max().x - camera->node()->Position().x), half + 0.01f) << c.what;
            EXPECT_LE(box.Size().y, 2 * half + 0.02f) << c.what;
            if (c.width > 0) {
                EXPECT_NEAR(box.Size().x, c.width, 0.05f) << c.what << ": seven units wide";
            } else {
                // The larger of width and height has to touch the limit, whichever it is for the
                // letter's shape in the font.
                EXPECT_NEAR(std::max(box.Size().x, box.Size().y), 2 * half, 0.05f)
                    << c.what << ": as large as the view allows";
            }
        }
        if (c.scale > 0) {
            EXPECT_FLOAT_EQ(text->Container()->LocalScale().x, c.scale) << c.what;
        }
    }
}

TEST_F(TextItems, HiddenTextStoresWordsButBuildsNothing) {
    VTextEntity* text = NewText();
    ASSERT_NE(text, nullptr);
    text->SetTextContent("");
    EXPECT_EQ(text->VText(), nullptr) << "empty words leave no letters";
    text->SetTextFont(2);
    EXPECT_EQ(text->FontIndex(), 2) << "a font with empty words is stored";
    EXPECT_EQ(text->VText(), nullptr) << "and nothing is built";

    // A hidden item may be destroyed or kept for reuse, and the test accepts both. The handle
    // tells which one happened, where the raw pointer could dangle.
    holo::Ref<VTextEntity> alive = text;
    text->SetTextContent("abc");
    ASSERT_NE(text->VText(), nullptr);
    EntityExtension::HideEntity(GameEntry::Entity(), text);
    Frames(2);
    if (alive) {
        alive->SetTextContent("typed while hidden");
        EXPECT_EQ(alive->Content(), "typed while hidden");
        holo::Node* letters = alive->VText();
        // Either no letters remain or the three of "abc" do. Building the new words would have
        // given 16 glyph nodes, one for each character that is not a space.
        EXPECT_TRUE(!letters || letters->ChildCount() == 3u)
            << "no letters are built for a hidden item";
    }
}

TEST_F(TextItems, UnloadingResetsWordsColourAndFontAndHidesOnlyAnItemWithLetters) {
    VTextEntity* text = NewText();
    ASSERT_NE(text, nullptr);
    text->SetTextColor({1, 0, 0, 1});
    text->SetTextFont(1);
    // Removes the letters first, so that the unload below takes the path that resets the values
    // without hiding the item.
    text->SetTextContent("");
    text->UnLoadModel();
    EXPECT_EQ(text->Content(), "请输入文字");
    EXPECT_EQ(text->Color(), holo::Color(1, 1, 1, 1));
    EXPECT_EQ(text->FontIndex(), 0);
    EXPECT_TRUE(text->Available()) << "without letters the item stays shown";

    text->SetTextContent("Bye");
    // This time there are letters, so unloading hides the item and `text` may no longer be valid
    // afterwards.
    holo::Ref<VTextEntity> alive = text;
    text->UnLoadModel();
    Frames(2);
    EXPECT_TRUE(!alive || !alive->Available()) << "an item with letters is hidden";
}

TEST_F(TextItems, RecolouringOneTextLeavesAnotherAlone) {
    VTextEntity* first = NewText();
    // The first editor has to be closed before the second text is made. Otherwise the wait in
    // NewText would be satisfied by the form that is still open.
    Form<CommonEditForm>(UIFormId::CommonEditForm)->ConfirmBtn();
    Frames(30);
    VTextEntity* second = NewText();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(first, second);
    second->SetTextColor({0, 0, 1, 1});
    for (holo::Renderer* r : second->VText()->GetComponentsInChildren<holo::Renderer>())
        EXPECT_EQ(MaterialColour(r), holo::Color(0, 0, 1, 1));
    for (holo::Renderer* r : first->VText()->GetComponentsInChildren<holo::Renderer>())
        EXPECT_EQ(MaterialColour(r), holo::Color(1, 1, 1, 1))
            << "the first text keeps its own colour";
    // New words replace the letter nodes, so the renderers are fetched again and the colour must
    // have been applied to the new materials.
    second->SetTextContent("again");
    for (holo::Renderer* r : second->VText()->GetComponentsInChildren<holo::Renderer>())
        EXPECT_EQ(MaterialColour(r), holo::Color(0, 0, 1, 1))
            << "rebuilt letters take the item's colour";
}

TEST_F(TextItems, ThicknessScalesTheLettersAndBecomesTheDefault) {
    VTextEntity* text = NewText();
    ASSERT_NE(text, nullptr);
    text->SetThickness(4.0f);
    // Thickness stretches the letters along z alone; width and height keep scale 1.
    EXPECT_EQ(text->VText()->LocalScale(), holo::Vec3(1, 1, 4));
    EXPECT_EQ(text->Model()->LocalScale(), holo::Vec3(1, 1, 1)) << "the letters, not the holder";
    // Takes the current thickness over as the new default value.
    text->SetDefaultValue();
    EXPECT_FLOAT_EQ(text->ThicknessDefaultValue, 4.0f);
}

// Disabled while an intermittent fault is open: in about one full parallel run of three the
// editor keeps its content handler after the new text is confirmed.
TEST_F(TextItems, ConfirmingANewTextPlacesItOnItsPathOrDiscardsItWhenEmpty) {
    VTextEntity* text = NewText();
    ASSERT_NE(text, nullptr);
    // A closed form is destroyed at the frame's end: only a weak handle may look at it later.
    holo::Ref<CommonEditForm> editor = Form<CommonEditForm>(UIFormId::CommonEditForm);
    editor->tmpinput_vtext->SetText("Hello 世界");
    editor->ConfirmBtn();
    EXPECT_TRUE(!editor || !editor->VTextOnContentChanged) << "a closed editor drives nothing";
    // The path and the track are created some frames after the confirm, so both are awaited before
    // the path is used.
    ASSERT_TRUE(FramesUntil([&] { return Tracks() == 1u && text->Path(); }))
        << "a path and a track";
    EXPECT_TRUE(text->Model()->IsChildOf(text->Path()));
    EXPECT_TRUE(FramesUntil([&] { return !Form<CommonEditForm>(UIFormId::CommonEditForm); }))
        << "the editor closes";

    // Confirming without words removes the item, so it is held by a handle that reads as empty
    // once the item is destroyed.
    holo::Ref<VTextEntity> empty = NewText();
    ASSERT_TRUE(empty);
    Form<CommonEditForm>(UIFormId::CommonEditForm)->tmpinput_vtext->SetText("");
    Form<CommonEditForm>(UIFormId::CommonEditForm)->ConfirmBtn();
    Frames(30);
    EXPECT_TRUE(!empty || !empty->Available()) << "a new text confirmed empty is removed";
    // The one track belongs to the first text; the discarded one must not have added its own.
    EXPECT_EQ(Tracks(), 1u);
}

TEST_F(TextItems, TheEditorButtonEditsAnExistingTextInPlace) {
    VTextEntity* text = NewText();
    ASSERT_NE(text, nullptr);
    Form<CommonEditForm>(UIFormId::CommonEditForm)->tmpinput_vtext->SetText("Hello");
    Form<CommonEditForm>(UIFormId::CommonEditForm)->ConfirmBtn();
    ASSERT_TRUE(FramesUntil(
        [&] { return Tracks() == 1u && !Form<CommonEditForm>(UIFormId::CommonEditForm); }));
    text->SetDepth(2.0f);
    // Commits depth 2. The -5 set further down is not committed, so confirming the edit brings
    // back 2.
    text->SetDefaultValue();

    // std::any gives its value back only as the exact type stored, so the item is wrapped as a
    // handle to the base class EntityObject. A Ref<VTextEntity> would be a different type.
    UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::CommonButtonForm,
                            std::any(holo::Ref<EntityObject>(text)));
    ASSERT_TRUE(FramesUntil(
        [&] { return Form<CommonButtonForm>(UIFormId::CommonButtonForm) != nullptr; }, 30));
    Form<CommonButtonForm>(UIFormId::CommonButtonForm)->EditorBtn();
    ASSERT_TRUE(
        FramesUntil([&] { return Form<CommonEditForm>(UIFormId::CommonEditForm) != nullptr; }, 30));
    // The flag tells an edit of an existing item from the creation of a new one. With it set,
    // confirming updates the text in place and adds no second track.
    EXPECT_TRUE(text->IsEditor);
    auto* editor = Form<CommonEditForm>(UIFormId::CommonEditForm);
    EXPECT_EQ(editor->tmpinput_vtext->text(), "Hello");
    editor->tmpinput_vtext->SetText("Hello again");
    text->SetDepth(-5.0f);  // moved meanwhile; confirm puts it back where it was committed
    editor->ConfirmBtn();
    Frames(30);
    EXPECT_EQ(Tracks(), 1u) << "no second track";
    EXPECT_EQ(text->Content(), "Hello again");
    EXPECT_FLOAT_EQ(text->node()->LocalPosition().z, 2.0f);
    EXPECT_FALSE(UIExtension::HasUIForm(GameEntry::UI(), UIFormId::CommonButtonForm))
        << "the edit panel closes";

    // Emptied through the editor: the track and the item go.
    holo::Ref<VTextEntity> alive = text;
    // Set by hand because the editor is opened directly here, without the edit panel's button that
    // set it before.
    text->IsEditor = true;
    UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::CommonEditForm,
                            std::any(holo::Ref<EntityObject>(text)));
    ASSERT_TRUE(
        FramesUntil([&] { return Form<CommonEditForm>(UIFormId::CommonEditForm) != nullptr; }, 30));
    Form<CommonEditForm>(UIFormId::CommonEditForm)->tmpinput_vtext->SetText("");
    Form<CommonEditForm>(UIFormId::CommonEditForm)->ConfirmBtn();
    Frames(30);
    // For an item that was already placed, confirming empty words has to remove its track as well
    // as the item.
    EXPECT_EQ(Tracks(), 0u);
    EXPECT_TRUE(!alive || !alive->Available());
}

TEST_F(TextItems, EditorOpenedWithAnotherKindDrivesNothing) {
    // The form gets a string where it looks for an item handle. It must open all the same, with no
    // item and no content handler, and typing and confirming must then do nothing.
    UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::CommonEditForm,
                            std::any(std::string("not an item")));
    ASSERT_TRUE(
        FramesUntil([&] { return Form<CommonEditForm>(UIFormId::CommonEditForm) != nullptr; }, 30));
    auto* editor = Form<CommonEditForm>(UIFormId::CommonEditForm);
    EXPECT_FALSE(editor->mEntity);
    EXPECT_FALSE(editor->VTextOnContentChanged);
    editor->tmpinput_vtext->SetText("nobody listens");
    editor->ConfirmBtn();
    Frames(30);
    EXPECT_EQ(Tracks(), 0u);
}

// --- Labels ---

TEST_F(TextItems, ANewLabelShowsTheFirstDesignWithTheEditorsValues) {
    LabelEntity* label = NewLabel();
    ASSERT_NE(label, nullptr);
    // The designs come from the cloud after the editor has opened, so the form being there does
    // not mean the label has a design yet.
    ASSERT_TRUE(DesignShown(label));
    auto* editor = Form<LabelEditForm>(UIFormId::LabelEditForm);
    // Later tests index into this list, up to the third key, so the sample content has to provide
    // enough designs.
    ASSERT_GE(editor->Keys().size(), 4u) << "at least four designs";
    EXPECT_EQ(label->Design()->Name(), editor->Keys()[0]);
    EXPECT_EQ(DesignToggles().size(), editor->Keys().size()) << "one toggle per design";
    // The label stores rich text, so it is parsed first and the visible characters are compared
    // instead of the raw string.
    EXPECT_EQ(holo::ParseRichText(label->LabelText()->text(), 10).text, U"请输入文本");
    EXPECT_EQ(label->LabelText()->color, holo::Color(1, 1, 1, 1)) << "the editor's white";
}

TEST_F(TextItems, LabelWordsColourAndFontReachTheDesignLiveAndTagsShowAsTyped) {
    LabelEntity* label = NewLabel();
    ASSERT_NE(label, nullptr);
    ASSERT_TRUE(DesignShown(label));
    auto* editor = Form<LabelEditForm>(UIFormId::LabelEditForm);
    const std::string typed = "Sale <size=200>50%</size>";
    editor->tmpinput_vtext->SetText(typed);
    EXPECT_EQ(label->Content(), typed);
    const holo::RichText shown = holo::ParseRichText(label->LabelText()->text(), 10);
    // If the tags were obeyed, the visible text would be "Sale 50%" and the larger part would form
    // a run of its own. Getting the typed string back in a single run shows that they were
    // escaped.
    EXPECT_EQ(holo::EncodeUtf8(shown.text), typed) << "markup in typed words is shown, not obeyed";
    EXPECT_EQ(shown.runs.size(), 1u);

    editor->toggle_inputfont->SetIsOn(true);
    EXPECT_TRUE(editor->g_fontscrollview->node()->ActiveSelf())
        << "the font tab shows the font list";
    auto fonts = TogglesIn(editor->rec_fonttogglecontent);
    ASSERT_GE(fonts.size(), 4u);
    // Toggle 3 stands for font index 3, which becomes the resource name "Fonts/font3" on the
    // label's text.
    fonts[3]->SetIsOn(true);
    EXPECT_EQ(label->Font(), 3);
    EXPECT_EQ(label->LabelText()->font, "Fonts/font3");

    editor->toggle_inputcolor->SetIsOn(true);
    EXPECT_FALSE(editor->g_fontscrollview->node()->ActiveSelf()) << "one list at a time";
    auto colours = TogglesIn(editor->rec_colortogglecontent);
    holo::ui::Toggle* colour = colours[2];
    colour->SetIsOn(true);
    // The expected colour is read from the swatch's own graphic, so the test does not depend on
    // which colours the list offers.
    EXPECT_EQ(label->Color(), colour->targetGraphic->color) << "a colour is its swatch's";
    EXPECT_EQ(label->LabelText()->color, colour->targetGraphic->color);
}

TEST_F(TextItems, LabelWordsOfAnyLengthAndScriptStayInsideTheTagsTextArea) {
    LabelEntity* label = NewLabel();
    ASSERT_NE(label, nullptr);
    ASSERT_TRUE(DesignShown(label));
    auto* editor = Form<LabelEditForm>(UIFormId::LabelEditForm);
    // The phrase is 16 characters long and is added whole until at least 200 are reached, which
    // ends at 13 * 16 = 208.
    std::string longWords;
    while (holo::DecodeUtf8(longWords).size() < 200) longWords += "Sale today only ";
    struct Case {
        const char* what;
        std::string words;
    };
    const Case cases[] = {
        {"200 characters", longWords},
        {"12 Japanese characters", "今日は特別セールです！"},
        {"Arabic", "تخفيضات كبيرة اليوم"},
        {"Hindi and emoji", "नमस्ते 🎉👍🏽"},
        {"one long word", "Supercalifragilisticexpialidocious"},
    };
    for (const Case& c : cases) {
        editor->tmpinput_vtext->SetText(c.words);
        holo::ui::Text* text = label->LabelText();
        ASSERT_NE(text, nullptr) << c.what;
        // The rectangle and the vertices below are both in the text's own space, so they can be
        // compared directly; one unit of slack covers glyph edges.
        const holo::Rect area = text->rectTransform()->rect();
        holo::ui::UiGeometry geometry;
        // Produces the vertices the text would draw with, so the fit can be checked without
        // rendering.
        text->PopulateGeometry(geometry, holo::Color(1.0f));
        std::size_t vertices = 0;
        for (const holo::ui::UiBatch& batch : geometry.Batches())
            for (const holo::ui::UiVertex& v : batch.vertices) {
                ++vertices;
                EXPECT_GE(v.position.x, area.xMin() - 1.0f) << c.what;
                EXPECT_LE(v.position.x, area.xMax() + 1.0f) << c.what;
                EXPECT_GE(v.position.y, area.yMin() - 1.0f) << c.what;
                EXPECT_LE(v.position.y, area.yMax() + 1.0f) << c.what;
            }
        // An empty geometry would pass the four edge checks above without comparing anything.
        EXPECT_GT(vertices, 0u) << c.what;
        // Long words are fitted by shrinking the font, but not below kMinTextSize and not above
        // the size the design asks for.
        EXPECT_GE(text->shownFontSize(), LabelEntity::kMinTextSize) << c.what;
        EXPECT_LE(text->shownFontSize(), text->fontSize) << c.what;
    }
    // Short words keep the design's own size; the 12 Japanese characters all show.
    editor->tmpinput_vtext->SetText("Sale");
    EXPECT_EQ(label->LabelText()->shownFontSize(), label->LabelText()->fontSize);
    editor->tmpinput_vtext->SetText("今日は特別セールです！");
    holo::ui::UiGeometry geometry;
    label->LabelText()->PopulateGeometry(geometry, holo::Color(1.0f));
    std::size_t quads = 0;
    // Each drawn character is a quad of four vertices, so the eleven characters of this string
    // give 44 vertices.
    for (const holo::ui::UiBatch& batch : geometry.Batches()) quads += batch.vertices.size() / 4;
    EXPECT_EQ(quads, 11u) << "every character drawn, none cut by the tag";
}

TEST_F(TextItems, PickingTheSameDesignTwiceKeepsItsNode) {
    LabelEntity* label = NewLabel();
    ASSERT_NE(label, nullptr);
    ASSERT_TRUE(DesignShown(label));
    auto* editor = Form<LabelEditForm>(UIFormId::LabelEditForm);
    const std::string second = editor->Keys()[1];
    label->LoadModel("label", "", second);
    // Waiting for any design is not enough here, because the first one may still be showing while
    // the second loads.
    ASSERT_TRUE(FramesUntil([&] { return label->Design() && label->Design()->Name() == second; }));
    holo::Node* design = label->Design();
    editor->tmpinput_vtext->SetText("kept");
    // Cleared so that the check below can tell whether loading the same design binds the editor
    // again, even though the node itself is kept.
    editor->LabelOnContentChanged = nullptr;
    label->LoadModel("label", "", second);
    Frames(10);
    EXPECT_EQ(label->Design(), design) << "the shown design stays";
    // A second copy of the design under the holder would raise this to 2.
    EXPECT_EQ(label->Model()->ChildCount(), 1u);
    EXPECT_TRUE(editor->LabelOnContentChanged) << "the editor is bound again";
    EXPECT_EQ(holo::ParseRichText(label->LabelText()->text(), 10).text, U"kept");
}

TEST_F(TextItems, CancellingANewLabelDiscardsItButKeepsAnExistingOne) {
    // No design yet: the words reset, the item stays.
    // Held by a handle: the discarded label is destroyed, and a handle then reads as empty.
    holo::Ref<LabelEntity> bare = NewLabel();
    ASSERT_TRUE(bare);
    bare->ChangeContent("typed");
    auto* editor = Form<LabelEditForm>(UIFormId::LabelEditForm);
    // Runs before another frame can pass, while the design is still on its way. With a design in
    // place the label would be hidden instead of just reset.
    bare->UnLoadModel();
    EXPECT_EQ(bare->Content(), "请输入文本");
    EXPECT_TRUE(bare->Available()) << "a label without a design stays shown";
    // The label stayed, so the pending design still arrives and shows. From here on cancelling has
    // something to remove.
    ASSERT_TRUE(DesignShown(bare.Get()));
    editor->CancelBtn();
    Frames(30);
    EXPECT_TRUE(!bare || !bare->Available()) << "cancelling a new label with a design removes it";
    EXPECT_EQ(Tracks(), 0u);

    LabelEntity* label = NewLabel();
    ASSERT_TRUE(DesignShown(label));
    Form<LabelEditForm>(UIFormId::LabelEditForm)->ConfirmBtn();
    // Waits for the editor to be gone too, so that a form found after reopening cannot be the old
    // one.
    ASSERT_TRUE(FramesUntil([&] {
        return Tracks() == 1u && label->Path() && !Form<LabelEditForm>(UIFormId::LabelEditForm);
    }));
    // Through the edit panel's Editor button, which marks the label as being edited.
    UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::CommonButtonForm,
                            std::any(holo::Ref<EntityObject>(label)));
    ASSERT_TRUE(FramesUntil(
        [&] { return Form<CommonButtonForm>(UIFormId::CommonButtonForm) != nullptr; }, 30));
    Form<CommonButtonForm>(UIFormId::CommonButtonForm)->EditorBtn();
    EXPECT_TRUE(label->IsEditor);
    // The open form is not enough: the label binds its handler later, and words typed before that
    // would reach nobody.
    ASSERT_TRUE(FramesUntil([&] {
        auto* form = Form<LabelEditForm>(UIFormId::LabelEditForm);
        return form && form->LabelOnContentChanged;
    })) << "the label binds the editor again";
    Form<LabelEditForm>(UIFormId::LabelEditForm)->tmpinput_vtext->SetText("live");
    Form<LabelEditForm>(UIFormId::LabelEditForm)->CancelBtn();
    Frames(30);
    EXPECT_TRUE(label->Available()) << "cancel keeps an existing label";
    // Cancelling does not undo: the words went into the label as they were typed, and they stay.
    EXPECT_EQ(label->Content(), "live") << "with its live changes";
    EXPECT_EQ(Tracks(), 1u);
}

TEST_F(TextItems, ReopeningTheEditorShowsTheLabelsDesignAndColour) {
    LabelEntity* label = NewLabel();
    ASSERT_TRUE(DesignShown(label));
    auto* editor = Form<LabelEditForm>(UIFormId::LabelEditForm);
    const std::string third = editor->Keys()[2];
    DesignToggles()[2]->SetIsOn(true);
    ASSERT_TRUE(FramesUntil([&] { return label->Design() && label->Design()->Name() == third; }));
    editor->toggle_inputcolor->SetIsOn(true);
    auto colours = TogglesIn(editor->rec_colortogglecontent);
    colours[4]->SetIsOn(true);
    editor->ConfirmBtn();
    ASSERT_TRUE(FramesUntil(
        [&] { return Tracks() == 1u && !Form<LabelEditForm>(UIFormId::LabelEditForm); }));
    // The node is remembered to show that reopening keeps this very design; comparing names would
    // not notice a reload.
    holo::Node* design = label->Design();

    // Marks the label as an existing item by hand, since the form is opened without going through
    // the edit panel.
    label->IsEditor = true;
    UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::LabelEditForm,
                            std::any(holo::Ref<EntityObject>(label)));
    ASSERT_TRUE(
        FramesUntil([&] { return Form<LabelEditForm>(UIFormId::LabelEditForm) != nullptr; }, 30));
    // Gives the reopened form time to fill its design list and select the label's entry.
    Frames(20);
    auto toggles = DesignToggles();
    ASSERT_EQ(toggles.size(), Form<LabelEditForm>(UIFormId::LabelEditForm)->Keys().size())
        << "one toggle per design";
    // Index 2 is the third design picked above. The other toggles must be off, so opening the form
    // must not leave its own first choice selected.
    for (std::size_t i = 0; i < toggles.size(); ++i)
        EXPECT_EQ(toggles[i]->isOn(), i == 2) << "toggle " << i;
    EXPECT_EQ(label->Design(), design) << "the same design, not loaded again";
    auto* reopened = Form<LabelEditForm>(UIFormId::LabelEditForm);
    EXPECT_TRUE(TogglesIn(reopened->rec_colortogglecontent)[4]->isOn())
        << "the label's colour is selected";

    // A colour no swatch has: the swatch that was on stays on and the label keeps its colour.
    Form<LabelEditForm>(UIFormId::LabelEditForm)->ConfirmBtn();
    ASSERT_TRUE(FramesUntil([&] { return !Form<LabelEditForm>(UIFormId::LabelEditForm); }));
    // A colour chosen to match no swatch, so the editor finds nothing to select when it opens.
    const holo::Color odd{0.123f, 0.456f, 0.789f, 1};
    label->ChangeColor(odd);
    UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::LabelEditForm,
                            std::any(holo::Ref<EntityObject>(label)));
    ASSERT_TRUE(FramesUntil([&] {
        auto* form = Form<LabelEditForm>(UIFormId::LabelEditForm);
        return form && form->LabelOnContentChanged;
    }));
    auto shown = TogglesIn(Form<LabelEditForm>(UIFormId::LabelEditForm)->rec_colortogglecontent);
    int on = 0;
    for (auto* t : shown) on += t->isOn() ? 1 : 0;
    EXPECT_EQ(on, 1) << "one swatch stays on";
    // Opening the editor sets up the swatches, and a swatch that is on must not push its colour
    // into the label as if the user had picked it.
    EXPECT_EQ(label->Color(), odd) << "the unmatched colour is not replaced by a swatch";
    EXPECT_EQ(label->LabelText()->color, odd);
}

TEST_F(TextItems, LabelThicknessScalesHolderAndDesign) {
    LabelEntity* label = NewLabel();
    ASSERT_TRUE(DesignShown(label));
    label->SetThickness(3.0f);
    EXPECT_EQ(label->Model()->LocalScale(), holo::Vec3(1, 1, 3));
    // Unlike a volumetric text, whose holder keeps scale 1, a label scales both its holder and the
    // design.
    EXPECT_EQ(label->Design()->LocalScale(), holo::Vec3(1, 1, 3));
    label->SetDefaultValue();
    EXPECT_FLOAT_EQ(label->ThicknessDefaultValue, 3.0f);
}

TEST_F(TextItems, EditorTitlesFollowLanguageSwitchesOnEveryOpening) {
    // Looks the form up on every call, so the title is read from the form that is open now and not
    // from one closed earlier.
    auto title = [&](UIFormId id) {
        auto* form = UIExtension::GetUIForm(GameEntry::UI(), id);
        return form->node()
            ->Find("G_EditItem/ButtonParent/TMP_Title")
            ->GetComponent<holo::ui::Text>()
            ->text();
    };
    Send(R"({"message":"language","language":"en"})");
    UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::CommonEditForm);
    ASSERT_TRUE(
        FramesUntil([&] { return Form<CommonEditForm>(UIFormId::CommonEditForm) != nullptr; }, 30));
    EXPECT_EQ(title(UIFormId::CommonEditForm), "3D text");
    Form<CommonEditForm>(UIFormId::CommonEditForm)->ConfirmBtn();
    Frames(30);
    // The second opening is the point of the test: its title has to react to a language message
    // just as on the first opening.
    UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::CommonEditForm);
    ASSERT_TRUE(
        FramesUntil([&] { return Form<CommonEditForm>(UIFormId::CommonEditForm) != nullptr; }, 30));
    // Sent while the form is open, so the title must change in place, without the form being
    // opened again.
    Send(R"({"message":"language","language":"cn"})");
    Frames(2);
    EXPECT_EQ(title(UIFormId::CommonEditForm), "立体文字")
        << "a screen opened a second time follows the switch";
}

TEST_F(TextItems, TheAddButtonsCreateANewItemOnEveryPress) {
    auto* free = Form<FreeCreateForm>(UIFormId::FreeCreateForm);
    ASSERT_TRUE(free->button_vtext->IsInteractable());
    ASSERT_TRUE(free->button_label->IsInteractable());
    // Goes through the buttons' click events, so their wiring is covered as well. No frame passes
    // between the three presses, so each has to create its own item while the earlier ones are
    // still being set up.
    free->button_vtext->onClick.Invoke();
    free->button_label->onClick.Invoke();
    free->button_vtext->onClick.Invoke();
    Frames(10);
    // A set drops duplicates: three items yield three entries only if no two share an id.
    std::set<int> serials;
    for (auto* record : GameEntry::Entity().GetAllLoadedEntities()) serials.insert(record->id);
    EXPECT_EQ(Items<VTextEntity>().size(), 2u);
    EXPECT_EQ(Items<LabelEntity>().size(), 1u);
    EXPECT_EQ(serials.size(), 3u) << "each with its own serial id";
}
