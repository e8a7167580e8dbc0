#include "holo/media/FixedIntervalClock.h"

#include <cmath>

#include <spdlog/spdlog.h>

namespace holo {

FixedIntervalClock::FixedIntervalClock(double frameRate, bool autoTick)
    : m_interval(1.0 / 30.0), m_autoTick(autoTick) {
    if (std::isfinite(frameRate) && frameRate > 0)
        m_interval = 1.0 / frameRate;
    else
        spdlog::error("Fixed-interval clock: frame rate {} is not positive; using 30", frameRate);
}

std::int64_t FixedIntervalClock::Timestamp() {
    // From the tick count each time, so no rounding error builds up over a long recording.
    const auto stamp = static_cast<std::int64_t>(std::llround(m_ticks * m_interval * 1e9));
    if (m_autoTick)
        Tick();
    return stamp;
}

}  // namespace holo
