// The framework's localisation dictionary ("Default"): key -> text for the current language,
// read from assets/Localization/Default/<language>.json (an object of key -> text). Static
// texts of layouts are keys; a key without an entry reads as itself.
#pragma once

#include <map>
#include <string>

namespace holo::fw {

class Dictionary {
public:
    // Loads the language's table from `directory`; false (table kept) when it cannot be read.
    bool Load(const std::string& directory, const std::string& language);
    const std::string& Language() const { return m_language; }
    bool HasRawString(const std::string& key) const { return m_table.count(key) != 0; }
    // The text for `key`, or `key` itself when absent.
    std::string GetString(const std::string& key) const;

private:
    std::string m_language;
    std::map<std::string, std::string> m_table;
};

}  // namespace holo::fw
