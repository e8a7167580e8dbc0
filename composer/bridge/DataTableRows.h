// Rows of the framework's "UIForm" and "Entity" tables (assets/DataTables/*.json).
#pragma once

#include <string>

#include <holo/core/Json.h>

namespace holostage {

struct DRUIForm {
    int Id = 0;
    std::string AssetName;
    std::string UIGroupName;
    bool AllowMultiInstance = false;
    bool PauseCoveredUIForm = false;

    bool Parse(const holo::Json& j);
};

struct DREntity {
    int Id = 0;
    std::string AssetName;

    bool Parse(const holo::Json& j);
};

}  // namespace holostage
