// The component types and standard controls layout files know by name.
#pragma once

#include <map>
#include <string>

#include "holo/ui/Layout.h"

namespace holo::ui::detail {

void RegisterBuiltInLayoutComponents(
    std::map<std::string, LayoutComponentFactory, std::less<>>& factories);
// Builds the "control" of a node (see Controls.h for the kinds).
void BuildLayoutControl(Node& node, const Json& desc, LayoutContext& ctx);

}  // namespace holo::ui::detail
