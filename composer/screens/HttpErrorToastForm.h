// The network-failure notice that downloads and uploads open; one at a time.
#pragma once

#include "bridge/UGuiForm.h"

namespace holo::ui {
class Button;
class Image;
class Text;
}  // namespace holo::ui

namespace holostage {

class HttpErrorToastForm : public UGuiForm {
    HOLO_COMPONENT(HttpErrorToastForm)
public:
    void OnInit(const std::any& userData) override;
    void OnOpen(const std::any& userData) override;
    // Dark while free mode is on, light otherwise.
    void OnInitUI();

    holo::ui::Button* button_back = nullptr;
    holo::ui::Text* tmp_text = nullptr;
    holo::ui::Image* image_bg = nullptr;
};

}  // namespace holostage
