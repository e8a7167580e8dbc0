/*
 * Keeps a component's life-cycle calls in step with its enabled flag and passes its routines on to
 * the engine. Routine calls go through the node's engine; the stop calls fall back to the current
 * engine when there is no node.
 */
#include "holo/core/Component.h"

#include "holo/core/Engine.h"
#include "holo/core/Log.h"
#include "holo/core/Node.h"

namespace holo {

Component::~Component() {
    if (Engine* engine = Engine::Current()) engine->StopRoutinesOf(this);
}

bool Component::IsActiveAndEnabled() const {
    return m_enabled && m_node && m_node->InScene() && m_node->ActiveInHierarchy() && !m_destroyed;
}

void Component::SetEnabled(bool enabled) {
    if (m_enabled == enabled) return;
    m_enabled = enabled;
    if (!m_node || !m_node->InScene() || !m_node->ActiveInHierarchy()) return;
    // m_enabledCalled pairs each OnEnable with one OnDisable, and Awake comes once, before the
    // first OnEnable. Flags are set before the callbacks, so a nested SetEnabled sees the new
    // state.
    if (enabled && !m_enabledCalled) {
        if (!m_awoken) {
            m_awoken = true;
            Awake();
        }
        m_enabledCalled = true;
        OnEnable();
    } else if (!enabled && m_enabledCalled) {
        m_enabledCalled = false;
        OnDisable();
    }
}

RoutineId Component::StartRoutine(Routine routine) {
    Engine* engine = m_node ? m_node->GetEngine() : nullptr;
    if (!engine || !m_node->ActiveInHierarchy()) {
        spdlog::warn("routine not started: {} on '{}' is not active in the scene", TypeName(),
                     m_node ? m_node->Name() : std::string("?"));
        // The routine never ran; its frame is destroyed with the parameter.
        return 0;
    }
    return engine->StartRoutineFor(this, std::move(routine));
}

void Component::StopRoutine(RoutineId id) {
    if (Engine* engine = m_node ? m_node->GetEngine() : Engine::Current()) engine->StopRoutinesOf(this, id);
}

void Component::StopAllRoutines() {
    if (Engine* engine = m_node ? m_node->GetEngine() : Engine::Current()) engine->StopRoutinesOf(this);
}

}  // namespace holo
