// The application framework: one object that owns the managers the composer builds on
// (events, resources, UI forms, entities, procedures, data tables, the dictionary) and ties
// them into the engine's frame (resources and events before Update, form and entity updates
// in the Update phase). Main thread only.
#pragma once

#include <any>
#include <map>
#include <memory>
#include <string>

#include "holo/core/Engine.h"
#include "holo/framework/DataTable.h"
#include "holo/framework/Dictionary.h"
#include "holo/framework/EntityManager.h"
#include "holo/framework/EventBus.h"
#include "holo/framework/Procedure.h"
#include "holo/framework/ResourceLoader.h"
#include "holo/framework/UIManager.h"

namespace holo::fw {

class Framework {
public:
    Framework(Engine& engine, std::string assetsRoot);
    ~Framework();
    Framework(const Framework&) = delete;

    Engine& GetEngine() { return m_engine; }
    EventBus& Event() { return m_events; }
    ResourceLoader& Resource() { return m_resources; }
    UIManager& UI() { return *m_ui; }
    EntityManager& Entity() { return *m_entities; }
    ProcedureManager& Procedure() { return m_procedures; }
    Dictionary& Localization() { return m_dictionary; }

    // Typed data tables by name ("UIForm", "Entity").
    template <class Row>
    DataTable<Row>* CreateDataTable(const std::string& name) {
        auto table = std::make_shared<DataTable<Row>>(name);
        m_tables[name] = table;
        return table.get();
    }
    template <class Row>
    DataTable<Row>* GetDataTable(const std::string& name) const {
        auto it = m_tables.find(name);
        if (it == m_tables.end()) return nullptr;
        auto* p = std::any_cast<std::shared_ptr<DataTable<Row>>>(&it->second);
        return p ? p->get() : nullptr;
    }

private:
    Engine& m_engine;
    EventBus m_events;
    ResourceLoader m_resources;
    ProcedureManager m_procedures;
    Dictionary m_dictionary;
    std::unique_ptr<UIManager> m_ui;
    std::unique_ptr<EntityManager> m_entities;
    std::map<std::string, std::any> m_tables;
    Engine::HookId m_preUpdateHook = 0;
    Engine::HookId m_updateHook = 0;
};

}  // namespace holo::fw
