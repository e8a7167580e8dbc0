/*
 * Runs the scene one frame at a time: Tick advances game time, then walks fixed phases, from
 * queued main-thread tasks to the destruction of nodes, with each phase's hooks run last. Routines
 * live in heap entries that hold a stack of coroutine handles, and Resume runs the top handle
 * until it waits or the stack is empty. Stopping a running routine or queuing a destroy only sets
 * marks; the frames go once the coroutine has returned control, the objects when FlushDestroys
 * runs.
 */
#include "holo/core/Engine.h"

#include <algorithm>

#include "holo/core/Dispatcher.h"
#include "holo/core/Log.h"
#include "holo/core/Time.h"
#include "RoutineSlot.h"

namespace holo {

namespace {
Engine* g_current = nullptr;
}

// One started routine with whatever it is waiting for. Entries are held by pointer, so a reference
// to one survives growth of m_routines while its coroutine starts others.
struct Engine::RoutineEntry {
    RoutineId id = 0;
    bool owned = false;          // owned by a component (else by the engine)
    // Only compared, never dereferenced; the Ref beside it tells whether the owner still lives.
    const Component* ownerRaw = nullptr;
    Ref<Component> owner;
    // The back is the innermost routine, the one to resume; those below it wait for it to finish.
    std::vector<std::coroutine_handle<>> stack;
    detail::WaitKind wait = detail::WaitKind::NextFrame;
    double until = 0;
    std::function<bool()> predicate;
    std::int64_t frame = 0;
    // True while Resume is inside the coroutine. The clean-up passes skip such entries, because a
    // frame must not be destroyed while it executes.
    bool running = false;
    bool stopRequested = false;

    void DestroyFrames() {
        while (!stack.empty()) {
            stack.back().destroy();
            stack.pop_back();
        }
    }
};

Engine::Engine(EngineOptions options) : m_options(options), m_root(std::make_unique<Node>("<scene>")) {
    // Engines nest like a stack: the destructor puts the previous one back, so the newest must be
    // destroyed first. The game time is shared by all of them and starts again from zero here.
    m_previous = g_current;
    g_current = this;
    m_root->AttachTo(this);
    Dispatcher::SetMainThread();
    Time::time = 0;
    Time::deltaTime = 0;
    Time::frameCount = 0;
    Time::captureFramerate = 0;
}

Engine::~Engine() {
    // Tear the scene down with full life-cycle calls, then drop whatever routines remain.
    while (m_root->ChildCount() > 0) {
        // The count is read again each round, so nodes that an OnDestroy adds under the root are
        // torn down too.
        DestroyNow(m_root->Child(m_root->ChildCount() - 1)->Detach());
    }
    for (auto& r : m_routines) r->DestroyFrames();
    m_routines.clear();
    // Done before g_current is put back, because component destructors look up the current engine
    // to stop their routines.
    m_root.reset();
    g_current = m_previous;
}

Engine* Engine::Current() { return g_current; }

Node* Engine::FindNode(std::string_view path) const { return m_root->Find(path); }

Node* Engine::CreateNode(std::string name) { return m_root->CreateChild(std::move(name)); }

// --- Frame ---

void Engine::AdvanceTime() {
    const auto now = std::chrono::steady_clock::now();
    double delta;
    // A capture frame rate wins over the simulated delta, which wins over the clock. A rate of 50
    // gives 0.02 seconds on every tick, the first included; on the clock the first tick has no
    // earlier reading and gives 0.
    if (Time::captureFramerate > 0)
        delta = 1.0 / Time::captureFramerate;
    else if (m_options.simulatedDelta > 0)
        delta = m_options.simulatedDelta;
    else
        delta = m_firstTick ? 0.0 : std::chrono::duration<double>(now - m_lastTick).count();
    // Noted in the fixed-step modes too, so a switch back to the clock measures one frame and not
    // the whole time since the clock was last used.
    m_lastTick = now;
    if (!m_firstTick || Time::captureFramerate > 0 || m_options.simulatedDelta > 0) {
        Time::time += delta;
    }
    Time::deltaTime = static_cast<float>(delta);
    m_firstTick = false;
    ++Time::frameCount;
}

void Engine::Tick() {
    AdvanceTime();
    m_phase = Phase::Dispatcher;
    Dispatcher::Drain();
    RunHooks(Phase::Dispatcher);
    m_phase = Phase::Input;
    RunHooks(Phase::Input);
    m_phase = Phase::Update;
    RunBehaviours(false);
    RunHooks(Phase::Update);
    m_phase = Phase::Routines;
    ResumeRoutines(false);
    RunHooks(Phase::Routines);
    m_phase = Phase::LateUpdate;
    RunBehaviours(true);
    RunHooks(Phase::LateUpdate);
    m_phase = Phase::Animation;
    RunHooks(Phase::Animation);
    m_phase = Phase::Render;
    RunHooks(Phase::Render);
    m_phase = Phase::EndOfFrame;
    ResumeRoutines(true);
    {
        // The list is moved out first, so a callback that calls CallAtEndOfFrame queues for the
        // next frame instead of changing the list being walked.
        auto callbacks = std::move(m_endOfFrame);
        m_endOfFrame.clear();
        for (auto& fn : callbacks) fn();
    }
    RunHooks(Phase::EndOfFrame);
    m_phase = Phase::Destroy;
    FlushDestroys();
    RunHooks(Phase::Destroy);
}

void Engine::RunFrames(int frames) {
    for (int i = 0; i < frames; ++i) Tick();
}

Engine::HookId Engine::AddPhaseHook(Phase phase, std::function<void()> fn) {
    m_hooks.push_back({++m_nextHook, phase, std::move(fn)});
    return m_nextHook;
}

void Engine::RemovePhaseHook(HookId id) {
    for (auto& h : m_hooks)
        if (h.id == id) h.fn = nullptr;  // compacted after the phase that may be running it
}

void Engine::RunHooks(Phase phase) {
    // Goes by index and rereads the size, because a hook may add hooks and move the vector; one
    // added for this same phase still runs in this pass.
    for (std::size_t i = 0; i < m_hooks.size(); ++i) {
        if (m_hooks[i].phase != phase || !m_hooks[i].fn) continue;
        auto fn = m_hooks[i].fn;  // the hook may remove itself
        try {
            fn();
        } catch (const std::exception& e) {
            spdlog::error("frame hook failed: {}", e.what());
        }
    }
    std::erase_if(m_hooks, [](const Hook& h) { return !h.fn; });
}

void Engine::CallAtEndOfFrame(std::function<void()> fn) { m_endOfFrame.push_back(std::move(fn)); }

namespace {
// Lists parents before their children. An inactive or dying node cuts off its whole subtree.
void CollectBehaviours(Node& node, std::vector<Ref<Component>>& out) {
    if (!node.ActiveSelf() || node.IsDestroyPending()) return;
    for (const auto& c : node.Components()) out.emplace_back(c.get());
    for (const auto& child : node.Children()) CollectBehaviours(*child, out);
}
}  // namespace

void Engine::RunBehaviours(bool late) {
    // Collected up front as weak references, since callbacks may add, move or destroy nodes during
    // the pass.
    std::vector<Ref<Component>> behaviours;
    behaviours.reserve(256);
    CollectBehaviours(*m_root, behaviours);
    for (auto& ref : behaviours) {
        Component* c = ref.Get();
        if (!c || !c->m_enabledCalled || c->m_destroyPending) continue;
        try {
            if (!c->m_started) {
                // Set before the call, so a Start that throws is not run again.
                c->m_started = true;
                c->Start();
                // Start may have disabled or destroyed the component.
                if (!ref || !c->m_enabledCalled) continue;
            }
            if (late)
                c->LateUpdate();
            else
                c->Update();
        } catch (const std::exception& e) {
            spdlog::error("{} on '{}' failed: {}", c->TypeName(), c->GetNode()->Name(), e.what());
        }
    }
}

// --- Routines ---

RoutineId Engine::StartRoutine(Routine routine) { return StartRoutineFor(nullptr, std::move(routine)); }

// Runs the routine at once, up to its first wait. Returns 0 when there is nothing left to resume,
// either because the routine was empty or because it ended in that first run.
RoutineId Engine::StartRoutineFor(Component* owner, Routine routine) {
    if (!routine.Valid()) return 0;
    auto entry = std::make_unique<RoutineEntry>();
    entry->id = ++m_nextRoutine;
    entry->owned = owner != nullptr;
    entry->ownerRaw = owner;
    entry->owner = owner;
    entry->stack.push_back(routine.Release());
    RoutineEntry* raw = entry.get();
    m_routines.push_back(std::move(entry));
    const RoutineId id = raw->id;
    if (!Resume(*raw)) {
        std::erase_if(m_routines, [id](auto& e) { return e->id == id; });
        return 0;
    }
    return id;
}

void Engine::StopRoutine(RoutineId id) {
    for (auto& e : m_routines)
        if (e->id == id) e->stopRequested = true;
    // A routine that stops itself stays in the list; Resume destroys its frames when the coroutine
    // returns control, and its caller removes the entry.
    std::erase_if(m_routines, [](auto& e) {
        if (!e->stopRequested || e->running) return false;
        e->DestroyFrames();
        return true;
    });
}

// With `only` at 0 all routines of the owner are stopped, otherwise just the one with that id.
// Routines started on the engine itself are not touched.
void Engine::StopRoutinesOf(const Component* owner, RoutineId only) {
    bool any = false;
    for (auto& e : m_routines)
        if (e->owned && e->ownerRaw == owner && (only == 0 || e->id == only)) {
            e->stopRequested = true;
            any = true;
        }
    if (!any) return;
    std::erase_if(m_routines, [](auto& e) {
        if (!e->stopRequested || e->running) return false;
        e->DestroyFrames();
        return true;
    });
}

bool Engine::Resume(RoutineEntry& entry) {
    for (;;) {
        if (entry.stopRequested || entry.stack.empty()) {
            entry.DestroyFrames();
            return false;
        }
        detail::WaitSlot slot;
        slot.stack = &entry.stack;
        // Resumes can nest, since a running routine may start another; the outer slot is put back
        // afterwards so its own waits land in the right place.
        detail::WaitSlot* previous = detail::CurrentSlot();
        detail::CurrentSlot() = &slot;
        entry.running = true;
        // A child routine pushed by co_await starts inside this resume (symmetric transfer).
        entry.stack.back().resume();
        entry.running = false;
        detail::CurrentSlot() = previous;
        if (entry.stopRequested) {
            entry.DestroyFrames();
            return false;
        }
        // With an outer routine A awaiting B, the end of B pops its frame and the loop resumes A
        // in the same frame. Only when A ends as well does the entry report that it is finished.
        if (entry.stack.back().done()) {
            entry.stack.back().destroy();
            entry.stack.pop_back();
            if (entry.stack.empty()) return false;
            continue;  // the awaiting routine continues right away
        }
        // A suspension that recorded no wait is treated as NextFrame.
        entry.wait = slot.kind == detail::WaitKind::None ? detail::WaitKind::NextFrame : slot.kind;
        entry.until = Time::time + slot.seconds;
        entry.predicate = std::move(slot.until);
        entry.frame = Time::frameCount;
        return true;
    }
}

void Engine::ResumeRoutines(bool endOfFrame) {
    // Works from a copy of the ids and looks each one up again, because a resumed routine may
    // start or stop others. Routines started during the pass are not in the copy.
    std::vector<RoutineId> ids;
    ids.reserve(m_routines.size());
    for (auto& e : m_routines) ids.push_back(e->id);
    for (RoutineId id : ids) {
        auto it = std::find_if(m_routines.begin(), m_routines.end(), [id](auto& e) { return e->id == id; });
        if (it == m_routines.end()) continue;
        RoutineEntry& e = **it;
        // The owner is gone, so the entry is only marked here and cleared after the loop.
        if (e.owned && !e.owner) {
            e.stopRequested = true;
        } else {
            bool due = false;
            using detail::WaitKind;
            if (endOfFrame) {
                due = e.wait == WaitKind::EndOfFrame;
            } else {
                switch (e.wait) {
                    // A routine that began waiting in the Update of frame 7 has frame 7 stored, so
                    // this is false in that frame's routine phase and true in frame 8.
                    case WaitKind::NextFrame: due = e.frame < Time::frameCount; break;
                    // The small tolerance absorbs rounding: ten steps of 0.1 add up to just under
                    // 1.0, and a one-second wait begun at 0 should still end on the tenth.
                    case WaitKind::Seconds: due = Time::time + 1e-9 >= e.until; break;
                    case WaitKind::Until: due = !e.predicate || e.predicate(); break;
                    default: break;
                }
            }
            if (!due) continue;
            if (Resume(e)) continue;
            e.stopRequested = true;
        }
    }
    std::erase_if(m_routines, [](auto& e) {
        if (!e->stopRequested || e->running) return false;
        e->DestroyFrames();
        return true;
    });
}

// --- Destruction ---

void Engine::QueueDestroy(Node* node) {
    // Marks the whole subtree, so its behaviours stop running this frame, but queues only the top
    // node, which takes its descendants with it.
    std::vector<Node*> stack{node};
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        n->m_destroyPending = true;
        for (auto& c : n->m_children) stack.push_back(c.get());
    }
    m_destroyNodes.emplace_back(node);
}

void Engine::QueueDestroy(Component* component) {
    component->m_destroyPending = true;
    m_destroyComponents.emplace_back(component);
}

void Engine::DestroyNow(std::unique_ptr<Node> node) {
    if (!node) return;
    // Detach() already delivered OnDisable; OnDestroy runs children first.
    std::vector<Node*> order;
    // Each node is listed before its children, then the list is walked backwards. For A with
    // children B and C the order is A, C, B, so OnDestroy runs on B, C, A.
    std::vector<Node*> stack{node.get()};
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        order.push_back(n);
        for (auto& c : n->m_children) stack.push_back(c.get());
    }
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        for (auto& c : (*it)->m_components) {
            StopRoutinesOf(c.get());
            // A component that never had Awake gets no OnDestroy, and m_destroyed keeps it from
            // being called twice.
            if (c->m_awoken && !c->m_destroyed) {
                c->m_destroyed = true;
                try {
                    c->OnDestroy();
                } catch (const std::exception& e) {
                    spdlog::error("{}::OnDestroy failed: {}", c->TypeName(), e.what());
                }
            }
        }
    }
    // Memory is freed only after the last OnDestroy, so each call still finds the whole subtree in
    // place.
    node.reset();
}

void Engine::FlushDestroys() {
    // OnDestroy may queue further destroys; keep going until nothing is pending.
    while (!m_destroyNodes.empty() || !m_destroyComponents.empty()) {
        // Moved out before the walk, so destroys queued by the callbacks go into a fresh list for
        // the next round.
        auto components = std::move(m_destroyComponents);
        m_destroyComponents.clear();
        for (auto& ref : components) {
            Component* c = ref.Get();
            if (!c) continue;
            Node* n = c->m_node;
            if (c->m_enabledCalled) {
                c->m_enabledCalled = false;
                c->OnDisable();
            }
            StopRoutinesOf(c);
            if (c->m_awoken && !c->m_destroyed) {
                c->m_destroyed = true;
                c->OnDestroy();
            }
            // Erasing the owning pointer deletes the component, so c must not be used after this.
            if (n) std::erase_if(n->m_components, [c](auto& owned) { return owned.get() == c; });
        }
        auto nodes = std::move(m_destroyNodes);
        m_destroyNodes.clear();
        for (auto& ref : nodes) {
            Node* n = ref.Get();
            // Skips nodes that died earlier in this flush, say with a parent, and nodes without a
            // parent, such as the scene root.
            if (!n || !n->m_parent) continue;
            DestroyNow(n->Detach());
        }
    }
}

}  // namespace holo
