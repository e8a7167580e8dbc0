/*
 * Shows, hides and finds scene items through the "Entity" table, which turns a type id into an
 * asset name. Showing and finding both go through Row, so they depend on the same table row and
 * the same asset path.
 */
#include "bridge/EntityExtension.h"

#include "bridge/AssetUtility.h"
#include "bridge/DataTableRows.h"
#include "bridge/GameEntry.h"

namespace holostage {

namespace {
const DREntity* Row(int typeId) {
    // Without a framework or a loaded table the answer is null, as for an unknown id, so callers
    // need one check.
    auto* table = GameEntry::Framework() ? GameEntry::DataTable().GetDataTable<DREntity>("Entity") : nullptr;
    return table ? table->GetDataRow(typeId) : nullptr;
}
}  // namespace

// Counts down from zero: the first ids after a reset are -1, -2, -3.
int EntityExtension::GenerateSerialId(holo::fw::EntityManager&) { return --s_SerialId; }

void EntityExtension::ShowEntity(holo::fw::EntityManager& entities, LogicFactory logicType,
                                 const std::string& groupName, int priority, EntityDataPtr data) {
    if (!data) {
        spdlog::warn("ShowEntity: no entity data");
        return;
    }
    const DREntity* row = Row(data->TypeId());
    if (!row) {
        spdlog::warn("ShowEntity: no entity table row for type id {}", data->TypeId());
        return;
    }
    // The record is copied into the any rather than moved, because data->Id() is read in the same
    // argument list and the evaluation order is unspecified.
    entities.ShowEntity(data->Id(), std::move(logicType), AssetUtility::GetEntityAsset(row->AssetName),
                        groupName, priority, std::any(data));
}

void EntityExtension::HideEntity(holo::fw::EntityManager& entities, Entity* entity) {
    if (entity && entity->GetEntity()) entities.HideEntity(entity->GetEntity());
}

holo::fw::EntityRecord* EntityExtension::FindByType(holo::fw::EntityManager& entities, EntityId typeId) {
    const DREntity* row = Row(static_cast<int>(typeId));
    return row ? entities.GetEntity(AssetUtility::GetEntityAsset(row->AssetName)) : nullptr;
}

}  // namespace holostage
