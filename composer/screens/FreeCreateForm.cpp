/*
 * Looks up its controls by node path when the screen is initialised and ties them to handlers,
 * which start new content, move through the edit history or leave the screen. New content takes
 * two routes: models, effects and pictures go through LoadEntityManager and a mobile message,
 * while text, labels and pasters are built here from an EntityKinds factory and entity data.
 * Control pointers may be null, so code that uses one checks it first. The undo and redo buttons
 * follow EditHistory by polling in the per-frame update, not by notification.
 */
#include "screens/FreeCreateForm.h"

#include <algorithm>

#include <holo/assets/Resources.h>
#include <holo/core/Log.h>
#include <holo/render/Texture.h>
#include <holo/ui/Button.h>
#include <holo/ui/Graphic.h>
#include <holo/ui/RawImage.h>
#include <holo/ui/RectTransform.h>
#include <holo/ui/Text.h>

#include "bridge/AcceptMobileCommand.h"
#include "bridge/AppConst.h"
#include "bridge/EntityExtension.h"
#include "bridge/GameEntry.h"
#include "bridge/LayoutComponents.h"
#include "bridge/MobileMessage.h"
#include "bridge/UIExtension.h"
#include "document/EditHistory.h"
#include "entities/EntityKinds.h"
#include "entities/LoadEntityManager.h"

namespace holostage {

HOLO_LAYOUT_COMPONENT(FreeCreateForm);


void FreeCreateForm::OnInit(const std::any& userData) {
    UGuiForm::OnInit(userData);
    // The lookup has to come first: SetUpButtonFunction skips null pointers, so in the other order
    // no button would get a listener and nothing would report it.
    FindComponent();
    SetUpButtonFunction();
}

// The paths are the contract with the layout. A node that is renamed or moved there must be
// changed here too, because the code below takes a null control as an absent one and carries on.
void FreeCreateForm::FindComponent() {
    holo::Node* root = node();
    using holo::ui::Button;
    g_settinggroup = root->Find("Panel/BottomSetting/G_SettingGroup");
    button_back = FindControl<Button>("Panel/Button_Back");
    button_confirm = FindControl<Button>("Panel/Button_Confirm");
    button_undo = FindControl<Button>("Panel/Button_Undo");
    button_redo = FindControl<Button>("Panel/Button_Redo");
    button_model = FindControl<Button>("Panel/BottomSetting/G_SettingGroup/Button_Model");
    button_effects = FindControl<Button>("Panel/BottomSetting/G_SettingGroup/Button_Effects");
    button_picture = FindControl<Button>("Panel/BottomSetting/G_SettingGroup/Button_Picture");
    button_vtext = FindControl<Button>("Panel/BottomSetting/G_SettingGroup/Button_VText");
    button_label = FindControl<Button>("Panel/BottomSetting/G_SettingGroup/Button_Label");
    button_paster = FindControl<Button>("Panel/BottomSetting/G_SettingGroup/Button_Paster");
    rec_pasterpos = FindControl<holo::ui::RectTransform>("Panel/Image/View/Rec_PasterPos");
    _rawImage = FindControl<holo::ui::RawImage>("Panel/Image/View/Mask/RawImage");
}

void FreeCreateForm::SetUpButtonFunction() {
    // Wraps a member function as a click listener and passes over a missing button, so a layout
    // without it loses that one action only. The handler is captured by value because the lambda
    // outlives this call.
    auto bind = [this](holo::ui::Button* button, void (FreeCreateForm::*handler)()) {
        if (button) button->onClick.AddListener([this, handler] { (this->*handler)(); });
    };
    bind(button_model, &FreeCreateForm::ModelButton);
    bind(button_effects, &FreeCreateForm::EffectButton);
    bind(button_vtext, &FreeCreateForm::VTextButton);
    bind(button_label, &FreeCreateForm::LabelButton);
    bind(button_picture, &FreeCreateForm::PictureButton);
    bind(button_paster, &FreeCreateForm::PasterButton);
    if (button_confirm)
        button_confirm->onClick.AddListener([] { UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::RenderSettingForm); });
    bind(button_back, &FreeCreateForm::BackButton);
    if (button_undo)
        button_undo->onClick.AddListener([] { EditHistory::Undo(); });
    if (button_redo)
        button_redo->onClick.AddListener([] { EditHistory::Redo(); });
    // Kinds that are not part of this build cannot be added: their buttons stay grey.
    const std::pair<holo::ui::Button*, EntityId> kinds[] = {{button_picture, EntityId::PictureEntity},
                                                           {button_vtext, EntityId::VTextEntity},
                                                           {button_label, EntityId::LabelEntity},
                                                           {button_paster, EntityId::PasterEntity}};
    // Runs once, at initialisation, so a factory registered later does not bring its button back.
    // The model and effect buttons are not in the list, as their handlers do not use EntityKinds.
    for (const auto& [button, kind] : kinds)
        if (button && !EntityKinds::Get(kind)) button->SetInteractable(false);
}

void FreeCreateForm::OnOpen(const std::any& userData) {
    UGuiForm::OnOpen(userData);
    UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::TimeLineForm);
    // Each opening starts with the output button off, and it stays off until something calls
    // SetConfirmState(true).
    SetConfirmState(false);
    if (_rawImage) _rawImage->SetTexture(holo::Resources::LoadRenderTexture("View"));
}

void FreeCreateForm::OnUpdate(float elapseSeconds, float realElapseSeconds) {
    UGuiForm::OnUpdate(elapseSeconds, realElapseSeconds);
    // Undo and redo are grey while there is nothing to take back or to do again.
    const std::pair<holo::ui::Button*, bool> history[] = {{button_undo, EditHistory::CanUndo()},
                                                          {button_redo, EditHistory::CanRedo()}};
    for (const auto& [button, can] : history) {
        // Only a change of state goes further, which spares the component search and the
        // recolouring on ordinary frames. It also means that a button whose state already matches
        // keeps the colour it has.
        if (!button || button->IsInteractable() == can)
            continue;
        button->SetInteractable(can);
        // The icon is drawn as a text glyph, so it is tinted through its Text component. The off
        // colour is the same grey that the output button uses.
        if (auto* icon = button->node()->GetComponentInChildren<holo::ui::Text>(true))
            icon->SetColor(can ? kHistoryEnabled : kConfirmDisabled);
    }
}

void FreeCreateForm::SetConfirmState(bool enabled) {
    if (!button_confirm) return;
    button_confirm->SetInteractable(enabled);
    if (auto* image = button_confirm->node()->GetComponent<holo::ui::Graphic>())
        image->SetColor(enabled ? kConfirmEnabled : kConfirmDisabled);
}

// The scale is worked out from px alone and not from the present scale, so repeated calls do not
// add up and a call with 0 brings back the full size.
void FreeCreateForm::SetViewRaise(float px) {
    holo::Node* view = node()->Find("Panel/Image");
    if (!view)
        return;
    // Full side of the view in reference pixels. A raise of 270 gives (1080 - 270) / 1080 = 0.75.
    // From 756 upwards the result is held at 0.3, and a negative raise is held at 1.
    constexpr float kViewSide = 1080.0f;
    // Scaled about its top-centre pivot, so the view shrinks towards the title bar and the
    // sticker overlay on it keeps its place on the picture.
    const float scale = std::clamp((kViewSide - px) / kViewSide, 0.3f, 1.0f);
    view->SetLocalScale({scale, scale, 1});
}

void FreeCreateForm::ShowSettingGroup() {
    if (g_settinggroup) g_settinggroup->SetActive(true);
}
void FreeCreateForm::HideSettingGroup() {
    if (g_settinggroup) g_settinggroup->SetActive(false);
}

void FreeCreateForm::ModelButton() {
    LoadEntityManager::Instance()->CreateEntity(LoadType::Model);
    MobileMessage::CallMobileEvent(MobileMessage::kMethod, MobileMessage::SelectMaterial("2", "free"));
    // Instance() may return null, in which case the entity and the message above still stand and
    // only this call is left out.
    if (auto* receiver = AcceptMobileCommand::Instance()) receiver->TestModel(false);
}

void FreeCreateForm::EffectButton() {
    LoadEntityManager::Instance()->CreateEntity(LoadType::Effect);
    MobileMessage::CallMobileEvent(MobileMessage::kMethod, MobileMessage::SelectMaterial("3", "free"));
    if (auto* receiver = AcceptMobileCommand::Instance()) receiver->TestEffect();
}

void FreeCreateForm::PictureButton() {
    MobileMessage::CallMobileEvent(MobileMessage::kMethod, MobileMessage::SelectFile("image"));
    LoadEntityManager::Instance()->CreateEntity(LoadType::Picture);
    if (auto* receiver = AcceptMobileCommand::Instance()) receiver->TestImage(false);
}

// Checks the factory again although initialisation greys the buttons, since the public handlers
// can also be called directly. A missing factory ends the call before a serial id is drawn or any
// data is made.
void FreeCreateForm::ShowNewEntity(EntityId kind, const char* group) {
    auto factory = EntityKinds::Get(kind);
    if (!factory) {
        spdlog::warn("{} cannot be added in this build", ToString(kind));
        return;
    }
    auto& entities = GameEntry::Entity();
    const int serial = EntityExtension::GenerateSerialId(entities);
    const int type = static_cast<int>(kind);
    EntityDataPtr data;
    // The data class has to suit the kind that the factory makes. Anything other than VText and
    // Label falls to the paster data, so a further kind sent through here needs its own case.
    switch (kind) {
        case EntityId::VTextEntity: data = std::make_shared<EntityVTextData>(serial, type); break;
        case EntityId::LabelEntity: data = std::make_shared<EntityLabelData>(serial, type); break;
        default: data = std::make_shared<EntityPasterData>(serial, type); break;
    }
    // Both the factory and the data are moved away here, so neither may be used after this call.
    EntityExtension::ShowEntity(entities, std::move(factory), group, 40, std::move(data));
}

void FreeCreateForm::VTextButton() { ShowNewEntity(EntityId::VTextEntity, "VText"); }
void FreeCreateForm::LabelButton() { ShowNewEntity(EntityId::LabelEntity, "Label"); }
void FreeCreateForm::PasterButton() { ShowNewEntity(EntityId::PasterEntity, "Paster"); }

void FreeCreateForm::BackButton() {
    MobileMessage::SendMessageOnly("back");
    LoadEntityManager::Instance()->CreateEntity(LoadType::Effect);
    LoadEntityManager::Instance()->CreateEntity(LoadType::Model);
    // Only in debug does this handler itself close the screen and go to BackgroundForm; otherwise
    // it ends once the message is sent and the two CreateEntity calls are made.
    if (AppConst::IsDebug) {
        Close();
        UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::BackgroundForm);
    }
}

}  // namespace holostage
