// Undo and redo as a property: seeded random sequences of edits of every cheap kind (adding,
// deleting, moving a block, the position and thickness sliders, text, colour and font, a
// sticker's drag and pinch), then undo all gives the start again, undo k then redo k the state
// before, and a new edit after an undo leaves nothing to redo.
#include <random>

#include <holo/render/MeshRenderer.h>
#include <holo/ui/Button.h>
#include <holo/ui/Image.h>
#include <holo/ui/InputField.h>
#include <holo/ui/Text.h>

#include "DocumentFixture.h"
#include "document/EditHistory.h"
#include "entities/PasterEntity.h"
#include "entities/TemplateEntity.h"
#include "entities/VTextEntity.h"
#include "screens/TemplateCreateForm.h"
#include "timeline/BlockLine.h"
#include "timeline/BlockLineDesign.h"

namespace holostage::test {
namespace {

class EditHistoryProperty : public ComposerFixture {
protected:
    void SetUp() override {
        Drafts::SetEnabled(false);
        ComposerFixture::SetUp();
    }
    void TearDown() override {
        ComposerFixture::TearDown();
        Drafts::SetEnabled(true);
    }

    // The composition and what the runner's dump says of its items and their materials.
    holo::Json Now() {
        holo::Json state;
        state["document"] = Timeless(CaptureComposition()).ToJson();
        holo::Json dump = application->Dump();
        holo::Json items = holo::Json::array();
        for (const holo::Json& e : dump["entities"])
            if (e["visible"].get<bool>())
                items.push_back(e["type"]);
        state["items"] = items;
        state["bill"] = dump["bill"];
        return state;
    }
    // Waits until the edit just made is one more step.
    bool Recorded(std::size_t steps) {
        return FramesUntil([&] { return EditHistory::UndoSteps() > steps; }, 200000);
    }
    bool Step(bool undo) {
        if (!(undo ? EditHistory::Undo() : EditHistory::Redo()))
            return false;
        return FramesUntil([] { return !ApplyingComposition(); }, 20000) && (Frames(2), true);
    }
    std::vector<EntityObject*> Items() {
        std::vector<EntityObject*> out;
        for (BlockLineDesign* b : Timeline()->Blocks())
            if (auto* e = dynamic_cast<EntityObject*>(b->Target.Get()))
                out.push_back(e);
        return out;
    }

    // One random edit, as the screens make it; false when it changed nothing.
    bool RandomEdit(std::mt19937& rng) {
        std::vector<EntityObject*> items = Items();
        auto pick = [&](std::size_t n) {
            return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
        };
        auto value = [&](float lo, float hi) {
            return std::uniform_real_distribution<float>(lo, hi)(rng);
        };
        const int kind = items.empty() ? 0 : static_cast<int>(pick(items.size() >= 4 ? 8 : 9));
        if (kind == 0 || kind == 8) {
            CompositionDocument add;
            CompositionItem item;
            switch (pick(3)) {
                case 0:
                    item.kind = "sticker";
                    item.sticker = static_cast<int>(pick(14));
                    item.stickerPosition = {value(-300, 300), value(-300, 300)};
                    item.stickerScale = value(0.5f, 2.5f);
                    break;
                case 1:
                    item.kind = "vtext";
                    item.text = "T" + std::to_string(pick(100));
                    break;
                default:
                    item = {.kind = "model",
                            .materialId = "101",
                            .materialUrl = base + "/models/robot.zip"};
                    break;
            }
            add.items = {item};
            std::string error;
            return Apply(add, &error);
        }
        EntityObject* e = items[pick(items.size())];
        switch (kind) {
            case 1:  // the delete button
                Timeline()->RemoveLine(e->BlockLine());
                return true;
            case 2:  // a block dragged along its track
                if (!e->BlockLine() || e->BlockLine()->Line()->value() == 0.5f)
                    return false;
                e->BlockLine()->Line()->SetValue(value(0.1f, 0.9f));
                return true;
            case 3:  // the position sheet, confirmed
            case 4:
                if (dynamic_cast<PasterEntity*>(e))
                    return false;
                e->SetDepth(value(-3, 3));
                e->SetHorizontal(value(-2, 2));
                e->SetDefaultValue();
                return true;
            case 5:  // the 3D text editor: words, colour, font
                if (auto* text = dynamic_cast<VTextEntity*>(e)) {
                    text->SetTextContent("W" + std::to_string(pick(1000)));
                    text->SetTextColor({value(0, 1), value(0, 1), value(0, 1), 1});
                    text->SetTextFont(static_cast<int>(pick(3)));
                    return true;
                }
                return false;
            case 6:  // the thickness sheet
                if (auto* text = dynamic_cast<VTextEntity*>(e)) {
                    text->SetThickness(value(1, 5));
                    text->SetDefaultValue();
                    return true;
                }
                return false;
            case 7:  // a sticker dragged and pinched
                if (auto* sticker = dynamic_cast<PasterEntity*>(e);
                    sticker && sticker->PasterImage()) {
                    holo::Node* n = sticker->PasterImage()->node();
                    n->SetLocalPosition({value(-300, 300), value(-300, 300), 0});
                    const float s = value(0.5f, 2.5f);
                    n->SetLocalScale({s, s, 1});
                    return true;
                }
                return false;
        }
        return false;
    }
};

TEST_F(EditHistoryProperty, UndoAllGivesTheStartUndoThenRedoGivesTheStateBefore) {
    for (unsigned seed : {7u, 2024u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Restart("free");
        std::mt19937 rng(seed);
        std::vector<holo::Json> states{Now()};
        EXPECT_FALSE(EditHistory::CanUndo());
        while (states.size() < 13) {
            const std::size_t steps = EditHistory::UndoSteps();
            if (!RandomEdit(rng))
                continue;
            ASSERT_TRUE(Recorded(steps)) << "edit " << states.size() << " was not one step";
            states.push_back(Now());
        }
        const std::size_t n = states.size() - 1;
        ASSERT_EQ(EditHistory::UndoSteps(), n);
        // Undo k, then redo k.
        const std::size_t k = std::uniform_int_distribution<std::size_t>(1, n)(rng);
        for (std::size_t i = 1; i <= k; ++i) {
            ASSERT_TRUE(Step(true));
            ASSERT_EQ(Now(), states[n - i]) << "after undoing " << i;
        }
        for (std::size_t i = k; i >= 1; --i) {
            ASSERT_TRUE(Step(false));
            ASSERT_EQ(Now(), states[n - i + 1]) << "after redoing to " << n - i + 1;
        }
        EXPECT_FALSE(EditHistory::CanRedo());
        // Undo all: the start again.
        for (std::size_t i = 0; i < n; ++i) ASSERT_TRUE(Step(true));
        EXPECT_EQ(Now(), states[0]);
        EXPECT_FALSE(EditHistory::CanUndo());
        // A new edit after undoing clears what could be redone.
        ASSERT_TRUE(EditHistory::CanRedo());
        const std::size_t steps = EditHistory::UndoSteps();
        while (!RandomEdit(rng)) {
        }
        ASSERT_TRUE(Recorded(steps));
        EXPECT_FALSE(EditHistory::CanRedo()) << "the redo list survived a new edit";
    }
}

TEST_F(EditHistoryProperty, AHundredStepsAreKept) {
    CompositionDocument one;
    one.items = {{.kind = "sticker", .sticker = 1}};
    std::string error;
    ASSERT_TRUE(Apply(one, &error)) << error;
    ASSERT_TRUE(Recorded(0));
    holo::Node* image = static_cast<PasterEntity*>(Items()[0])->PasterImage()->node();
    for (int i = 1; i <= 101; ++i) {
        const std::size_t steps = EditHistory::UndoSteps();
        image->SetLocalPosition({static_cast<float>(i), 0, 0});
        ASSERT_TRUE(Recorded(steps)) << "drag " << i;
    }
    EXPECT_GE(EditHistory::UndoSteps(), 100u);
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(Step(true)) << "undo " << i;
    image = static_cast<PasterEntity*>(Items()[0])->PasterImage()->node();
    EXPECT_EQ(image->LocalPosition().x, 1.0f) << "a hundred drags back";
}

// Template mode: each item edit is a step, taken back and done again with the header's buttons;
// an item's first edit undone shows the template's own content again.
TEST_F(EditHistoryProperty, TemplateItemEditsAreUndoneAndRedoneWithTheHeadersButtons) {
    Restart("template");
    std::size_t steps = EditHistory::UndoSteps();
    Send(R"({"message":"selectMaterial","materials":[{"type":"4","id":"301","url":")" + base +
         R"(/templates/template_01"}]})");
    auto screen = [] {
        return UIExtension::GetUIForm<TemplateCreateForm>(GameEntry::UI(),
                                                          UIFormId::TemplateCreateForm);
    };
    auto listed = [&] {
        return screen() && screen()->mTemplate && !screen()->mTemplate->EditorItems().empty();
    };
    auto item = [&](EditorType type) -> EditorItem {
        for (const EditorItem& i : screen()->mTemplate->EditorItems())
            if (i.type == type && i.itemIndex == 1)
                return i;
        return {};
    };
    // The button pressed, and the template rebuilt as the step was.
    auto press = [&](holo::ui::Button* button) {
        if (!button || !button->IsInteractable())
            return false;
        button->onClick.Invoke();
        return FramesUntil([&] { return !ApplyingComposition() && listed(); }, 20000) &&
               (Frames(30), true);
    };
    // The dump (transforms and bill), the document, and what the dump leaves out: the words of
    // text items and the picture item's texture.
    CompositionDocument clocks;
    auto now = [&] {
        holo::Json state = State(clocks);
        state["document"] = Timeless(CaptureComposition()).ToJson();
        for (const EditorItem& i : screen()->mTemplate->EditorItems()) {
            holo::Node* go = i.go.Get();
            if (i.type == EditorType::Text)
                if (auto* text = go->GetComponentInChildren<holo::ui::Text>(true))
                    state["texts"].push_back(text->text());
            if (i.type == EditorType::Image)
                if (auto* renderer = go->GetComponent<holo::MeshRenderer>()) {
                    auto texture = renderer->material()->GetTexture("_MainTex");
                    state["pictures"].push_back(
                        texture ? holo::Json{texture->Width(), texture->Height()} : holo::Json());
                }
        }
        return state;
    };
    ASSERT_TRUE(FramesUntil(listed, 2000));
    Frames(30);
    ASSERT_TRUE(Recorded(steps)) << "choosing the template is a step";
    clocks = CaptureComposition();
    std::vector<holo::Json> states{now()};

    steps = EditHistory::UndoSteps();
    screen()->InitEditModel(item(EditorType::Text));
    screen()->inputfield_input->SetText("Undo me 撤销");
    screen()->button_inputconfirm->onClick.Invoke();
    ASSERT_TRUE(Recorded(steps)) << "a text edit is a step";
    states.push_back(now());
    ASSERT_TRUE(states[1] != states[0]) << "the text edit shows";

    steps = EditHistory::UndoSteps();
    screen()->InitEditModel(item(EditorType::Image));
    Send(R"({"message":"select","url":")" + Picture() + R"("})");
    ASSERT_TRUE(Recorded(steps)) << "a picture replacement is a step";
    states.push_back(now());
    ASSERT_TRUE(states[2] != states[1]) << "the picture shows";
    Frames(2);
    EXPECT_FALSE(screen()->button_redo->IsInteractable()) << "nothing to redo yet";

    for (int i = 2; i >= 1; --i) {
        ASSERT_TRUE(press(screen()->button_undo)) << "undo to state " << i - 1;
        const holo::Json shown = now();
        EXPECT_TRUE(shown == states[i - 1])
            << "after undoing to state " << i - 1 << ":" << Differences(states[i - 1], shown);
    }
    EXPECT_TRUE(screen()->button_redo->IsInteractable());
    for (int i = 1; i <= 2; ++i) {
        ASSERT_TRUE(press(screen()->button_redo)) << "redo to state " << i;
        const holo::Json shown = now();
        EXPECT_TRUE(shown == states[i])
            << "after redoing to state " << i << ":" << Differences(states[i], shown);
    }
    Frames(2);
    EXPECT_FALSE(screen()->button_redo->IsInteractable()) << "everything redone";
}

}  // namespace
}  // namespace holostage::test
