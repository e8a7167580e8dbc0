// The network-failure notice that downloads and uploads open; one at a time. Opened with a
// language id (`NoticeText`) it tells of another failure in the user's language instead.
#pragma once

#include "bridge/UGuiForm.h"

namespace holo::ui {
class Button;
class Image;
class Text;
}  // namespace holo::ui

namespace holostage {

// User data for HttpErrorToastForm: the language id of the text to show.
struct NoticeText {
    int id = 0;
};

class HttpErrorToastForm : public UGuiForm {
    HOLO_COMPONENT(HttpErrorToastForm)
public:
    // Language id of the notice for a model package that cannot be used.
    static constexpr int kModelPackageFailedText = 400;

    void OnInit(const std::any& userData) override;
    void OnOpen(const std::any& userData) override;
    // Dark while free mode is on, light otherwise.
    void OnInitUI();

    holo::ui::Button* button_back = nullptr;
    holo::ui::Text* tmp_text = nullptr;
    holo::ui::Image* image_bg = nullptr;

private:
    std::string m_networkText;
    std::string m_networkIcon;
};

}  // namespace holostage
