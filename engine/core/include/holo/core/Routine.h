// Routines: C++20 coroutines that resume on later frames.
//
//   holo::Routine FadeIn(CanvasGroup* g) {
//       while (g->alpha < 1) { g->alpha += Time::deltaTime; co_await holo::NextFrame(); }
//   }
//   component->StartRoutine(FadeIn(group));
//
// A routine runs synchronously up to its first co_await. Awaitables: NextFrame() (the
// routine phase of the next frame), EndOfFrame() (after rendering, this frame), Seconds(t)
// (game time), WaitUntil(pred), a Future<T>, or another Routine (runs to completion first).
// Owned by a component (StartRoutine) or by the engine (Engine::StartRoutine); stopping the
// owner destroys the coroutine frame. Main thread only.
#pragma once

#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace holo {

using RoutineId = std::uint64_t;

class Routine {
public:
    struct promise_type {
        Routine get_return_object() {
            return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception();
    };

    Routine() = default;
    explicit Routine(std::coroutine_handle<promise_type> h) : m_handle(h) {}
    Routine(Routine&& o) noexcept : m_handle(std::exchange(o.m_handle, nullptr)) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            if (m_handle) m_handle.destroy();
            m_handle = std::exchange(o.m_handle, nullptr);
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    ~Routine() {
        if (m_handle) m_handle.destroy();
    }

    std::coroutine_handle<> Release() { return std::exchange(m_handle, nullptr); }
    bool Valid() const { return static_cast<bool>(m_handle); }

    // Awaiting a routine runs it inside the awaiting one.
    bool await_ready() const noexcept { return !m_handle; }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting);
    void await_resume() const noexcept {}

private:
    std::coroutine_handle<promise_type> m_handle;
};

namespace detail {
enum class WaitKind { None, NextFrame, EndOfFrame, Seconds, Until };
void SetCurrentWait(WaitKind kind, double seconds = 0, std::function<bool()> until = {});
}  // namespace detail

struct NextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<>) const { detail::SetCurrentWait(detail::WaitKind::NextFrame); }
    void await_resume() const noexcept {}
};

struct EndOfFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<>) const { detail::SetCurrentWait(detail::WaitKind::EndOfFrame); }
    void await_resume() const noexcept {}
};

struct Seconds {
    double seconds;
    explicit Seconds(double s) : seconds(s) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<>) const {
        detail::SetCurrentWait(detail::WaitKind::Seconds, seconds);
    }
    void await_resume() const noexcept {}
};

struct WaitUntil {
    std::function<bool()> predicate;
    explicit WaitUntil(std::function<bool()> p) : predicate(std::move(p)) {}
    bool await_ready() const { return predicate(); }
    void await_suspend(std::coroutine_handle<>) const {
        detail::SetCurrentWait(detail::WaitKind::Until, 0, predicate);
    }
    void await_resume() const noexcept {}
};

// A single value delivered later on the main thread; a routine can co_await its Future.
template <class T>
class Promise;

template <class T>
class Future {
public:
    Future() = default;
    bool Ready() const { return m_state && m_state->value.has_value(); }
    const T& Value() const { return *m_state->value; }

    bool await_ready() const { return !m_state || Ready(); }
    void await_suspend(std::coroutine_handle<>) const {
        auto state = m_state;
        detail::SetCurrentWait(detail::WaitKind::Until, 0, [state] { return state->value.has_value(); });
    }
    std::optional<T> await_resume() const { return m_state ? m_state->value : std::nullopt; }

private:
    friend class Promise<T>;
    struct State {
        std::optional<T> value;
    };
    std::shared_ptr<State> m_state;
};

template <class T>
class Promise {
public:
    Promise() : m_state(std::make_shared<typename Future<T>::State>()) {}
    Future<T> GetFuture() const {
        Future<T> f;
        f.m_state = m_state;
        return f;
    }
    void Resolve(T value) { m_state->value = std::move(value); }

private:
    std::shared_ptr<typename Future<T>::State> m_state;
};

}  // namespace holo
