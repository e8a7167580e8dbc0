/*
 * Turns what is on stage into a CompositionDocument and builds it again from one. Capture reads
 * either the template screen's confirmed replacements or the timeline's blocks, in timeline order.
 * ApplyComposition starts RebuildAll as a routine, which replays the document through the same
 * buttons, editors and host commands a user's actions go through, waiting frame by frame for the
 * results. Free items are rebuilt one after another by RebuildItem, and failures gather in a
 * shared ApplyState that decides what the done callback is told. RestoreContentClocks pairs blocks
 * with document items by position, so its filter has to stay the same as the one in
 * CaptureComposition.
 */
#include "document/Composition.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <set>

#include <holo/anim/Animation.h>
#include <holo/assets/AssetBundle.h>
#include <holo/core/Engine.h>
#include <holo/core/Log.h>
#include <holo/core/Routine.h>
#include <holo/ui/Button.h>
#include <holo/ui/Image.h>
#include <holo/ui/InputField.h>
#include <holo/ui/RectTransform.h>

#include "bridge/AcceptMobileCommand.h"
#include "bridge/AppConst.h"
#include "bridge/GameEntry.h"
#include "bridge/MyUtilities.h"
#include "bridge/UIExtension.h"
#include "content/AssetBundleUtility.h"
#include "entities/EntityAnimation.h"
#include "entities/EntityObject.h"
#include "entities/LabelEntity.h"
#include "entities/LoadEntityManager.h"
#include "entities/PasterEntity.h"
#include "entities/PictureEntity.h"
#include "entities/TemplateEntity.h"
#include "entities/VTextEntity.h"
#include "screens/CommonButtonForm.h"
#include "screens/CommonEditForm.h"
#include "screens/FreeCreateForm.h"
#include "screens/LabelEditForm.h"
#include "screens/ShowPasterForm.h"
#include "screens/TemplateCreateForm.h"
#include "timeline/BlockLine.h"
#include "timeline/BlockLineDesign.h"
#include "timeline/TimeLineForm.h"

namespace holostage {

namespace {

// The title and size that the next capture writes into its document; until RememberRenderSettings
// is called they are an empty title and 512.
struct RenderSettings {
    std::string title;
    int size = 512;
};
RenderSettings& LastRenderSettings() {
    static RenderSettings settings;
    return settings;
}
// A count and not a flag, so that overlapping rebuilds keep ApplyingComposition true until the
// last one ends: 1, 2, 1, 0.
int g_applying = 0;

TimeLineForm* Timeline() {
    return GameEntry::Framework()
               ? UIExtension::GetUIForm<TimeLineForm>(GameEntry::UI(), UIFormId::TimeLineForm)
               : nullptr;
}

// These strings are the document's vocabulary for kinds, and KindId reads them back. An empty
// result marks an entity the document does not store: CaptureComposition drops it and
// RestoreContentClocks skips it.
const char* KindName(int typeId) {
    switch (static_cast<EntityId>(typeId)) {
        case EntityId::ModelEntity:
            return "model";
        case EntityId::EffectEntity:
            return "effect";
        case EntityId::PictureEntity:
            return "picture";
        case EntityId::VTextEntity:
            return "vtext";
        case EntityId::LabelEntity:
            return "label";
        case EntityId::PasterEntity:
            return "sticker";
        default:
            return "";
    }
}

// The reverse of KindName for the six named kinds. Any string not tested here gives PasterEntity,
// not only "sticker".
EntityId KindId(const std::string& kind) {
    if (kind == "model")
        return EntityId::ModelEntity;
    if (kind == "effect")
        return EntityId::EffectEntity;
    if (kind == "picture")
        return EntityId::PictureEntity;
    if (kind == "vtext")
        return EntityId::VTextEntity;
    if (kind == "label")
        return EntityId::LabelEntity;
    return EntityId::PasterEntity;
}

int TypeOf(const EntityObject* e) {
    return e && e->GetEntityData() ? e->GetEntityData()->TypeId() : 0;
}

// The lambda takes an unsigned char because std::tolower is undefined for negative values, which a
// plain char can hold for non-ASCII bytes.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// An empty result means the kind has no path to choose, as with effects and stickers. RebuildItem
// then neither waits for a path nor looks one up.
std::string PathBundleOf(EntityId kind) {
    switch (kind) {
        case EntityId::ModelEntity:
        case EntityId::PictureEntity:
            return URL::Value(URL::Index::MODELPATH);
        case EntityId::VTextEntity:
            return URL::Value(URL::Index::CHARACTERPATH);
        case EntityId::LabelEntity:
            return URL::Value(URL::Index::PRICETAGPATH);
        default:
            return {};
    }
}

// A missing rect counts as width 0, which ReadBlock and BlockValueFor test before they divide.
float Width(const holo::Ref<holo::ui::RectTransform>& rect) {
    return rect ? rect->rect().width : 0.0f;
}

// The block's start and length in seconds of the timeline.
void ReadBlock(const BlockLineDesign& block, CompositionItem& item) {
    // Start and length are shares of the parent's width. With W = 1000, H = 800, S = 200 and a
    // line value of 0.5, the block starts at 0.5 * 800 / 1000 = 0.4 of Duration and lasts 200 /
    // 1000 = 0.2 of it.
    const double W = Width(block.BlockParent), S = Width(block.Slider), H = Width(block.RectHolder);
    const double b = block.Line() ? block.Line()->value() : 0.0;
    // Written as a negated comparison so that a NaN width is turned away too. The item then keeps
    // the start and length it came with.
    if (!(W > 0))
        return;
    // In double, so that the value read back from the start is the block's own float.
    item.blockStart = b * H / W * TimeLineForm::Duration;
    item.blockLength = S / W * TimeLineForm::Duration;
}

// The block value that puts the block's start at `start` seconds.
float BlockValueFor(const BlockLineDesign& block, double start) {
    const double W = Width(block.BlockParent), H = Width(block.RectHolder);
    if (!(H > 0) || !(W > 0))
        return 0.0f;
    // Solves ReadBlock's start formula for the line value. With W = 1000 and H = 800, a start of
    // 0.4 * Duration gives 0.4 * 1000 / 800 = 0.5, the value it was captured from. Both widths are
    // divisors in one direction or the other, hence the two checks above.
    return static_cast<float>(start * W / (H * TimeLineForm::Duration));
}

// Thickness is the local z scale of a node that differs by kind: the model, the letters or the
// label's design. No value means the kind has none or its node is not there yet, and RebuildItem
// then leaves the thickness alone.
std::optional<float> ThicknessOf(EntityObject& e) {
    switch (static_cast<EntityId>(TypeOf(&e))) {
        case EntityId::PictureEntity:
            if (holo::Node* model = e.Model())
                return model->LocalScale().z;
            break;
        case EntityId::VTextEntity:
            // The static_cast rests on the type id tested by the switch, so a new case must cast
            // to the class that goes with its id.
            if (holo::Node* letters = static_cast<VTextEntity&>(e).VText())
                return letters->LocalScale().z;
            break;
        case EntityId::LabelEntity:
            if (holo::Node* design = static_cast<LabelEntity&>(e).Design())
                return design->LocalScale().z;
            break;
        default:
            break;
    }
    return std::nullopt;
}

// Capture stores one time per state in this order and RestoreContentClocks writes them back by
// index, so both must get their states from here.
std::vector<holo::AnimationState*> OwnClocks(EntityObject& e) {
    holo::Node* content = e.ModelNode();
    return content ? EntityAnimation::OwnClocks(*content) : std::vector<holo::AnimationState*>{};
}

// The caller has already checked that the entity is available. An unnamed kind still yields an
// item, with an empty kind, which CaptureComposition throws away.
CompositionItem CaptureItem(EntityObject& e, const BlockLineDesign& block) {
    CompositionItem item;
    item.kind = KindName(TypeOf(&e));
    if (const EntityDataPtr& data = e.GetEntityData()) {
        // Models and effects need both id and url, since the selectMaterial command that recreates
        // them carries both. A picture is recreated from its url alone.
        if (item.kind == "model" || item.kind == "effect") {
            item.materialId = data->MId();
            item.materialUrl = data->MUrl();
        } else if (item.kind == "picture") {
            item.picture = data->MUrl();
        }
    }
    item.position = e.node()->LocalPosition();
    item.thickness = ThicknessOf(e);
    if (holo::Node* path = e.Path())
        item.path = path->Name();
    if (auto* text = dynamic_cast<VTextEntity*>(&e)) {
        item.text = text->Content();
        item.colour = text->Color();
        item.font = text->FontIndex();
    } else if (auto* label = dynamic_cast<LabelEntity*>(&e)) {
        item.text = label->Content();
        item.colour = label->Color();
        item.font = label->Font();
        // The design is known by its node's name, which RebuildItem compares with the design the
        // label editor shows before it loads another.
        if (holo::Node* design = label->Design())
            item.design = design->Name();
    } else if (auto* sticker = dynamic_cast<PasterEntity*>(&e)) {
        // A sticker is placed by its image inside the entity, so the entity's own position is
        // zeroed and the image's x, y and scale are stored. RebuildItem accordingly skips the
        // position sliders for stickers.
        item.position = holo::Vec3(0.0f);
        item.sticker = sticker->StickerNumber();
        if (holo::ui::Image* image = sticker->PasterImage()) {
            const holo::Vec3 p = image->node()->LocalPosition();
            item.stickerPosition = {p.x, p.y};
            // Only the x scale is kept; the rebuild writes it to both x and y.
            item.stickerScale = image->node()->LocalScale().x;
        }
    }
    ReadBlock(block, item);
    for (holo::AnimationState* state : OwnClocks(e)) item.clock.push_back(state->time);
    return item;
}

}  // namespace

void RememberRenderSettings(const std::string& title, int size) {
    LastRenderSettings() = {title, size};
}

// True from the first step of RebuildAll until just before its done callback, so a callback sees
// false unless another rebuild is still running.
bool ApplyingComposition() {
    return g_applying > 0;
}

// When the screen or timeline it needs is not open, the result still carries mode, title and size,
// just without replacements or items.
CompositionDocument CaptureComposition() {
    CompositionDocument doc;
    // Every mode other than Template is stored as "free".
    doc.mode = AppConst::Mode == AppConst::ModeName::Template ? "template" : "free";
    doc.title = LastRenderSettings().title;
    doc.size = LastRenderSettings().size;
    if (doc.mode == "template") {
        // The two slots hold the template's id and url, in that order. RebuildAll compares both to
        // tell whether the document's template is the one on screen.
        if (AcceptMobileCommand* receiver = AcceptMobileCommand::Instance()) {
            doc.templateId = receiver->_template[0];
            doc.templateUrl = receiver->_template[1];
        }
        // What replaced the template's items, as last confirmed: the texts of text and 3D-text
        // items, the pictures and models the host picked for picture and model items.
        auto* screen = GameEntry::Framework() ? UIExtension::GetUIForm<TemplateCreateForm>(
                                                    GameEntry::UI(), UIFormId::TemplateCreateForm)
                                              : nullptr;
        if (TemplateEntity* templ = screen ? screen->mTemplate.Get() : nullptr)
            for (const EditorItem& item : templ->EditorItems()) {
                // Saved and OwnText are looked up by the item's node, while the document stores
                // kind and item index, which can be found again after the template is reloaded.
                const TemplateCreateForm::SavedValue* saved = screen->Saved(item.go.Get());
                if (!saved)
                    continue;
                // Words confirmed as the template's own (an editor opened and cancelled) replace
                // nothing.
                if ((item.type == EditorType::Text || item.type == EditorType::VText) &&
                    saved->text != screen->OwnText(item.go.Get()))
                    doc.replacements.push_back(
                        {.kind = item.type == EditorType::Text ? "text" : "vtext",
                         .index = item.itemIndex,
                         .text = saved->text});
                else if (item.type == EditorType::Image && !saved->picture.empty())
                    doc.replacements.push_back(
                        {.kind = "image", .index = item.itemIndex, .picture = saved->picture});
                else if (item.type == EditorType::Model && !saved->materialUrl.empty())
                    doc.replacements.push_back({.kind = "model",
                                                .index = item.itemIndex,
                                                .materialId = saved->materialId,
                                                .materialUrl = saved->materialUrl});
            }
        return doc;
    }
    TimeLineForm* timeline = Timeline();
    if (!timeline)
        return doc;
    for (BlockLineDesign* block : timeline->Blocks()) {
        // A null block or a target that is not an EntityObject ends as a null entity. That is why
        // the test below may read block->removing: a non-null entity implies a non-null block.
        auto* entity = dynamic_cast<EntityObject*>(block ? block->Target.Get() : nullptr);
        if (!entity || !entity->Available() || block->removing)
            continue;
        CompositionItem item = CaptureItem(*entity, *block);
        if (!item.kind.empty())
            doc.items.push_back(std::move(item));
    }
    return doc;
}

// Clocks are set to the captured time less `before`, in the same unit: a clock of 3.0 with
// `before` at 0.5 becomes 2.5. The nth block that passes the filter takes the nth document item,
// so the timeline must hold the document's items in the document's order.
void RestoreContentClocks(const CompositionDocument& doc, float before) {
    TimeLineForm* timeline = Timeline();
    if (!timeline || doc.mode != "free")
        return;
    std::size_t index = 0;
    for (BlockLineDesign* block : timeline->Blocks()) {
        auto* entity = dynamic_cast<EntityObject*>(block ? block->Target.Get() : nullptr);
        // The dereferenced KindName tests for an empty string. Without it, an entity that capture
        // had dropped would use up an item here and shift the clocks of the blocks after it.
        if (!entity || !entity->Available() || block->removing || !*KindName(TypeOf(entity)))
            continue;
        if (index >= doc.items.size())
            break;
        // The index moves on for each accepted block, even when its item has no clocks, to keep
        // later blocks in step.
        const std::vector<float>& clock = doc.items[index++].clock;
        const auto states = OwnClocks(*entity);
        // Stops at the shorter list: states without a stored time keep running as they are.
        for (std::size_t i = 0; i < states.size() && i < clock.size(); ++i)
            states[i]->SetTime(clock[i] - before);
    }
}

// --- Rebuilding ---

namespace {

using Clock = std::chrono::steady_clock;

// Shared between RebuildAll and the RebuildItem routines it awaits. `timeout` is in seconds;
// `missing` takes one text per failure, and an empty list at the end means success.
struct ApplyState {
    double timeout = 60;
    std::vector<std::string> missing;
};

// Ticks until `cond` holds or the wait for one item is over; `ok` says which. Written out in
// the routine's own body: a temporary callable awaited across frames is what the compiler's
// coroutines get wrong.
#define AWAIT_UNTIL(cond)                  \
    do {                                   \
        ok = true;                         \
        while (!(cond)) {                  \
            if (Clock::now() > deadline) { \
                ok = false;                \
                break;                     \
            }                              \
            co_await holo::NextFrame();    \
        }                                  \
    } while (false)

// Taken before an item is created, so that NewEntity can tell the new one from those already
// loaded. With {3, 4} here and {3, 4, 5} loaded later, only 5 is considered.
std::set<int> EntitySerials() {
    std::set<int> serials;
    for (holo::fw::EntityRecord* record : GameEntry::Entity().GetAllLoadedEntities())
        serials.insert(record->id);
    return serials;
}

// The item of `kind` shown since `before` was taken, if there is one.
EntityObject* NewEntity(const std::set<int>& before, EntityId kind) {
    for (holo::fw::EntityRecord* record : GameEntry::Entity().GetAllLoadedEntities()) {
        if (before.count(record->id))
            continue;
        // The new record need not be the wanted item: one whose logic is no EntityObject, is not
        // available yet or is of another kind is passed over, and the caller asks again next
        // frame.
        auto* e = dynamic_cast<EntityObject*>(record->logic);
        if (e && e->Available() && TypeOf(e) == static_cast<int>(kind))
            return e;
    }
    return nullptr;
}

// The waits below use the null result both ways: non-null to see that an editor has opened, null
// to see that it has closed.
template <class T>
T* Form(UIFormId id) {
    return UIExtension::GetUIForm<T>(GameEntry::UI(), id);
}

// The path template named `name` in the kind's path bundle, once the bundle has arrived.
struct PathLookup {
    // Held by shared_ptr because the bundle callback may run after the routine has given up
    // waiting. `arrived` is set even for a null bundle, and `bundle` is held for as long as
    // `asset` points into it.
    bool arrived = false;
    const holo::Node* asset = nullptr;
    std::shared_ptr<holo::AssetBundle> bundle;
};

// The item is taken by value: a coroutine keeps its parameters in its own frame, and a reference
// could dangle across the waits. A failure is recorded and ends this item only; RebuildAll goes on
// with the next.
holo::Routine RebuildItem(CompositionItem item, std::shared_ptr<ApplyState> state) {
    const EntityId kind = KindId(item.kind);
    // One deadline covers all the waits of this item, so a slow step leaves less time for later
    // ones. A condition that already holds still passes after the deadline, because AWAIT_UNTIL
    // tests it first.
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(state->timeout));
    auto fail = [&](const std::string& what) {
        state->missing.push_back(item.kind + ": " + what);
        spdlog::warn("composition: {} not rebuilt: {}", item.kind, what);
    };
    FreeCreateForm* screen = Form<FreeCreateForm>(UIFormId::FreeCreateForm);
    AcceptMobileCommand* receiver = AcceptMobileCommand::Instance();
    if (!screen || !receiver) {
        fail("the free creation screen is not open");
        co_return;
    }
    // Must come before the creation below, or the new item would count as an old one and never be
    // found.
    const std::set<int> before = EntitySerials();
    // A Ref and not a plain pointer, since the item can be removed during any wait; it is tested
    // again before use after those waits.
    holo::Ref<EntityObject> entity;
    std::shared_ptr<PathLookup> lookup;
    // AWAIT_UNTIL writes its result to a variable of this name and reads `deadline`, so both must
    // be in scope wherever it is used.
    bool ok = false;
    // Besides answering, this stores the entity it found, which the steps after the wait work on.
    auto shown = [&] {
        entity = NewEntity(before, kind);
        return entity.Get() != nullptr;
    };

    // --- Creation, as the host's selection or the add button and its editor make it ---
    if (kind == EntityId::ModelEntity || kind == EntityId::EffectEntity) {
        // The creation call comes first; the command that follows supplies the material in the
        // host's place. The type is "2" for a model and "3" for an effect.
        LoadEntityManager::Instance()->CreateEntity(
            kind == EntityId::ModelEntity ? LoadType::Model : LoadType::Effect);
        holo::Json material{{"type", kind == EntityId::ModelEntity ? "2" : "3"},
                            {"id", item.materialId},
                            {"url", item.materialUrl}};
        holo::Json command{{"message", "selectMaterial"},
                           {"materials", holo::Json::array({material})}};
        receiver->AcceptCommand(holo::DumpJson(command));
    } else if (kind == EntityId::PictureEntity) {
        LoadEntityManager::Instance()->CreateEntity(LoadType::Picture);
        receiver->AcceptCommand(
            holo::DumpJson(holo::Json{{"message", "select"}, {"url", item.picture}}));
    } else if (kind == EntityId::VTextEntity) {
        // 3D texts, labels and stickers start from their add button with no content; words,
        // colours, designs and sticker numbers are filled in below through the editor that opens.
        screen->VTextButton();
    } else if (kind == EntityId::LabelEntity) {
        screen->LabelButton();
    } else {
        screen->PasterButton();
    }
    AWAIT_UNTIL(shown());
    if (!ok) {
        fail("the item was not shown");
        co_return;
    }

    if (kind == EntityId::VTextEntity) {
        auto* text = static_cast<VTextEntity*>(entity.Get());
        AWAIT_UNTIL(Form<CommonEditForm>(UIFormId::CommonEditForm) != nullptr);
        if (!ok || !entity) {
            fail("the text editor did not open");
            co_return;
        }
        // The words, colour and font are set before ConfirmBtn, so that what is confirmed is the
        // document's content.
        text->SetTextContent(item.text);
        text->SetTextColor(item.colour);
        text->SetTextFont(item.font);
        Form<CommonEditForm>(UIFormId::CommonEditForm)->ConfirmBtn();
        // The editor must be gone before the next item starts, which may open the same one. A
        // timeout here is not reported; the wait for the track below sets `ok` anew and decides.
        AWAIT_UNTIL(!Form<CommonEditForm>(UIFormId::CommonEditForm));
    } else if (kind == EntityId::LabelEntity) {
        // Both are needed: the design for comparing names, and the editor for confirming.
        AWAIT_UNTIL(entity && static_cast<LabelEntity*>(entity.Get())->Design() &&
                    Form<LabelEditForm>(UIFormId::LabelEditForm));
        if (!ok) {
            fail("the label editor showed no design");
            co_return;
        }
        auto* label = static_cast<LabelEntity*>(entity.Get());
        // The editor opens with a design of its own, so another is loaded only when the document
        // names a different one. An empty design name keeps the one shown.
        if (!item.design.empty() && label->Design()->Name() != item.design) {
            label->LoadModel("label", "", item.design);
            AWAIT_UNTIL(entity && static_cast<LabelEntity*>(entity.Get())->Design() &&
                        static_cast<LabelEntity*>(entity.Get())->Design()->Name() == item.design);
            if (!ok) {
                fail("the label design '" + item.design + "' did not arrive");
                co_return;
            }
            // Fetched again from the Ref, because the wait spans frames in which the entity could
            // have changed or gone.
            label = static_cast<LabelEntity*>(entity.Get());
        }
        // Set after any change of design, so that they go to the design that stays.
        label->ChangeContent(item.text);
        label->ChangeColor(item.colour);
        label->ChangeFont(item.font);
        if (auto* editor = Form<LabelEditForm>(UIFormId::LabelEditForm))
            editor->ConfirmBtn();
        AWAIT_UNTIL(!Form<LabelEditForm>(UIFormId::LabelEditForm));
    } else if (kind == EntityId::PasterEntity) {
        AWAIT_UNTIL(Form<ShowPasterForm>(UIFormId::ShowPasterForm) != nullptr);
        if (!ok || !entity) {
            fail("the sticker panel did not open");
            co_return;
        }
        auto* sticker = static_cast<PasterEntity*>(entity.Get());
        // As with the editors above, the choice is made while the panel is open and then
        // confirmed.
        sticker->SetPasterImage(item.sticker);
        Form<ShowPasterForm>(UIFormId::ShowPasterForm)->ConfirmBtn();
        AWAIT_UNTIL(!Form<ShowPasterForm>(UIFormId::ShowPasterForm));
    }

    // The item's track, and its content on its path.
    const bool hasPath = !PathBundleOf(kind).empty();
    // Models and effects are also awaited until their content node exists, since its clocks and
    // path depend on it being there; other kinds only need a track and, where they have one, a
    // path.
    const bool hasContent = kind == EntityId::ModelEntity || kind == EntityId::EffectEntity;
    AWAIT_UNTIL(entity && entity->BlockLine() && (!hasPath || entity->Path()) &&
                (!hasContent || entity->ModelNode()));
    if (!ok) {
        fail(entity ? "its track or content did not arrive" : "it was removed");
        co_return;
    }

    // --- The edit panel's path choice ---
    if (hasPath && !item.path.empty() && entity->Path()->Name() != item.path) {
        lookup = std::make_shared<PathLookup>();
        AssetBundleUtility::Instance()->GetAssetBundle(
            PathBundleOf(kind),
            [lookup, wanted = item.path](const std::shared_ptr<holo::AssetBundle>& bundle) {
                // Set ahead of the null check, so that a bundle that failed to load ends the wait
                // at once and is reported, without running to the deadline.
                lookup->arrived = true;
                if (!bundle)
                    return;
                lookup->bundle = bundle;
                // A path matches by its exact asset name or, ignoring case, by its file name, so a
                // wanted "Circle" also finds "circle". The loop does not stop at a match: with
                // several, the last one listed wins.
                for (const std::string& name : bundle->GetAllAssetNames())
                    if (const holo::Node* asset = bundle->LoadAsset(name);
                        asset && (asset->Name() == wanted ||
                                  Lower(holo::AssetBundle::AssetFileName(name)) == Lower(wanted)))
                        lookup->asset = asset;
            });
        AWAIT_UNTIL(lookup->arrived);
        // A path that cannot be found is recorded but does not end the item: it keeps the path it
        // was created with, and its sliders and block are still restored.
        if (!ok || !lookup->asset || !entity) {
            fail("the path '" + item.path + "' is not in the path bundle");
        } else {
            // Work goes on with the pointer ObjectSetPath returns, not with the one passed in.
            EntityObject* e = entity->ObjectSetPath(entity.Get(), lookup->asset);
            e->SetDefaultValue();
            holo::Animation* animation = nullptr;
            MyUtilities::CheckParentComponent(e->Model(), animation);
            if (animation)
                EntityAnimation::SetLooping(*animation);
            // The panel sizes the block to the new path when it closes.
            e->InitBlcokLineWidth(e->BlockLine(), true);
        }
    }
    // The path lookup may have waited many frames, so the entity is tested again before the plain
    // pointer below is taken. No wait lies between that pointer and its last use.
    if (!entity) {
        fail("it was removed");
        co_return;
    }

    // --- The edit panel's sliders, confirmed ---
    EntityObject* e = entity.Get();
    // Stickers are left out because their captured position is always zero; the image's own
    // position is restored further down.
    if (e->HasDepth && kind != EntityId::PasterEntity) {
        e->SetDepth(item.position.z);
        e->SetHorizontal(item.position.x);
        e->SetVertical(item.position.y);
    }
    // Both are needed: the entity must accept a thickness, and the capture must have found one.
    if (e->HasThickness && item.thickness)
        e->SetThickness(*item.thickness);
    e->SetDefaultValue();

    // --- The sticker's gestures ---
    if (auto* sticker = dynamic_cast<PasterEntity*>(e)) {
        // Only x and y are replaced; the image keeps its own z in both position and scale, which
        // the document does not store.
        if (holo::ui::Image* image = sticker->PasterImage()) {
            holo::Node* n = image->node();
            const holo::Vec3 p = n->LocalPosition();
            n->SetLocalPosition({item.stickerPosition.x, item.stickerPosition.y, p.z});
            const holo::Vec3 s = n->LocalScale();
            n->SetLocalScale({item.stickerScale, item.stickerScale, s.z});
        }
        sticker->EnableScaling(false);
    }

    // --- The block, once its width follows the path ---
    co_await holo::NextFrame();
    co_await holo::NextFrame();
    if (!entity || !entity->BlockLine()) {
        fail("its track was removed");
        co_return;
    }
    // BlockValueFor divides by the holder's current width, so the value is worked out only now.
    // Computed before the frames above, it would use the widths from before the path was applied
    // and put the block at another time.
    BlockLineDesign* block = entity->BlockLine();
    if (BlockLine* line = block->Line())
        line->SetValue(BlockValueFor(*block, item.blockStart));
    co_await holo::NextFrame();
}

// Whether a template loaded afresh is shown (its items are listed with its content).
bool ArrivedAfresh(const TemplateEntity& templ, const holo::Node* old) {
    // The old content may still be attached for a while after a reload is asked for, so it is
    // ruled out both by its pointer and by a pending destroy. With no old content, any live
    // content counts as new.
    const holo::Node* content = templ.ModelNode();
    return content && content != old && !content->IsDestroyPending();
}

// The document's name of a template item's kind.
const char* ReplacementKind(EditorType type) {
    // Has to give the same names as CaptureComposition writes, because RebuildAll finds
    // replacements by kind and index. Image falls under the default.
    switch (type) {
        case EditorType::Text:
            return "text";
        case EditorType::VText:
            return "vtext";
        case EditorType::Model:
            return "model";
        default:
            return "image";
    }
}

// Whether the template item `go` shows the picture or model `rep` names: the screen records a
// replacement once it is shown.
bool ShowsReplacement(const holo::Ref<holo::Node>& go, const TemplateReplacement& rep) {
    // Looked up again on each call, as this runs once a frame inside a wait during which the
    // screen or the item may go away; either counts as not shown.
    auto* screen = Form<TemplateCreateForm>(UIFormId::TemplateCreateForm);
    const TemplateCreateForm::SavedValue* saved = screen && go ? screen->Saved(go.Get()) : nullptr;
    if (!saved)
        return false;
    if (rep.kind == "image")
        return saved->picture == rep.picture;
    return saved->materialUrl == rep.materialUrl && saved->materialId == rep.materialId;
}

// The document is taken by value, so it lives in the coroutine's frame for the whole rebuild.
// There is no early co_return: each failure goes into state->missing, so the counter is lowered
// and `done` is called at the end.
holo::Routine RebuildAll(CompositionDocument doc, std::shared_ptr<ApplyState> state,
                         std::function<void(bool, const std::string&)> done) {
    ++g_applying;
    // A named variable that outlives the loop body, so that the routine being awaited is not a
    // temporary.
    holo::Routine step;
    if (doc.mode == "template") {
        auto* shownScreen = Form<TemplateCreateForm>(UIFormId::TemplateCreateForm);
        TemplateEntity* shownTemplate = shownScreen ? shownScreen->mTemplate.Get() : nullptr;
        AcceptMobileCommand* chooser = AcceptMobileCommand::Instance();
        // The document's template is the one shown (an undo or redo): only the items whose
        // replacement differs are rebuilt, so the template's animation and videos play on.
        const bool sameTemplate =
            chooser && shownTemplate && shownTemplate->Available() &&
            !shownTemplate->EditorItems().empty() && !doc.templateUrl.empty() &&
            chooser->_template[0] == doc.templateId && chooser->_template[1] == doc.templateUrl;
        // What is left to apply after the branches below: the differing replacements when the
        // template stays, all of them after a reload, none when the template is cleared.
        std::vector<TemplateReplacement> changes;
        // A template loaded afresh has arrived once its content is another than the old one.
        bool reloading = false;
        // Read before the reload is asked for; afterwards the old and the new content could no
        // longer be told apart.
        holo::Ref<holo::Node> oldContent = shownTemplate ? shownTemplate->ModelNode() : nullptr;
        if (sameTemplate) {
            const CompositionDocument shown = CaptureComposition();
            auto find = [](const CompositionDocument& d, const std::string& kind,
                           int index) -> const TemplateReplacement* {
                for (const TemplateReplacement& r : d.replacements)
                    if (r.kind == kind && r.index == index)
                        return &r;
                return nullptr;
            };
            // Holds addresses inside doc.replacements, which is not changed meanwhile, so
            // comparing pointers later shows which entries found an item.
            std::vector<const TemplateReplacement*> matched;
            // Say the document wants text 0 "A" and text 1 "B", while the screen shows text 0 "A"
            // and text 2 "C". Item 0 is equal and left alone, item 1 goes into `changes`, and item
            // 2 gets the template's own content back through RestoreOwn.
            for (const EditorItem& item : shownTemplate->EditorItems()) {
                const char* kind = ReplacementKind(item.type);
                const TemplateReplacement* want = find(doc, kind, item.itemIndex);
                const TemplateReplacement* has = find(shown, kind, item.itemIndex);
                if (want)
                    matched.push_back(want);
                if (want && has && *want == *has)
                    continue;
                if (want)
                    changes.push_back(*want);
                else if (has)
                    shownScreen->RestoreOwn(item);
            }
            // A replacement for an item the template lacks is reported below.
            for (const TemplateReplacement& r : doc.replacements)
                if (std::find(matched.begin(), matched.end(), &r) == matched.end())
                    changes.push_back(r);
        } else if (doc.templateUrl.empty()) {
            // No template chosen (the undo of choosing one): the template shown goes.
            if (shownTemplate)
                shownTemplate->UnLoadModel();
            // With both slots empty, a later capture records no template either.
            if (chooser)
                chooser->_template = {"", ""};
            if (shownScreen)
                shownScreen->ShowEditorUI({}, nullptr);
        } else if (chooser) {
            // The template is loaded afresh even when it is the one shown, so that items the
            // document leaves alone show the template's own content.
            chooser->_template = {"", ""};
            holo::Json material{{"type", "4"}, {"id", doc.templateId}, {"url", doc.templateUrl}};
            chooser->AcceptCommand(holo::DumpJson(holo::Json{
                {"message", "selectMaterial"}, {"materials", holo::Json::array({material})}}));
            // Fresh content carries none of the earlier replacements, so no comparison is needed
            // and the whole list is applied.
            changes = doc.replacements;
            reloading = true;
        }
        // Each edited text, as the item's button, the input and its confirm make it.
        auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(state->timeout));
        bool ok = true;
        // Passes at once unless a reload was asked for. The form is looked up anew each frame,
        // since it may open only while this waits.
        AWAIT_UNTIL(
            !reloading ||
            (Form<TemplateCreateForm>(UIFormId::TemplateCreateForm) &&
             Form<TemplateCreateForm>(UIFormId::TemplateCreateForm)->mTemplate &&
             ArrivedAfresh(*Form<TemplateCreateForm>(UIFormId::TemplateCreateForm)->mTemplate,
                           oldContent.Get())));
        if (!ok)
            state->missing.push_back("the template did not arrive");
        // If the template did not arrive, `ok` is false and no replacement is tried, which leaves
        // a single failure to report in place of one per item.
        for (std::size_t i = 0; ok && i < changes.size(); ++i) {
            const TemplateReplacement& rep = changes[i];
            // Fetched in each round, because the previous one waited at least a frame if it
            // applied anything.
            auto* screen = Form<TemplateCreateForm>(UIFormId::TemplateCreateForm);
            TemplateEntity* templ = screen ? screen->mTemplate.Get() : nullptr;
            // The reverse of ReplacementKind; a kind that matches none of the three names is
            // treated as a 3D text.
            const EditorType type = rep.kind == "text"    ? EditorType::Text
                                    : rep.kind == "model" ? EditorType::Model
                                    : rep.kind == "image" ? EditorType::Image
                                                          : EditorType::VText;
            const EditorItem* target = nullptr;
            if (templ)
                for (const EditorItem& item : templ->EditorItems())
                    if (item.type == type && item.itemIndex == rep.index)
                        target = &item;
            const std::string what = rep.kind + " item " + std::to_string(rep.index);
            AcceptMobileCommand* receiver = AcceptMobileCommand::Instance();
            // An item the template lacks is noted by kind and index, such as "text item 3", and
            // the others are still applied.
            if (!target || !receiver) {
                state->missing.push_back(what);
                continue;
            }
            if (type == EditorType::Text || type == EditorType::VText) {
                if (!screen->inputfield_input || !screen->button_inputconfirm) {
                    state->missing.push_back(what);
                    continue;
                }
                // The order matters: InitEditModel picks the item being edited, the input then
                // gets the words, and the confirm button's handler takes them from there.
                screen->InitEditModel(*target);
                screen->inputfield_input->SetText(rep.text);
                screen->button_inputconfirm->onClick.Invoke();
                co_await holo::NextFrame();
                continue;
            }
            // Pictures and models: the item's button binds the host's answer, which the
            // document gives in the host's place (the host is not asked to pick again).
            const holo::Ref<holo::Node> go = target->go;
            // Must precede the command, which does not say which item it is for; PrepareEdit is
            // what ties the answer to this one.
            screen->PrepareEdit(*target);
            if (type == EditorType::Image)
                receiver->AcceptCommand(
                    holo::DumpJson(holo::Json{{"message", "select"}, {"url", rep.picture}}));
            else
                receiver->AcceptCommand(holo::DumpJson(holo::Json{
                    {"message", "selectMaterial"},
                    {"materials",
                     holo::Json::array({holo::Json{
                         {"type", "2"}, {"id", rep.materialId}, {"url", rep.materialUrl}}})}}));
            // Each picture or model gets the full time again, as each may be a download: with a
            // timeout of 60 s, three of them can take up to 180 s.
            deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(state->timeout));
            AWAIT_UNTIL(ShowsReplacement(go, rep));
            if (!ok) {
                state->missing.push_back(
                    what + ": " + (type == EditorType::Image ? rep.picture : rep.materialUrl) +
                    " was not shown");
                // Reset because the loop condition tests `ok`; otherwise one picture that failed
                // would stop the replacements after it.
                ok = true;
            }
        }
    } else {
        // Strictly one at a time: NewEntity knows an item only by its being new since the last
        // snapshot, so two creations under way at once could be mixed up. The loop itself clears
        // nothing from the timeline.
        for (std::size_t i = 0; i < doc.items.size(); ++i) {
            step = RebuildItem(doc.items[i], state);
            co_await step;
        }
        // The rebuilt composition is shown as a user leaves it: nothing selected.
        if (auto* panel = Form<CommonButtonForm>(UIFormId::CommonButtonForm))
            panel->Close(true);
        if (TimeLineForm* timeline = Timeline())
            timeline->CancelSelectEntity();
        // A fixed 5 s, apart from the caller's timeout. A panel that stays open is only logged and
        // does not make the rebuild count as failed.
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        bool ok = true;
        AWAIT_UNTIL(!Form<CommonButtonForm>(UIFormId::CommonButtonForm));
        if (!ok)
            spdlog::warn("composition: the edit panel did not close");
    }
    // Done before the callback, so that a capture made from it already carries this document's
    // title and size.
    RememberRenderSettings(doc.title, doc.size);
    --g_applying;
    std::string error;
    // Joins the failures with "; " between them and none in front: two entries "a" and "b" give
    // "a; b". The text stays empty on success.
    for (const std::string& m : state->missing) error += (error.empty() ? "" : "; ") + m;
    if (done)
        done(state->missing.empty(), error);
}

}  // namespace

// The outcome comes through `done`, which may be empty. The document is copied into the routine,
// so the caller need not keep it. timeoutSeconds limits the wait for one item, not the whole
// rebuild. An engine must be current, as the routine runs on it.
void ApplyComposition(const CompositionDocument& doc,
                      std::function<void(bool ok, const std::string& error)> done,
                      double timeoutSeconds) {
    auto state = std::make_shared<ApplyState>();
    state->timeout = timeoutSeconds;
    holo::Engine::Current()->StartRoutine(RebuildAll(doc, state, std::move(done)));
}

}  // namespace holostage
