// Composition -> document -> composition: a composition rebuilt from its document in a fresh
// composer (content from the caches the first one filled) is the same scene, item for item,
// by the runner's dump; and capturing it again gives the same document.
#include <bit>
#include <cstdint>

#include <holo/render/MeshRenderer.h>
#include <holo/ui/Button.h>
#include <holo/ui/InputField.h>
#include <holo/ui/Slider.h>
#include "DocumentFixture.h"

#include "entities/LoadEntityManager.h"
#include "entities/TemplateEntity.h"
#include "screens/CommonButtonForm.h"
#include "screens/TemplateCreateForm.h"
#include "timeline/BlockLineDesign.h"

namespace holostage::test {
namespace {

// Drives a running composer through its own messages, forms and timeline, captures the result as a
// document, and checks what that document holds. Except for the test of replaced items, which
// stops at the capture, the tests then restart the composer, apply the document and compare a
// second capture and scene dump with the first. The first capture comes before the first State
// call, because its content clocks are handed to State both before and after the restart, so that
// self-playing content stands at the same time in both dumps. What is compared across a restart is
// held as values, since the entities go with the old composer.
class CompositionRoundTrip : public ComposerFixture {
protected:
    // Documents on their own: the second composer is not asked about the first one's draft.
    void SetUp() override {
        // Set before the base class sets up, so drafts are already off for whatever that start
        // does.
        Drafts::SetEnabled(false);
        ComposerFixture::SetUp();
    }
    void TearDown() override {
        // The switch is static and outlives the test, so it is turned on again for later tests in
        // the process, but only once the base class has torn down.
        ComposerFixture::TearDown();
        Drafts::SetEnabled(true);
    }
};

TEST_F(CompositionRoundTrip, EveryItemKindOfFreeModeIsRebuiltExactly) {
    const CompositionDocument wanted = EveryKind();
    std::string error;
    // Apply runs frames until the composition reports its result, and gives up after 20000 of
    // them; the reason lands in error.
    ASSERT_TRUE(Apply(wanted, &error)) << error;
    const CompositionDocument first = CaptureComposition();
    // Fatal on a mismatch, because the loop below indexes both lists by the same number.
    ASSERT_EQ(first.items.size(), wanted.items.size()) << first.ToJson().dump(1);
    for (std::size_t i = 0; i < wanted.items.size(); ++i) {
        const CompositionItem& w = wanted.items[i];
        const CompositionItem& got = first.items[i];
        SCOPED_TRACE("item " + std::to_string(i + 1) + " " + w.kind);
        EXPECT_EQ(got.kind, w.kind);
        EXPECT_EQ(got.materialUrl, w.materialUrl);
        EXPECT_EQ(got.picture, w.picture);
        // A sticker's place is held in stickerPosition, which is compared further down.
        if (w.kind != "sticker" && w.kind != "effect") {
            EXPECT_EQ(got.position, w.position);
        }
        // Thickness is optional. Where the wanted item leaves it unset, as the robot does, the
        // capture may report a value of its own and nothing is compared.
        if (w.thickness) {
            EXPECT_EQ(got.thickness, w.thickness);
        }
        // Only the robot and the 3D text ask for a path; for the others an empty wish does not
        // mean that the capture must be empty.
        if (!w.path.empty()) {
            EXPECT_EQ(got.path, w.path);
        }
        // The start may be off by a ten-thousandth: the robot's 3.5 passes as 3.49995 but not as
        // 3.4998.
        EXPECT_NEAR(got.blockStart, w.blockStart, 1e-4);
        // EveryKind sets no length, so the only demand is that each item got a block with some
        // extent.
        EXPECT_GT(got.blockLength, 0.0f);
        EXPECT_EQ(got.text, w.text);
        if (w.kind == "vtext" || w.kind == "label") {
            EXPECT_EQ(got.colour, w.colour);
            EXPECT_EQ(got.font, w.font);
        }
        EXPECT_EQ(got.design, w.design);
        EXPECT_EQ(got.sticker, w.sticker);
        EXPECT_EQ(got.stickerPosition, w.stickerPosition);
        if (w.kind == "sticker") {
            EXPECT_EQ(got.stickerScale, w.stickerScale);
        }
    }
    // Taken while the first composer is still alive. State also clears the selection and rewinds
    // the timeline, so the dump does not depend on where Apply left them.
    const holo::Json before = State(first);
    std::string text;
    // Proves that the text parses, which lets the same parse be dereferenced without a check after
    // the restart. Here the variable text receives the parser's error message.
    ASSERT_TRUE(CompositionDocument::Parse(first.ToJson().dump(), text));

    Restart("free");
    ASSERT_TRUE(Apply(*CompositionDocument::Parse(first.ToJson().dump(), text), &error)) << error;
    const CompositionDocument second = CaptureComposition();
    // The clocks are dropped from both sides, since they depend on the moment of capture and the
    // two captures are taken at different moments.
    EXPECT_EQ(Timeless(second), Timeless(first)) << second.ToJson().dump(1);
    // Uses the clocks of first, not of second; with the second capture's clocks the self-playing
    // content would be set to other times than in the earlier dump.
    const holo::Json after = State(first);
    // Compared inside EXPECT_TRUE so that a failure prints the short list from Differences rather
    // than two whole scene dumps.
    EXPECT_TRUE(after == before) << "the rebuilt scene differs:" << Differences(before, after);
}

TEST_F(CompositionRoundTrip, TemplateModeIsRebuiltWithItsTemplateAndItsEditedTexts) {
    Restart("template");
    Send(R"({"message":"selectMaterial","materials":[{"type":"4","id":"301","url":")" + base +
         R"(/templates/template_01"}]})");
    // Looks the form up on every call instead of keeping a pointer, so the same lambda serves the
    // composer that replaces this one after Restart.
    auto screen = [] {
        return UIExtension::GetUIForm<TemplateCreateForm>(GameEntry::UI(),
                                                          UIFormId::TemplateCreateForm);
    };
    // Tests the form, then its template, then the item list; the order matters because each step
    // dereferences the one before, and the first two may still be null while loading.
    auto listed = [&] {
        return screen() && screen()->mTemplate && !screen()->mTemplate->EditorItems().empty();
    };
    ASSERT_TRUE(FramesUntil(listed, 2000));
    Frames(30);
    // Every text and 3D-text item given words of its own, as the input panel does.
    int edited = 0;
    // Loops over a copy, so the iteration does not depend on the template's own list staying
    // unchanged while its items are edited.
    for (const EditorItem& item : std::vector<EditorItem>(screen()->mTemplate->EditorItems())) {
        if (item.type != EditorType::Text && item.type != EditorType::VText)
            continue;
        // Makes this item the one being edited; it has to come before the text is set and
        // confirmed, or the words would not be meant for it.
        screen()->InitEditModel(item);
        // The counter rises before it is used, so the first item gets "Edit 1 改" and edited ends
        // as the number of items changed. The last character is outside ASCII, so the encoding is
        // exercised too.
        screen()->inputfield_input->SetText("Edit " + std::to_string(++edited) + " 改");
        screen()->button_inputconfirm->onClick.Invoke();
        Frames(5);
    }
    // Without an edited item the checks below would have nothing to prove.
    ASSERT_GT(edited, 0) << "the sample template has text items";
    Frames(30);
    const CompositionDocument first = CaptureComposition();
    EXPECT_EQ(first.mode, "template");
    EXPECT_EQ(first.templateUrl, base + "/templates/template_01");
    // One replacement for each edit, no more and no fewer; fatal because the first entry is read
    // next.
    ASSERT_EQ(first.replacements.size(), static_cast<std::size_t>(edited))
        << first.ToJson().dump(1);
    EXPECT_EQ(first.replacements[0].text, "Edit 1 改");
    const holo::Json before = State(first);

    Restart("template");
    std::string error;
    ASSERT_TRUE(Apply(first, &error)) << error;
    // The form belongs to the new composer now, so its item list is waited for again before
    // anything is captured.
    ASSERT_TRUE(FramesUntil(listed, 2000));
    Frames(30);
    // Compared whole, without Timeless, so mode, template and replacements must all match.
    EXPECT_EQ(CaptureComposition(), first) << CaptureComposition().ToJson().dump(1);
    const holo::Json after = State(first);
    EXPECT_TRUE(after == before) << "the rebuilt scene differs:" << Differences(before, after);
}

// The picture and the model the host picked for a template's picture and model items are part
// of the composition: a fresh composer shows them again, through the same items.
TEST_F(CompositionRoundTrip, TemplateModeIsRebuiltWithItsReplacedPictureAndModel) {
    Restart("template");
    Send(R"({"message":"selectMaterial","materials":[{"type":"4","id":"301","url":")" + base +
         R"(/templates/template_01"}]})");
    auto screen = [] {
        return UIExtension::GetUIForm<TemplateCreateForm>(GameEntry::UI(),
                                                          UIFormId::TemplateCreateForm);
    };
    auto listed = [&] {
        return screen() && screen()->mTemplate && !screen()->mTemplate->EditorItems().empty();
    };
    // Finds an item by type and index together, or gives null. The pointer leads into the
    // template's own list, so it is fetched anew at each use rather than kept.
    auto item = [&](EditorType type, int index) -> const EditorItem* {
        for (const EditorItem& i : screen()->mTemplate->EditorItems())
            if (i.type == type && i.itemIndex == index)
                return &i;
        return nullptr;
    };
    // Dereferences the picture item without a check, so that item must be known to exist before
    // the first call. A missing renderer or material gives null.
    auto shownTexture = [&]() -> std::shared_ptr<holo::Texture> {
        auto* renderer = item(EditorType::Image, 1)->go->GetComponent<holo::MeshRenderer>();
        return renderer && renderer->material() ? renderer->material()->GetTexture("_MainTex")
                                                : nullptr;
    };
    ASSERT_TRUE(FramesUntil(listed, 2000));
    Frames(30);
    ASSERT_NE(item(EditorType::Image, 1), nullptr) << "the sample template has a picture item";
    ASSERT_NE(item(EditorType::Model, 1), nullptr) << "and a model item";
    // Holding the shared pointer keeps the old texture alive, so a new one cannot take its address
    // and look unchanged in the wait below.
    const auto original = shownTexture();

    // As the item buttons and the host's pickers make them.
    const std::string picture = Picture();
    // The item is chosen first and the host's answer sent second, because the select message
    // itself names only the file and no item.
    screen()->InitEditModel(*item(EditorType::Image, 1));
    Send(R"({"message":"select","url":")" + picture + R"("})");
    ASSERT_TRUE(FramesUntil([&] { return shownTexture() != original; }, 2000));
    screen()->InitEditModel(*item(EditorType::Model, 1));
    SelectModel("102", "models/lantern.zip");
    ASSERT_TRUE(FramesUntil(
        [&] {
            // Both conditions are needed: the picture already counts as one replacement, so two
            // means the model is recorded, and the hidden loading sign means that its content is
            // no longer being fetched.
            return !screen()->g_loading->ActiveSelf() &&
                   CaptureComposition().replacements.size() == 2;
        },
        2000));
    Frames(30);
    const CompositionDocument first = CaptureComposition();
    ASSERT_EQ(first.replacements.size(), 2u) << first.ToJson().dump(1);
    EXPECT_EQ(first.replacements[0],
              (TemplateReplacement{.kind = "image", .index = 1, .picture = picture}));
    EXPECT_EQ(first.replacements[1],
              (TemplateReplacement{.kind = "model",
                                   .index = 1,
                                   .materialId = "102",
                                   .materialUrl = base + "/models/lantern.zip"}));
    const holo::Json before = State(first);

    // Through the document's text, as a draft is read back.
    std::string error;
    const auto read = CompositionDocument::Parse(first.ToJson().dump(), error);
    ASSERT_TRUE(read) << error;
    Restart("template");
    ASSERT_TRUE(Apply(*read, &error)) << error;
    ASSERT_TRUE(FramesUntil(listed, 2000));
    Frames(30);
    EXPECT_EQ(CaptureComposition(), first) << CaptureComposition().ToJson().dump(1);
    ASSERT_NE(shownTexture(), nullptr);
    // Picture() draws an image 320 pixels wide, so the width tells that its file was loaded.
    EXPECT_EQ(shownTexture()->Width(), 320) << "the picked picture is shown again";
    const holo::Json after = State(first);
    EXPECT_TRUE(after == before) << "the rebuilt scene differs:" << Differences(before, after);
}

}  // namespace
}  // namespace holostage::test

namespace holostage::test {
namespace {

// A model whose content was replaced, and a picture replaced by another: the document names
// what is shown now, not what the item was first made with.
TEST_F(CompositionRoundTrip, AReplacedModelAndPictureAreWhatTheDocumentNames) {
    CompositionDocument doc = EveryKind();
    // From here index 0 is the robot and index 1 the picture, in the document and on the timeline
    // alike.
    doc.items = {doc.items[0], doc.items[3]};  // the robot and the picture
    std::string error;
    ASSERT_TRUE(Apply(doc, &error)) << error;
    std::vector<EntityObject*> items;
    for (BlockLineDesign* b : Timeline()->Blocks())
        items.push_back(dynamic_cast<EntityObject*>(b->Target.Get()));
    ASSERT_EQ(items.size(), 2u);
    LoadEntityManager::Instance()->ReplaceEntity(items[0]);  // the edit panel's replace button
    SelectModel("102", "models/lantern.zip");
    ASSERT_TRUE(
        FramesUntil([&] { return CaptureComposition().items[0].materialId == "102"; }, 2000));
    // A copy has the same pixels under another path, so only the recorded path can show that the
    // picture was replaced.
    const fs::path other = work / "other.png";
    fs::copy_file(doc.items[1].picture, other);
    LoadEntityManager::Instance()->ReplaceEntity(items[1]);
    Send(R"({"message":"select","url":")" + other.string() + R"("})");
    ASSERT_TRUE(
        FramesUntil([&] { return CaptureComposition().items[1].picture == other.string(); }, 2000));
    const CompositionDocument captured = CaptureComposition();
    EXPECT_EQ(captured.items[0].materialUrl, base + "/models/lantern.zip");
    // Replacing changes the material but not the motion: the robot's MODEL_PATH_03 must still be
    // there with the lantern's content.
    EXPECT_EQ(captured.items[0].path, doc.items[0].path) << "the replacement keeps its path";
}

}  // namespace
}  // namespace holostage::test

namespace holostage::test {
namespace {

// Where an item stands and how thick it is, bit for bit.
std::vector<std::uint32_t> PlaceBits(EntityObject& e) {
    // Bit patterns are stricter than float equality, which takes 0.0 and -0.0 as the same. An item
    // with a model gives six words, one without gives three, so a lost model shows up as well.
    std::vector<std::uint32_t> bits;
    auto add = [&](const holo::Vec3& v) {
        for (float f : {v.x, v.y, v.z}) bits.push_back(std::bit_cast<std::uint32_t>(f));
    };
    add(e.node()->LocalPosition());
    if (holo::Node* model = e.Model())
        add(model->LocalScale());
    return bits;
}

// Every kind with a position sheet, placed with it as a user does (the sliders, then confirm),
// at values a drag gives (no short decimal form), and thickened with its own sheet where it has
// one:
// the rebuilt item stands and is as thick as the edited one to the last bit.
TEST_F(CompositionRoundTrip, ItemsPlacedWithTheirSheetsAreRebuiltToTheLastBit) {
    const CompositionDocument every = EveryKind();
    CompositionDocument doc = every;
    doc.items = {every.items[0], every.items[3], every.items[4], every.items[5]};
    // Position and thickness are cleared, so the values found later can only have come from the
    // sheets.
    for (CompositionItem& item : doc.items) {
        item.position = holo::Vec3(0.0f);
        item.thickness.reset();
    }
    std::string error;
    ASSERT_TRUE(Apply(doc, &error)) << error;
    // The rows stand in the order of doc.items, because one index serves the sheets, the entities
    // and the captured items.
    struct Sheet {
        const char* kind;
        float horizontal, vertical, depth;
        float thickness;  // 0: the kind has no thickness sheet
    } sheets[] = {{"model", -2.1739130f, -0.61538464f, 0.31415927f, 0.0f},
                  {"picture", 2.2857144f, -1.5384616f, 4.0769231f, 3.6666667f},
                  {"vtext", -0.82352942f, -2.9090910f, 1.4285715f, 2.2727273f},
                  {"label", 0.55555558f, 1.7777778f, -0.69230771f, 1.9411765f}};
    const std::string panelPath = "Panel/Rec_CommonSlider/";
    std::vector<holo::Ref<EntityObject>> items;
    for (BlockLineDesign* b : Timeline()->Blocks())
        items.push_back(dynamic_cast<EntityObject*>(b->Target.Get()));
    ASSERT_EQ(items.size(), std::size(sheets));
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Sheet& sheet = sheets[i];
        SCOPED_TRACE(sheet.kind);
        ASSERT_TRUE(items[i]);
        // std::any keeps the exact type it is given, here a Ref to EntityObject, so the form has
        // to ask for that type and not for a raw pointer.
        UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::CommonButtonForm, std::any(items[i]));
        Frames(3);
        auto* panel =
            UIExtension::GetUIForm<CommonButtonForm>(GameEntry::UI(), UIFormId::CommonButtonForm);
        ASSERT_NE(panel, nullptr);
        auto slider = [&](const char* path) {
            holo::Node* n = panel->node()->Find(panelPath + path);
            return n ? n->GetComponent<holo::ui::Slider>() : nullptr;
        };
        // Returns nothing, as ASSERT_NE requires of the function it stands in.
        auto confirm = [&] {
            holo::Node* n = panel->node()->Find(panelPath + "line/Button_Confirm");
            ASSERT_NE(n, nullptr);
            n->GetComponent<holo::ui::Button>()->onClick.Invoke();
            Frames(3);
        };
        panel->PositionBtn();
        Frames(2);
        slider("G_Slider_Up/Slider_Up")->SetValue(sheet.horizontal);
        slider("G_Slider_Up/Slider_Mid")->SetValue(sheet.vertical);
        slider("Slider_S")->SetValue(sheet.depth);
        confirm();
        // The model's row holds 0 and skips this. For the others Slider_S now means thickness
        // instead of depth, which is why the position was confirmed first.
        if (sheet.thickness > 0) {
            panel->ThicknessBtn();
            Frames(2);
            slider("Slider_S")->SetValue(sheet.thickness);
            confirm();
        }
        panel->Close(true);
        Frames(10);
    }
    const CompositionDocument first = CaptureComposition();
    ASSERT_EQ(first.items.size(), items.size());
    std::vector<std::vector<std::uint32_t>> placed;
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(first.items[i].position,
                  holo::Vec3(sheets[i].horizontal, sheets[i].vertical, sheets[i].depth))
            << sheets[i].kind << ": horizontal is x, vertical y, depth z";
        // Read now, while the edited entities exist; after the restart only these copied numbers
        // are left to compare with.
        placed.push_back(PlaceBits(*items[i]));
    }
    const holo::Json before = State(first);

    // Through the document's text, as a draft or a render reads it.
    const auto read = CompositionDocument::Parse(first.ToJson().dump(), error);
    ASSERT_TRUE(read) << error;
    Restart("free");
    ASSERT_TRUE(Apply(*read, &error)) << error;
    std::vector<EntityObject*> rebuilt;
    for (BlockLineDesign* b : Timeline()->Blocks())
        rebuilt.push_back(dynamic_cast<EntityObject*>(b->Target.Get()));
    ASSERT_EQ(rebuilt.size(), items.size());
    for (std::size_t i = 0; i < rebuilt.size(); ++i)
        EXPECT_EQ(PlaceBits(*rebuilt[i]), placed[i]) << sheets[i].kind << " is placed differently";
    EXPECT_EQ(Timeless(CaptureComposition()), Timeless(first));
    const holo::Json after = State(first);
    EXPECT_TRUE(after == before) << "the rebuilt scene differs:" << Differences(before, after);
}

}  // namespace
}  // namespace holostage::test
