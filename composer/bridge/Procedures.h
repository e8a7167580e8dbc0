// Start-up: launch -> splash -> preload -> change scene -> main. The main procedure starts the
// composer's own work: the language manager, the language callback of the command receiver,
// the creation receivers, and "UnityReady" to the host.
#pragma once

#include <holo/framework/Procedure.h>

namespace holostage {

class ProcedureLaunch : public holo::fw::Procedure {
public:
    const char* Name() const override { return "ProcedureLaunch"; }
    void OnEnter(holo::fw::ProcedureManager& owner) override;
};

class ProcedureSplash : public holo::fw::Procedure {
public:
    const char* Name() const override { return "ProcedureSplash"; }
    void OnEnter(holo::fw::ProcedureManager& owner) override;
};

class ProcedurePreload : public holo::fw::Procedure {
public:
    const char* Name() const override { return "ProcedurePreload"; }
    void OnEnter(holo::fw::ProcedureManager& owner) override;
};

class ProcedureChangeScene : public holo::fw::Procedure {
public:
    const char* Name() const override { return "ProcedureChangeScene"; }
    void OnEnter(holo::fw::ProcedureManager& owner) override;
};

class ProcedureMain : public holo::fw::Procedure {
public:
    const char* Name() const override { return "ProcedureMain"; }
    void OnEnter(holo::fw::ProcedureManager& owner) override;
    static bool Entered() { return s_entered; }
    // A new instance starts before its start-up, whatever an earlier one in the process did.
    static void Reset() { s_entered = false; }
    static void ResetForTests() { Reset(); }

private:
    static inline bool s_entered = false;
};

// Registers the five procedures and enters the first.
void StartProcedures(holo::fw::ProcedureManager& procedures);

}  // namespace holostage
