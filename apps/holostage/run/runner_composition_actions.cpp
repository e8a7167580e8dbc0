// Runner actions on the composition as a document: save it to a file, rebuild one from a file,
// undo and redo.
#include <optional>

#include "document/Composition.h"
#include "document/EditHistory.h"
#include "run/Runner.h"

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

// {"do":"undo"} / {"do":"redo"}: one step back or forward, waiting until it is rebuilt.
bool Step(RunnerContext& ctx, bool undo) {
    if (!(undo ? EditHistory::Undo() : EditHistory::Redo())) {
        ctx.error = undo ? "there is nothing to undo" : "there is nothing to redo";
        return false;
    }
    for (int frame = 0; ApplyingComposition(); ++frame) {
        if (frame > 6000) {
            ctx.error = "the step was not rebuilt within 6000 frames";
            return false;
        }
        ctx.Tick();
    }
    // The keeper sees the rebuilt composition before the next line edits it.
    ctx.Tick(2);
    return true;
}

}  // namespace

HOLO_RUNNER_ACTION("undo", [](RunnerContext& ctx, const holo::Json&) { return Step(ctx, true); });
HOLO_RUNNER_ACTION("redo", [](RunnerContext& ctx, const holo::Json&) { return Step(ctx, false); });
HOLO_RUNNER_ACTION("saveComposition", SaveComposition);
HOLO_RUNNER_ACTION("openComposition", OpenComposition);

}  // namespace holostage::app
