// Entity operations addressed by the item kinds' ids.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <holo/framework/EntityManager.h>

#include "bridge/AppConst.h"
#include "bridge/Entity.h"
#include "bridge/EntityData.h"

namespace holostage {

class EntityExtension {
public:
    using LogicFactory = holo::fw::EntityManager::LogicFactory;

    static int GenerateSerialId(holo::fw::EntityManager& entities);
    // Shows nothing for an absent record or a type id without a table row.
    static void ShowEntity(holo::fw::EntityManager& entities, LogicFactory logicType,
                           const std::string& groupName, int priority, EntityDataPtr data);
    template <class T>
    static void ShowEntity(holo::fw::EntityManager& entities, const std::string& groupName, int priority,
                           EntityDataPtr data) {
        ShowEntity(entities, [] { return std::make_unique<T>(); }, groupName, priority, std::move(data));
    }
    static void HideEntity(holo::fw::EntityManager& entities, Entity* entity);
    // The shown entity of that kind's asset, if its logic is a T.
    template <class T>
    static T* GetEntity(holo::fw::EntityManager& entities, EntityId typeId) {
        holo::fw::EntityRecord* record = FindByType(entities, typeId);
        return record ? dynamic_cast<T*>(record->logic) : nullptr;
    }
    // Restarts serial ids (a fresh application).
    static void ResetSerialId() { s_SerialId = 0; }

private:
    static holo::fw::EntityRecord* FindByType(holo::fw::EntityManager& entities, EntityId typeId);
    static inline int32_t s_SerialId = 0;
};

}  // namespace holostage
