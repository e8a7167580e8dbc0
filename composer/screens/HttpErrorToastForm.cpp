/*
 * Shows a one-button notice whose wording depends on the user data of each opening. Initialisation
 * saves the text and icon that the layout came with; an opening then either hands the label to a
 * TextElement with the given language id or puts the saved pair back. Colours are chosen last,
 * from the current mode.
 */
#include "screens/HttpErrorToastForm.h"

#include <holo/core/Node.h>
#include <holo/ui/Button.h>
#include <holo/ui/Image.h>
#include <holo/ui/Text.h>

#include "bridge/AppConst.h"
#include "bridge/LayoutComponents.h"
#include "localization/TextElement.h"

namespace holostage {

HOLO_LAYOUT_COMPONENT(HttpErrorToastForm);

void HttpErrorToastForm::OnInit(const std::any& userData) {
    UGuiForm::OnInit(userData);
    if (holo::Node* n = node()->Find("Image_Bg/Button_Back")) button_back = n->GetComponent<holo::ui::Button>();
    if (holo::Node* n = node()->Find("Image_Bg/TMP_Text")) tmp_text = n->GetComponent<holo::ui::Text>();
    if (holo::Node* n = node()->Find("Image_Bg")) image_bg = n->GetComponent<holo::ui::Image>();
    if (button_back) button_back->onClick.AddListener([this] { Close(); });
    // Has to be read before the first opening, because a NoticeText replaces what the label shows
    // and this copy is the only way back to the layout's wording.
    if (tmp_text) m_networkText = tmp_text->text();
    if (holo::Node* n = node()->Find("Image_Bg/Icon"))
        if (auto* icon = n->GetComponent<holo::ui::Text>()) m_networkIcon = icon->text();
}

void HttpErrorToastForm::OnOpen(const std::any& userData) {
    UGuiForm::OnOpen(userData);
    // The form is reused: each opening sets its text and icon afresh.
    const NoticeText* notice = std::any_cast<NoticeText>(&userData);
    // The cast above gives null for empty or foreign user data, and that null selects the saved
    // network notice.
    holo::ui::Text* icon = nullptr;
    if (holo::Node* n = node()->Find("Image_Bg/Icon")) icon = n->GetComponent<holo::ui::Text>();
    if (tmp_text) {
        auto* element = tmp_text->node()->GetComponent<TextElement>();
        if (notice) {
            // The element is added on first need and then stays on the node, so later openings
            // find it and only change its index.
            if (!element) element = tmp_text->node()->AddComponent<TextElement>();
            element->SetEnabled(true);
            element->SetIndex(notice->id);
        } else {
            // An element left by an earlier notice is switched off before the saved text goes back
            // into the label it serves.
            if (element) element->SetEnabled(false);
            tmp_text->SetText(m_networkText);
        }
    }
    if (icon) icon->SetText(notice ? "error_outline" : m_networkIcon);
    // Runs on each opening and not just once, since the mode may have changed since the last one.
    OnInitUI();
}

void HttpErrorToastForm::OnInitUI() {
    const bool dark = AppConst::Mode == AppConst::ModeName::Free;
    if (image_bg) image_bg->SetColor(dark ? holo::Color(0.066f, 0.066f, 0.066f, 1) : holo::Color(1, 1, 1, 1));
    // Light: grey dark enough to read 4.5:1 on the white card.
    if (tmp_text)
        tmp_text->SetColor(dark ? holo::Color(0.858f, 0.858f, 0.858f, 1)
                                : holo::Color(0.44f, 0.44f, 0.44f, 1));
    if (button_back) {
        if (auto* image = button_back->node()->GetComponent<holo::ui::Image>())
            image->SetColor(dark ? holo::Color(1, 1, 1, 1) : holo::Color(0.29f, 0.277f, 0.277f, 1));
        // The caption in the card's colour, so it reads on the button it sits on.
        for (auto* label : button_back->node()->GetComponentsInChildren<holo::ui::Text>(true))
            label->SetColor(dark ? holo::Color(0.066f, 0.066f, 0.066f, 1) : holo::Color(1, 1, 1, 1));
    }
}

}  // namespace holostage
