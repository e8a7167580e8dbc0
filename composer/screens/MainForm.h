// The home screen of 3D-tool mode: the live view with the style chooser beside it, back, and
// save, which restarts the shown clip and opens the rendering screen.
#pragma once

#include "bridge/UGuiForm.h"

namespace holo::ui {
class Button;
class RawImage;
class RectTransform;
class Text;
}  // namespace holo::ui

namespace holostage {

class MainForm : public UGuiForm {
    HOLO_COMPONENT(MainForm)
public:
    void OnInit(const std::any& userData) override;
    void OnOpen(const std::any& userData) override;

    void BackButton();
    void SaveBtn();

    holo::ui::Button* button_save = nullptr;
    holo::ui::Button* button_backward = nullptr;
    holo::ui::Text* tmp_save = nullptr;
    holo::ui::RectTransform* rec_rawimage = nullptr;

private:
    void FindComponent();
    void SetUpButtonFunction();
};

}  // namespace holostage
