/*
 * Carries tasks from whichever thread posts them to the thread that drains them, through one queue
 * guarded by a mutex.
 */
#include "holo/core/Dispatcher.h"

#include <mutex>
#include <thread>
#include <vector>

#include "holo/core/Log.h"

namespace holo {

namespace {
std::mutex g_mutex;
std::vector<std::function<void()>> g_queue;
std::thread::id g_mainThread = std::this_thread::get_id();
}  // namespace

void Dispatcher::Post(std::function<void()> fn) {
    std::lock_guard lock(g_mutex);
    g_queue.push_back(std::move(fn));
}

int Dispatcher::Drain() {
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard lock(g_mutex);
        // Swapping the queue out lets tasks run without the lock, so a task may call Post; what it
        // posts waits for the next Drain.
        batch.swap(g_queue);
    }
    for (auto& fn : batch) {
        try {
            fn();
        } catch (const std::exception& e) {
            spdlog::error("main-thread task failed: {}", e.what());
        }
    }
    return static_cast<int>(batch.size());
}

int Dispatcher::Discard() {
    std::vector<std::function<void()>> dropped;
    {
        std::lock_guard lock(g_mutex);
        // The dropped tasks are destroyed after the lock is released, since their captures may run
        // destructors.
        dropped.swap(g_queue);
    }
    return static_cast<int>(dropped.size());
}

bool Dispatcher::IsMainThread() { return std::this_thread::get_id() == g_mainThread; }
void Dispatcher::SetMainThread() { g_mainThread = std::this_thread::get_id(); }

}  // namespace holo
