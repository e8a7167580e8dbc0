/*
 * Loads one language's key-to-text table from a JSON file named after that language and answers
 * lookups from it, falling back to the key itself when no text is stored.
 */
#include "holo/framework/Dictionary.h"

#include <filesystem>
#include <fstream>

#include "holo/core/Json.h"
#include "holo/core/Log.h"

namespace holo::fw {

bool Dictionary::Load(const std::string& directory, const std::string& language) {
    const auto path = std::filesystem::path(directory) / (language + ".json");
    std::ifstream in(path);
    if (!in) {
        spdlog::warn("dictionary '{}' not found", path.string());
        return false;
    }
    Json j = Json::parse(in, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        spdlog::error("dictionary '{}' is not a JSON object", path.string());
        return false;
    }
    // Cleared once the parse has succeeded, so a missing or malformed file leaves the previous
    // language in place.
    m_table.clear();
    for (auto& [key, value] : j.items())
        if (value.is_string()) m_table[key] = value.get<std::string>();
    m_language = language;
    return true;
}

std::string Dictionary::GetString(const std::string& key) const {
    auto it = m_table.find(key);
    return it == m_table.end() ? key : it->second;
}

}  // namespace holo::fw
