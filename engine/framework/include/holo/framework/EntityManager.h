// The entity manager: scene items are shown from entity assets into named groups with a serial
// id chosen by the caller, a logic component created by the caller's factory, and user data.
// Showing is asynchronous (the asset loads on a later frame), hiding is immediate: OnHide runs
// and the item's node is destroyed at the end of the frame. Main thread only.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "holo/core/Node.h"
#include "holo/framework/EventBus.h"
#include "holo/framework/ResourceLoader.h"

namespace holo::fw {

class EntityLogic;
class EntityGroup;

struct EntityRecord {
    int id = 0;
    std::string assetName;
    EntityGroup* group = nullptr;
    Ref<Node> node;
    EntityLogic* logic = nullptr;
};

// Base of every scene item's logic: OnInit once per instance, OnShow with the user data,
// OnUpdate each frame while shown, OnHide last.
class EntityLogic : public Component {
public:
    EntityRecord* GetEntity() const { return m_entity; }
    int EntityIdValue() const { return m_entity ? m_entity->id : 0; }
    bool Available() const { return m_available; }

    virtual void OnInit(const std::any& userData) {}
    virtual void OnShow(const std::any& userData) { m_available = true; }
    virtual void OnHide(bool isShutdown, const std::any& userData) { m_available = false; }
    virtual void OnUpdate(float elapseSeconds, float realElapseSeconds) {}

private:
    friend class EntityManager;
    EntityRecord* m_entity = nullptr;
    bool m_available = false;
};

class EntityGroup {
public:
    const std::string& Name() const { return m_name; }
    Node* GetNode() const { return m_node.Get(); }

private:
    friend class EntityManager;
    std::string m_name;
    Ref<Node> m_node;
};

class EntityManager {
public:
    using LogicFactory = std::function<std::unique_ptr<EntityLogic>()>;

    struct ShowEntitySuccessEventArgs : GameEventArgs {
        static constexpr int EventId = 1101;
        int Id() const override { return EventId; }
        EntityRecord* entity = nullptr;
        std::any userData;
    };
    struct ShowEntityFailureEventArgs : GameEventArgs {
        static constexpr int EventId = 1102;
        int Id() const override { return EventId; }
        int entityId = 0;
        std::string assetName;
        std::string errorMessage;
    };

    EntityManager(EventBus& events, ResourceLoader& resources, Node& instanceRoot);
    ~EntityManager();

    bool AddEntityGroup(const std::string& name);
    bool HasEntityGroup(const std::string& name) const { return GetEntityGroup(name) != nullptr; }
    EntityGroup* GetEntityGroup(const std::string& name) const;

    // A group that does not exist yet is created on first use.
    void ShowEntity(int entityId, LogicFactory logic, const std::string& assetName,
                    const std::string& groupName, int priority, std::any userData);
    void HideEntity(int entityId, std::any userData = {});
    void HideEntity(EntityRecord* entity, std::any userData = {});
    void HideAllLoadedEntities();
    bool HasEntity(int entityId) const { return GetEntity(entityId) != nullptr; }
    bool HasEntity(const std::string& assetName) const { return GetEntity(assetName) != nullptr; }
    EntityRecord* GetEntity(int entityId) const;
    EntityRecord* GetEntity(const std::string& assetName) const;
    std::vector<EntityRecord*> GetEntities(const std::string& assetName) const;
    std::vector<EntityRecord*> GetAllLoadedEntities() const;
    bool IsLoadingEntity(int entityId) const;

    void Update(float elapse, float realElapse);
    void Shutdown();

private:
    struct Loading {
        int entityId;
        LogicFactory logic;
        std::string assetName;
        std::string groupName;
        std::any userData;
        bool cancelled = false;
    };
    void OnAssetLoaded(int entityId, const std::any& asset);

    EventBus& m_events;
    ResourceLoader& m_resources;
    Ref<Node> m_root;
    std::vector<std::unique_ptr<EntityGroup>> m_groups;
    std::vector<std::unique_ptr<EntityRecord>> m_entities;
    std::vector<Loading> m_loading;
};

}  // namespace holo::fw
