/*
 * Turns loaded node templates into live entities, tracked by an id the caller picks. A show
 * request waits in m_loading until the resource loader calls back; it then leaves that list, the
 * template is instantiated under its group's node, and OnInit, OnShow and the success event follow
 * in that order. Hiding takes the record out of m_entities before the logic is told, so code
 * called from OnHide already sees the entity as gone. Update works from a snapshot, which lets
 * entities come and go during the pass.
 */
#include "holo/framework/EntityManager.h"

#include <algorithm>

#include "holo/core/Log.h"

namespace holo::fw {

EntityManager::EntityManager(EventBus& events, ResourceLoader& resources, Node& instanceRoot)
    : m_events(events), m_resources(resources), m_root(&instanceRoot) {}

EntityManager::~EntityManager() = default;

bool EntityManager::AddEntityGroup(const std::string& name) {
    if (name.empty() || HasEntityGroup(name)) return false;
    auto group = std::make_unique<EntityGroup>();
    group->m_name = name;
    // If the root node is gone the group is still registered, but without a node, and
    // OnAssetLoaded refuses to place entities in it.
    if (Node* root = m_root.Get()) group->m_node = root->CreateChild("Entity Group - " + name);
    m_groups.push_back(std::move(group));
    return true;
}

EntityGroup* EntityManager::GetEntityGroup(const std::string& name) const {
    for (const auto& g : m_groups)
        if (g->m_name == name) return g.get();
    return nullptr;
}

void EntityManager::ShowEntity(int entityId, LogicFactory logic, const std::string& assetName,
                               const std::string& groupName, int priority, std::any userData) {
    // Callbacks find their request by id alone, so an id that is loading or live is refused.
    if (HasEntity(entityId) || IsLoadingEntity(entityId)) {
        spdlog::error("show entity {}: the id is already in use", entityId);
        return;
    }
    if (!HasEntityGroup(groupName)) AddEntityGroup(groupName);
    m_loading.push_back({entityId, std::move(logic), assetName, groupName, std::move(userData)});
    m_resources.LoadAsset(
        assetName, [this, entityId](const std::string&, const std::any& asset, float) { OnAssetLoaded(entityId, asset); },
        [this, entityId](const std::string& name, LoadStatus, const std::string& error) {
            std::erase_if(m_loading, [entityId](auto& l) { return l.entityId == entityId; });
            spdlog::error("show entity {} from '{}' failed: {}", entityId, name, error);
            ShowEntityFailureEventArgs e;
            e.entityId = entityId;
            e.assetName = name;
            e.errorMessage = error;
            m_events.FireNow(this, e);
        });
}

void EntityManager::OnAssetLoaded(int entityId, const std::any& asset) {
    auto it = std::find_if(m_loading.begin(), m_loading.end(), [&](auto& l) { return l.entityId == entityId; });
    // HideEntity erases the request of an entity that is still loading, so a result that finds no
    // entry is dropped.
    if (it == m_loading.end()) return;
    Loading request = std::move(*it);
    m_loading.erase(it);
    if (request.cancelled) return;

    EntityGroup* group = GetEntityGroup(request.groupName);
    // The pointer form of any_cast gives null on a type mismatch instead of throwing, so an asset
    // of another kind ends in the error below.
    const auto* tmpl = std::any_cast<std::shared_ptr<Node>>(&asset);
    if (!group || !group->GetNode() || !tmpl || !*tmpl) {
        spdlog::error("show entity {}: '{}' is not a node template", entityId, request.assetName);
        return;
    }
    Node* node = Node::Instantiate(**tmpl, group->GetNode());
    std::unique_ptr<EntityLogic> made = request.logic ? request.logic() : nullptr;
    if (!node || !made) {
        // No record refers to this node yet, so it has to be destroyed here or it would stay under
        // the group.
        if (node) Node::Destroy(node);
        spdlog::error("show entity {}: no logic for '{}'", entityId, request.assetName);
        return;
    }
    auto record = std::make_unique<EntityRecord>();
    record->id = entityId;
    record->assetName = request.assetName;
    record->group = group;
    record->node = node;
    EntityRecord* raw = record.get();
    // Stored before OnInit runs, so the logic can already find its own entity through GetEntity.
    m_entities.push_back(std::move(record));
    made->m_entity = raw;
    auto* logic = static_cast<EntityLogic*>(node->AddComponent(std::move(made)));
    raw->logic = logic;

    logic->OnInit(request.userData);
    // OnInit may hide this very entity, which frees the record and destroys the node. The fresh
    // lookup compares addresses without reading through raw, and OnShow is skipped if the entity
    // is gone.
    if (GetEntity(entityId) != raw) return;
    logic->OnShow(request.userData);
    if (GetEntity(entityId) != raw) return;

    ShowEntitySuccessEventArgs e;
    e.entity = raw;
    e.userData = request.userData;
    m_events.FireNow(this, e);
}

void EntityManager::HideEntity(int entityId, std::any userData) {
    if (EntityRecord* e = GetEntity(entityId)) {
        HideEntity(e, std::move(userData));
        return;
    }
    for (auto& l : m_loading)
        if (l.entityId == entityId) l.cancelled = true;
    std::erase_if(m_loading, [entityId](auto& l) { return l.entityId == entityId; });
}

void EntityManager::HideEntity(EntityRecord* entity, std::any userData) {
    auto it = std::find_if(m_entities.begin(), m_entities.end(), [entity](auto& e) { return e.get() == entity; });
    if (it == m_entities.end()) return;
    // The local owner keeps the record alive through OnHide, while a nested hide of the same
    // entity finds nothing in the list and returns.
    std::unique_ptr<EntityRecord> owned = std::move(*it);
    m_entities.erase(it);
    // The logic is a raw pointer to a component of the node, so it is used only while the node
    // reference still resolves.
    if (owned->logic && owned->node) {
        owned->logic->OnHide(false, userData);
        // Update checks this link, so an entity hidden in the middle of a pass is not ticked later
        // in that pass.
        owned->logic->m_entity = nullptr;
    }
    if (Node* node = owned->node.Get()) Node::Destroy(node);
}

// Goes from the newest back and looks at the list again each round, so an OnHide that hides other
// entities does not upset the loop. Pending loads are left alone.
void EntityManager::HideAllLoadedEntities() {
    while (!m_entities.empty()) HideEntity(m_entities.back().get());
}

EntityRecord* EntityManager::GetEntity(int entityId) const {
    for (const auto& e : m_entities)
        if (e->id == entityId) return e.get();
    return nullptr;
}

EntityRecord* EntityManager::GetEntity(const std::string& assetName) const {
    for (const auto& e : m_entities)
        if (e->assetName == assetName) return e.get();
    return nullptr;
}

std::vector<EntityRecord*> EntityManager::GetEntities(const std::string& assetName) const {
    std::vector<EntityRecord*> out;
    for (const auto& e : m_entities)
        if (e->assetName == assetName) out.push_back(e.get());
    return out;
}

std::vector<EntityRecord*> EntityManager::GetAllLoadedEntities() const {
    std::vector<EntityRecord*> out;
    for (const auto& e : m_entities) out.push_back(e.get());
    return out;
}

bool EntityManager::IsLoadingEntity(int entityId) const {
    return std::any_of(m_loading.begin(), m_loading.end(), [&](auto& l) { return l.entityId == entityId; });
}

void EntityManager::Update(float elapse, float realElapse) {
    // OnUpdate may change m_entities, so the pass walks weak references instead. If entities 1, 2
    // and 3 are live and 1 hides 3, the entry for 3 no longer resolves or has lost its record, and
    // is skipped.
    std::vector<Ref<Component>> logics;
    for (const auto& e : m_entities)
        if (e->logic) logics.emplace_back(e->logic);
    for (auto& ref : logics) {
        auto* logic = static_cast<EntityLogic*>(ref.Get());
        if (!logic || !logic->m_entity || !logic->IsActiveAndEnabled()) continue;
        try {
            logic->OnUpdate(elapse, realElapse);
        } catch (const std::exception& ex) {
            spdlog::error("entity {} update failed: {}", logic->m_entity->id, ex.what());
        }
    }
}

// Differs from HideEntity: OnHide receives true, the nodes are not destroyed here, and waiting
// requests are discarded too.
void EntityManager::Shutdown() {
    while (!m_entities.empty()) {
        std::unique_ptr<EntityRecord> owned = std::move(m_entities.back());
        m_entities.pop_back();
        if (owned->logic && owned->node) owned->logic->OnHide(true, {});
    }
    m_loading.clear();
}

}  // namespace holo::fw
