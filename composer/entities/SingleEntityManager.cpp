/*
 * Remembers one shown entity and swaps it for the next, hiding the old one first; hiding is
 * skipped when the framework is absent, but the reference changes regardless.
 */
#include "entities/SingleEntityManager.h"

#include "bridge/EntityExtension.h"
#include "bridge/GameEntry.h"

namespace holostage {

void SingleEntityManager::ShowEntity(Entity* entity) {
    Entity* last = s_LastEntity.Get();
    if (last && last != entity && GameEntry::Framework()) EntityExtension::HideEntity(GameEntry::Entity(), last);
    s_LastEntity = entity;
}

void SingleEntityManager::HideLastEntity() {
    if (Entity* last = s_LastEntity.Get(); last && GameEntry::Framework())
        EntityExtension::HideEntity(GameEntry::Entity(), last);
    s_LastEntity.Reset();
}

}  // namespace holostage
