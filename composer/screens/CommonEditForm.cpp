/*
 * Connects the shared text editor to one text entity, so that edits reach it as they are made.
 * OnOpen stores the entity, seeds the editor with its content, colour and font, then installs
 * three callbacks, which the CallContent, CallColor and CallFont overrides invoke. ConfirmBtn
 * settles the entity by two tests, IsEditor and whether mContent is empty, then drops the
 * callbacks and closes the form.
 */
#include "screens/CommonEditForm.h"

#include "entities/EditFocus.h"

#include <holo/ui/Button.h>
#include <holo/ui/Toggle.h>

#include "bridge/EntityExtension.h"
#include "bridge/GameEntry.h"
#include "bridge/LayoutComponents.h"
#include "bridge/UIExtension.h"
#include "timeline/TimeLineForm.h"

namespace holostage {

HOLO_LAYOUT_COMPONENT(CommonEditForm);

void CommonEditForm::OnInit(const std::any& userData) {
    TextEditForm::OnInit(userData);
    if (button_confirm)
        button_confirm->onClick.AddListener([this] { ConfirmBtn(); });
}

void CommonEditForm::OnOpen(const std::any& userData) {
    TextEditForm::OnOpen(userData);
    VTextEntity* entity = EditedEntity<VTextEntity>(userData);
    if (!entity)
        return;
    mEntity = entity;
    // The words are seen whole while they are written, wherever the others stand.
    EditFocus::Show(this, entity, true);
    InitEditorUI(entity->Content(), entity->Color(), entity->FontIndex());
    InitComponent();
    // Each callback keeps its own copy of this Ref and tests it when called, so an empty Ref turns
    // the edit into a no-op.
    holo::Ref<VTextEntity> target = entity;
    VTextOnContentChanged = [target](const std::string& text) {
        if (target)
            target->SetTextContent(text);
    };
    VTextOnColorChanged = [target](const holo::Color& colour) {
        if (target)
            target->SetTextColor(colour);
    };
    VTextOnFontChanged = [target](int index) {
        if (target)
            target->SetTextFont(index);
    };
}

void CommonEditForm::InitComponent() {
    ShowScroll(g_colorscrollview, false);
    ShowScroll(g_fontscrollview, false);
    if (g_textinput)
        g_textinput->SetActive(true);
    // Must come before SetIsOn: run afterwards, it would switch the input toggle off again.
    AllMainTogglesOff();
    if (toggle_inputcolor)
        toggle_inputcolor->SetIsOn(true);
}

void CommonEditForm::ConfirmBtn() {
    VTextEntity* entity = mEntity.Get();
    if (entity) {
        TimeLineForm* timeline =
            UIExtension::GetUIForm<TimeLineForm>(GameEntry::UI(), UIFormId::TimeLineForm);
        if (entity->IsEditor) {
            if (UGuiForm* panel =
                    UIExtension::GetUIForm(GameEntry::UI(), UIFormId::CommonButtonForm))
                panel->Close();
            // With IsEditor set, "Hi" puts all four values back to their defaults, while "" skips
            // that and removes the entity's line if the timeline form was found.
            if (!mContent.empty()) {
                if (timeline)
                    timeline->CancelSelectEntity();
                entity->SetDepth(entity->DepthDefaultValue);
                entity->SetHorizontal(entity->HorizontalDefaultValue);
                entity->SetVertical(entity->VerticalDefaultValue);
                entity->SetThickness(entity->ThicknessDefaultValue);
            } else if (timeline) {
                timeline->RemoveLine(entity->BlockLine());
            }
        } else if (mContent.empty()) {
            // Tested again after UnLoadModel, since the raw pointer cannot show whether the entity
            // is still there to hide.
            holo::Ref<VTextEntity> alive = entity;
            entity->UnLoadModel();
            // Emptied words left no letters to unload: the discarded item is hidden all the same.
            if (alive && alive->Available())
                EntityExtension::HideEntity(GameEntry::Entity(), alive.Get());
        } else {
            entity->SetDefaultValue();
            entity->SetPath(entity);
        }
    }
    // Reached even when mEntity is empty, so confirming still closes the form.
    ClearCallbacks();
    Close();
}

void CommonEditForm::ClearCallbacks() {
    VTextOnContentChanged = nullptr;
    VTextOnColorChanged = nullptr;
    VTextOnFontChanged = nullptr;
}

}  // namespace holostage
