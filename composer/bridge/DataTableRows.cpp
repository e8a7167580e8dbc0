/*
 * Fills table rows from JSON objects, where the required columns decide whether a row parses and
 * the flags may be missing or mistyped without failing it.
 */
#include "bridge/DataTableRows.h"

namespace holostage {

namespace {
// Only a JSON integer passes: 3 is read, 3.0 or "3" fails and leaves `out` as it was.
bool ReadInt(const holo::Json& j, const char* key, int& out) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_number_integer()) return false;
    out = it->get<int>();
    return true;
}
bool ReadText(const holo::Json& j, const char* key, std::string& out) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}
void ReadFlag(const holo::Json& j, const char* key, bool& out) {
    auto it = j.find(key);
    if (it != j.end() && it->is_boolean()) out = it->get<bool>();
}
}  // namespace

bool DRUIForm::Parse(const holo::Json& j) {
    // The checks stop at the first failure, so a rejected row may already hold its Id.
    if (!j.is_object() || !ReadInt(j, "Id", Id) || !ReadText(j, "AssetName", AssetName) ||
        !ReadText(j, "UIGroupName", UIGroupName))
        return false;
    ReadFlag(j, "AllowMultiInstance", AllowMultiInstance);
    ReadFlag(j, "PauseCoveredUIForm", PauseCoveredUIForm);
    return true;
}

bool DREntity::Parse(const holo::Json& j) {
    return j.is_object() && ReadInt(j, "Id", Id) && ReadText(j, "AssetName", AssetName);
}

}  // namespace holostage
