/*
 * Places a copy of a built-in node template under a given parent and gets its video clips playing
 * from addresses below the resource root.
 */
#include "entities/ToolItemContent.h"

#include <filesystem>

#include <holo/anim/VideoPlayer.h>
#include <holo/assets/Resources.h>
#include <holo/core/Log.h>
#include <holo/core/Node.h>

namespace holostage {

std::string ToolItemContent::TemplatePath(std::string_view name) {
    return std::string(kTemplatesFolder) + "/" + std::string(name);
}

holo::Node* ToolItemContent::Instantiate(const std::string& resourcePath, holo::Node& parent) {
    const holo::Node* original = holo::Resources::LoadTemplate(resourcePath);
    // A failed lookup leaves the parent without children, so a caller that then searches it for
    // template nodes must expect to find none.
    if (!original) {
        spdlog::error("built-in template '{}' is missing; the item stays empty", resourcePath);
        return nullptr;
    }
    holo::Node* instance = holo::Node::Instantiate(*original, &parent);
    instance->SetLocalPosition({0, 0, 0});
    instance->SetLocalScale({1, 1, 1});
    for (holo::VideoPlayer* player : instance->GetComponentsInChildren<holo::VideoPlayer>(true)) {
        const std::string& url = player->url();
        // An empty url stays empty, because joining it to the root would point the player at the
        // resource folder itself.
        if (url.empty() || url.starts_with("file://") || std::filesystem::path(url).is_absolute())
            continue;
        // Template clips wait for their real address before they start.
        player->SetUrl((holo::Resources::Root() / url).string());
        if (!player->isPlaying())
            player->Play();
    }
    return instance;
}

}  // namespace holostage
