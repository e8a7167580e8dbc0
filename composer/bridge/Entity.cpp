/*
 * Ties a framework entity to the data it is shown with: each show takes the data from `userData`
 * and places the node by it.
 */
#include "bridge/Entity.h"

#include <fmt/format.h>
#if __has_include(<holo/anim/Animation.h>)
#include <holo/anim/Animation.h>
#define HOLO_HAS_ANIMATION 1
#endif
#include <holo/core/Node.h>

namespace holostage {

void Entity::OnInit(const std::any& userData) {
    EntityLogic::OnInit(userData);
#ifdef HOLO_HAS_ANIMATION
    CachedAnimation = node()->GetComponent<holo::Animation>();
#endif
}

void Entity::OnShow(const std::any& userData) {
    EntityLogic::OnShow(userData);
    // The pointer form of any_cast gives null for another type instead of throwing.
    const auto* data = std::any_cast<EntityDataPtr>(&userData);
    if (!data || !*data) {
        // Drops data of an earlier show; name and transform stay untouched here.
        m_EntityData = nullptr;
        return;
    }
    m_EntityData = *data;
    node()->SetName(fmt::format("[Entity {}]", Id()));
    node()->SetLocalPosition(m_EntityData->Position());
    node()->SetLocalRotation(m_EntityData->Rotation());
    node()->SetLocalScale({1, 1, 1});
}

void Entity::OnHide(bool isShutdown, const std::any& userData) { EntityLogic::OnHide(isShutdown, userData); }

}  // namespace holostage
