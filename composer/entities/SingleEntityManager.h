// Keeps at most one shown item in the single-item modes: showing another hides the previous.
#pragma once

#include <holo/core/Object.h>

namespace holostage {

class Entity;

class SingleEntityManager {
public:
    static Entity* LastEntity() { return s_LastEntity.Get(); }
    static void ShowEntity(Entity* entity);
    static void HideLastEntity();

private:
    static inline holo::Ref<Entity> s_LastEntity;
};

}  // namespace holostage
