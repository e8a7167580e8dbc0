/*
 * Keeps handlers per event id and delivers events either at once through FireNow or, when queued
 * by Fire, at the next Update, which passes each to FireNow.
 */
#include "holo/framework/EventBus.h"

#include <algorithm>

#include "holo/core/Log.h"

namespace holo::fw {

EventBus::HandlerId EventBus::Subscribe(int eventId, Handler handler) {
    m_handlers[eventId].push_back({++m_next, std::move(handler)});
    return m_next;
}

void EventBus::Unsubscribe(int eventId, HandlerId id) {
    auto it = m_handlers.find(eventId);
    if (it == m_handlers.end()) return;
    std::erase_if(it->second, [id](const Entry& e) { return e.id == id; });
}

bool EventBus::Check(int eventId) const {
    auto it = m_handlers.find(eventId);
    return it != m_handlers.end() && !it->second.empty();
}

void EventBus::Fire(const void* sender, std::shared_ptr<const GameEventArgs> e) {
    if (e) m_queue.emplace_back(sender, std::move(e));
}

void EventBus::FireNow(const void* sender, const GameEventArgs& e) {
    auto it = m_handlers.find(e.Id());
    if (it == m_handlers.end()) return;
    // Because of the copy, a handler removed during delivery still runs in this round, and one
    // added waits for the next event.
    const auto snapshot = it->second;  // handlers may unsubscribe themselves
    for (const auto& entry : snapshot) {
        try {
            entry.fn(sender, e);
        } catch (const std::exception& ex) {
            spdlog::error("event {} handler failed: {}", e.Id(), ex.what());
        }
    }
}

void EventBus::Update() {
    // The queue is taken out first, so an event fired by a handler waits for the following Update.
    auto queue = std::move(m_queue);
    m_queue.clear();
    for (auto& [sender, e] : queue) FireNow(sender, *e);
}

}  // namespace holo::fw
