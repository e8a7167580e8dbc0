// Runner actions that wait for work the composer does in the background, and a time mark for
// benchmarks.
//
// Frames that draw nothing take far less real time than a download or a model import, so a
// script cannot rely on a number of frames to cover them: it waits for the result instead.
#include <time.h>

#include <holo/core/Json.h>

#include "content/AssetBundleUtility.h"
#include "run/Runner.h"

namespace holostage::app {

namespace {

// {"do":"waitBill","materials":N,"maxFrames":M}: ticks until the bill lists N materials, which
// it does once their content has arrived.
bool WaitBill(RunnerContext& ctx, const holo::Json& line) {
    auto count = line.find("materials");
    if (count == line.end() || !count->is_number_integer() || count->get<int>() < 0) {
        ctx.error = "waitBill needs \"materials\", a count";
        return false;
    }
    auto limit = line.find("maxFrames");
    const int maxFrames =
        limit != line.end() && limit->is_number_integer() ? limit->get<int>() : 20000;
    const auto wanted = static_cast<std::size_t>(count->get<int>());
    for (int frame = 0;; ++frame) {
        const holo::Json bill =
            holo::Json::parse(AssetBundleUtility::Instance()->GetBill(), nullptr, false);
        if (bill.is_array() && bill.size() >= wanted)
            return true;
        if (frame >= maxFrames)
            break;
        ctx.WaitTick();
    }
    ctx.error = "the bill did not reach " + std::to_string(wanted) + " materials within " +
                std::to_string(maxFrames) + " frames";
    return false;
}

double ClockSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// {"do":"mark","name":N}: prints {"mark":N,"wallSeconds":..,"cpuSeconds":..}, the monotonic
// clock and the CPU time of the whole process (every thread), so a phase can be timed.
bool Mark(RunnerContext& ctx, const holo::Json& line) {
    holo::Json out;
    out["mark"] = line.value("name", std::string());
    out["wallSeconds"] = ClockSeconds(CLOCK_MONOTONIC);
    out["cpuSeconds"] = ClockSeconds(CLOCK_PROCESS_CPUTIME_ID);
    ctx.Print(out);
    return true;
}

}  // namespace

HOLO_RUNNER_ACTION("waitBill", WaitBill);
HOLO_RUNNER_ACTION("mark", Mark);

}  // namespace holostage::app
