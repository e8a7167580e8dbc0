// Timestamps at a fixed rate, whatever the wall clock does: frame n is stamped n / frameRate.
// With automatic ticking each read of Timestamp() moves on to the next frame, so every frame
// committed with it gets the next stamp. Plain value; main thread.
#pragma once

#include <cstdint>

namespace holo {

class FixedIntervalClock {
public:
    explicit FixedIntervalClock(double frameRate, bool autoTick = true);

    double Interval() const { return m_interval; }
    bool AutoTick() const { return m_autoTick; }
    std::int64_t Ticks() const { return m_ticks; }

    // Nanoseconds of the current frame; with automatic ticking the clock then moves on a frame.
    std::int64_t Timestamp();
    void Tick() { ++m_ticks; }

private:
    double m_interval;
    bool m_autoTick;
    std::int64_t m_ticks = 0;
};

}  // namespace holo
