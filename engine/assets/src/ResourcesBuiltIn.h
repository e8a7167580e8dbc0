#pragma once

#include <string>
#include <utility>
#include <vector>

#include "holo/assets/Resources.h"

namespace holo::detail {
// The templates the engine builds in code, by resource name.
std::vector<std::pair<std::string, Resources::TemplateBuilder>> EngineTemplates();
}  // namespace holo::detail
