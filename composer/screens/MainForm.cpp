/*
 * Shows the live "View" render texture and, when it opens, also opens the chooser form next to it.
 * Controls are found by path once in OnInit, and each use checks for null, so a layout without a
 * given control still opens. Back tells the mobile app and re-registers the load events; save
 * resets the last single entity's play state and then opens the rendering form.
 */
#include "screens/MainForm.h"

#include <holo/assets/Resources.h>
#include <holo/core/Log.h>
#include <holo/render/Texture.h>
#include <holo/ui/Button.h>
#include <holo/ui/RawImage.h>
#include <holo/ui/RectTransform.h>
#include <holo/ui/Text.h>

#include "bridge/AppConst.h"
#include "bridge/GameEntry.h"
#include "bridge/LayoutComponents.h"
#include "bridge/MobileMessage.h"
#include "bridge/UIExtension.h"
#include "entities/HologramEntity.h"
#include "entities/LoadEntityManager.h"
#include "entities/SingleEntityManager.h"
#include "entities/ToolVTextEntity.h"

namespace holostage {

HOLO_LAYOUT_COMPONENT(MainForm);

void MainForm::OnInit(const std::any& userData) {
    UGuiForm::OnInit(userData);
    // The listeners attach only to buttons already found, so the lookup has to come first.
    FindComponent();
    SetUpButtonFunction();
}

void MainForm::FindComponent() {
    button_save = FindControl<holo::ui::Button>("Panel/Button_Save");
    button_backward = FindControl<holo::ui::Button>("Panel/Button_Backward");
    tmp_save = FindControl<holo::ui::Text>("Panel/Button_Save/TMP_Save");
    rec_rawimage = FindControl<holo::ui::RectTransform>("Panel/Bg/Rec_RawImage");
}

void MainForm::SetUpButtonFunction() {
    if (button_backward)
        button_backward->onClick.AddListener([this] { BackButton(); });
    if (button_save)
        button_save->onClick.AddListener([this] { SaveBtn(); });
}

void MainForm::OnOpen(const std::any& userData) {
    UGuiForm::OnOpen(userData);
    auto* raw = rec_rawimage
                    ? rec_rawimage->node()->GetComponentInChildren<holo::ui::RawImage>(true)
                    : nullptr;
    if (raw)
        raw->SetTexture(holo::Resources::LoadRenderTexture("View"));
    else
        spdlog::error("MainForm: no raw image under 'Rec_RawImage'");
    UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::ChooseModuleForm);
}

void MainForm::BackButton() {
    MobileMessage::SendMessageOnly("back");
    // This runs in both modes; the screen switch below happens only when IsDebug is set, otherwise
    // this method leaves the screens as they are.
    LoadEntityManager::Instance()->RegisterEvents();
    if (AppConst::IsDebug) {
        Close();
        // The chooser belongs beside this screen; it goes with it.
        if (UGuiForm* chooser = UIExtension::GetUIForm(GameEntry::UI(), UIFormId::ChooseModuleForm))
            chooser->Close();
        UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::BackgroundForm);
    }
}

void MainForm::SaveBtn() {
    Entity* last = SingleEntityManager::LastEntity();
    // The casts are tried in turn. With no last entity, or one of another kind, both yield null,
    // nothing is reset and the rendering form still opens.
    if (auto* hologram = dynamic_cast<HologramEntity*>(last))
        hologram->ResetPlayState();
    else if (auto* text = dynamic_cast<ToolVTextEntity*>(last))
        text->ResetPlayState();
    UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::RenderingForm);
}

}  // namespace holostage
