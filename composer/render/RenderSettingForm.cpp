#include "render/RenderSettingForm.h"

#include <holo/core/Log.h>
#include <holo/ui/Button.h>
#include <holo/ui/Dropdown.h>
#include <holo/ui/Image.h>
#include <holo/ui/InputField.h>
#include <holo/ui/Text.h>

#include "bridge/Contracts.h"
#include "bridge/EntityExtension.h"
#include "bridge/GameEntry.h"
#include "bridge/LayoutComponents.h"
#include "bridge/UIExtension.h"
#include "document/Composition.h"
#include "render/VideoData.h"
#include "timeline/TimeLineForm.h"

namespace holostage {

HOLO_LAYOUT_COMPONENT(RenderSettingForm);

namespace {
holo::Color Grey(float g, float a = 1.0f) { return {g, g, g, a}; }

// The field's grey text, at a lightness that reads 4.5:1 on the field of either look.
holo::Color SecondaryOnField(bool dark) {
    return dark ? Grey(0.62f) : Grey(0.44f);
}

// Accepts null, so a graphic missing from the layout is skipped.
void Tint(holo::ui::Graphic* graphic, const holo::Color& c) {
    if (graphic) graphic->SetColor(c);
}
}  // namespace

void RenderSettingForm::OnInit(const std::any& userData) {
    UGuiForm::OnInit(userData);
    button_cancel = FindControl<holo::ui::Button>("Image_Bg/Button_Cancel");
    button_confirm = FindControl<holo::ui::Button>("Image_Bg/Button_Confirm");
    tmpinput_videoname = FindControl<holo::ui::InputField>("Image_Bg/TMPInput_VideoName");
    image_bg = FindControl<holo::ui::Image>("Image_Bg");
    image_line1 = FindControl<holo::ui::Image>("Image_Bg/Image_line1");
    image_line = FindControl<holo::ui::Image>("Image_Bg/Image_Line");
    dropdown_select = FindControl<holo::ui::Dropdown>("Image_Bg/Dropdown_Select");
    // The two buttons are flat cells at the foot of the card, split by its lines.
    for (holo::ui::Button* b : {button_cancel, button_confirm})
        if (b && b->targetGraphic) b->targetGraphic.Get()->SetColor({0, 0, 0, 0});
    if (button_cancel) button_cancel->onClick.AddListener([this] { Close(); });
    if (button_confirm) button_confirm->onClick.AddListener([this] { ConfirmBtn(); });
}

void RenderSettingForm::OnOpen(const std::any& userData) {
    UGuiForm::OnOpen(userData);
    InitUIColor();
}

void RenderSettingForm::InitUIColor() {
    IsFreeCreateModel = UIExtension::HasUIForm(GameEntry::UI(), UIFormId::FreeCreateForm);
    const bool dark = IsFreeCreateModel;
    Tint(image_bg, dark ? Grey(0.13f) : Grey(1.0f));
    Tint(image_line, dark ? holo::Color(1, 1, 1, 0.1f) : Grey(0.93f));
    Tint(image_line1, dark ? holo::Color(1, 1, 1, 0.1f) : Grey(0.93f));
    for (holo::ui::Button* b : {button_cancel, button_confirm})
        if (b)
            if (auto* caption = b->node()->GetComponentInChildren<holo::ui::Text>(true))
                caption->SetColor(dark ? Grey(1.0f) : Grey(0.0f));
    // The title follows the same look; the buttons stay flat cells of the card in both.
    if (holo::Node* title = node()->Find("Image_Bg/TMP_Title"))
        if (auto* text = title->GetComponent<holo::ui::Text>()) text->SetColor(dark ? Grey(1.0f) : Grey(0.2f));
    if (tmpinput_videoname) {
        Tint(tmpinput_videoname->node()->GetComponent<holo::ui::Image>(), dark ? Grey(0.2f) : Grey(0.968f));
        // The typed name reads as text, the placeholder as a hint; both at least 4.5:1 on the
        // field.
        if (tmpinput_videoname->textComponent)
            tmpinput_videoname->textComponent->SetColor(dark ? Grey(1.0f) : Grey(0.2f));
        if (tmpinput_videoname->placeholder)
            tmpinput_videoname->placeholder->SetColor(SecondaryOnField(dark));
        tmpinput_videoname->SetTextWithoutNotify("");
    }
    if (dropdown_select) {
        Tint(dropdown_select->node()->GetComponent<holo::ui::Image>(), dark ? Grey(0.2f) : Grey(0.968f));
        if (dropdown_select->itemImage) dropdown_select->itemImage->SetColor(dark ? Grey(0.2f) : Grey(0.968f));
        if (dropdown_select->captionText)
            dropdown_select->captionText->SetColor(SecondaryOnField(dark));
        dropdown_select->SetValueWithoutNotify(0);
        dropdown_select->RefreshShownValue();
    }
}

void RenderSettingForm::ConfirmBtn() {
    const std::string name = tmpinput_videoname ? tmpinput_videoname->text() : std::string();
    if (name.empty()) {
        Close();
        return;
    }
    if (IsFreeCreateModel) {
        auto* timeline = UIExtension::GetUIForm<TimeLineForm>(GameEntry::UI(), UIFormId::TimeLineForm);
        if (!timeline || timeline->Blocks().empty()) return;
        timeline->RePlay();
    } else if (auto* replay = dynamic_cast<ITemplateReplay*>(
                   EntityExtension::GetEntity<Entity>(GameEntry::Entity(), EntityId::TemplateEntity))) {
        replay->RePlay();
    }
    const int option = dropdown_select ? std::clamp(dropdown_select->value(), 0, 2) : 0;
    VideoData data{name, kSizes[option], kSizes[option]};
    RememberRenderSettings(name, kSizes[option]);
    UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::CommonLoadingForm, std::any(data));
    Close();
}

}  // namespace holostage
