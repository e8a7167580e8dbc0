/*
 * Builds a hologram clip from a built-in template and puts the picture chosen in the style chooser
 * on its picture surfaces. OnInit instantiates the template and gathers surfaces, videos and
 * animation, which the later calls rely on. OnShow hooks SetUpMainTex into the chooser, and OnHide
 * takes it out again.
 */
#include "entities/HologramEntity.h"

#include <holo/anim/Animation.h>
#include <holo/anim/VideoPlayer.h>
#include <holo/core/Log.h>
#include <holo/render/Material.h>
#include <holo/render/MeshRenderer.h>

#include "entities/EntityKinds.h"
#include "entities/PictureFit.h"
#include "entities/SingleEntityManager.h"
#include "entities/ToolItemContent.h"
#include "screens/ChooseModuleForm.h"

namespace holostage {

// A static object in this source file does the registering, so it runs during static
// initialisation and not on first use.
HOLO_ENTITY_KIND(EntityId::HologramEntity, HologramEntity);

namespace {
// Parents come before their children, and a match does not end the search, so nested surfaces are
// found too. Results are appended to `out`.
void CollectNamed(holo::Node& node, std::string_view name, std::vector<holo::Node*>& out) {
    if (node.Name() == name)
        out.push_back(&node);
    for (const auto& child : node.Children()) CollectNamed(*child, name, out);
}
}  // namespace

void HologramEntity::OnInit(const std::any& userData) {
    EntityObject::OnInit(userData);
    // The pointer form of any_cast gives null for a wrong type instead of throwing. Only an actual
    // std::string matches, not a string literal.
    const auto* path = std::any_cast<std::string>(&userData);
    if (!path || path->empty()) {
        spdlog::error("HologramEntity: shown without the path of its built-in template");
    } else {
        ToolItemContent::Instantiate(*path, *node());
    }
    // The picked picture belongs to this clip alone, not to the template's shared material.
    std::vector<holo::Node*> surfaces;
    // Has to follow the instantiation, since the surfaces come with the template.
    CollectNamed(*node(), kPictureSurface, surfaces);
    pictureSurfaces.clear();
    for (holo::Node* surface : surfaces) {
        if (auto* renderer = surface->GetComponent<holo::MeshRenderer>();
            renderer && renderer->sharedMaterial())
            renderer->SetSharedMaterial(renderer->sharedMaterial()->Copy());
        // A surface without a renderer is recorded as well; SetUpMainTex skips it.
        pictureSurfaces.emplace_back(surface, SurfaceAspect(*surface));
    }
    videoPlayers = node()->GetComponentsInChildren<holo::VideoPlayer>(true);
    animation = node()->GetComponentInChildren<holo::Animation>(true);
}

void HologramEntity::OnShow(const std::any& userData) {
    EntityObject::OnShow(userData);
    // Shown with its template's path, not a record: it still reports its kind.
    if (!m_EntityData)
        m_EntityData =
            std::make_shared<EntityData>(Id(), static_cast<int>(EntityId::HologramEntity));
    SingleEntityManager::ShowEntity(this);
    ChooseModuleForm* chooser = ChooseModuleForm::Open();
    if (!chooser) {
        spdlog::error("HologramEntity shown without the style chooser");
        return;
    }
    // Captures a bare `this`, so OnHide must clear the receiver before the clip goes away.
    chooser->onTextureChanged = [this](const std::shared_ptr<holo::Texture2D>& texture) {
        SetUpMainTex(texture);
    };
    // Called last, so a picture reported during this call already finds its receiver.
    chooser->SetUpPictureStyle();
}

void HologramEntity::OnHide(bool isShutdown, const std::any& userData) {
    EntityObject::OnHide(isShutdown, userData);
    // Hidden while the chooser is closed: there is nothing to unhook.
    if (ChooseModuleForm* chooser = ChooseModuleForm::Open())
        chooser->onTextureChanged = nullptr;
}

void HologramEntity::SetUpMainTex(const std::shared_ptr<holo::Texture2D>& texture) {
    if (!Available())
        return;
    // The material written here is the copy made in OnInit, and each surface uses its own aspect.
    // Surfaces destroyed in the meantime are skipped.
    for (const auto& [surface, aspect] : pictureSurfaces)
        if (auto* renderer = surface ? surface.Get()->GetComponent<holo::MeshRenderer>() : nullptr)
            if (const auto& material = renderer->sharedMaterial())
                PlacePictureFilled(*material, "_MainTex", texture, aspect);
}

void HologramEntity::ResetPlayState() {
    // Videos are rewound even when the template has no animation.
    for (holo::VideoPlayer* player : videoPlayers) player->SetTime(0.0);
    if (!animation)
        return;
    if (holo::AnimationState* state = animation->GetState(kClip)) {
        state->time = 0.0f;
        // Setting the time alone does not move the nodes; sampling applies the first pose right
        // away.
        animation->Sample();
    } else {
        spdlog::warn("HologramEntity: no '{}' clip to restart", kClip);
    }
}

}  // namespace holostage
