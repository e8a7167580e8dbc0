/*
 * Reports seconds since static initialisation on a monotonic clock, unaffected by wall-clock
 * changes.
 */
#include "holo/core/Time.h"

#include <chrono>

namespace holo {

namespace {
const auto g_start = std::chrono::steady_clock::now();
}

double Time::realtimeSinceStartup() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - g_start).count();
}

}  // namespace holo
