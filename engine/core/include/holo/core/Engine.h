// The frame loop. One Tick() runs these phases, always in this order:
//
//   1. Dispatcher   results posted by worker threads
//   2. Input        touch and pointer state for this frame (UI event system)
//   3. Update       Start (first frame only) then Update on every active component
//   4. Routines     coroutines waiting for the next frame, a time or a condition
//   5. LateUpdate   LateUpdate on every active component
//   6. Animation    animation clips and video players sampled at the new game time
//   7. Render       cameras render in depth order, then the UI
//   8. EndOfFrame   routines waiting for the end of the frame, then end-of-frame hooks
//                   (recorders capture here)
//   9. Destroy      deferred destroys take effect
//
// Game time advances at the start of each tick by the real delta, by a fixed simulated delta
// (headless runs), or by exactly 1/Time::captureFramerate when that is set. Modules add
// their work to a phase with AddPhaseHook. One engine is current at a time (Current()).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "holo/core/Node.h"
#include "holo/core/Routine.h"

namespace holo {

enum class Phase { Dispatcher, Input, Update, Routines, LateUpdate, Animation, Render, EndOfFrame, Destroy };

struct EngineOptions {
    // Seconds per frame for a simulated clock; 0 uses the real clock.
    double simulatedDelta = 1.0 / 60.0;
};

class Engine {
public:
    explicit Engine(EngineOptions options = {});
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    static Engine* Current();

    void Tick();
    // Runs `frames` ticks.
    void RunFrames(int frames);

    // The invisible root of the scene; its children are the scene's top-level nodes.
    Node& Scene() { return *m_root; }
    // A top-level node by name, or a path "a/b/c" from the top level.
    Node* FindNode(std::string_view path) const;
    Node* CreateNode(std::string name);

    using HookId = std::uint64_t;
    HookId AddPhaseHook(Phase phase, std::function<void()> fn);
    void RemovePhaseHook(HookId id);
    // Runs once, at this frame's end-of-frame phase (or the next frame's, if already past it).
    void CallAtEndOfFrame(std::function<void()> fn);

    // A routine owned by the engine itself (no component).
    RoutineId StartRoutine(Routine routine);
    void StopRoutine(RoutineId id);

    const EngineOptions& Options() const { return m_options; }
    void SetSimulatedDelta(double seconds) { m_options.simulatedDelta = seconds; }
    Phase CurrentPhase() const { return m_phase; }

    // --- Internal, used by Node and Component ---
    RoutineId StartRoutineFor(Component* owner, Routine routine);
    void StopRoutinesOf(const Component* owner, RoutineId only = 0);
    void QueueDestroy(Node* node);
    void QueueDestroy(Component* component);

private:
    struct RoutineEntry;
    struct Hook {
        HookId id;
        Phase phase;
        std::function<void()> fn;
    };

    void AdvanceTime();
    void RunHooks(Phase phase);
    void RunBehaviours(bool late);
    void ResumeRoutines(bool endOfFrame);
    bool Resume(RoutineEntry& entry);
    void FlushDestroys();
    void DestroyNow(std::unique_ptr<Node> node);

    EngineOptions m_options;
    std::unique_ptr<Node> m_root;
    std::vector<Hook> m_hooks;
    HookId m_nextHook = 0;
    std::vector<std::function<void()>> m_endOfFrame;
    std::vector<std::unique_ptr<RoutineEntry>> m_routines;
    RoutineId m_nextRoutine = 0;
    std::vector<Ref<Node>> m_destroyNodes;
    std::vector<Ref<Component>> m_destroyComponents;
    Phase m_phase = Phase::Destroy;
    std::chrono::steady_clock::time_point m_lastTick;
    bool m_firstTick = true;
    Engine* m_previous = nullptr;
};

}  // namespace holo
