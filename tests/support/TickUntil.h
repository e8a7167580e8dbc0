// Ticking a composer until something holds. Work done on other threads (downloads, model
// imports, encoders) arrives by wall time, not by frames: a frame budget alone passes on a quiet
// machine and fails on a loaded one. After `maxFrames` frames the ticking goes on, gently,
// until `graceSeconds` of wall time have passed since the start.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace holostage::test {

inline bool TickUntil(const std::function<void()>& tick, const std::function<bool()>& done, int maxFrames,
                      double graceSeconds = 30.0) {
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0;; ++frame) {
        if (done()) return true;
        if (frame >= maxFrames) {
            const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (waited >= graceSeconds) return done();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        tick();
    }
}

}  // namespace holostage::test
