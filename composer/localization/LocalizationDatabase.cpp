/*
 * Turns text ids into words of the current language. One XML file holds the languages side by
 * side; LoadRoot opens it, ParseData picks one language out of it, and SetLanguage keeps the
 * resulting table, so a language is parsed once until Reset. Lookup asks the current table first
 * and the English one second.
 */
#include "localization/LocalizationDatabase.h"

#include <filesystem>

#include "bridge/Deployment.h"

namespace holostage {

std::optional<LocalizationDatabase::LanguageType> LocalizationDatabase::FromCode(
    const std::string& code) {
    // "zh-CN" and "ZH_tw" both come down to "zh"; a code without a separator is taken whole.
    std::string primary = code.substr(0, code.find_first_of("-_"));
    for (char& c : primary)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    if (primary == "zh" || primary == "cn")
        return LanguageType::zh;
    if (primary == "en")
        return LanguageType::en;
    return std::nullopt;
}

bool LocalizationDatabase::LoadRoot() {
    if (xmlRoot) return true;
    const auto path = std::filesystem::path(Deployment::AssetsDirectory()) / "Localization" / "localization.xml";
    // The document has to stay alive as long as xmlRoot, which is only a handle into it.
    m_document = std::make_shared<pugi::xml_document>();
    const pugi::xml_parse_result result = m_document->load_file(path.c_str());
    if (!result) {
        spdlog::error("language resource '{}' unreadable: {}", path.string(), result.description());
        return false;
    }
    xmlRoot = m_document->document_element();
    return static_cast<bool>(xmlRoot);
}

LocalizationDatabase::Table LocalizationDatabase::ParseData(const std::string& key) {
    Table table;
    ++m_parseCount;
    if (!LoadRoot()) return table;
    for (pugi::xml_node entry : xmlRoot.children()) {
        if (entry.type() != pugi::node_element) continue;
        pugi::xml_node idNode = entry.child("id");
        const std::string id = idNode ? idNode.text().get() : "";
        // An entry without an element for this language is stored with no value, which Lookup
        // tells apart from an absent id.
        std::optional<std::string> value;
        if (pugi::xml_node text = entry.child(key.c_str())) value = std::string(text.text().get());
        if (!table.emplace(id, std::move(value)).second)
            spdlog::warn("language resource: duplicate id '{}' ({}); the first entry is kept", id, key);
    }
    return table;
}

const LocalizationDatabase::Table& LocalizationDatabase::SetLanguage(LanguageType key) {
    const std::string name = Name(key);
    auto it = _languagesdatabase.find(name);
    if (it == _languagesdatabase.end()) it = _languagesdatabase.emplace(name, ParseData(name)).first;
    return it->second;
}

void LocalizationDatabase::SetCurrentLan(LanguageType key) {
    languageType = key;
    _currentlanguage = &SetLanguage(key);
}

const LocalizationDatabase::Table* LocalizationDatabase::CurrentLanguage() {
    if (!_currentlanguage) spdlog::error("current lang has not set");
    return _currentlanguage;
}

std::optional<std::string> LocalizationDatabase::Lookup(const std::string& id) {
    if (_currentlanguage) {
        auto it = _currentlanguage->find(id);
        // An entry that exists but has no value gives an empty string; only an absent id falls
        // back to English.
        if (it != _currentlanguage->end()) return it->second.value_or(std::string());
    }
    // The set below holds ids alone, so an id is reported once until Reset, whichever language
    // lacked it.
    const Table& english = SetLanguage(LanguageType::en);
    // Before the host chooses a language, English is shown without complaint.
    if (_currentlanguage && m_reportedMissing.insert(id).second)
        spdlog::warn("text id '{}' is missing from the {} table", id, Name(languageType));
    auto it = english.find(id);
    if (it != english.end() && it->second) return it->second;
    return std::nullopt;
}

void LocalizationDatabase::Reset() {
    // This pointer leads into _languagesdatabase, and xmlRoot into m_document, so each is dropped
    // before its owner.
    _currentlanguage = nullptr;
    _languagesdatabase.clear();
    xmlRoot = {};
    m_document.reset();
    m_reportedMissing.clear();
    m_parseCount = 0;
    languageType = LanguageType::en;
    hostCode.clear();
}

}  // namespace holostage
