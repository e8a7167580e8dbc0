// The headless host: runs a script of host commands and runner actions against one
// Application. Actions are registered by name; each file that adds actions registers them
// with HOLO_RUNNER_ACTION("name", fn), fn(RunnerContext&, const holo::Json& line) -> bool
// (false ends the run with the error the action set).
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <holo/core/Json.h>

#include "bridge/Application.h"

namespace holostage {
class UGuiForm;
}

namespace holostage::app {

class RunnerContext {
public:
    explicit RunnerContext(Application& application) : app(application) {}

    Application& app;
    // The reason the last failing action gave.
    std::string error;

    // Every host event in arrival order, printed as it arrives.
    void OnHostEvent(const std::string& method, const std::optional<std::string>& value);
    // Ticks until an event with this "message" arrives (or one already arrived and was not
    // waited for); false after maxFrames.
    bool WaitForEvent(const std::string& message, int maxFrames);
    // One frame, or `frames`. In real time (the default) the scripted clock never runs ahead of
    // the real one: outside a recording (whose frames follow the capture rate) each frame is
    // held until its simulated time has also passed on the wall clock, so a script's "wait 120
    // frames" means what it means to a person watching: two seconds. Otherwise frames run as
    // fast as their work allows, and a script waits for results (waitBill, waitEvent).
    void Tick(int frames = 1);
    // One frame of a wait for background work (a download, an import, the upload): held to the
    // wall clock even out of real time, so the work gets the real time the frames stand for
    // and the wait ends within a frame of its result.
    void WaitTick();
    bool realtime = true;
    // What one frame is; empty: the application's Tick (a windowed host also polls its window
    // and presents).
    std::function<void()> frame;
    // A form by its UIFormId name, if open; nullptr (and `error` set) otherwise.
    UGuiForm* FindForm(const std::string& formName);
    void Print(const holo::Json& line);

private:
    std::deque<std::string> m_unclaimed;  // messages of events not yet waited for
    std::chrono::steady_clock::time_point m_paceStart = std::chrono::steady_clock::now();
    long m_pacedFrames = 0;
    void TickOnce(bool paced);
};

// A host command: {"message": message} and the fields in their order.
holo::Json HostCommand(const char* message,
                       std::initializer_list<std::pair<const char*, holo::Json>> fields = {});
// What a host sends before the first screen: resource path, server and token (when given),
// language, no insets, then the mode.
std::vector<holo::Json> HostStartCommands(const std::string& resources, const std::string& server,
                                          const std::string& token, const std::string& language,
                                          const std::string& mode);

// The shown control a line names by "form" and "path" (nullptr and `ctx.error` set otherwise),
// and the screen point at its centre.
holo::Node* Control(RunnerContext& ctx, const holo::Json& line);
holo::Vec2 ScreenCentre(holo::Node& node);

using RunnerAction = std::function<bool(RunnerContext&, const holo::Json&)>;
std::map<std::string, RunnerAction>& RunnerActions();

struct RunnerActionRegistrar {
    RunnerActionRegistrar(const char* name, RunnerAction fn) { RunnerActions()[name] = std::move(fn); }
};

// Runs one script line: a runner action, or else a host command as written. False (the reason
// on stderr after "holostage " and `where`, e.g. "run: s.jsonl:3") when the action is unknown or failed.
bool RunScriptLine(RunnerContext& ctx, const std::string& text, const std::string& where);
// Runs a script file; returns the process exit code.
int RunScript(const std::string& path, const ApplicationOptions& options, bool realtime = true);
// Whether the demos hold their frames to the wall clock (`holostage demo --realtime`, for a
// demo shown to people); by default a journey takes only the time its work needs.
bool& DemoRealtime();
// Whether the demos audit the screen's layout at each step (`holostage demo --audit`), ending
// the journey at the first step whose screen cuts a control, overflows a text or has a target
// too small to touch; and the languages of `--language` ("en"): the host starts in the first,
// and each audited screen is audited in every one of them, in that order.
bool& DemoAudit();
std::vector<std::string>& DemoLanguages();
const std::string& DemoLanguage();
// A demo step's audit: {"do":"layoutAudit","name":N,"report":true}, with the demo's languages
// when there are more than one.
holo::Json DemoAuditStep(const std::string& name);

}  // namespace holostage::app

#define HOLO_RUNNER_ACTION_CAT2(a, b) a##b
#define HOLO_RUNNER_ACTION_CAT(a, b) HOLO_RUNNER_ACTION_CAT2(a, b)
#define HOLO_RUNNER_ACTION(name, fn) \
    static ::holostage::app::RunnerActionRegistrar HOLO_RUNNER_ACTION_CAT(s_action_, __LINE__){name, fn}
