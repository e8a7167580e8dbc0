// Base of every scene item's logic: remembers the record it was shown with and places its
// node from it. Concrete kinds call the base first in each life-cycle operation.
#pragma once

#include <holo/framework/EntityManager.h>

#include "bridge/EntityData.h"

namespace holo {
class Animation;
}

namespace holostage {

class Entity : public holo::fw::EntityLogic {
public:
    // The framework's serial id of this item.
    int Id() const { return EntityIdValue(); }
    const EntityDataPtr& GetEntityData() const { return m_EntityData; }

    void OnInit(const std::any& userData) override;
    void OnShow(const std::any& userData) override;
    void OnHide(bool isShutdown, const std::any& userData) override;

protected:
    EntityDataPtr m_EntityData;
    holo::Animation* CachedAnimation = nullptr;
};

}  // namespace holostage
