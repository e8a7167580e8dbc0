// The registry of localized labels and the language switch.
#pragma once

#include <vector>

#include <holo/core/Signal.h>

#include "bridge/Singleton.h"
#include "localization/LocalizationDatabase.h"

namespace holostage {

class TextElement;

class LocalizationManager : public Singleton<LocalizationManager> {
    HOLO_COMPONENT_NOCOPY(LocalizationManager)
public:
    void Init();
    // Switches the language and rewrites every registered label, in registration order.
    void SetLang(LocalizationDatabase::LanguageType languageType);
    holo::Signal<LocalizationManager*, int>& OnLanChanged() { return _onLanChanged; }

    void Register(TextElement* element);
    void Unregister(TextElement* element);
    std::size_t RegisteredCount() const { return _elements.size(); }

private:
    std::vector<holo::Ref<TextElement>> _elements;
    holo::Signal<LocalizationManager*, int> _onLanChanged;
};

}  // namespace holostage
