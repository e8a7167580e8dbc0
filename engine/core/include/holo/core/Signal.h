// A list of listeners, told in the order they were added (UI events, engine notifications).
// Listeners added or removed while it is being invoked take effect from the next Invoke.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace holo {

template <class... Args>
class Signal {
public:
    using Listener = std::function<void(Args...)>;
    using Id = std::uint64_t;

    Id AddListener(Listener fn) {
        const Id id = ++m_nextId;
        m_listeners.push_back({id, std::move(fn)});
        return id;
    }
    void RemoveListener(Id id) {
        std::erase_if(m_listeners, [id](const Entry& e) { return e.id == id; });
    }
    void RemoveAllListeners() { m_listeners.clear(); }
    bool Empty() const { return m_listeners.empty(); }
    std::size_t Count() const { return m_listeners.size(); }

    void Invoke(Args... args) const {
        const auto snapshot = m_listeners;
        for (const auto& e : snapshot)
            if (e.fn) e.fn(args...);
    }

private:
    struct Entry {
        Id id;
        Listener fn;
    };
    std::vector<Entry> m_listeners;
    Id m_nextId = 0;
};

}  // namespace holo
