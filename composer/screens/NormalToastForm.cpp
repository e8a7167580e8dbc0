/*
 * Fills a two-button notice from a ToastData and runs the callback of the button that is pressed.
 * Opening first paints the look for the current screen, then lays the data's captions, text and
 * accent over it. The data is also copied into a static shared by all instances, and both buttons
 * act on the callbacks taken from that copy.
 */
#include "screens/NormalToastForm.h"

#include <holo/ui/Button.h>
#include <holo/ui/Image.h>
#include <holo/ui/Text.h>

#include "bridge/GameEntry.h"
#include "bridge/LayoutComponents.h"
#include "bridge/UIExtension.h"
#include "screens/ToastData.h"

namespace holostage {

HOLO_LAYOUT_COMPONENT(NormalToastForm);

namespace {
// The caption of a button: the first text label under it.
holo::ui::Text* Caption(holo::ui::Button* button) {
    return button ? button->node()->GetComponentInChildren<holo::ui::Text>(true) : nullptr;
}
}  // namespace

void NormalToastForm::OnInit(const std::any& userData) {
    UGuiForm::OnInit(userData);
    button_cancel = FindControl<holo::ui::Button>("Image_Bg/Button_Cancel");
    button_confirm = FindControl<holo::ui::Button>("Image_Bg/Button_Confirm");
    tmp_toasttext = FindControl<holo::ui::Text>("Image_Bg/TMP_ToastText");
    image_bg = FindControl<holo::ui::Image>("Image_Bg");
    image_line1 = FindControl<holo::ui::Image>("Image_Bg/Image_line1");
    image_line = FindControl<holo::ui::Image>("Image_Bg/Image_Line");
    if (button_cancel)
        button_cancel->onClick.AddListener([this] { CancelBtn(); });
    if (button_confirm)
        button_confirm->onClick.AddListener([this] { ConfirmBtn(); });
}

void NormalToastForm::OnOpen(const std::any& userData) {
    UGuiForm::OnOpen(userData);
    // Comes before the captions are handled, because the look paints the confirm caption red and
    // the accent colour below has to replace it.
    InitUIColor();
    // Screens are made afresh for every opening: what the last notice showed is kept here, so
    // one opened without a ToastData shows its previous text and keeps its previous callbacks.
    static ToastData s_last;
    const auto* data = std::any_cast<ToastData>(&userData);
    if (data)
        s_last = *data;
    mContent = s_last.content;
    // Given data sets the text even when it is empty. Without data an empty saved text is passed
    // over, so the very first notice keeps the layout's wording.
    if (tmp_toasttext && (data || !mContent.empty()))
        tmp_toasttext->SetText(mContent);
    mCancelAction = s_last.cancelAction;
    mConfirmAction = s_last.confirmAction;
    if (holo::ui::Text* caption = Caption(button_confirm)) {
        // An empty caption means the button keeps the wording it already has.
        if (!s_last.confirmCaption.empty())
            caption->SetText(s_last.confirmCaption);
        if (!s_last.destructive)
            caption->SetColor(kAccent);
    }
    if (holo::ui::Text* caption = Caption(button_cancel); caption && !s_last.cancelCaption.empty())
        caption->SetText(s_last.cancelCaption);
}

void NormalToastForm::InitUIColor() {
    // The framework is tested first, so GameEntry::UI() is not called while there is none; the
    // light look is used then.
    const bool dark =
        GameEntry::Framework() && UIExtension::HasUIForm(GameEntry::UI(), UIFormId::FreeCreateForm);
    const Look& look = dark ? kDark : kLight;
    if (image_bg)
        image_bg->SetColor(look.background);
    if (image_line)
        image_line->SetColor(look.lines);
    if (image_line1)
        image_line1->SetColor(look.lines);
    if (holo::ui::Text* caption = Caption(button_cancel))
        caption->SetColor(look.cancelText);
    if (holo::ui::Text* caption = Caption(button_confirm))
        caption->SetColor(look.confirmText);
    if (tmp_toasttext)
        tmp_toasttext->SetColor(look.text);
}

void NormalToastForm::CancelBtn() {
    // An empty std::function would throw if called, so a button without an action only closes the
    // notice. The action runs while this notice is still open.
    if (mCancelAction)
        mCancelAction();
    Close();
}

void NormalToastForm::ConfirmBtn() {
    if (mConfirmAction)
        mConfirmAction();
    Close();
}

}  // namespace holostage
