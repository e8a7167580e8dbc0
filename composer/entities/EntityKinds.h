// The logic class of each item kind, registered by the kind's own source file, so that
// creation code can show a kind without depending on every kind's header.
//
//   HOLO_ENTITY_KIND(EntityId::ModelEntity, ModelEntity);   // in ModelEntity.cpp
#pragma once

#include <functional>
#include <map>
#include <memory>

#include "bridge/AppConst.h"
#include "bridge/Entity.h"

namespace holostage {

class EntityKinds {
public:
    using Factory = std::function<std::unique_ptr<holo::fw::EntityLogic>()>;
    static void Register(EntityId id, Factory factory) { Table()[id] = std::move(factory); }
    // Empty when the kind is not built into this program.
    static Factory Get(EntityId id) {
        auto it = Table().find(id);
        return it == Table().end() ? Factory{} : it->second;
    }

private:
    static std::map<EntityId, Factory>& Table() {
        static std::map<EntityId, Factory> table;
        return table;
    }
};

struct EntityKindRegistrar {
    EntityKindRegistrar(EntityId id, EntityKinds::Factory f) { EntityKinds::Register(id, std::move(f)); }
};

}  // namespace holostage

#define HOLO_ENTITY_KIND_CAT2(a, b) a##b
#define HOLO_ENTITY_KIND_CAT(a, b) HOLO_ENTITY_KIND_CAT2(a, b)
#define HOLO_ENTITY_KIND(id, Type)                                                  \
    static ::holostage::EntityKindRegistrar HOLO_ENTITY_KIND_CAT(s_kind_, __COUNTER__){ \
        id, [] { return std::make_unique<Type>(); }}
