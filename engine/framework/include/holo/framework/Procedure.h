// Start-up procedures: a small state machine that runs one procedure at a time. Each
// procedure decides when to move on (ChangeProcedure), so start-up reads as a sequence:
// launch -> splash -> preload -> change scene -> main.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace holo::fw {

class ProcedureManager;

class Procedure {
public:
    virtual ~Procedure() = default;
    virtual const char* Name() const = 0;
    virtual void OnEnter(ProcedureManager& owner) {}
    virtual void OnUpdate(ProcedureManager& owner, float elapse) {}
    virtual void OnLeave(ProcedureManager& owner) {}
};

class ProcedureManager {
public:
    void Add(std::unique_ptr<Procedure> procedure);
    // Enters the named procedure; the current one leaves first.
    bool Start(const std::string& name);
    // Switches at the next Update, so a procedure never leaves inside its own OnEnter.
    void ChangeProcedure(const std::string& name) { m_next = name; }
    Procedure* Current() const { return m_current; }
    void Update(float elapse);

private:
    std::map<std::string, std::unique_ptr<Procedure>> m_procedures;
    Procedure* m_current = nullptr;
    std::string m_next;
};

}  // namespace holo::fw
