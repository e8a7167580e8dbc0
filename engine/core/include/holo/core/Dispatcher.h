// The main-thread queue. Workers (HTTP, encoder, importer, FFmpeg runner, uploads) post their
// results here from any thread; the engine runs them first thing in the next frame, in order.
#pragma once

#include <functional>

namespace holo {

class Dispatcher {
public:
    // Thread-safe.
    static void Post(std::function<void()> fn);
    // Runs everything posted so far; main thread only. Returns how many ran.
    static int Drain();
    // Drops everything posted so far without running it (a host shutting down). Returns how many.
    static int Discard();
    // Whether the calling thread is the one that drains the queue.
    static bool IsMainThread();
    static void SetMainThread();
};

}  // namespace holo
