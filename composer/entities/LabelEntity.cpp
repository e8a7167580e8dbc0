/*
 * Shows a downloaded label design and applies the words, colour and font coming from the label
 * editor. OnShow resets the label and opens the editor; LoadModel puts the chosen design under
 * Model, and BindDesign finds its text and connects the editor's callbacks to the Change methods.
 * Those keep each value in the entity as well as on the text, so the getters answer even when no
 * design is shown. Path motion and the timeline block use the helpers of EntityObject.
 */
#include "entities/LabelEntity.h"

#include <holo/assets/AssetBundle.h>
#include <holo/core/Log.h>
#include <holo/text/RichText.h>
#include <holo/ui/Canvas.h>
#include <holo/ui/Text.h>
#include <algorithm>

#include "bridge/EntityExtension.h"
#include "bridge/GameEntry.h"
#include "bridge/UIExtension.h"
#include "content/AssetBundleUtility.h"
#include "entities/EntityKinds.h"
#include "screens/LabelEditForm.h"

namespace holostage {

HOLO_ENTITY_KIND(EntityId::LabelEntity, LabelEntity);

// Index 3 gives "Fonts/font3". The index is not range-checked.
std::string LabelEntity::FontResource(int index) {
    return "Fonts/font" + std::to_string(index);
}

// The cast holds because BindDesign stores nothing but a ui::Text in mLabelText.
holo::ui::Text* LabelEntity::LabelText() const {
    return static_cast<holo::ui::Text*>(mLabelText.Get());
}

holo::Node* LabelEntity::Design() const {
    holo::Node* model = Model();
    if (!model)
        return nullptr;
    // During a change of design the old one can still be listed next to the new one, so nodes
    // awaiting destruction are passed over.
    for (const auto& child : model->Children())
        if (!child->IsDestroyPending())
            return child.get();
    return nullptr;
}

// --- Life cycle ---

void LabelEntity::OnInit(const std::any& userData) {
    EntityObject::OnInit(userData);
    // Every edit button except Replace. The list is assigned, not appended to, so a repeated
    // OnInit adds no duplicates.
    btnList = {EditButtonType::Editor, EditButtonType::Path, EditButtonType::Depth,
               EditButtonType::Thickness, EditButtonType::Delete};
    NameIndex = 8;
    HasDepth = true;
    HasThickness = true;
}

void LabelEntity::OnShow(const std::any& userData) {
    EntityObject::OnShow(userData);
    // Must be set before a design is loaded, because LoadModel gives up without Model.
    SetModel(node()->FindDeep("Model"));
    // Nothing from an earlier showing carries over: words, font and colour start again from the
    // defaults.
    IsEditor = false;
    mContent = kPlaceholder;
    mFont = 0;
    mColor = holo::Color(1.0f, 1.0f, 1.0f, 1.0f);
    // Passed as a Ref<EntityObject>, not a Ref<LabelEntity>. std::any matches exact types, so the
    // form has to ask for that same type.
    if (GameEntry::Framework())
        UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::LabelEditForm,
                                std::any(holo::Ref<EntityObject>(this)));
}

void LabelEntity::InitBlcokLineWidth(BlockLineDesign* blockLine, bool isResetBlockLine) {
    // Content is not requested here: ShowModel is SetPath for a label, and running it again would
    // add another timeline line.
    PathInitBlockLineWidth(blockLine, isResetBlockLine, false);
}

// --- Designs ---

void LabelEntity::LoadModel(const std::string&, const std::string&, const std::string& name) {
    // The third argument, a URL in the base class, is a design name here. All designs share one
    // bundle, so the name picks the asset inside it.
    holo::Ref<LabelEntity> self = this;
    AssetBundleUtility::Instance()->GetAssetBundle(
        URL::Value(URL::Index::PRICETAG),
        [self, name](const std::shared_ptr<holo::AssetBundle>& bundle) {
            LabelEntity* entity = self.Get();
            if (!entity || !entity->Available() || !bundle)
                return;
            const holo::Node* design = nullptr;
            for (const std::string& asset : bundle->GetAllAssetNames())
                if (holo::AssetBundle::AssetFileName(asset) == name)
                    design = bundle->LoadAsset(asset);
            // An unknown name leaves the current design in place, since nothing has been removed
            // yet.
            if (!design) {
                spdlog::warn("label design '{}' is not in the design bundle", name);
                return;
            }
            holo::Node* model = entity->Model();
            if (!model)
                return;
            for (const auto& child : model->Children()) {
                if (child->IsDestroyPending())
                    continue;
                if (child->Name() == name) {
                    entity->BindDesign(child.get());  // the design already shown: only re-bind
                    return;
                }
                // Destruction may take effect later, so the old design is switched off now and
                // never appears together with the new one.
                child->SetActive(false);
                holo::Node::Destroy(child.get());
            }
            holo::Node* instance = holo::Node::Instantiate(*design, model);
            instance->SetName(name);
            instance->SetLocalScale({1, 1, 1});
            instance->SetLocalPosition({0, 0, 0});
            entity->BindDesign(instance);
        });
}

void LabelEntity::BindDesign(holo::Node* design) {
    // Cleared first, so a design without text cannot leave the previous design's text bound.
    mLabelText = nullptr;
    if (auto* canvas = design->GetComponentInChildren<holo::ui::Canvas>(true)) {
        // Only the canvas's first child is looked at; a text placed anywhere else is not found.
        holo::Node* first = canvas->node()->ChildCount() > 0 ? canvas->node()->Child(0) : nullptr;
        if (first)
            mLabelText = first->GetComponent<holo::ui::Text>();
    }
    if (!mLabelText)
        spdlog::warn("label design '{}' has no text on its canvas", design->Name());
    if (holo::ui::Text* label = LabelText()) {
        // The words stay inside the tag's text area: wrapped to its width, then made smaller
        // until they fit, down to a quarter of the design's size; what still does not fit is
        // cut at the area's edge, never drawn over the tag.
        label->horizontalOverflow = holo::ui::HorizontalWrapMode::Wrap;
        label->verticalOverflow = holo::ui::VerticalWrapMode::Truncate;
        label->resizeTextForBestFit = true;
        // A design size of 48 may shrink to 12. A size of 20 would give 5, so the floor of 8
        // applies.
        label->resizeTextMinSize = std::max(kMinTextSize, label->fontSize / 4);
    }
    auto* form = GameEntry::Framework() ? UIExtension::GetUIForm<LabelEditForm>(
                                              GameEntry::UI(), UIFormId::LabelEditForm)
                                        : nullptr;
    _editForm = form;
    if (!form)
        return;
    // The form can outlive the label, so each callback holds a Ref and does nothing once the label
    // is gone.
    holo::Ref<LabelEntity> self = this;
    form->LabelOnContentChanged = [self](const std::string& text) {
        if (self)
            self->ChangeContent(text);
    };
    form->LabelOnColorChanged = [self](const holo::Color& colour) {
        if (self)
            self->ChangeColor(colour);
    };
    form->LabelOnFontChanged = [self](int index) {
        if (self)
            self->ChangeFont(index);
    };
    // Comes after the three callbacks are set, so values the form sends from here reach this
    // label.
    form->SetUpLabel();
}

// --- Receivers ---

void LabelEntity::ChangeContent(const std::string& text) {
    // Stored as typed; only the copy on the label is escaped. Content() can therefore be passed
    // back in without being escaped twice.
    mContent = text;
    // Typed words show as written: they can never open a markup tag.
    if (holo::ui::Text* label = LabelText())
        label->SetText(holo::EscapeRichText(text));
}

void LabelEntity::ChangeColor(const holo::Color& colour) {
    // Kept even when no design is shown.
    mColor = colour;
    if (holo::ui::Text* label = LabelText())
        label->SetColor(colour);
}

void LabelEntity::ChangeFont(int index) {
    // The font index is stored, and the text element gets the resource path made from it.
    mFont = index;
    if (holo::ui::Text* label = LabelText())
        label->font = FontResource(index);
}

// --- Content and placement ---

void LabelEntity::UnLoadModel() {
    // Model must be back under the item before the base class destroys its children and hides the
    // entity. The resets below run even if the base finds no content and returns early.
    PathDestroy();
    EntityObject::UnLoadModel();
    mLabelText = nullptr;
    mContent = kPlaceholder;
    mFont = 0;
    mColor = holo::Color(1.0f, 1.0f, 1.0f, 1.0f);
}

void LabelEntity::SetThickness(float value) {
    EntityObject::SetThickness(value);
    // The design's own z scale carries the value too. It survives the reset of Model's scale in
    // SetPathAsParent, and SetDefaultValue reads it back.
    if (holo::Node* design = Design())
        design->SetLocalScale({1, 1, value});
}

// Takes the current placement as the new defaults: a label at (0.5, -1, 2) gets horizontal 0.5,
// vertical -1 and depth 2. Without a design the thickness default keeps its earlier value.
void LabelEntity::SetDefaultValue() {
    const holo::Vec3 p = node()->LocalPosition();
    DepthDefaultValue = p.z;
    HorizontalDefaultValue = p.x;
    VerticalDefaultValue = p.y;
    if (holo::Node* design = Design())
        ThicknessDefaultValue = design->LocalScale().z;
}

}  // namespace holostage
