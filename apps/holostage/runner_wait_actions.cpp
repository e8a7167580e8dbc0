// Runner actions that wait for work the composer does in the background.
//
// Frames that draw nothing take far less real time than a download or a model import, so a
// script cannot rely on a number of frames to cover them: it waits for the result instead.
#include <holo/core/Json.h>

#include "Runner.h"
#include "content/AssetBundleUtility.h"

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
        ctx.Tick();
    }
    ctx.error = "the bill did not reach " + std::to_string(wanted) + " materials within " +
                std::to_string(maxFrames) + " frames";
    return false;
}

}  // namespace

HOLO_RUNNER_ACTION("waitBill", WaitBill);

}  // namespace holostage::app
