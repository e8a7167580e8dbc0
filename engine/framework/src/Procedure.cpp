/*
 * Runs one procedure at a time; a requested change is applied at the start of the next Update, and
 * the new procedure gets its first OnUpdate in that same call.
 */
#include "holo/framework/Procedure.h"

#include "holo/core/Log.h"

namespace holo::fw {

void ProcedureManager::Add(std::unique_ptr<Procedure> procedure) {
    const std::string name = procedure->Name();
    m_procedures[name] = std::move(procedure);
}

bool ProcedureManager::Start(const std::string& name) {
    auto it = m_procedures.find(name);
    if (it == m_procedures.end()) {
        spdlog::error("procedure '{}' is not registered", name);
        return false;
    }
    if (m_current) m_current->OnLeave(*this);
    m_current = it->second.get();
    spdlog::info("procedure {}", name);
    m_current->OnEnter(*this);
    return true;
}

void ProcedureManager::Update(float elapse) {
    // A procedure may chain several quick changes; each enters on its own update.
    if (!m_next.empty()) {
        // Emptied before Start, so a ChangeProcedure made inside OnEnter is kept for the following
        // Update.
        const std::string next = std::move(m_next);
        m_next.clear();
        Start(next);
    }
    if (m_current) m_current->OnUpdate(*this, elapse);
}

}  // namespace holo::fw
