// Runner actions on the composition as a document: save it to a file, rebuild one from a file.
#include <optional>

#include "Runner.h"
#include "document/Composition.h"

namespace holostage::app {

namespace {

std::string PathOf(RunnerContext& ctx, const holo::Json& line) {
    auto it = line.find("path");
    if (it == line.end() || !it->is_string() || it->get<std::string>().empty()) {
        ctx.error = "needs \"path\"";
        return {};
    }
    return it->get<std::string>();
}

// {"do":"saveComposition","path":FILE}: the composition on screen, as a document.
bool SaveComposition(RunnerContext& ctx, const holo::Json& line) {
    const std::string path = PathOf(ctx, line);
    if (path.empty())
        return false;
    return CaptureComposition().Write(path, ctx.error);
}

// {"do":"openComposition","path":FILE,"seconds":60}: rebuilds the document into the open
// screen and waits until every item is back.
bool OpenComposition(RunnerContext& ctx, const holo::Json& line) {
    const std::string path = PathOf(ctx, line);
    if (path.empty())
        return false;
    auto doc = CompositionDocument::Read(path, ctx.error);
    if (!doc)
        return false;
    double seconds = 60;
    if (auto it = line.find("seconds"); it != line.end() && it->is_number())
        seconds = it->get<double>();
    std::optional<std::pair<bool, std::string>> applied;
    ApplyComposition(
        *doc, [&](bool ok, const std::string& why) { applied.emplace(ok, why); }, seconds);
    while (!applied) ctx.Tick();
    if (!applied->first)
        ctx.error = applied->second;
    return applied->first;
}

}  // namespace

HOLO_RUNNER_ACTION("saveComposition", SaveComposition);
HOLO_RUNNER_ACTION("openComposition", OpenComposition);

}  // namespace holostage::app
