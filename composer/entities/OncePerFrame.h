// Bounds the work a text item does when its words change many times in one frame (a paste
// types every character in one frame, one change each): changes are built at once while the
// frame's budget of characters lasts; past it, only the last change is built, once, at the
// frame's end. A few changes in a frame still build at once, as callers expect. The deferred
// build is a routine of the owner, so it stops with it. Main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include <holo/core/Component.h>
#include <holo/core/Routine.h>
#include <holo/core/Time.h>

namespace holostage {

class OncePerFrame {
public:
    // Characters built at once per frame before later changes wait for the frame's end.
    static constexpr std::size_t kCharactersPerFrame = 512;

    // `characters`: the size of the work (the text's length).
    void Request(holo::Component& owner, std::size_t characters, std::function<void()> work) {
        State& s = *m_state;
        if (s.frame != holo::Time::frameCount) {
            s.frame = holo::Time::frameCount;
            s.spent = 0;
        }
        if (!s.scheduled && s.spent + characters <= kCharactersPerFrame) {
            s.spent += characters;
            work();
            return;
        }
        s.pending = std::move(work);
        if (!s.scheduled) {
            s.scheduled = true;
            owner.StartRoutine(Flush(m_state));
        }
    }
    // Drops a deferred build (the item is cleared or unloaded).
    void Cancel() { m_state->pending = nullptr; }

private:
    struct State {
        std::int64_t frame = -1;
        std::size_t spent = 0;
        bool scheduled = false;
        std::function<void()> pending;
    };
    static holo::Routine Flush(std::shared_ptr<State> state) {
        struct Scheduled {
            State* s;
            ~Scheduled() { s->scheduled = false; }
        } scheduled{state.get()};
        co_await holo::EndOfFrame();
        std::function<void()> work = std::move(state->pending);
        state->pending = nullptr;
        state->scheduled = false;
        if (work)
            work();
    }
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

}  // namespace holostage
