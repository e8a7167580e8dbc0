// The sticker panel: a grid of the fourteen stickers that slides up from the bottom. A new
// sticker opens it at once (sticker 0 shows straight away); the edit panel's Replace opens it
// for an existing sticker with its current sticker selected. Each pick is applied live in the
// overlay; confirm keeps it, cancel puts the previous sticker back (replace) or removes the new
// sticker and its track. The toggles are made on every open and destroyed on close.
#pragma once

#include <optional>

#include <holo/core/Object.h>
#include <holo/core/Routine.h>

#include "bridge/UGuiForm.h"

namespace holo::ui {
class Button;
class Image;
class RectTransform;
class ScrollRect;
}  // namespace holo::ui

namespace holostage {

class PasterEntity;

class ShowPasterForm : public UGuiForm {
    HOLO_COMPONENT(ShowPasterForm)
public:
    static constexpr const char* kToggleTemplate = "ui/Paster/Toggle_Paster.json";
    // Below the screen's bottom edge, whatever the sheet's height.
    static constexpr float kHiddenY = -2000.0f;
    static constexpr float kSlideSeconds = 0.3f;

    void OnInit(const std::any& userData) override;
    // User data: a holo::Ref<EntityObject> or PasterEntity* of a sticker; anything else keeps
    // the previous sticker and mode.
    void OnOpen(const std::any& userData) override;

    void ConfirmBtn();
    void CancelBtn();

    PasterEntity* Paster() const;
    bool IsReplace() const { return isReplace; }
    int ImageIndex() const { return mImageIndex; }

    holo::ui::ScrollRect* g_pasterscrollview = nullptr;
    holo::ui::Button* button_cancel = nullptr;
    holo::ui::Button* button_confirm = nullptr;
    holo::ui::Image* image_bottom = nullptr;
    holo::ui::RectTransform* rec_pasterpanel = nullptr;
    // Makes the sheet reach the top of the timeline's track list from `bottom` (screen y).
    void FitAboveTracks(float bottom);
    holo::ui::RectTransform* rec_pastercontent = nullptr;

private:
    void InitPasterUI();
    void HideCommonSlider();
    void SlideTo(float worldY);

    int32_t mImageIndex = 0;
    holo::Ref<holo::Component> mPaster;
    bool isReplace = false;
    // A slide asked for while the screen was not yet active starts with its first update.
};

}  // namespace holostage
