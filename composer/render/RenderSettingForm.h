// Asks for the video's name and square size, rewinds playback and hands over to the recording
// and upload screen.
#pragma once

#include "bridge/UGuiForm.h"

namespace holo::ui {
class Button;
class Dropdown;
class Image;
class InputField;
}  // namespace holo::ui

namespace holostage {

class RenderSettingForm : public UGuiForm {
    HOLO_COMPONENT(RenderSettingForm)
public:
    static constexpr int kSizes[3] = {512, 720, 1024};

    void OnInit(const std::any& userData) override;
    void OnOpen(const std::any& userData) override;
    void InitUIColor();
    void ConfirmBtn();

    bool IsFreeCreateModel = false;
    holo::ui::Button* button_cancel = nullptr;
    holo::ui::Button* button_confirm = nullptr;
    holo::ui::InputField* tmpinput_videoname = nullptr;
    holo::ui::Image* image_bg = nullptr;
    holo::ui::Image* image_line1 = nullptr;
    holo::ui::Image* image_line = nullptr;
    holo::ui::Dropdown* dropdown_select = nullptr;
};

}  // namespace holostage
