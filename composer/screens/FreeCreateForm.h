// The free-mode home screen: the live view, six add buttons, back, and the output button that
// leads into the render flow. Opening it opens the timeline beside it; the output button is
// enabled only while the timeline has a track (the timeline switches it).
#pragma once

#include "bridge/AppConst.h"
#include "bridge/UGuiForm.h"

namespace holo::ui {
class Button;
class RawImage;
class RectTransform;
}  // namespace holo::ui

namespace holostage {

class FreeCreateForm : public UGuiForm {
    HOLO_COMPONENT(FreeCreateForm)
public:
    static constexpr holo::Color kConfirmDisabled{0.2f, 0.2f, 0.2f, 1.0f};
    static constexpr holo::Color kConfirmEnabled{0.0f, 0.34f, 0.996f, 1.0f};
    static constexpr holo::Color kHistoryEnabled{1.0f, 1.0f, 1.0f, 1.0f};

    void OnInit(const std::any& userData) override;
    void OnOpen(const std::any& userData) override;
    void OnUpdate(float elapseSeconds, float realElapseSeconds) override;

    void ShowSettingGroup();
    void HideSettingGroup();
    // Enables or greys out the output button.
    void SetConfirmState(bool enabled);
    // Shrinks the live view from its bottom by `px` reference pixels (it stays square and
    // centred), making room for the timeline raised above an edit sheet.
    void SetViewRaise(float px);

    void ModelButton();
    void EffectButton();
    void PictureButton();
    void VTextButton();
    void LabelButton();
    void PasterButton();
    void BackButton();

    holo::ui::RawImage* _rawImage = nullptr;
    holo::Node* g_settinggroup = nullptr;
    holo::ui::Button* button_back = nullptr;
    holo::ui::Button* button_confirm = nullptr;
    holo::ui::Button* button_undo = nullptr;
    holo::ui::Button* button_redo = nullptr;
    holo::ui::Button* button_model = nullptr;
    holo::ui::Button* button_effects = nullptr;
    holo::ui::Button* button_picture = nullptr;
    holo::ui::Button* button_vtext = nullptr;
    holo::ui::Button* button_label = nullptr;
    holo::ui::Button* button_paster = nullptr;
    holo::ui::RectTransform* rec_pasterpos = nullptr;

private:
    void FindComponent();
    void SetUpButtonFunction();
    void ShowNewEntity(EntityId kind, const char* group);
};

}  // namespace holostage
