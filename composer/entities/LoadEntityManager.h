// Decides what a host material selection does: create a new item of that kind, or replace
// the content of one existing item.
#pragma once

#include "bridge/Singleton.h"

namespace holostage {

class EntityObject;

enum class LoadType { Model = 0, Effect = 1, Picture = 2 };

class LoadEntityManager : public Singleton<LoadEntityManager> {
    HOLO_COMPONENT(LoadEntityManager)
public:
    // Puts a creation receiver into the command receiver's slot for `type`.
    void CreateEntity(LoadType type);
    // Creation for effects, then for models.
    void RegisterEvents();
    // The next selection of the entity's kind replaces that entity's content.
    void ReplaceEntity(EntityObject* entity);
};

}  // namespace holostage
