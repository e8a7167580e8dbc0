// Event bus: handlers subscribe to an event id; Fire() delivers on the next frame's dispatcher
// phase (so a sender never re-enters its listeners), FireNow() at once. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace holo::fw {

// Base of every event record; the id selects the handlers.
class GameEventArgs {
public:
    virtual ~GameEventArgs() = default;
    virtual int Id() const = 0;
};

class EventBus {
public:
    using Handler = std::function<void(const void* sender, const GameEventArgs& e)>;
    using HandlerId = std::uint64_t;

    HandlerId Subscribe(int eventId, Handler handler);
    void Unsubscribe(int eventId, HandlerId id);
    bool Check(int eventId) const;
    // Queued: handlers run when the engine drains its dispatcher at the start of a frame.
    void Fire(const void* sender, std::shared_ptr<const GameEventArgs> e);
    void FireNow(const void* sender, const GameEventArgs& e);
    // Runs queued events; called by the framework once per frame.
    void Update();

private:
    struct Entry {
        HandlerId id;
        Handler fn;
    };
    std::unordered_map<int, std::vector<Entry>> m_handlers;
    std::vector<std::pair<const void*, std::shared_ptr<const GameEventArgs>>> m_queue;
    HandlerId m_next = 0;
};

}  // namespace holo::fw
