// Undo and redo as a property: seeded random sequences of edits of every kind (adding and
// deleting items, moving a block, the position and thickness sliders, text, colour and font,
// a sticker's drag and pinch, the path, the label's design, replacing a model or a picture; in
// template mode each item's text, picture and model), then undo all gives the start again,
// undo k then redo k the state before, and a new edit after an undo leaves nothing to redo.
// HOLOSTAGE_HISTORY_SEED runs one seed of its own (a failure names its seed).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>
#include <set>
#include <thread>
#include <tuple>

#include <holo/anim/Animation.h>
#include <holo/anim/VideoPlayer.h>
#include <holo/core/Time.h>
#include <holo/render/Image.h>
#include <holo/render/MeshRenderer.h>
#include <holo/ui/Button.h>
#include <holo/ui/Canvas.h>
#include <holo/ui/Image.h>
#include <holo/ui/Input.h>
#include <holo/ui/InputField.h>
#include <holo/ui/RectTransform.h>
#include <holo/ui/Slider.h>
#include <holo/ui/Text.h>
#include <holo/ui/Toggle.h>

#include "DocumentFixture.h"
#include "document/EditHistory.h"
#include "entities/LabelEntity.h"
#include "entities/LoadEntityManager.h"
#include "entities/ModelEntity.h"
#include "entities/PasterEntity.h"
#include "entities/PictureEntity.h"
#include "entities/TemplateEntity.h"
#include "entities/VTextEntity.h"
#include "screens/CommonButtonForm.h"
#include "screens/FreeCreateForm.h"
#include "screens/LabelEditForm.h"
#include "screens/TemplateCreateForm.h"
#include "timeline/BlockLine.h"
#include "timeline/BlockLineDesign.h"

namespace holostage::test {
namespace {

// Makes random edits through the screens and checks that the history takes them back and does them
// again exactly. A test takes UndoSteps() before an edit, makes the edit, waits with Recorded()
// and then saves a snapshot with Now() or TemplateNow(), so snapshot i belongs to i steps. Step()
// moves through the history and waits until the composition is rebuilt before the next snapshot is
// compared. The edit makers return false when nothing changed, so that the caller draws again and
// does not wait for a step that will not come.
class EditHistoryProperty : public ComposerFixture {
protected:
    void SetUp() override {
        // Drafts go off before the base class starts the composer, so that no draft takes part in
        // these tests. The switch is static and would outlive this test, which is why TearDown
        // turns it on again, after the base class has finished.
        Drafts::SetEnabled(false);
        ComposerFixture::SetUp();
        pictures[0] = Picture();
        // Another shape, so that a dump tells the two apart.
        holo::Image other(120, 200);
        // The colour runs across the width, but what tells the two pictures apart in TemplateNow()
        // is the size, 120 by 200 here. A replacement of the same size as the other picture would
        // go unnoticed there.
        for (int y = 0; y < other.height; ++y)
            for (int x = 0; x < other.width; ++x)
                other.SetPixel(x, y, {0.1f, 0.3f + 0.5f * x / other.width, 0.9f, 1.0f});
        pictures[1] = (work / "other.png").string();
        holo::SavePng(other, pictures[1]);
    }
    void TearDown() override {
        ComposerFixture::TearDown();
        Drafts::SetEnabled(true);
    }

    // The composition and what the runner's dump says of its items and their materials.
    holo::Json Now() {
        // Two snapshots are equal when the document, the visible entities' types in dump order and
        // the bill are equal. A hidden entity is left out, so one that lingers in the dump does
        // not make two states differ.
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
        // `steps` must be read before the edit is made: read afterwards, it could already include
        // the step, and this would wait for a second one. It accepts more than one new step, so
        // callers that need exactly one compare the count again later.
        return FramesUntil([&] { return EditHistory::UndoSteps() > steps; }, 200000);
    }
    // False when there is nothing to take back or do again, or when the rebuild does not end in
    // time. Undo() and Redo() only start the change; the composition is applied over later frames.
    // The comma expression runs two more frames after that and then yields true.
    bool Step(bool undo) {
        if (!(undo ? EditHistory::Undo() : EditHistory::Redo()))
            return false;
        return FramesUntil([] { return !ApplyingComposition(); }, 20000) && (Frames(2), true);
    }
    // Items in the order of their blocks. A block whose target is gone or is no EntityObject is
    // skipped, so an index here matches an index into Blocks() just as long as no block was
    // skipped.
    std::vector<EntityObject*> Items() {
        std::vector<EntityObject*> out;
        for (BlockLineDesign* b : Timeline()->Blocks())
            if (auto* e = dynamic_cast<EntityObject*>(b->Target.Get()))
                out.push_back(e);
        return out;
    }

    // A word of `letter` and a number (written out: GCC 12 warns wrongly on "W" + to_string).
    static std::string Word(char letter, std::size_t n) {
        std::string word(1, letter);
        word += std::to_string(n);
        return word;
    }
    static std::vector<unsigned> Seeds(std::vector<unsigned> fixed) {
        // The variable replaces the whole list, so a test with two fixed seeds then runs once with
        // the given one. Text that is not a number is read by strtoul as 0, which runs as seed 0.
        if (const char* seed = std::getenv("HOLOSTAGE_HISTORY_SEED"))
            return {static_cast<unsigned>(std::strtoul(seed, nullptr, 10))};
        return fixed;
    }

    // --- Template mode ---
    // template_01's video, which its animation waits for: without it the template stands still.
    void StageTemplateVideo() {
        // The file must be in place before the template is chosen. Copying with overwrite_existing
        // lets this run again over a copy left in the work folder.
        fs::create_directories(work / "streaming" / "Video");
        fs::copy_file(fs::path(HOLO_SOURCE_DIR) / "assets/StreamingAssets/Video/aurora.mp4",
                      work / "streaming" / "Video" / "aurora.mp4",
                      fs::copy_options::overwrite_existing);
    }
    static TemplateCreateForm* TemplateScreen() {
        return UIExtension::GetUIForm<TemplateCreateForm>(GameEntry::UI(),
                                                          UIFormId::TemplateCreateForm);
    }
    // The screen, its template and the template's items appear one after another, so all three are
    // checked before EditorItems() is used elsewhere. Being static and without arguments, it can
    // be handed to FramesUntil as it is.
    static bool TemplateListed() {
        TemplateCreateForm* screen = TemplateScreen();
        return screen && screen->mTemplate && !screen->mTemplate->EditorItems().empty();
    }
    // The host picks template_01, and its items are listed.
    bool ChooseTemplate() {
        Send(R"({"message":"selectMaterial","materials":[{"type":"4","id":"301","url":")" + base +
             R"(/templates/template_01"}]})");
        // The items are listed before the screen has settled, so thirty more frames run before a
        // caller takes a snapshot. When the list does not appear in time, those frames are skipped
        // and the result is false.
        return FramesUntil(TemplateListed, 2000) && (Frames(30), true);
    }
    // Returns copies in the template's own order, so at(0) is the first item of that type, and it
    // stays usable when the screen's list is built again.
    static std::vector<EditorItem> TemplateItems(EditorType type) {
        std::vector<EditorItem> out;
        for (const EditorItem& i : TemplateScreen()->mTemplate->EditorItems())
            if (i.type == type)
                out.push_back(i);
        return out;
    }
    // A text or 3D-text item given `words` with its button, the input and its confirm.
    static void TypeInto(const EditorItem& item, const std::string& words) {
        TemplateCreateForm* screen = TemplateScreen();
        // The order matters: this call makes the item the one being edited, and the confirm button
        // then applies the input's text to it. Setting the text alone is not an edit, as the test
        // with the cancelled text shows.
        screen->InitEditModel(item);
        screen->inputfield_input->SetText(words);
        screen->button_inputconfirm->onClick.Invoke();
    }

    // The template composition: the document, the bill, and what is shown of each item (the
    // words of text items, the picture's size, the model in a slot).
    holo::Json TemplateNow() {
        holo::Json state;
        state["document"] = Timeless(CaptureComposition()).ToJson();
        state["bill"] = application->Dump()["bill"];
        state["items"] = holo::Json::array();
        TemplateCreateForm* screen = TemplateScreen();
        // Before a template is chosen there are no items to describe, and the snapshot has an
        // empty list. This is the state that undoing the choice of the template must lead back to.
        if (!screen || !screen->mTemplate)
            return state;
        for (const EditorItem& i : screen->mTemplate->EditorItems()) {
            holo::Node* go = i.go.Get();
            holo::Json shown;
            if (i.type == EditorType::Text)
                if (auto* text = go->GetComponentInChildren<holo::ui::Text>(true))
                    shown = text->text();
            // The saved words alone would not show a 3D text whose mesh was not rebuilt, so the
            // snapshot also says whether there is a built text for the item.
            if (i.type == EditorType::VText)
                shown = {screen->ContentOf(go), screen->BuiltVText(go) != nullptr};
            if (i.type == EditorType::Image)
                if (auto* renderer = go->GetComponent<holo::MeshRenderer>()) {
                    // Of the picture, the size is recorded and not the pixels. An item without a
                    // texture gets an empty value, so losing the texture shows up as a difference
                    // as well.
                    auto texture = renderer->sharedMaterial()->GetTexture("_MainTex");
                    shown =
                        texture ? holo::Json{texture->Width(), texture->Height()} : holo::Json();
                }
            if (i.type == EditorType::Model)
                for (const auto& child : go->Children())
                    if (!child->IsDestroyPending())
                        shown.push_back({child->Name(), child->LocalScale().x});
            // Pushed even when nothing was read for the item, so that position i in the list is
            // item i of the template in each snapshot.
            state["items"].push_back(shown);
        }
        return state;
    }
    // One random edit of a template item, as its button and the host's answer make it.
    bool RandomTemplateEdit(std::mt19937& rng) {
        const std::vector<EditorItem>& all = TemplateScreen()->mTemplate->EditorItems();
        const EditorItem item =
            all[std::uniform_int_distribution<std::size_t>(0, all.size() - 1)(rng)];
        // Null until the item has been edited, which is why each use below tests it first: an
        // untouched item takes the first picture or the robot.
        const auto* saved = TemplateScreen()->Saved(item.go.Get());
        // Set before it is known whether the edit changes anything, so the value means something
        // only after this method has returned true.
        lastKind = static_cast<int>(item.type);
        switch (item.type) {
            case EditorType::Text:
            case EditorType::VText: {
                const std::string words =
                    Word('W', std::uniform_int_distribution<int>(0, 999)(rng));
                // Typing the words that are already saved would make no step. Returning false
                // sends the caller to another draw instead of a wait that must fail.
                if (saved && saved->text == words)
                    return false;
                TypeInto(item, words);
                return true;
            }
            case EditorType::Image: {
                // The picture sent differs from the saved one: nothing saved gives pictures[0],
                // pictures[0] gives pictures[1], and pictures[1] gives pictures[0] again. The
                // model case below alternates between robot and lantern in the same way.
                const std::string& picture =
                    saved && saved->picture == pictures[0] ? pictures[1] : pictures[0];
                // Opening the item comes before the host's message, because the message carries
                // just a url and does not say which item it is for.
                TemplateScreen()->InitEditModel(item);
                Send(R"({"message":"select","url":")" + picture + R"("})");
                return true;
            }
            case EditorType::Model: {
                const bool robot = saved && saved->materialUrl.ends_with("robot.zip");
                TemplateScreen()->InitEditModel(item);
                SelectModel(robot ? "102" : "101",
                            robot ? "models/lantern.zip" : "models/robot.zip");
                return true;
            }
            default:
                return false;
        }
    }

    // One random edit, as the screens make it; false when it changed nothing.
    bool RandomEdit(std::mt19937& rng) {
        std::vector<EntityObject*> items = Items();
        auto pick = [&](std::size_t n) {
            // `n` must be at least 1. With 0 the unsigned n - 1 wraps round to the largest value
            // and the index drawn would be far outside the list, so callers check for an empty
            // list first.
            return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
        };
        auto value = [&](float lo, float hi) {
            return std::uniform_real_distribution<float>(lo, hi)(rng);
        };
        // Kind 0 and the last add an item (the last only while there are few).
        const int kind =
            items.empty() ? 0 : static_cast<int>(pick(items.size() >= 4 ? kKinds - 1 : kKinds));
        // Kinds run from 0 to 11, and both 0 and 11 add an item. With fewer than four items the
        // draw is from 12 kinds, two of them adds; from four items on it is pick(11), giving 0 to
        // 10 with one add. Storing 11 as 0 leaves 11 distinct kinds for the property to wait for.
        lastKind = kind == kKinds - 1 ? 0 : kind;
        if (kind == 0 || kind == kKinds - 1) {
            CompositionDocument add;
            CompositionItem item;
            // A kind not on the timeline yet goes first, so that every edit soon has its item.
            const char* kindNames[] = {"sticker", "vtext", "label", "picture", "model"};
            std::vector<std::size_t> absent;
            const CompositionDocument shown = CaptureComposition();
            // The bound and the switch below both follow kindNames: a name's index is the case
            // that builds it, with the default standing for index 4.
            for (std::size_t i = 0; i < 5; ++i)
                if (std::none_of(shown.items.begin(), shown.items.end(),
                                 [&](const CompositionItem& c) { return c.kind == kindNames[i]; }))
                    absent.push_back(i);
            // When some kinds are missing, the draw is among their indices. With just the label
            // and the model missing, absent is {2, 4}, so pick(2) returns 0 or 1 and the case
            // taken is 2 or the default.
            switch (absent.empty() ? pick(5) : absent[pick(absent.size())]) {
                case 0:
                    item.kind = "sticker";
                    item.sticker = static_cast<int>(pick(14));
                    item.stickerPosition = {value(-300, 300), value(-300, 300)};
                    item.stickerScale = value(0.5f, 2.5f);
                    break;
                case 1:
                    item.kind = "vtext";
                    item.text = Word('T', pick(100));
                    break;
                case 2:
                    item.kind = "label";
                    item.text = Word('L', pick(100));
                    break;
                case 3:
                    item = {.kind = "picture", .picture = pictures[pick(2)]};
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
        // An item the edit applies to.
        auto applies = [&](EntityObject* i) {
            // Items are filtered before one is picked, so a kind is not wasted on an item that
            // cannot take it. The cases here must agree with the switch further down: a kind added
            // there without a case here would be tried on items of every class.
            switch (kind) {
                case 3:
                case 4:
                    return !dynamic_cast<PasterEntity*>(i);
                case 5:
                case 6:
                    return dynamic_cast<VTextEntity*>(i) != nullptr;
                case 7:
                    return dynamic_cast<PasterEntity*>(i) != nullptr;
                case 8:
                    return i->Path() != nullptr;
                case 9:
                    return dynamic_cast<LabelEntity*>(i) != nullptr;
                case 10:
                    return dynamic_cast<ModelEntity*>(i) || dynamic_cast<PictureEntity*>(i);
                default:
                    return true;
            }
        };
        std::erase_if(items, [&](EntityObject* i) { return !applies(i); });
        // No item can take this kind, for example a label edit with no label on the timeline. The
        // caller draws again; going on would call pick with 0.
        if (items.empty())
            return false;
        EntityObject* e = items[pick(items.size())];
        switch (kind) {
            case 1:  // the delete button
                Timeline()->RemoveLine(e->BlockLine());
                return true;
            case 2:  // a block dragged along its track
                if (!e->BlockLine() || e->BlockLine()->Line()->value() == 0.5f)
                    return false;
                {
                    // A block as long as the timeline has nowhere to go.
                    const holo::Json before = CaptureComposition().ToJson();
                    e->BlockLine()->Line()->SetValue(value(0.1f, 0.9f));
                    // The captured document decides, not the slider's value: if the start of the
                    // block did not change there is nothing for the history to record, and the
                    // caller must not wait for it.
                    return CaptureComposition().ToJson() != before;
                }
            case 3:  // the position sheet, confirmed
            case 4:
                if (dynamic_cast<PasterEntity*>(e))
                    return false;
                // Depth and horizontal position are set and confirmed without a frame in between,
                // so they belong to one edit. SetDefaultValue() stands for the confirm button; a
                // value set without it counts as a slider still being moved.
                e->SetDepth(value(-3, 3));
                e->SetHorizontal(value(-2, 2));
                e->SetDefaultValue();
                return true;
            case 5:  // the 3D text editor: words, colour, font
                if (auto* text = dynamic_cast<VTextEntity*>(e)) {
                    // Words, colour and font change within one frame, so the history must see them
                    // as a single step although three setters were called.
                    text->SetTextContent(Word('W', pick(1000)));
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
                    // Position and scale change together, as in a gesture with two fingers. The
                    // sticker stays flat: z is 0 and its z scale is 1.
                    n->SetLocalPosition({value(-300, 300), value(-300, 300), 0});
                    const float s = value(0.5f, 2.5f);
                    n->SetLocalScale({s, s, 1});
                    return true;
                }
                return false;
            case 8:  // the edit panel's path list, another path, confirmed
                return ChooseAnotherPath(*e, rng);
            case 9:  // the label editor's designs, another one, confirmed
                if (auto* label = dynamic_cast<LabelEntity*>(e))
                    return ChooseAnotherDesign(*label, rng);
                return false;
            case 10:  // the edit panel's replace button and the host's pick
                return Replace(*e);
        }
        // Reached by no kind drawn here: 0 and 11 have returned from the adding branch, and 1 to
        // 10 each return from their case.
        return false;
    }
    // One more than the number of kinds a test can count, since the first and the last both add. A
    // new kind of edit takes the number 11, moves the second add up by one, and needs a case in
    // both switches.
    static constexpr int kKinds = 12;
    // The kind of the last random edit (adds are 0).
    int lastKind = 0;

    // Selects the item as a tap on its track does: the edit panel opens.
    CommonButtonForm* Select(EntityObject& e) {
        e.BlockLine()->SendSelectEntity();
        auto panel = [] {
            return UIExtension::GetUIForm<CommonButtonForm>(GameEntry::UI(),
                                                            UIFormId::CommonButtonForm);
        };
        // The result of the wait is not used: when the panel did not open, the lookup at the end
        // returns null, and that is what callers test. The panel is looked up afresh each time
        // because it opens some frames after the selection.
        FramesUntil([&] { return panel() != nullptr; }, 200);
        Frames(5);
        return panel();
    }
    void Deselect() {
        Timeline()->CancelSelectEntity();
        Frames(30);
    }
    bool ChooseAnotherPath(EntityObject& e, std::mt19937& rng) {
        if (!e.Path())
            return false;
        // The name is kept before anything is chosen, because the answer at the end is whether the
        // item's path really has another name and not whether the buttons were pressed.
        const std::string before = e.Path()->Name();
        CommonButtonForm* panel = Select(e);
        if (!panel)
            return false;
        panel->ShowPath();
        holo::Node* content =
            panel->node()->Find("Panel/Rec_CommonSlider/G_PathScrollView/Viewport/Rec_PathContent");
        // The list is filled some frames after the sheet opens. It must hold more than one entry,
        // or there would be no other path to choose and the draw below would get an empty list. On
        // failure the item is deselected, so the next edit starts without an open panel.
        if (!content || !FramesUntil([&] { return content->ChildCount() > 1; }, 600)) {
            Deselect();
            return false;
        }
        std::vector<holo::ui::Toggle*> others;
        for (holo::ui::Toggle* t : content->GetComponentsInChildren<holo::ui::Toggle>())
            if (!t->isOn())
                others.push_back(t);
        others[std::uniform_int_distribution<std::size_t>(0, others.size() - 1)(rng)]->SetIsOn(
            true);
        Frames(2);
        // The toggle only previews the path; this confirm makes it an edit. The thirty frames
        // after it pass before the selection is cancelled.
        panel->node()
            ->Find("Panel/Rec_CommonSlider/line/Button_Confirm")
            ->GetComponent<holo::ui::Button>()
            ->onClick.Invoke();
        Frames(30);
        Deselect();
        return e.Path() && e.Path()->Name() != before;
    }
    bool ChooseAnotherDesign(LabelEntity& label, std::mt19937& rng) {
        if (!label.Design() || !Select(label))
            return false;
        const std::string before = label.Design()->Name();
        // std::any keeps the exact type it is given, so the label is wrapped as a reference to
        // EntityObject and not to LabelEntity, which a cast to the base reference would not match.
        UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::LabelEditForm,
                                std::any(holo::Ref<EntityObject>(&label)));
        auto editor = [] {
            return UIExtension::GetUIForm<LabelEditForm>(GameEntry::UI(), UIFormId::LabelEditForm);
        };
        if (!FramesUntil([&] { return editor() && !editor()->Keys().empty(); }, 600))
            return false;
        // The current design is left out, since choosing it again would change nothing. The draw
        // needs at least one other design in the list.
        std::vector<std::string> others;
        for (const std::string& key : editor()->Keys())
            if (key != before)
                others.push_back(key);
        const std::string design =
            others[std::uniform_int_distribution<std::size_t>(0, others.size() - 1)(rng)];
        label.LoadModel("label", "", design);  // the design's toggle
        // The design loads over several frames, so confirming waits until the label really carries
        // it. The second wait lets the editor close before the selection is cancelled.
        FramesUntil([&] { return label.Design() && label.Design()->Name() == design; }, 600);
        editor()->ConfirmBtn();
        FramesUntil([&] { return editor() == nullptr; }, 600);
        Deselect();
        return label.Design() && label.Design()->Name() == design;
    }
    bool Replace(EntityObject& e) {
        const bool model = dynamic_cast<ModelEntity*>(&e) != nullptr;
        const bool picture = dynamic_cast<PictureEntity*>(&e) != nullptr;
        if (!model && !picture)
            return false;
        const std::string before = e.GetEntityData()->MUrl();
        // Tells the manager which item the next pick is for, so it must come before the host's
        // message below. The url was saved earlier, as it is the sign by which the replacement is
        // recognised.
        LoadEntityManager::Instance()->ReplaceEntity(&e);
        if (model) {
            const bool robot = before.ends_with("robot.zip");
            SelectModel(robot ? "102" : "101", robot ? "models/lantern.zip" : "models/robot.zip");
        } else {
            // Takes the picture that is not shown now, so the url is sure to change: pictures[0]
            // gives pictures[1], and anything else gives pictures[0].
            const std::string other = before == pictures[0] ? pictures[1] : pictures[0];
            Send(R"({"message":"select","url":")" + other + R"("})");
        }
        return FramesUntil(
            [&] {
                // The replacement may be another object than `e`, so the timeline's items are
                // searched for one on the same block with a different url. Watching `e` alone
                // could miss it.
                for (EntityObject* i : Items())
                    if (i->GetEntityData() && i->GetEntityData()->MUrl() != before &&
                        i->BlockLine() == e.BlockLine())
                        return true;
                return false;
            },
            2000);
    }
    // Two pictures to choose from.
    std::string pictures[2];

    // The free-mode property for one seed.
    void FreeModeProperty(unsigned seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Restart("free");
        std::mt19937 rng(seed);
        // states[i] is the composition after i steps, so the list holds one more entry than there
        // are steps. The undo and redo loops below find the expected state by this index.
        std::vector<holo::Json> states{Now()};
        EXPECT_FALSE(EditHistory::CanUndo());
        // At least a dozen edits, and each kind among them.
        std::set<int> kinds;
        // Thirteen states are the start and twelve edits. The loop goes on past that until 11
        // different kinds were made, and the limit on tries ends a run in which some kind never
        // becomes possible.
        for (int tries = 0; states.size() < 13 || kinds.size() < kKinds - 1; ++tries) {
            ASSERT_LT(tries, 400) << "kinds never made: " << kKinds - 1 - kinds.size();
            const std::size_t steps = EditHistory::UndoSteps();
            if (!RandomEdit(rng))
                continue;
            kinds.insert(lastKind);
            // Two checks for one edit: first the step must arrive, then twenty more frames must
            // bring no second one. An edit split in two would pass the first check and shift the
            // states that follow against the steps.
            ASSERT_TRUE(Recorded(steps))
                << "edit " << states.size() << " (kind " << lastKind << ") was not one step";
            Frames(20);
            ASSERT_EQ(EditHistory::UndoSteps(), steps + 1)
                << "edit " << states.size() << " (kind " << lastKind << ") was more than one step";
            states.push_back(Now());
        }
        const std::size_t n = states.size() - 1;
        ASSERT_EQ(EditHistory::UndoSteps(), n);
        // Undo k, then redo k.
        const std::size_t k = std::uniform_int_distribution<std::size_t>(1, n)(rng);
        // With n = 12 and k = 5, the undos must show states 11, 10, 9, 8 and 7 in turn. Comparing
        // after each one names the step that went wrong and not just the end result.
        for (std::size_t i = 1; i <= k; ++i) {
            ASSERT_TRUE(Step(true));
            ASSERT_EQ(Now(), states[n - i]) << "after undoing " << i;
        }
        // The way back from the same example: i runs from 5 down to 1 and the redos must show
        // states 8 to 12. The counter is unsigned, so the loop has to stop at 1; a condition of i
        // >= 0 would hold for ever.
        for (std::size_t i = k; i >= 1; --i) {
            ASSERT_TRUE(Step(false));
            ASSERT_EQ(Now(), states[n - i + 1]) << "after redoing to " << n - i + 1;
        }
        EXPECT_FALSE(EditHistory::CanRedo());
        // Undo all: the start again.
        for (std::size_t i = 0; i < n; ++i) ASSERT_TRUE(Step(true));
        // Compared with the snapshot taken before the first edit, so nothing that the edits or the
        // way back did may be left behind.
        EXPECT_EQ(Now(), states[0]);
        EXPECT_FALSE(EditHistory::CanUndo());
        // A new edit after undoing clears what could be redone.
        ASSERT_TRUE(EditHistory::CanRedo());
        const std::size_t steps = EditHistory::UndoSteps();
        // The body is empty because the condition does the work: it draws until an edit changed
        // something. With no items on the timeline the kind drawn is 0, so this edit is an add.
        while (!RandomEdit(rng)) {
        }
        ASSERT_TRUE(Recorded(steps));
        EXPECT_FALSE(EditHistory::CanRedo()) << "the redo list survived a new edit";
    }
};

TEST_F(EditHistoryProperty, UndoAllGivesTheStartUndoThenRedoGivesTheStateBefore) {
    // An ASSERT that fails inside the helper just returns from the helper. The wrapper makes this
    // test stop there too instead of going on with the next seed.
    for (unsigned seed : Seeds({7u})) ASSERT_NO_FATAL_FAILURE(FreeModeProperty(seed));
}

// A test of its own, so that a failure of one seed does not keep the other from running. With the
// environment variable set, both tests run that same seed.
TEST_F(EditHistoryProperty, UndoAllGivesTheStartUndoThenRedoGivesTheStateBeforeForASecondSeed) {
    for (unsigned seed : Seeds({2024u})) ASSERT_NO_FATAL_FAILURE(FreeModeProperty(seed));
}

TEST_F(EditHistoryProperty, AHundredStepsAreKept) {
    CompositionDocument one;
    one.items = {{.kind = "sticker", .sticker = 1}};
    std::string error;
    ASSERT_TRUE(Apply(one, &error)) << error;
    ASSERT_TRUE(Recorded(0));
    holo::Node* image = static_cast<PasterEntity*>(Items()[0])->PasterImage()->node();
    // x equals the number of the drag, so no two positions are alike and the final value tells how
    // far back the history went. From x = 101, a hundred undos must end at x = 1.
    for (int i = 1; i <= 101; ++i) {
        const std::size_t steps = EditHistory::UndoSteps();
        image->SetLocalPosition({static_cast<float>(i), 0, 0});
        ASSERT_TRUE(Recorded(steps)) << "drag " << i;
    }
    EXPECT_GE(EditHistory::UndoSteps(), 100u);
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(Step(true)) << "undo " << i;
    // Looked up again, because undoing may have rebuilt the sticker and the node taken before the
    // loop would then no longer be the one shown.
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
    // Asks for the screen anew on each call, since a step may rebuild the template and a pointer
    // kept from before could be stale.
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
        // A missing or inactive button counts as a failed press, so the test cannot pass by
        // running the handler of a button that a user could not press.
        if (!button || !button->IsInteractable())
            return false;
        button->onClick.Invoke();
        // The end of applying is not enough: the items must also be listed, because the snapshot
        // taken next reads them.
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
    // Captured once and given to State() for each snapshot, so that they are all taken against the
    // same composition. It must be set before now() is first called.
    clocks = CaptureComposition();
    std::vector<holo::Json> states{now()};

    steps = EditHistory::UndoSteps();
    screen()->InitEditModel(item(EditorType::Text));
    screen()->inputfield_input->SetText("Undo me 撤销");
    screen()->button_inputconfirm->onClick.Invoke();
    ASSERT_TRUE(Recorded(steps)) << "a text edit is a step";
    states.push_back(now());
    // Without a visible difference between the two snapshots, the comparisons after undo and redo
    // would hold even if the buttons did nothing.
    ASSERT_TRUE(states[1] != states[0]) << "the text edit shows";

    steps = EditHistory::UndoSteps();
    screen()->InitEditModel(item(EditorType::Image));
    Send(R"({"message":"select","url":")" + Picture() + R"("})");
    ASSERT_TRUE(Recorded(steps)) << "a picture replacement is a step";
    states.push_back(now());
    ASSERT_TRUE(states[2] != states[1]) << "the picture shows";
    Frames(2);
    EXPECT_FALSE(screen()->button_redo->IsInteractable()) << "nothing to redo yet";

    // Going back, i = 2 must show states[1] and i = 1 must show states[0]. The choice of the
    // template is an earlier step and stays in place, so the items remain listed throughout.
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

TEST_F(EditHistoryProperty, TemplateItemEditsInRandomOrderAreUndoneToTheStartAndRedone) {
    for (unsigned seed : Seeds({11u, 4242u})) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Restart("template");
        std::mt19937 rng(seed);
        // states[0] is template mode with nothing chosen and states[1] is the template as chosen,
        // so twelve states mean at least ten item edits. The wait for four kinds covers text, 3D
        // text, picture and model.
        std::vector<holo::Json> states{TemplateNow()};
        ASSERT_TRUE(ChooseTemplate());
        ASSERT_TRUE(Recorded(0)) << "choosing the template is a step";
        states.push_back(TemplateNow());
        std::set<int> kinds;
        for (int tries = 0; states.size() < 12 || kinds.size() < 4; ++tries) {
            ASSERT_LT(tries, 200) << "item kinds never edited: " << 4 - kinds.size();
            const std::size_t steps = EditHistory::UndoSteps();
            if (!RandomTemplateEdit(rng))
                continue;
            kinds.insert(lastKind);
            ASSERT_TRUE(Recorded(steps)) << "edit " << states.size() << " was not one step";
            Frames(20);
            ASSERT_EQ(EditHistory::UndoSteps(), steps + 1)
                << "edit " << states.size() << " (item kind " << lastKind
                << ") was more than one step";
            states.push_back(TemplateNow());
        }
        const std::size_t n = states.size() - 1;
        ASSERT_EQ(EditHistory::UndoSteps(), n);
        // k stops at n - 1, so this first round never undoes the choice of the template, and items
        // stay listed between the steps. The choice itself is taken back below, when all n steps
        // are undone.
        const std::size_t k = std::uniform_int_distribution<std::size_t>(1, n - 1)(rng);
        for (std::size_t i = 1; i <= k; ++i) {
            ASSERT_TRUE(Step(true));
            const holo::Json shown = TemplateNow();
            ASSERT_TRUE(shown == states[n - i])
                << "after undoing " << i << ":" << Differences(states[n - i], shown);
        }
        for (std::size_t i = k; i >= 1; --i) {
            ASSERT_TRUE(Step(false));
            const holo::Json shown = TemplateNow();
            ASSERT_TRUE(shown == states[n - i + 1])
                << "after redoing to " << n - i + 1 << ":" << Differences(states[n - i + 1], shown);
        }
        EXPECT_FALSE(EditHistory::CanRedo());
        // Starts from the last state again, since the redo loop has just returned there. The final
        // pass, i = n, removes the template and must give the empty item list of states[0].
        for (std::size_t i = 1; i <= n; ++i) {
            ASSERT_TRUE(Step(true));
            const holo::Json shown = TemplateNow();
            ASSERT_TRUE(shown == states[n - i])
                << "after undoing " << i << " of all:" << Differences(states[n - i], shown);
        }
        EXPECT_FALSE(EditHistory::CanUndo());
        // The template's choice done again shows it as chosen, with its own content.
        ASSERT_TRUE(Step(false));
        // Doing the choice again loads the template anew, which goes on after the step itself has
        // been applied. The snapshot has to wait for the items, or it would compare an empty list.
        ASSERT_TRUE(FramesUntil(TemplateListed, 2000));
        Frames(30);
        const holo::Json chosen = TemplateNow();
        ASSERT_TRUE(chosen == states[1])
            << "after redoing the choice:" << Differences(states[1], chosen);
        ASSERT_TRUE(Step(true));
        ASSERT_TRUE(EditHistory::CanRedo());
        // Choosing the template again is a new edit: nothing is left to redo.
        ASSERT_TRUE(ChooseTemplate());
        // All steps have just been undone, so the count to wait beyond is 0 once more.
        ASSERT_TRUE(Recorded(0));
        EXPECT_FALSE(EditHistory::CanRedo()) << "the redo list survived a new edit";
    }
}

// The header's undo and redo buttons in both looks: pressed, they take the step back and do it
// again; with nothing to take back or to do again they are inactive and grey. Dark look: the
// icon white while active, disabled grey 0.2; light look: primary grey 0.2 while active, grey
// 0.6 at alpha 0.4 otherwise (docs/composition.md).
TEST_F(EditHistoryProperty, TheHeadersButtonsTakeStepsAndAreGreyWithNothingToTake) {
    struct Case {
        const char* mode;
        holo::Color active, inactive;
    } cases[] = {{"free", {1, 1, 1, 1}, {0.2f, 0.2f, 0.2f, 1}},
                 {"template", {0.2f, 0.2f, 0.2f, 1}, {0.6f, 0.6f, 0.6f, 0.4f}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Restart(c.mode);
        const bool free = std::string(c.mode) == "free";
        // The return type is written out because the two returns are braced lists, from which a
        // lambda cannot deduce one. The buttons are looked up on each call, on the screen of the
        // mode under test.
        auto buttons = [&]() -> std::pair<holo::ui::Button*, holo::ui::Button*> {
            if (free) {
                auto* screen = UIExtension::GetUIForm<FreeCreateForm>(GameEntry::UI(),
                                                                      UIFormId::FreeCreateForm);
                return {screen->button_undo, screen->button_redo};
            }
            return {TemplateScreen()->button_undo, TemplateScreen()->button_redo};
        };
        auto expect = [&](bool undo, bool redo, const char* when) {
            // The buttons follow the history in a later frame, so two frames pass before they are
            // read.
            Frames(2);
            const auto [undoButton, redoButton] = buttons();
            for (const auto& [button, can, name] :
                 {std::tuple{undoButton, undo, "undo"}, std::tuple{redoButton, redo, "redo"}}) {
                ASSERT_NE(button, nullptr) << name;
                EXPECT_EQ(button->IsInteractable(), can) << name << " " << when;
                // The icon is a text component below the button. The argument true includes
                // inactive children, so the colour is read even if the icon's node is switched
                // off.
                const holo::Color icon =
                    button->node()->GetComponentInChildren<holo::ui::Text>(true)->color;
                EXPECT_EQ(icon, can ? c.active : c.inactive) << name << " " << when;
            }
        };
        auto press = [&](bool undo) {
            const auto [undoButton, redoButton] = buttons();
            (undo ? undoButton : redoButton)->onClick.Invoke();
            return FramesUntil([] { return !ApplyingComposition(); }, 20000) && (Frames(30), true);
        };
        // The single edit differs by mode: a sticker added in free mode, the choice of the
        // template in template mode. Either way the history must hold one step, so one undo makes
        // the undo button grey.
        if (free) {
            ASSERT_NO_FATAL_FAILURE(expect(false, false, "before any edit"));
            CompositionDocument one;
            one.items = {{.kind = "sticker", .sticker = 3}};
            ASSERT_TRUE(Apply(one));
        } else {
            ASSERT_TRUE(ChooseTemplate());
        }
        ASSERT_TRUE(Recorded(0));
        const holo::Json edited = free ? Now() : TemplateNow();
        ASSERT_NO_FATAL_FAILURE(expect(true, false, "after an edit"));
        ASSERT_TRUE(press(true));
        ASSERT_NO_FATAL_FAILURE(expect(false, true, "after undoing it"));
        EXPECT_TRUE((free ? Now() : TemplateNow()) != edited) << "the undo button took it back";
        ASSERT_TRUE(press(false));
        if (!free) {
            // Doing the step again in template mode loads the template, so the comparison with the
            // edited state waits until its items are back.
            ASSERT_TRUE(FramesUntil(TemplateListed, 2000));
        }
        ASSERT_NO_FATAL_FAILURE(expect(true, false, "after redoing it"));
        EXPECT_TRUE((free ? Now() : TemplateNow()) == edited) << "the redo button did it again";
    }
}

// A template item's text typed and then cancelled changed nothing: there is no step to undo,
// for a text item as for a 3D-text one.
TEST_F(EditHistoryProperty, ATemplateTextTypedAndCancelledIsNoStep) {
    Restart("template");
    ASSERT_TRUE(ChooseTemplate());
    ASSERT_TRUE(Recorded(0));
    // Longer than the history waits between looks at the composition.
    auto wait = [&] {
        // Measured in real time and not in frames, because a test's frames can pass much faster
        // than the time by which the history decides when to look.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(700);
        while (std::chrono::steady_clock::now() < until) Frames(1);
    };
    for (EditorType type : {EditorType::Text, EditorType::VText}) {
        SCOPED_TRACE(static_cast<int>(type));
        const std::size_t steps = EditHistory::UndoSteps();
        const holo::Json before = TemplateNow();
        TemplateCreateForm* screen = TemplateScreen();
        // Opens the first item of the type; at() throws when the template has none, which fails
        // the test instead of passing it without a check.
        screen->InitEditModel(TemplateItems(type).at(0));
        screen->inputfield_input->SetText("typed, then cancelled");
        // The pause comes twice, once with the typed text still open and once after cancelling.
        // Either moment could produce a step, and waiting just at the end would not tell which one
        // did.
        wait();
        EXPECT_EQ(EditHistory::UndoSteps(), steps) << "typing is not yet a step";
        screen->button_inputcacel->onClick.Invoke();
        wait();
        EXPECT_EQ(EditHistory::UndoSteps(), steps) << "a cancelled edit is no step";
        const holo::Json after = TemplateNow();
        EXPECT_TRUE(after == before) << Differences(before, after);
    }
}

// A finger that drags a block along its track or a sticker over the view for longer than the
// history looks between edits is still one step, taken when it lifts.
TEST_F(EditHistoryProperty, AFingerDragIsOneStepHoweverLongItLasts) {
    CompositionDocument doc;
    doc.items = {{.kind = "sticker", .sticker = 2},
                 {.kind = "model", .materialId = "101", .materialUrl = base + "/models/robot.zip"}};
    std::string error;
    ASSERT_TRUE(Apply(doc, &error)) << error;
    ASSERT_TRUE(Recorded(0));
    auto* sticker = dynamic_cast<PasterEntity*>(Items().at(0));
    ASSERT_NE(sticker, nullptr);
    struct Case {
        const char* what;
        // A function and not a fixed point, because the place to touch exists only after the item
        // is selected and laid out. It is called inside the loop, after the state before the drag
        // was taken.
        std::function<holo::Vec2()> from;
        holo::Vec2 by;
    } cases[] = {
        {"a sticker",
         [&] {
             sticker->BlockLine()->SendSelectEntity();  // selected: its gestures are on
             Frames(10);
             holo::ui::Canvas::LayoutAll();
             // Corners 0 and 2 lie opposite each other, so half their sum is the centre. Corners
             // at (100, 40) and (180, 100) give (140, 70). The layout is forced just before, so
             // that the corners are current.
             const auto c = sticker->PasterImage()->rectTransform()->GetWorldCorners();
             return holo::Vec2((c[0] + c[2]) * 0.5f);
         },
         {160, 90}},
        {"a block",
         [&] {
             BlockLineDesign* block = Items().at(1)->BlockLine();
             block->SendSelectEntity();  // selected: its block takes drags
             Frames(30);
             holo::ui::Canvas::LayoutAll();
             const auto c = block->Slider->GetWorldCorners();
             return holo::Vec2((c[0] + c[2]) * 0.5f);
         },
         {120, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const holo::Json before = Now();
        const holo::Vec2 from = c.from();
        // Counted after the item was selected, so that the comparison covers the drag alone.
        const std::size_t steps = EditHistory::UndoSteps();
        holo::Input::TouchDown(0, from);
        Frames(1);
        // Eight moves 150 ms apart keep the finger down for 1.2 seconds. The sticker's finger goes
        // 20 across and 11.25 along y per move. The cast to float matters: i / 8 in whole numbers
        // would be 0 until the last move.
        for (int i = 1; i <= 8; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            holo::Input::TouchMove(0, from + c.by * (static_cast<float>(i) / 8));
            Frames(1);
        }
        // Lifts where the last move ended, so lifting adds no movement. Steps made too early,
        // while the finger was down, are caught by the exact count below.
        holo::Input::TouchUp(0, from + c.by);
        ASSERT_TRUE(Recorded(steps));
        Frames(30);
        EXPECT_EQ(EditHistory::UndoSteps(), steps + 1) << "the drag is one step";
        ASSERT_TRUE(Now() != before) << "the drag moved it";
        // The state before the drag was taken with nothing selected, so the selection is cancelled
        // before the undo and the comparison.
        if (TimeLineForm* timeline = Timeline())
            timeline->CancelSelectEntity();
        Frames(30);
        ASSERT_TRUE(Step(true));
        EXPECT_EQ(Now(), before) << "one undo takes the whole drag back";
    }
}

// The position sheet's slider moved for longer than the history waits between looks, then
// confirmed, is one step; one undo puts the item where it was before the sheet opened.
TEST_F(EditHistoryProperty, ASliderMovedForASecondAndConfirmedIsOneStep) {
    CompositionDocument doc;
    doc.items = {{.kind = "model", .materialId = "101", .materialUrl = base + "/models/robot.zip"}};
    ASSERT_TRUE(Apply(doc));
    ASSERT_TRUE(Recorded(0));
    const holo::Json before = Now();
    const std::size_t steps = EditHistory::UndoSteps();
    CommonButtonForm* panel = Select(*Items().at(0));
    ASSERT_NE(panel, nullptr);
    panel->PositionBtn();
    auto* depth =
        panel->node()->Find("Panel/Rec_CommonSlider/Slider_S")->GetComponent<holo::ui::Slider>();
    // The values run from 0.5 to 4.0 in halves, which a float holds exactly. The last one is the
    // depth expected in the document after confirming.
    for (int i = 1; i <= 8; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        depth->SetValue(0.5f * static_cast<float>(i));
        Frames(1);
    }
    EXPECT_EQ(EditHistory::UndoSteps(), steps) << "a slider being dragged is no step yet";
    panel->node()
        ->Find("Panel/Rec_CommonSlider/line/Button_Confirm")
        ->GetComponent<holo::ui::Button>()
        ->onClick.Invoke();
    ASSERT_TRUE(Recorded(steps));
    // The panel is closed before the final count, so a step made by closing it would be noticed as
    // well.
    Deselect();
    EXPECT_EQ(EditHistory::UndoSteps(), steps + 1) << "the whole drag is one step";
    EXPECT_FLOAT_EQ(CaptureComposition().items.at(0).position.z, 4.0f);
    ASSERT_TRUE(Step(true));
    EXPECT_EQ(Now(), before) << "one undo takes the whole drag back";
}

// Undo and redo in template mode take back only the items that differ: the template is not
// loaded again, so its animation plays on as if nothing had happened.
TEST_F(EditHistoryProperty, TemplateUndoAndRedoKeepTheTemplatesClock) {
    StageTemplateVideo();
    Restart("template");
    ASSERT_TRUE(ChooseTemplate());
    ASSERT_TRUE(Recorded(0));
    TemplateEntity* templ = TemplateScreen()->mTemplate.Get();
    // These references stop being valid when their objects are destroyed. They are taken once,
    // before the edits, and tested after each step: a template that was loaded again would have
    // new objects and leave these empty.
    holo::Ref<holo::Node> content = templ->ModelNode();
    holo::Ref<holo::Animation> animation = templ->Animation();
    ASSERT_TRUE(animation && animation->GetState(templ->AnimationClip()))
        << "the template plays an animation";
    const std::string clip = templ->AnimationClip();
    ASSERT_EQ(templ->VideoPlayers().size(), 1u);
    holo::Ref<holo::VideoPlayer> video = templ->VideoPlayers()[0];
    // The clocks can be compared only while they run, so the test waits until the video is
    // prepared and playing before it makes its edits.
    ASSERT_TRUE(FramesUntil([&] { return video->isPrepared() && video->isPlaying(); }, 600));
    const EditorItem text = TemplateItems(EditorType::Text).at(0);
    holo::Ref<holo::Node> item = text.go;

    std::size_t steps = EditHistory::UndoSteps();
    TypeInto(text, "first");
    ASSERT_TRUE(Recorded(steps));
    steps = EditHistory::UndoSteps();
    TypeInto(text, "second");
    ASSERT_TRUE(Recorded(steps));
    auto words = [&] {
        return item->GetComponentInChildren<holo::ui::Text>(true)->text();
    };

    // The two edits are taken back and then made again, so that both directions are checked
    // against the running clocks. The words expected after the second undo are the template's own,
    // from before the first edit.
    struct Case {
        bool undo;
        std::string words;
    } cases[] = {{true, "first"}, {true, ""}, {false, "first"}, {false, "second"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.undo ? "undo to '" : "redo to '") + c.words + "'");
        // All three clocks are read together with no frame between them, so that they describe the
        // same moment before the step.
        const float clock = animation->GetState(clip)->time;
        const double shown = video->time();
        const double game = holo::Time::time;
        ASSERT_TRUE(Step(c.undo));
        Frames(10);
        ASSERT_TRUE(content && animation && item && video) << "the template was loaded again";
        EXPECT_EQ(words(), c.words);
        // The game time spent on the step and the ten frames is what both clocks must have gained.
        // For the video this wraps at its length: at 9.8 of a 10 second video, 0.5 seconds later
        // it must stand at 0.3. A restarted animation or video would stand near its beginning
        // instead.
        const double elapsed = holo::Time::time - game;
        EXPECT_NEAR(animation->GetState(clip)->time - clock, elapsed, 1e-3)
            << "the template's clock went on with the game's";
        // The video loops: it is where it would be had nothing happened.
        EXPECT_NEAR(std::fmod(shown + elapsed, video->length()), video->time(), 0.05)
            << "the template's video went on";
    }
}

}  // namespace
}  // namespace holostage::test
