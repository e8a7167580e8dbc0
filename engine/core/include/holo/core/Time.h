// Game time, advanced once per frame by the engine.
#pragma once

#include <cstdint>

namespace holo {

struct Time {
    // Seconds of game time since start; advanced by deltaTime each frame.
    static inline double time = 0.0;
    // Seconds this frame advanced: 1/captureFramerate when set, else the real (or simulated) delta.
    static inline float deltaTime = 0.0f;
    static inline std::int64_t frameCount = 0;
    // When > 0, every frame advances game time by exactly 1/captureFramerate.
    static inline int captureFramerate = 0;
    // Wall-clock seconds since the engine started.
    static double realtimeSinceStartup();
};

}  // namespace holo
