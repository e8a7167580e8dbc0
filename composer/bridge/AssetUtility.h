// Full asset addresses from the short names of the data tables.
#pragma once

#include <string>

namespace holostage {

struct AssetUtility {
    static std::string GetUIFormAsset(const std::string& assetName) { return "ui/" + assetName + ".json"; }
    static std::string GetEntityAsset(const std::string& assetName) { return "entities/" + assetName + ".node"; }
};

}  // namespace holostage
