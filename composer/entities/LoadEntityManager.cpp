/*
 * Routes material selections from the host by swapping the callbacks held by AcceptMobileCommand.
 * CreateEntity installs a callback that builds a data record and shows a new item, while
 * ReplaceEntity installs one that sends the selection to an existing item. Both write to the same
 * slot for a kind, so the later call decides what a selection does.
 */
#include "entities/LoadEntityManager.h"

#include "bridge/AcceptMobileCommand.h"
#include "bridge/EntityExtension.h"
#include "bridge/GameEntry.h"
#include "entities/EffectEntity.h"
#include "entities/EntityKinds.h"
#include "entities/ModelEntity.h"

namespace holostage {

namespace {
constexpr int kPriority = 40;

void Show(EntityId kind, const char* group, EntityDataPtr data) {
    // The factory is missing when this kind has not been registered; the selection is then logged
    // and dropped before anything is shown.
    auto factory = EntityKinds::Get(kind);
    if (!factory) {
        spdlog::error("no item kind {} in this build; selection dropped", ToString(kind));
        return;
    }
    auto& entities = GameEntry::Entity();
    EntityExtension::ShowEntity(entities, std::move(factory), group, kPriority, std::move(data));
}
}  // namespace

void LoadEntityManager::CreateEntity(LoadType type) {
    AcceptMobileCommand* receiver = AcceptMobileCommand::Instance();
    if (!receiver) return;
    switch (type) {
        case LoadType::Model:
            receiver->selectModel = [](const std::string& id, const std::string& url) {
                // Generated inside the callback, not when it is installed, so two selections in a
                // row give two items with different serial ids.
                const int serial = EntityExtension::GenerateSerialId(GameEntry::Entity());
                Show(EntityId::ModelEntity, "Model",
                     std::make_shared<EntityModelData>(serial, static_cast<int>(EntityId::ModelEntity), id, url));
            };
            break;
        case LoadType::Effect:
            receiver->selectEffect = [](const std::string& id, const std::string& url) {
                const int serial = EntityExtension::GenerateSerialId(GameEntry::Entity());
                Show(EntityId::EffectEntity, "Effect",
                     std::make_shared<EntityEffectData>(serial, static_cast<int>(EntityId::EffectEntity), id, url));
            };
            break;
        case LoadType::Picture:
            receiver->selectImage = [](const std::string& url) {
                const int serial = EntityExtension::GenerateSerialId(GameEntry::Entity());
                Show(EntityId::PictureEntity, "Picture",
                     std::make_shared<EntityPictureData>(serial, static_cast<int>(EntityId::PictureEntity), url));
            };
            break;
    }
}

void LoadEntityManager::ReplaceEntity(EntityObject* entity) {
    AcceptMobileCommand* receiver = AcceptMobileCommand::Instance();
    if (!entity || !receiver) return;
    // The callback can outlive the item, so it holds a Ref; once the item is gone, a selection
    // does nothing.
    holo::Ref<EntityObject> target = entity;
    auto replace = [target](const std::string& id, const std::string& url) {
        if (EntityObject* e = target.Get()) e->ShowModel(id, url);
    };
    // The first matching kind wins, and an entity of another kind leaves the slots as they are.
    // Nothing here puts creation back afterwards: that takes a CreateEntity call for the same
    // kind.
    if (dynamic_cast<EffectEntity*>(entity))
        receiver->selectEffect = replace;
    else if (dynamic_cast<ModelEntity*>(entity))
        receiver->selectModel = replace;
    else if (entity->GetEntityData() && entity->GetEntityData()->TypeId() == static_cast<int>(EntityId::PictureEntity))
        receiver->selectImage = [target](const std::string& url) {
            // Picture selections carry only a url, so the id is passed as an empty string.
            if (EntityObject* e = target.Get()) e->ShowModel("", url);
        };
}

void LoadEntityManager::RegisterEvents() {
    // The picture slot is not touched here; it needs its own CreateEntity(LoadType::Picture).
    CreateEntity(LoadType::Effect);
    CreateEntity(LoadType::Model);
}

}  // namespace holostage
