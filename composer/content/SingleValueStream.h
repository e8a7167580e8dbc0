// A stream that ends with one value (then completion) or with an error. Subscribers added
// after the end are told at once. The producer keeps a shared_ptr until it resolves; a
// subscriber that disposes is told nothing more. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace holostage {

template <class T>
class SingleValueStream {
public:
    using OnNext = std::function<void(const T&)>;
    using OnError = std::function<void(const std::string&)>;
    using OnCompleted = std::function<void()>;

    // Returns a token; Dispose(token) stops the notifications of that subscriber.
    int Subscribe(OnNext next, OnError error = {}, OnCompleted completed = {}) {
        const int token = ++m_nextToken;
        m_subscribers.push_back({token, std::move(next), std::move(error), std::move(completed)});
        if (Finished()) {
            Notify();
        }
        return token;
    }
    void Dispose(int token) {
        std::erase_if(m_subscribers, [token](const Subscriber& s) { return s.token == token; });
    }

    bool Finished() const { return m_value.has_value() || m_error.has_value(); }

    // The producer will never answer (its request was dropped, the process is ending): the
    // subscribers are let go without a word, and with them whatever they hold, which may be
    // what holds this stream.
    void Abandon() { m_subscribers.clear(); }

    // --- Producer side: only the first call counts ---
    void Resolve(T value) {
        if (!Finished()) {
            m_value = std::move(value);
            Notify();
        }
    }
    void Reject(std::string error) {
        if (!Finished()) {
            m_error = std::move(error);
            Notify();
        }
    }

private:
    struct Subscriber {
        int token;
        OnNext next;
        OnError error;
        OnCompleted completed;
    };

    void Notify() {
        auto subscribers = std::move(m_subscribers);
        m_subscribers.clear();
        for (auto& s : subscribers) {
            if (m_value) {
                if (s.next)
                    s.next(*m_value);
                if (s.completed)
                    s.completed();
            } else if (s.error) {
                s.error(*m_error);
            }
        }
    }

    std::optional<T> m_value;
    std::optional<std::string> m_error;
    std::vector<Subscriber> m_subscribers;
    int m_nextToken = 0;
};

}  // namespace holostage
