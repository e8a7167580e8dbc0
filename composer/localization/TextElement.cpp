/*
 * Connects a text label to the language tables. The element registers itself while enabled, writes
 * its text at Start and again whenever its id or the language changes.
 */
#include "localization/TextElement.h"

#include <holo/core/Node.h>
#include <holo/ui/Text.h>

#include "localization/LocalizationDatabase.h"
#include "localization/LocalizationManager.h"

namespace holostage {

holo::ui::Text* TextElement::TextLabel() {
    // Found on first use and cached; a label given through SetTextLabel takes precedence over the
    // search.
    if (!_textLabel) _textLabel = node()->GetComponent<holo::ui::Text>();
    return _textLabel;
}

void TextElement::Awake() {
    // A suffix set before Awake is lost here.
    AppendString.clear();
    LocalizationManager::Instance()->Register(this);
}

// Re-registers after a disable, so a screen opened again follows later switches.
void TextElement::OnEnable() { LocalizationManager::Instance()->Register(this); }

void TextElement::Start() { SetLanguage(); }

void TextElement::OnDisable() {
    // Checks first, so a label disabled during shutdown does not reach for a manager that is
    // already gone.
    if (LocalizationManager::HasInstance()) LocalizationManager::Instance()->Unregister(this);
}

void TextElement::SetLanguage() {
    holo::ui::Text* label = TextLabel();
    if (!label) return;
    std::optional<std::string> text = LocalizationDatabase::Instance()->Lookup(_id);
    if (!text) return;  // unknown everywhere: the label keeps its text
    label->SetText(*text + AppendString);
}

void TextElement::SetId(std::string id) {
    _id = std::move(id);
    SetLanguage();
}

void TextElement::SetIndex(int id) { SetId(std::to_string(id)); }

}  // namespace holostage

#include <holo/ui/Layout.h>

namespace holostage {
// In layouts: {"type": "TextElement", "id": "26"}.
static const bool s_layoutTextElement = [] {
    holo::ui::RegisterLayoutComponent("TextElement", [](holo::Node& node, const holo::Json& desc, holo::ui::LayoutContext&) {
        auto* element = node.AddComponent<TextElement>();
        // A numeric id is turned into its JSON text, so 26 and "26" select the same entry. The id
        // is stored without a refresh, and Start writes the text later.
        if (auto it = desc.find("id"); it != desc.end())
            element->SetIdSilently(it->is_string() ? it->get<std::string>() : holo::DumpJson(*it));
    });
    return true;
}();
}  // namespace holostage
