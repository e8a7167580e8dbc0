// Scheduler-private: where an awaitable records what the running routine waits for.
#pragma once

#include <coroutine>
#include <functional>
#include <vector>

#include "holo/core/Routine.h"

namespace holo::detail {

struct WaitSlot {
    WaitKind kind = WaitKind::None;
    double seconds = 0;
    std::function<bool()> until;
    std::vector<std::coroutine_handle<>>* stack = nullptr;
};

WaitSlot*& CurrentSlot();

}  // namespace holo::detail
