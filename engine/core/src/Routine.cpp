/*
 * Connects coroutines to the scheduler through one shared slot pointer: an awaitable writes its
 * wait into the current slot, and awaiting another routine pushes that routine on the slot's
 * stack.
 */
#include "holo/core/Routine.h"

#include <exception>
#include <vector>

#include "holo/core/Log.h"
#include "RoutineSlot.h"

namespace holo {

namespace detail {
// One pointer for all threads, not thread-local, so routines must be resumed from a single thread.
// Null means none is being scheduled.
WaitSlot*& CurrentSlot() {
    static WaitSlot* slot = nullptr;
    return slot;
}

void SetCurrentWait(WaitKind kind, double seconds, std::function<bool()> until) {
    WaitSlot* slot = CurrentSlot();
    if (!slot) {
        spdlog::error("a routine awaited outside the engine's scheduler; start it with StartRoutine");
        return;
    }
    slot->kind = kind;
    slot->seconds = seconds;
    slot->until = std::move(until);
}
}  // namespace detail

void Routine::promise_type::unhandled_exception() {
    try {
        // Rethrown only to recover its type for the message; the exception ends here.
        std::rethrow_exception(std::current_exception());
    } catch (const std::exception& e) {
        spdlog::error("routine failed: {}", e.what());
    } catch (...) {
        spdlog::error("routine failed with an unknown exception");
    }
}

std::coroutine_handle<> Routine::await_suspend(std::coroutine_handle<> awaiting) {
    detail::WaitSlot* slot = detail::CurrentSlot();
    if (!slot) {
        spdlog::error("a routine awaited another outside the engine's scheduler");
        // Returning the awaiting handle resumes it at once, without running the other routine.
        return awaiting;
    }
    // The scheduler resumes the top of the stack; the awaiting routine continues when it ends.
    std::coroutine_handle<> child = Release();
    slot->stack->push_back(child);
    return child;
}

}  // namespace holo
