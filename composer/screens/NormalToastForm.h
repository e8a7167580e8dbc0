// A two-button confirmation notice, opened with a ToastData. It takes the dark look while the
// free creation screen is open and the light look otherwise. Each button runs its callback,
// if any, then closes the notice. Opened with other user data it keeps its previous text and
// callbacks.
#pragma once

#include <functional>
#include <string>

#include <holo/core/Math.h>

#include "bridge/UGuiForm.h"

namespace holo::ui {
class Button;
class Image;
class Text;
}  // namespace holo::ui

namespace holostage {

class NormalToastForm : public UGuiForm {
    HOLO_COMPONENT(NormalToastForm)
public:
    struct Look {
        holo::Color background, lines, cancelText, confirmText, text;
    };
    static constexpr Look kDark{
        {0.13f, 0.13f, 0.13f, 1}, {1, 1, 1, 0.1f}, {1, 1, 1, 1}, {1, 0.3f, 0.3f, 1}, {1, 1, 1, 1}};
    static constexpr Look kLight{{1, 1, 1, 1},
                                 {0.93f, 0.93f, 0.93f, 1},
                                 {0.2f, 0.2f, 0.2f, 1},
                                 // The same red, dark enough to read 4.5:1 on white.
                                 {0.84f, 0.0f, 0.0f, 1},
                                 {0.2f, 0.2f, 0.2f, 1}};

    // The confirm caption of a notice whose confirm destroys nothing.
    static constexpr holo::Color kAccent{0.0f, 0.34f, 0.996f, 1.0f};

    void OnInit(const std::any& userData) override;
    void OnOpen(const std::any& userData) override;

    void CancelBtn();
    void ConfirmBtn();

    std::function<void()> mConfirmAction;
    std::function<void()> mCancelAction;
    std::string mContent;

    holo::ui::Button* button_cancel = nullptr;
    holo::ui::Button* button_confirm = nullptr;
    holo::ui::Text* tmp_toasttext = nullptr;
    holo::ui::Image* image_bg = nullptr;
    holo::ui::Image* image_line1 = nullptr;
    holo::ui::Image* image_line = nullptr;

private:
    void InitUIColor();
};

}  // namespace holostage
