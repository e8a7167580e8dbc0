/*
 * Keeps weak references to the live labels and, on a language switch, makes the table current
 * before refreshing them and notifying listeners.
 */
#include "localization/LocalizationManager.h"

#include <algorithm>

#include "localization/TextElement.h"

namespace holostage {

void LocalizationManager::Init() {
    std::erase_if(_elements, [](auto& e) { return !e; });
}

void LocalizationManager::Register(TextElement* element) {
    // Labels register from both Awake and OnEnable; this check keeps each from being listed twice.
    if (std::none_of(_elements.begin(), _elements.end(), [element](auto& e) { return e.Get() == element; }))
        _elements.emplace_back(element);
}

void LocalizationManager::Unregister(TextElement* element) {
    std::erase_if(_elements, [element](auto& e) { return !e || e.Get() == element; });
}

void LocalizationManager::SetLang(LocalizationDatabase::LanguageType languageType) {
    LocalizationDatabase::Instance()->SetCurrentLan(languageType);
    // Iterates over a copy, since a label's refresh could change the registry.
    const auto elements = _elements;
    for (auto& e : elements)
        if (TextElement* element = e.Get()) element->SetLanguage();
    _onLanChanged.Invoke(this, static_cast<int>(languageType));
}

}  // namespace holostage
