// The template screen: item buttons, the text input panel, pictures and models from the host,
// the remembered values, and the render settings in the light look.
#include <cmath>

#include <holo/render/MeshFilter.h>
#include <holo/render/MeshRenderer.h>
#include <holo/text/TextMeshGenerator.h>
#include <holo/ui/Dropdown.h>
#include <holo/ui/Image.h>

#include "../support/Contrast.h"
#include "TemplateTestSupport.h"
#include "render/RenderSettingForm.h"

using namespace holostage;
using namespace holostage::test;

// The scale is the slot's half-extent divided by the model's: 1 / 2 = 0.5 and 1.5 / 0.5 = 3. A
// model without meshes has size 0, and the fixed scale 1 avoids a division by zero.
TEST(TemplateReplacement, AReplacementModelTakesTheSizeOfTheSlotOrScaleOneWithoutMeshes) {
    struct Case {
        float oldBounds, size, scale;
    } cases[] = {
        {1.0f, 2.0f, 0.5f},  // twice as large: half the size
        {1.5f, 0.5f, 3.0f},
        {0.8f, 0.8f, 1.0f},
        {1.0f, 0.0f, 1.0f},  // no mesh: nothing to match
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(TemplateCreateForm::ReplacementScale(c.oldBounds, c.size), c.scale)
            << c.oldBounds << " " << c.size;
}

// Follows one text item through three visits to the input panel. The saved value is the reference
// throughout: typing changes the label but not the saved value, Confirm moves it on, and Cancel
// returns to it.
TEST_F(TemplateMode, TypingChangesTheTextLiveCancelRestoresAndConfirmKeeps) {
    ASSERT_TRUE(ShowTemplate("900", "templates/fixture", 5));
    holo::Node* go = Item(EditorType::Text, 1)->go.Get();
    auto* label = go->GetComponentInChildren<holo::ui::Text>();
    Click(0);
    EXPECT_TRUE(Screen()->g_vtextinput->ActiveSelf()) << "the input panel opens";
    EXPECT_TRUE(Screen()->inputfield_input->isFocused());
    EXPECT_EQ(Count("selectFile") + Count("selectMaterial"), 0)
        << "text items ask the host for nothing";
    // The click creates the saved entry, so it has to exist before Saved() is dereferenced.
    // "Default text" never gets into it, because discovery had already emptied the label.
    ASSERT_TRUE(Screen()->HasSaved(go));
    EXPECT_EQ(Screen()->Saved(go)->text, "") << "its first saved value is its text after discovery";
    std::vector<std::string> seen;
    // One character per call, so that the label can be read in between. No frame runs, so the
    // change has to reach the label directly from the field.
    for (char c : std::string("Hey")) {
        Type(std::string(1, c));
        seen.push_back(label->text());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"H", "He", "Hey"}))
        << "every keystroke shows in the template";
    // Goes back to the last confirmed value, here the empty text, and not just one keystroke.
    Cancel();
    EXPECT_EQ(label->text(), "") << "cancel puts the saved text back";
    EXPECT_FALSE(Screen()->g_vtextinput->ActiveSelf());

    Click(0);
    Type("Hello");
    Confirm();
    EXPECT_EQ(label->text(), "Hello");
    EXPECT_EQ(Screen()->Saved(go)->text, "Hello");
    EXPECT_FALSE(Screen()->g_vtextinput->ActiveSelf());

    Click(0);
    EXPECT_EQ(Screen()->inputfield_input->text(), "Hello") << "the field opens on the item's text";
    Type("!!");
    EXPECT_EQ(label->text(), "Hello!!");
    // The last confirmed text is now "Hello", so this time Cancel drops only the two exclamation
    // marks.
    Cancel();
    EXPECT_EQ(label->text(), "Hello");
    // Cancelling when the field already holds the saved text changes nothing.
    int changes = 0;
    Click(0);
    // Added after the click, because opening the panel may itself set the field. Only what Cancel
    // does is counted.
    Screen()->inputfield_input->onValueChanged.AddListener([&](const std::string&) { ++changes; });
    Cancel();
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(label->text(), "Hello");
}

// Checks the generated vertices and not pixels, so it runs without a GPU.
TEST_F(TemplateMode, TypedTextsOfAnyLengthStayInsideTheirItemsBox) {
    ASSERT_TRUE(ShowTemplate("900", "templates/fixture", 5));
    holo::Node* go = Item(EditorType::Text, 1)->go.Get();
    auto* label = go->GetComponentInChildren<holo::ui::Text>();
    ASSERT_TRUE(label);
    std::string words;
    while (words.size() < 200) words += "Happy birthday ";
    // The first text repeats 15 characters until it passes 200, which gives 210. The second mixes
    // right-to-left letters, an emoji and Devanagari; these take several bytes each, so the text
    // is set whole and not through Type.
    for (const std::string& typed : {words, std::string("عيد ميلاد سعيد 🎉 जन्मदिन मुबारक")}) {
        Click(0);
        Screen()->inputfield_input->SetText(typed);
        Confirm();
        const holo::Rect box = label->rectTransform()->rect();
        holo::ui::UiGeometry geometry;
        label->PopulateGeometry(geometry, holo::Color(1.0f));
        // Without this check an empty geometry would pass, since the loops below would have
        // nothing to look at.
        ASSERT_FALSE(geometry.Empty()) << typed;
        for (const holo::ui::UiBatch& batch : geometry.Batches())
            for (const holo::ui::UiVertex& v : batch.vertices) {
                // One unit of tolerance on each side, in the label's own units, for glyph edges
                // that reach slightly past the line box.
                EXPECT_GE(v.position.x, box.xMin() - 1.0f) << typed;
                EXPECT_LE(v.position.x, box.xMax() + 1.0f) << typed;
                EXPECT_GE(v.position.y, box.yMin() - 1.0f) << typed;
                EXPECT_LE(v.position.y, box.yMax() + 1.0f) << typed;
            }
    }
}

// Typing builds glyph nodes below the item, whose own mesh stays hidden and only gives the box and
// the material.
TEST_F(TemplateMode, ThreeDTextIsBuiltUnderItsItemAndAnEmptyInputRemovesIt) {
    ASSERT_TRUE(ShowTemplate("900", "templates/fixture", 5));
    holo::Node* go = Item(EditorType::VText, 1)->go.Get();
    Click(1);
    EXPECT_TRUE(Screen()->g_vtextinput->ActiveSelf());
    Type("AB");
    holo::Node* built = Screen()->BuiltVText(go);
    ASSERT_TRUE(built);
    EXPECT_EQ(built->Parent(), go);
    // The letters fit the item's own box: inside it, filling its width or its height.
    const holo::Bounds box = go->GetComponent<holo::MeshFilter>()->sharedMesh()->GetBounds();
    // The letter bounds are in the space of the built node. They are scaled and moved by that
    // node's own transform to be compared with the box, which is in the item's space.
    const holo::Bounds letters = holo::TextMeshGenerator::LetterBounds(*built);
    const float scale = built->LocalScale().x;
    const holo::Vec3 lo = built->LocalPosition() + letters.Min() * scale;
    const holo::Vec3 hi = built->LocalPosition() + letters.Max() * scale;
    EXPECT_GE(lo.x, box.Min().x - 1e-4f);
    EXPECT_GE(lo.y, box.Min().y - 1e-4f);
    EXPECT_LE(hi.x, box.Max().x + 1e-4f);
    EXPECT_LE(hi.y, box.Max().y + 1e-4f);
    // The scale is the same in x and y, so normally only the tighter side is filled. Letters 3
    // wide and 1 high would need 2 / 3 for the width and 0.5 for the height; the smaller, 0.5,
    // fills the height and leaves room at the sides.
    EXPECT_TRUE(std::abs((hi.x - lo.x) - box.Size().x) < 1e-3f ||
                std::abs((hi.y - lo.y) - box.Size().y) < 1e-3f)
        << "the text is as large as its box allows";
    ASSERT_EQ(built->ChildCount(), 2u) << "one glyph node per character";
    auto* glyph = built->Child(0)->GetComponent<holo::MeshRenderer>();
    ASSERT_TRUE(glyph);
    // The colour is that of the "gold" material in the fixture template, which the hidden plate
    // uses.
    EXPECT_EQ(glyph->sharedMaterial()->GetColor("_Color"), holo::Color(1, 0.8f, 0.3f, 1))
        << "the 3D text takes the item's own material";
    EXPECT_FALSE(go->GetComponent<holo::MeshRenderer>()->Enabled());
    // Kept as a Ref, since the raw pointer must not be used once the node is destroyed.
    holo::Ref<holo::Node> builtRef = built;
    Screen()->inputfield_input->SetText("");
    // The screen forgets the built text at once, while the node itself needs another frame to go.
    // That is why the two checks stand on either side of Frames(1).
    EXPECT_EQ(Screen()->BuiltVText(go), nullptr);
    Frames(1);
    EXPECT_FALSE(builtRef) << "an empty input removes the built text";
    EXPECT_EQ(go->ChildCount(), 0u);
}

// Both items share one input field, so this guards against the text of one leaking into the other,
// whether through the field, the saved value or the built letters.
TEST_F(TemplateMode, EachThreeDTextItemKeepsItsOwnTextAndSavedValue) {
    ASSERT_TRUE(ShowTemplate("900", "templates/fixture", 5));
    holo::Node* first = Item(EditorType::VText, 1)->go.Get();
    holo::Node* second = Item(EditorType::VText, 2)->go.Get();
    Click(1);
    Type("ONE");
    Confirm();
    EXPECT_EQ(Screen()->Saved(first)->text, "ONE");

    Click(2);
    ASSERT_TRUE(Screen()->HasSaved(second));
    // The field last held "ONE". If the saved value were taken from the field and not from the
    // item, it would show here.
    EXPECT_EQ(Screen()->Saved(second)->text, "")
        << "a never-edited item's saved value is its own content";
    EXPECT_EQ(Screen()->inputfield_input->text(), "");
    Type("TWO");
    EXPECT_NE(Screen()->BuiltVText(first), nullptr)
        << "typing for the second item keeps the first one's text";
    // Three glyph nodes for "ONE": the first item's letters are still complete, not just present.
    EXPECT_EQ(Screen()->BuiltVText(first)->ChildCount(), 3u);
    Cancel();
    // An empty saved text means no built node at all, not a node without letters.
    EXPECT_EQ(Screen()->BuiltVText(second), nullptr)
        << "cancel goes back to the second item's saved (empty) text";
    EXPECT_EQ(Screen()->ContentOf(first), "ONE");
    EXPECT_EQ(Screen()->Saved(first)->text, "ONE");

    Click(1);
    EXPECT_EQ(Screen()->inputfield_input->text(), "ONE");
    // "ONE!" has four glyphs, so the three counted below show that Cancel built the letters again
    // from the saved text.
    Type("!");
    Cancel();
    EXPECT_EQ(Screen()->ContentOf(first), "ONE");
    ASSERT_NE(Screen()->BuiltVText(first), nullptr);
    EXPECT_EQ(Screen()->BuiltVText(first)->ChildCount(), 3u);
}

// Unlike a text, a picture has no confirm step: the one that arrives is shown and saved right
// away.
TEST_F(TemplateMode, APictureItemAsksTheHostAndShowsTheChosenPicture) {
    ASSERT_TRUE(ShowTemplate("900", "templates/fixture", 5));
    holo::Node* go = Item(EditorType::Image, 1)->go.Get();
    auto* renderer = go->GetComponent<holo::MeshRenderer>();
    // Taken before the click, as the texture that later checks compare by identity.
    const auto original = renderer->material()->GetTexture("_MainTex");
    Click(3);
    // The whole message is compared, so a change in its fields or their order breaks this as it
    // could break a host.
    EXPECT_EQ(events.back(), R"({"message":"selectFile","type":"image"})");
    EXPECT_EQ(Screen()->Saved(go)->texture, original);
    // Not a picture: the item stays as it is.
    std::ofstream(work / "not a picture.png") << "text";
    Send(R"({"message":"select","url":")" + (work / "not a picture.png").string() + R"("})");
    // That nothing happens cannot be waited for, so a fixed number of frames gives a wrong change
    // time to appear.
    Frames(20);
    EXPECT_EQ(renderer->material()->GetTexture("_MainTex"), original);
    // A real one, in a folder whose name needs escaping.
    fs::create_directories(work / "my pictures");
    // 8 by 4 differs from the 16-pixel texture of the template, so the width checked below belongs
    // to the new picture.
    holo::Image image(8, 4);
    ASSERT_TRUE(holo::SavePng(image, work / "my pictures" / "red #1.png"));
    // The path is sent unescaped. In a URL a space is not allowed and "#" would cut off the rest,
    // so the file is found only if the composer escapes the path itself.
    Send(R"({"message":"select","url":")" + (work / "my pictures" / "red #1.png").string() +
         R"("})");
    ASSERT_TRUE(
        FramesUntil([&] { return renderer->material()->GetTexture("_MainTex") != original; }, 120));
    auto shown = renderer->material()->GetTexture("_MainTex");
    EXPECT_EQ(shown->Width(), 8);
    // The saved value follows the shown picture without a call to Confirm.
    EXPECT_EQ(Screen()->Saved(go)->texture, shown);
}

// A replacement touches several places that have to agree: the slot's child, the saved value, the
// bill and the list of placed models.
TEST_F(TemplateMode, AModelItemIsReplacedAtTheSlotsSizeAndBilled) {
    ASSERT_TRUE(ShowTemplate("900", "templates/fixture", 5));
    holo::Node* slot = Item(EditorType::Model, 1)->go.Get();
    // A Ref, because this node is destroyed during the test and must be seen to go.
    holo::Ref<holo::Node> defaultModel = slot->Child(0);
    Click(4);
    EXPECT_EQ(events.back(), R"({"message":"selectMaterial","type":"2","mode":"template"})");
    EXPECT_EQ(Screen()->Saved(slot)->model.Get(), defaultModel.Get())
        << "its first saved value is the default model";
    Send(R"({"message":"selectMaterial","materials":[{"type":"2","id":"64","url":")" + base +
         R"(/models/bigbox.zip"}]})");
    // Checked before any frame runs, so the overlay has to appear while the message is being
    // handled. Otherwise there would be a moment in which another item could be clicked.
    EXPECT_TRUE(Screen()->g_loading->ActiveSelf()) << "the loading overlay covers the screen";
    ASSERT_TRUE(FramesUntil([&] { return !Screen()->g_loading->ActiveSelf(); }));
    // The overlay may go in the same frame in which the old model is marked for destruction, so
    // one more frame lets it disappear.
    Frames(1);
    EXPECT_FALSE(defaultModel) << "the default model is gone";
    ASSERT_EQ(slot->ChildCount(), 1u);
    holo::Node* model = slot->Child(0);
    // The slot has half-extent 1 and the package's box 2, so the scale is 1 / 2. Position and
    // scale are set anew.
    EXPECT_NEAR(model->LocalScale().x, 0.5f, 1e-4f)
        << "a model twice as large is scaled by one half";
    EXPECT_NEAR(model->LocalScale().y, 0.5f, 1e-4f);
    EXPECT_EQ(model->LocalPosition(), holo::Vec3(0));
    // The 10 degrees come from "DefaultBox" in the fixture template; the package itself has no
    // rotation.
    EXPECT_NEAR(model->LocalEulerAngles().z, 10.0f, 1e-3f)
        << "it keeps the replaced model's rotation";
    EXPECT_EQ(Screen()->Saved(slot)->model.Get(), model);
    EXPECT_EQ(Bill(), R"([{"type":"4","id":"900"},{"type":"2","id":"64"}])");
    const auto placed = Template()->TemplateModels(Template()->ModelNode());
    EXPECT_EQ(placed, std::vector<holo::Node*>{model});
}

// Both failures must leave the slot and the bill as they were, which also lets the second case
// start from the same state as the first.
TEST_F(TemplateMode, AReplacementModelThatFailsUncoversTheScreen) {
    ASSERT_TRUE(ShowTemplate("900", "templates/fixture", 5));
    holo::Node* slot = Item(EditorType::Model, 1)->go.Get();
    holo::Ref<holo::Node> defaultModel = slot->Child(0);
    // Written into the folder the cloud serves, so this download succeeds and the failure comes
    // only when the package is opened.
    std::ofstream(work / "content" / "models" / "broken.zip") << "not a zip";
    struct Case {
        const char* what;
        const char* package;
        // Whether the HTTP error notice is expected: a failed request shows it, a package that
        // arrives but cannot be opened does not.
        bool notice;
    } cases[] = {
        {"a download that fails", "models/missing.zip", true},
        {"a package that cannot be opened", "models/broken.zip", false},
    };
    for (const Case& c : cases) {
        Click(4);
        Send(R"({"message":"selectMaterial","materials":[{"type":"2","id":"65","url":")" + base +
             "/" + c.package + R"("}]})");
        EXPECT_TRUE(Screen()->g_loading->ActiveSelf()) << c.what;
        ASSERT_TRUE(FramesUntil([&] { return !Screen()->g_loading->ActiveSelf(); }))
            << c.what << ": the overlay goes";
        // Gives a notice a few frames to open before it is looked for, which matters most where
        // none is expected.
        Frames(5);
        EXPECT_EQ(IsOpen(UIFormId::HttpErrorToastForm), c.notice) << c.what;
        EXPECT_TRUE(defaultModel) << c.what << ": the slot keeps its model";
        EXPECT_EQ(Bill(), R"([{"type":"4","id":"900"}])") << c.what;
        // The notice has to be closed here, or the second case, which expects none, would find
        // this one.
        if (c.notice) {
            auto& ui = GameEntry::UI();
            UIExtension::CloseUIForm(ui, UIExtension::GetUIForm(ui, UIFormId::HttpErrorToastForm));
            Frames(3);
        }
    }
}

// Choosing the shown template again must not load it anew, as that would throw away the user's
// edits.
TEST_F(TemplateMode, TheSameTemplateAgainKeepsItsEditsAndAnotherRebuildsTheButtons) {
    ASSERT_TRUE(ShowTemplate("900", "templates/fixture", 5));
    holo::Node* root = Template()->ModelNode();
    holo::Node* go = Item(EditorType::Text, 1)->go.Get();
    Click(0);
    Type("Kept");
    Confirm();
    holo::Node* firstButton = ButtonNode(0);
    SelectTemplate("900", "templates/fixture");
    // Enough frames for a reload to show if one had been started. The comparisons after it are by
    // node address, so a rebuilt template or button with the same content would not pass.
    Frames(30);
    EXPECT_EQ(Template()->ModelNode(), root) << "the shown template stays";
    EXPECT_EQ(go->GetComponentInChildren<holo::ui::Text>()->text(), "Kept");
    EXPECT_EQ(ButtonNode(0), firstButton);
    EXPECT_EQ(Screen()->inputfield_input->text(), "Kept");

    // Four items, not five, so the wait cannot be met by the old buttons.
    ASSERT_TRUE(ShowTemplate("333", "templates/template_03", 4));
    EXPECT_NE(ButtonNode(0), firstButton);
    EXPECT_EQ(Screen()->inputfield_input->text(), "")
        << "a new template starts with an empty input";
    // This template has no plain text item, so its first button is a 3D text.
    const std::pair<const char*, const char*> labels[] = {
        {"3", "1"}, {"3", "2"}, {"5", "1"}, {"4", "1"}};
    for (std::size_t i = 0; i < std::size(labels); ++i) {
        EXPECT_EQ(ButtonNode(i)->Find("Name/NameText")->GetComponent<TextElement>()->Id(),
                  labels[i].first)
            << i;
        EXPECT_EQ(ButtonNode(i)->Find("Name/NameIndex")->GetComponent<holo::ui::Text>()->text(),
                  labels[i].second)
            << i;
    }
}

// The saved values belong to nodes of one template, so they have to go with it and must not keep
// any of its nodes alive.
TEST_F(TemplateMode, SavedValuesOfATemplateThatIsGoneHoldNothing) {
    ASSERT_TRUE(ShowTemplate("900", "templates/fixture", 5));
    holo::Ref<holo::Node> slot = Item(EditorType::Model, 1)->go;
    // The first click on an item creates its saved entry, so three different items give three
    // entries without any edit.
    Click(0);
    Click(4);
    Click(3);
    EXPECT_EQ(Screen()->SavedCount(), 3u);
    // The saved model is the slot's default model, a node of the template, so it must go when the
    // template does.
    holo::Ref<holo::Node> saved = Screen()->Saved(slot.Get())->model;
    ASSERT_TRUE(saved);
    ASSERT_TRUE(ShowTemplate("222", "templates/template_02", 5));
    // Destruction is deferred, so the nodes need a few frames to go.
    Frames(2);
    EXPECT_FALSE(slot);
    EXPECT_FALSE(saved) << "a saved model does not keep its node alive";
    EXPECT_EQ(Screen()->SavedCount(), 0u);
    // Old buttons are gone, and their items cannot be reached any more.
    EXPECT_EQ(Buttons(), 5u);
}

// The form has a different look in free mode; the colours here are those for a form opened from
// the template screen.
TEST_F(TemplateMode, OutputOpensTheRenderSettingsInTheLightLookAndRewindsTheTemplate) {
    ASSERT_TRUE(ShowTemplate("111", "templates/template_01", 5));
    Screen()->button_output->onClick.Invoke();
    ASSERT_TRUE(FramesUntil([&] { return IsOpen(UIFormId::RenderSettingForm); }, 60));
    auto* form =
        UIExtension::GetUIForm<RenderSettingForm>(GameEntry::UI(), UIFormId::RenderSettingForm);
    EXPECT_FALSE(form->IsFreeCreateModel);
    auto grey = [](float g) {
        return holo::Color(g, g, g, 1);
    };
    EXPECT_EQ(form->image_bg->GetColor(), grey(1.0f));
    EXPECT_EQ(form->image_line->GetColor(), grey(0.93f));
    EXPECT_EQ(form->image_line1->GetColor(), grey(0.93f));
    // `true` also searches inactive children, so the label is found whether or not it is shown.
    for (auto* b : {form->button_cancel, form->button_confirm})
        EXPECT_EQ(b->node()->GetComponentInChildren<holo::ui::Text>(true)->GetColor(), grey(0.0f));
    EXPECT_EQ(form->tmpinput_videoname->node()->GetComponent<holo::ui::Image>()->GetColor(),
              grey(0.968f));
    // The typed name and its placeholder read on the field, and the name does not look like
    // the placeholder; the greys stay grey.
    const holo::Color field = grey(0.968f);
    const holo::Color typed = form->tmpinput_videoname->textComponent->GetColor();
    const holo::Color hint = form->tmpinput_videoname->placeholder->GetColor();
    for (const holo::Color& c : {typed, hint}) {
        // Equal red, green and blue make a grey. The exact shade is left open, and only the
        // contrast with the field and between the two texts is fixed.
        EXPECT_TRUE(c.x == c.y && c.y == c.z);
        EXPECT_GE(test::ContrastRatio(c, field), 4.5f);
    }
    EXPECT_GE(test::ContrastRatio(typed, hint), 1.5f) << "the typed name stands out from the hint";
    EXPECT_EQ(form->dropdown_select->node()->GetComponent<holo::ui::Image>()->GetColor(),
              grey(0.968f));
    const holo::Color caption = form->dropdown_select->captionText->GetColor();
    EXPECT_TRUE(caption.x == caption.y && caption.y == caption.z);
    EXPECT_GE(test::ContrastRatio(caption, field), 4.5f);
    EXPECT_NE(form->node()->Find("Image_Bg/TMP_Title")->GetComponent<holo::ui::Text>()->GetColor(),
              grey(1.0f))
        << "the title is not white on white";

    holo::AnimationState* state = Template()->Animation()->GetState(Template()->AnimationClip());
    // The animation must be well past 0.05 first, otherwise the check after confirming could pass
    // without a rewind.
    ASSERT_TRUE(FramesUntil([&] { return state->time > 0.2f; }, 600));
    // Confirming uses the typed name, so it is filled in first.
    form->tmpinput_videoname->SetText("card");
    form->ConfirmBtn();
    // A small tolerance and not zero, in case the start of the output already moves the animation
    // a little.
    EXPECT_LT(state->time, 0.05f) << "confirming rewinds the template";
    // Confirming leads on to the loading form, which may take some frames to open.
    ASSERT_TRUE(FramesUntil([&] { return IsOpen(UIFormId::CommonLoadingForm); }, 60));
}

TEST_F(TemplateMode, BackTellsTheHost) {
    ASSERT_TRUE(ShowTemplate("111", "templates/template_01", 5));
    Screen()->button_back->onClick.Invoke();
    // Read without running a frame, so the message has to be sent by the click handler itself.
    // Whether to leave the screen is then up to the host.
    EXPECT_EQ(events.back(), R"({"message":"back"})");
    EXPECT_TRUE(IsOpen(UIFormId::TemplateCreateForm)) << "outside debug mode the screen stays";
}
