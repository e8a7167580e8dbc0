/*
 * Ties the managers to the engine frame: one hook drives loads, events and procedures in the
 * dispatcher phase, the other drives forms and then entities in the update phase.
 */
#include "holo/framework/Framework.h"

#include "holo/core/Time.h"

namespace holo::fw {

Framework::Framework(Engine& engine, std::string assetsRoot) : m_engine(engine) {
    m_resources.SetRoot(std::move(assetsRoot));
    Node* uiRoot = engine.CreateNode("UI Form Instances");
    Node* entityRoot = engine.CreateNode("Entity Instances");
    m_ui = std::make_unique<UIManager>(m_events, m_resources, *uiRoot);
    m_entities = std::make_unique<EntityManager>(m_events, m_resources, *entityRoot);
    // Loads and queued events land before behaviours run; forms and entities update with them.
    m_preUpdateHook = engine.AddPhaseHook(Phase::Dispatcher, [this] {
        // Loads go first, so an event that a load callback queues is delivered in the same frame.
        m_resources.Update();
        m_events.Update();
        m_procedures.Update(Time::deltaTime);
    });
    m_updateHook = engine.AddPhaseHook(Phase::Update, [this] {
        m_ui->Update(Time::deltaTime, Time::deltaTime);
        m_entities->Update(Time::deltaTime, Time::deltaTime);
    });
}

Framework::~Framework() {
    // The hooks capture this, so they are removed before the managers go away.
    m_engine.RemovePhaseHook(m_preUpdateHook);
    m_engine.RemovePhaseHook(m_updateHook);
    m_ui->Shutdown();
    m_entities->Shutdown();
}

}  // namespace holo::fw
