/*
 * Extends the text editor with a list of label designs. Opening resolves the edited label, fills
 * the inherited controls from it, resets the panels and asks for the design bundle. When the
 * bundle arrives, its callback builds the list if needed, ties toggle i to design name i and
 * switches on the label's present design. Picking a toggle loads that design into the label at
 * once, so confirm and cancel only decide what becomes of a label that is still new.
 */
#include "screens/LabelEditForm.h"

#include "entities/EditFocus.h"

#include <holo/assets/AssetBundle.h>
#include <holo/assets/Resources.h>
#include <holo/core/Log.h>
#include <holo/ui/Button.h>
#include <holo/ui/Image.h>
#include <holo/ui/RectTransform.h>
#include <holo/ui/ScrollRect.h>
#include <holo/ui/Sprite.h>
#include <holo/ui/Text.h>
#include <holo/ui/Toggle.h>
#include <holo/ui/ToggleGroup.h>

#include "bridge/GameEntry.h"
#include "bridge/LayoutComponents.h"
#include "bridge/UIExtension.h"
#include "content/AssetBundleUtility.h"

namespace holostage {

HOLO_LAYOUT_COMPONENT(LabelEditForm);

namespace {
// Gives null when the design has no built-in cover texture; the list entry is still made, with
// that null as its sprite.
std::shared_ptr<holo::ui::Sprite> Thumb(const std::string& design) {
    const std::string name = LabelEditForm::ThumbName(design);
    if (auto texture = holo::Resources::LoadTexture(name))
        return holo::ui::Sprite::Create(texture, {}, name);
    return nullptr;
}
}  // namespace

void LabelEditForm::OnInit(const std::any& userData) {
    TextEditForm::OnInit(userData);
    g_labelscrollview =
        FindControl<holo::ui::ScrollRect>("G_EditItem/G_AllScrollView/G_LabelScrollView");
    button_cancel = FindControl<holo::ui::Button>("G_EditItem/ButtonParent/Button_Cancel");
    toggle_label = FindControl<holo::ui::Toggle>("G_EditItem/G_ToggleGroup/Toggle_Label");
    rec_labeltogglecontent = FindControl<holo::ui::RectTransform>(
        "G_EditItem/G_AllScrollView/G_LabelScrollView/Viewport/Rec_LabelToggleContent");
    if (toggle_label)
        toggle_label->onValueChanged.AddListener([this](bool on) { LabelOnToggle(on); });
    if (button_confirm)
        button_confirm->onClick.AddListener([this] { ConfirmBtn(); });
    if (button_cancel)
        button_cancel->onClick.AddListener([this] { CancelBtn(); });
}

void LabelEditForm::OnOpen(const std::any& userData) {
    TextEditForm::OnOpen(userData);
    LabelEntity* entity = EditedEntity<LabelEntity>(userData);
    // Without a LabelEntity there is nothing to edit, so the steps below, the bundle request
    // included, are skipped.
    if (!entity)
        return;
    mEntity = entity;
    EditFocus::Show(this, entity, true);
    InitEditorUI(entity->Content(), entity->Color(), entity->Font());
    InitComponent();
}

void LabelEditForm::InitComponent() {
    ShowScroll(g_labelscrollview, false);
    ShowScroll(g_colorscrollview, false);
    ShowScroll(g_fontscrollview, false);
    if (button_cancel)
        button_cancel->node()->SetActive(true);
    if (toggle_label)
        toggle_label->node()->SetActive(true);
    if (g_textinput)
        g_textinput->SetActive(true);
    // The order matters: the design list was hidden above, and it is the change from off to on
    // that runs LabelOnToggle and shows it again. Were the toggle left on, switching it on would
    // be no change and the list could stay hidden.
    AllMainTogglesOff();
    if (toggle_label)
        toggle_label->SetIsOn(true);
    InitLabelToggle();
}

void LabelEditForm::InitLabelToggle() {
    std::any loaded = GameEntry::Resource().LoadAssetNow(kToggleTemplate);
    auto toggleTemplate = std::any_cast<std::shared_ptr<holo::Node>>(&loaded)
                              ? std::any_cast<std::shared_ptr<holo::Node>>(loaded)
                              : nullptr;
    // The request below still goes out without a template. The names are then collected, but no
    // entries can be built, so an empty list stays empty.
    if (!toggleTemplate)
        spdlog::error("LabelEditForm: the design toggle '{}' is missing", kToggleTemplate);
    // The callback holds a Ref and not a bare this, because the bundle may arrive after the screen
    // has gone; it checks the Ref before touching any member.
    holo::Ref<LabelEditForm> self = this;
    AssetBundleUtility::Instance()->GetAssetBundle(
        URL::Value(URL::Index::PRICETAG),
        [self, toggleTemplate](const std::shared_ptr<holo::AssetBundle>& bundle) {
            LabelEditForm* form = self.Get();
            if (!form || !bundle || !form->rec_labeltogglecontent)
                return;
            holo::Node* content = form->rec_labeltogglecontent->node();
            auto* group = content->GetComponent<holo::ui::ToggleGroup>();
            // Entries are built only into an empty list. Later openings reuse them and renew just
            // the names, the listeners and the selection.
            if (content->ChildCount() == 0 && toggleTemplate) {
                for (const std::string& asset : bundle->GetAllAssetNames()) {
                    const std::string name = holo::AssetBundle::AssetFileName(asset);
                    holo::Node* item = holo::Node::Instantiate(*toggleTemplate, content);
                    item->SetName("Toggle_" + name);
                    item->SetLocalScale({1, 1, 1});
                    if (holo::Node* thumb = item->Find("Image_Thumb"))
                        if (auto* image = thumb->GetComponent<holo::ui::Image>())
                            image->SetSprite(Thumb(name));
                    // The count already includes the entry just added, so the captions run from
                    // "Label 1".
                    if (holo::Node* caption = item->Find("Text_Name"))
                        if (auto* text = caption->GetComponent<holo::ui::Text>())
                            text->SetText("Label " + std::to_string(content->ChildCount()));
                    if (auto* toggle = item->GetComponent<holo::ui::Toggle>(); toggle && group)
                        toggle->SetGroup(group);
                }
            }
            // Names are taken in the same bundle order in which the entries were made. That shared
            // order is what lets one index stand for both a toggle and its design.
            form->m_keys.clear();
            for (const std::string& asset : bundle->GetAllAssetNames())
                form->m_keys.push_back(holo::AssetBundle::AssetFileName(asset));
            const auto toggles = TogglesOf(form->rec_labeltogglecontent);
            // Switched off silently, because listeners from an earlier opening are still attached
            // at this point.
            for (holo::ui::Toggle* t : toggles) t->SetIsOnWithoutNotify(false);
            for (std::size_t i = 0; i < toggles.size(); ++i) {
                // Without this each opening would add one more listener to the kept toggles, and a
                // single pick would load its design several times.
                toggles[i]->onValueChanged.RemoveAllListeners();
                toggles[i]->onValueChanged.AddListener([self, i](bool on) {
                    LabelEditForm* f = self.Get();
                    // A toggle also reports being switched off, which must not load anything. The
                    // index is checked against the names of the moment, since m_keys is refilled
                    // on each opening.
                    if (!on || !f || i >= f->m_keys.size())
                        return;
                    if (LabelEntity* entity = f->mEntity.Get())
                        entity->LoadModel("label", "", f->m_keys[i]);
                });
            }
            if (form->m_keys.empty() || toggles.empty())
                return;
            // Finds the current design by its node name: with names A, B and C and a design node
            // called B, the index is 1. A label with no design, or with one that is not listed,
            // gets 0, the first entry.
            int index = 0;
            if (LabelEntity* entity = form->mEntity.Get())
                if (holo::Node* design = entity->Design())
                    for (std::size_t i = 0; i < form->m_keys.size(); ++i)
                        if (form->m_keys[i] == design->Name())
                            index = static_cast<int>(i);
            SwitchOn(form->rec_labeltogglecontent, index);
        });
}

void LabelEditForm::ConfirmBtn() {
    // IsEditor is false for a label still being placed, and only such a label is given its path
    // here. An existing one already carries the edits, which were applied live.
    if (LabelEntity* entity = mEntity.Get(); entity && !entity->IsEditor)
        entity->SetPath(entity);
    ClearCallbacks();
    Close();
}

void LabelEditForm::CancelBtn() {
    if (LabelEntity* entity = mEntity.Get(); entity && !entity->IsEditor)
        entity->UnLoadModel();
    ClearCallbacks();
    Close();
}

// The receivers belong to the label edited last. Dropping them before closing keeps later text,
// colour or font changes from reaching it through this form.
void LabelEditForm::ClearCallbacks() {
    LabelOnContentChanged = nullptr;
    LabelOnColorChanged = nullptr;
    LabelOnFontChanged = nullptr;
}

}  // namespace holostage
