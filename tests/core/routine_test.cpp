/*
 * Checks at which frame a suspended coroutine goes on. StartRoutine runs a routine up to its first
 * wait within the call itself, and later steps happen inside Engine::Tick or RunFrames. The
 * routines report through pointers to the test's locals, so the tests compare recorded frames, log
 * entries or times after a known number of frames.
 */
#include <gtest/gtest.h>

#include <holo/core/Dispatcher.h>
#include <holo/core/Engine.h>
#include <holo/core/Time.h>

#include <thread>

using namespace holo;

namespace {
class Host : public Component {
    HOLO_COMPONENT(Host)
};

Routine Count(std::vector<std::int64_t>* frames, int n) {
    // The frame is recorded before the wait, so n = 3 started at frame 0 gives 0, 1, 2; the resume
    // in frame 3 just ends the loop.
    for (int i = 0; i < n; ++i) {
        frames->push_back(Time::frameCount);
        co_await NextFrame();
    }
}

Routine Inner(std::vector<std::string>* log) {
    log->push_back("inner-start");
    co_await NextFrame();
    log->push_back("inner-end");
}

Routine Outer(std::vector<std::string>* log) {
    log->push_back("outer-start");
    co_await Inner(log);
    log->push_back("outer-end");
}

Routine WaitSeconds(double t, double* resumedAt) {
    co_await Seconds(t);
    *resumedAt = Time::time;
}
}  // namespace

TEST(Routines, RunToFirstAwaitThenOncePerFrame) {
    Engine engine;
    auto* host = engine.CreateNode("H")->AddComponent<Host>();
    std::vector<std::int64_t> frames;
    host->StartRoutine(Count(&frames, 3));
    EXPECT_EQ(frames, (std::vector<std::int64_t>{0}));
    engine.RunFrames(4);
    EXPECT_EQ(frames, (std::vector<std::int64_t>{0, 1, 2}));
}

TEST(Routines, AwaitingARoutineRunsItFirst) {
    Engine engine;
    auto* host = engine.CreateNode("H")->AddComponent<Host>();
    std::vector<std::string> log;
    host->StartRoutine(Outer(&log));
    EXPECT_EQ(log, (std::vector<std::string>{"outer-start", "inner-start"}));
    engine.Tick();
    EXPECT_EQ(log, (std::vector<std::string>{"outer-start", "inner-start", "inner-end", "outer-end"}));
}

TEST(Routines, SecondsFollowGameTimeAtCaptureRate) {
    Engine engine;
    Time::captureFramerate = 30;
    auto* host = engine.CreateNode("H")->AddComponent<Host>();
    // Negative until the routine resumes, since game time cannot produce that value.
    double resumedAt = -1;
    host->StartRoutine(WaitSeconds(1.0, &resumedAt));
    // At 30 frames a second, 29 frames make about 0.967 s, just short of the wait; the thirtieth
    // reaches 1.0.
    engine.RunFrames(29);
    EXPECT_LT(resumedAt, 0);
    engine.RunFrames(1);
    EXPECT_NEAR(resumedAt, 1.0, 1e-9);
    // A static setting that outlives this engine, so it is put back for the tests that follow.
    Time::captureFramerate = 0;
}

TEST(Routines, StopWhenOwnerIsDeactivatedOrDestroyed) {
    Engine engine;
    Node* node = engine.CreateNode("H");
    auto* host = node->AddComponent<Host>();
    std::vector<std::int64_t> frames;
    host->StartRoutine(Count(&frames, 100));
    engine.Tick();
    node->SetActive(false);
    engine.RunFrames(3);
    // One entry from StartRoutine and one from the Tick; the three inactive frames add none.
    EXPECT_EQ(frames.size(), 2u);
    node->SetActive(true);
    host->StartRoutine(Count(&frames, 100));
    Node::Destroy(node);
    engine.RunFrames(3);
    EXPECT_EQ(frames.size(), 4u) << "one resume in the frame of the destroy, then none";
}

TEST(Dispatcher, WorkerResultsRunOnTheMainThreadNextTick) {
    Engine engine;
    bool ranOnMain = false;
    std::thread worker([&] { Dispatcher::Post([&] { ranOnMain = Dispatcher::IsMainThread(); }); });
    // Joining first guarantees that the post has happened, so the flag is still false because the
    // work waits for a Tick.
    worker.join();
    EXPECT_FALSE(ranOnMain);
    engine.Tick();
    EXPECT_TRUE(ranOnMain);
}

TEST(Futures, ResumeTheAwaitingRoutineOnceResolved) {
    Engine engine;
    Promise<int> promise;
    int got = 0;
    // The lambda captures nothing on purpose: its arguments are copied into the coroutine frame,
    // whereas captures would stay in the closure object.
    auto waiter = [](Future<int> f, int* out) -> Routine {
        auto v = co_await f;
        *out = v.value_or(-1);
    };
    engine.StartRoutine(waiter(promise.GetFuture(), &got));
    engine.RunFrames(2);
    EXPECT_EQ(got, 0);
    promise.Resolve(7);
    engine.Tick();
    EXPECT_EQ(got, 7);
}
