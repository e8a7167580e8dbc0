// The language tables: one XML resource holds, for every text id, the text in each language.
// A language's table is parsed once, on first use.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <pugixml.hpp>

#include "bridge/Singleton.h"

namespace holostage {

class LocalizationDatabase : public Singleton<LocalizationDatabase> {
    HOLO_COMPONENT_NOCOPY(LocalizationDatabase)
public:
    enum class LanguageType { en = 0, zh = 1 };
    // id -> text; an entry without the language's element has no text.
    using Table = std::map<std::string, std::optional<std::string>>;

    static const char* Name(LanguageType type) { return type == LanguageType::zh ? "zh" : "en"; }
    // The language a host's code names: "cn", "zh" and "en" alone or as the primary subtag of
    // a tag ("zh-CN", "zh-Hans", "en-US"; "_" also separates), in any case; nullopt otherwise.
    static std::optional<LanguageType> FromCode(const std::string& code);

    void SetCurrentLan(LanguageType key);
    const Table& SetLanguage(LanguageType key);
    // The current table, or nullptr (logged) before a language was chosen.
    const Table* CurrentLanguage();
    LanguageType languageType = LanguageType::en;
    // The code the host last chose a language with, as it sent it; empty before.
    std::string hostCode;

    // The text shown for `id` in the current language: the entry's text; for an id the table
    // lacks, the English text, else nullopt (the label keeps what it shows).
    std::optional<std::string> Lookup(const std::string& id);
    // How many times the resource was parsed into a table (one per language).
    int ParseCount() const { return m_parseCount; }
    // Forgets the parsed tables and the document (tests, resource reload).
    void Reset();

private:
    Table ParseData(const std::string& key);
    bool LoadRoot();

    const Table* _currentlanguage = nullptr;
    std::shared_ptr<pugi::xml_document> m_document;
    pugi::xml_node xmlRoot;
    std::map<std::string, Table> _languagesdatabase;
    std::set<std::string> m_reportedMissing;
    int m_parseCount = 0;
};

}  // namespace holostage
