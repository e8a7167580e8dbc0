// The built-in content of the 3D-tool items: node templates among the built-in resources,
// instantiated under an item's node when it is created.
#pragma once

#include <string>
#include <string_view>

namespace holo {
class Node;
}

namespace holostage {

struct ToolItemContent {
    // Folder of the hologram, sphere and tool-text templates among the built-in resources.
    static constexpr const char* kTemplatesFolder = "Templates";

    // "Templates/" + name.
    static std::string TemplatePath(std::string_view name);
    // An instance of the built-in template `resourcePath` under `parent`, at the origin with
    // scale 1; nullptr (logged) when the template is missing. Videos named relative to the
    // built-in resources are pointed at them, so the clips play from any working folder.
    static holo::Node* Instantiate(const std::string& resourcePath, holo::Node& parent);
};

}  // namespace holostage
