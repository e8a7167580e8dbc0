// `holostage run SCRIPT.jsonl`: the headless host.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>
#include <iostream>

#include <holo/core/Log.h>
#include <holo/core/Time.h>

#include "Command.h"
#include "bridge/AppConst.h"
#include "bridge/GameEntry.h"
#include "bridge/HostProtocol.h"
#include "bridge/UGuiForm.h"
#include "bridge/UIExtension.h"
#include "run/Runner.h"

namespace holostage::app {

// The map is a function-local static, built on the first call. Registrations at namespace scope in
// several source files can therefore add to it whatever order those files are initialised in.
std::map<std::string, RunnerAction>& RunnerActions() {
    static std::map<std::string, RunnerAction> actions;
    return actions;
}

// One compact JSON value per line, flushed at once so a program reading the pipe sees the event
// before the next frame runs. Diagnostics go to stderr, which keeps stdout parseable.
void RunnerContext::Print(const holo::Json& line) {
    std::cout << holo::DumpJson(line) << '\n' << std::flush;
}

void RunnerContext::OnHostEvent(const std::string& method, const std::optional<std::string>& value) {
    holo::Json line;
    line["method"] = method;
    // An event without an argument prints "arg": null, which keeps it distinct from one whose
    // argument is an empty string.
    line["arg"] = value ? holo::Json(*value) : holo::Json();
    Print(line);
    for (const std::string& problem : CheckHostEvent(value))
        std::fprintf(stderr, "holostage: protocol: %s\n", problem.c_str());
    std::string message;
    if (value) {
        // Exceptions are off: text that is not JSON gives a discarded value, which fails
        // is_object() and leaves the message empty.
        holo::Json payload = holo::Json::parse(*value, nullptr, false);
        if (payload.is_object() && payload.contains("message") && payload["message"].is_string())
            message = payload["message"].get<std::string>();
    }
    // Events without a readable "message" are queued too, as an empty string, so the queue keeps
    // one entry per event in order of arrival.
    m_unclaimed.push_back(message);
}

// Looks in the queue before it ticks, so an event that arrived during an earlier script line still
// counts. With maxFrames 2 it looks three times and ticks twice; with 0 it looks once and runs no
// frame.
bool RunnerContext::WaitForEvent(const std::string& message, int maxFrames) {
    for (int frame = 0;; ++frame) {
        for (auto it = m_unclaimed.begin(); it != m_unclaimed.end(); ++it)
            if (*it == message) {
                // Drops the match and whatever came before it. With a, b, c queued, waiting for b
                // leaves only c, and a later wait for a needs a new event.
                m_unclaimed.erase(m_unclaimed.begin(), it + 1);
                return true;
            }
        if (frame >= maxFrames) break;
        WaitTick();
    }
    error = "no \"" + message + "\" event within " + std::to_string(maxFrames) + " frames";
    return false;
}

void RunnerContext::Tick(int frames) {
    for (int i = 0; i < frames; ++i) TickOnce(realtime);
}

// Paced even when the run is not in real time, so that work which takes wall-clock time can
// finish. At 1/60 s per frame, 600 of these frames last about ten seconds.
void RunnerContext::WaitTick() {
    TickOnce(true);
}

void RunnerContext::TickOnce(bool paced) {
    const double step = app.Options().frameDelta;
    // A frame hook, when set, replaces the application's own tick, so the hook has to advance the
    // application itself.
    if (frame)
        frame();
    else
        app.Tick();
    const auto now = std::chrono::steady_clock::now();
    // An unpaced frame moves the start of the pacing to now. Without this, a later paced stretch
    // would be measured from long ago and run without sleeping until it caught up.
    if (!paced || step <= 0 || holo::Time::captureFramerate > 0) {
        m_paceStart = now;
        m_pacedFrames = 0;
        return;
    }
    ++m_pacedFrames;
    // The due time is counted from the start of the stretch, not from the previous frame, so
    // oversleeping does not add up. With a step of 0.02 the third paced frame is due 60 ms after
    // the start; a late frame skips the sleep.
    const auto due = m_paceStart + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                       std::chrono::duration<double>(step * static_cast<double>(m_pacedFrames)));
    if (now < due) std::this_thread::sleep_until(due);
}

holo::Json HostCommand(const char* message,
                       std::initializer_list<std::pair<const char*, holo::Json>> fields) {
    holo::Json j;
    j["message"] = message;
    // Fields are assigned after "message", so a repeated key takes the last value.
    for (const auto& [key, value] : fields) j[key] = value;
    return j;
}

// Builds the commands in sending order, resource path first and start mode last. An empty server
// or token leaves its command out, while language and mode are sent even when empty.
std::vector<holo::Json> HostStartCommands(const std::string& resources, const std::string& server,
                                          const std::string& token, const std::string& language,
                                          const std::string& mode) {
    std::vector<holo::Json> commands;
    commands.push_back(HostCommand("resourcePath", {{"path", resources}}));
    if (!server.empty())
        commands.push_back(HostCommand("server", {{"server", server}}));
    if (!token.empty())
        commands.push_back(HostCommand("token", {{"token", token}}));
    commands.push_back(HostCommand("language", {{"language", language}}));
    // The nested braces become objects: {"inset":{"top":"0","bottom":"0"}}. The insets are
    // strings, not numbers.
    commands.push_back(HostCommand("layout", {{"layout", {{"inset", {{"top", "0"}, {"bottom", "0"}}}}}}));
    commands.push_back(HostCommand("unityStartMode", {{"mode", mode}}));
    return commands;
}

// Returns null with the reason in error, telling a name that is no form id from a form that is not
// open. A successful call leaves error as it was.
UGuiForm* RunnerContext::FindForm(const std::string& formName) {
    UIFormId id;
    if (!ParseUIFormId(formName, id)) {
        error = "unknown form '" + formName + "'";
        return nullptr;
    }
    UGuiForm* form = UIExtension::GetUIForm(GameEntry::UI(), id);
    if (!form) error = "form '" + formName + "' is not open";
    return form;
}

namespace {

// A missing or non-numeric value gives the fallback instead of an error, and a fraction is cut
// off: 2.9 becomes 2, while "5" in quotes is ignored.
int IntOf(const holo::Json& line, const char* key, int fallback) {
    auto it = line.find(key);
    return it != line.end() && it->is_number() ? it->get<int>() : fallback;
}

bool Frames(RunnerContext& ctx, const holo::Json& line) {
    const int n = IntOf(line, "n", 1);
    if (n < 0) {
        ctx.error = "\"n\" must not be negative";
        return false;
    }
    ctx.Tick(n);
    return true;
}

bool Seconds(RunnerContext& ctx, const holo::Json& line) {
    auto it = line.find("t");
    if (it == line.end() || !it->is_number() || it->get<double>() < 0) {
        ctx.error = "\"t\" must be a number of seconds";
        return false;
    }
    // Measured on the engine's clock, not the wall clock. The 1e-9 margin absorbs rounding: sixty
    // steps of 1/60 may sum to just under 1 and would otherwise cost a 61st frame.
    const double until = holo::Time::time + it->get<double>();
    while (holo::Time::time + 1e-9 < until) ctx.Tick();
    return true;
}

bool WaitEvent(RunnerContext& ctx, const holo::Json& line) {
    auto it = line.find("message");
    if (it == line.end() || !it->is_string()) {
        ctx.error = "waitEvent needs \"message\"";
        return false;
    }
    return ctx.WaitForEvent(it->get<std::string>(), IntOf(line, "maxFrames", 600));
}

bool Dump(RunnerContext& ctx, const holo::Json&) {
    holo::Json line;
    // Wrapped under its own key so a reader can tell it from event lines, which carry "method".
    line["dump"] = ctx.app.Dump();
    ctx.Print(line);
    return true;
}

}  // namespace

HOLO_RUNNER_ACTION("frames", Frames);
HOLO_RUNNER_ACTION("seconds", Seconds);
HOLO_RUNNER_ACTION("waitEvent", WaitEvent);
HOLO_RUNNER_ACTION("dump", Dump);

// False tells the caller to stop the script. Blank lines succeed, and "\r" counts as blank so that
// CRLF files work.
bool RunScriptLine(RunnerContext& ctx, const std::string& text, const std::string& where) {
    if (text.find_first_not_of(" \t\r") == std::string::npos)
        return true;
    holo::Json line = holo::Json::parse(text, nullptr, false);
    if (!line.is_object() || !line.contains("do")) {
        // Anything else is a host command, handed over exactly as written.
        for (const std::string& problem : CheckHostCommand(text))
            std::fprintf(stderr, "holostage %s: protocol: %s\n", where.c_str(), problem.c_str());
        // Protocol problems are only reported; the command is still delivered and the line counts
        // as a success.
        ctx.app.AcceptCommand(text);
        return true;
    }
    // A "do" that is not a string is looked up as an empty name, which avoids a type exception
    // here, outside the try block.
    const std::string action = line["do"].is_string() ? line["do"].get<std::string>() : "";
    auto it = RunnerActions().find(action);
    if (it == RunnerActions().end()) {
        std::fprintf(stderr, "holostage %s: unknown action '%s'\n", where.c_str(), action.c_str());
        return false;
    }
    // Cleared so that a failure message cannot come from an earlier line.
    ctx.error.clear();
    bool ok = false;
    // An exception, such as a JSON type error inside an action, becomes an ordinary failure of
    // this line.
    try {
        ok = it->second(ctx, line);
    } catch (const std::exception& e) {
        ctx.error = e.what();
    }
    // The return value decides, not the text: an action may succeed and still leave something in
    // error, as layoutAudit does with "report".
    if (!ok)
        std::fprintf(stderr, "holostage %s: %s failed: %s\n", where.c_str(), action.c_str(),
                     ctx.error.c_str());
    return ok;
}

bool& DemoRealtime() {
    static bool realtime = false;
    return realtime;
}

bool& DemoAudit() {
    static bool audit = false;
    return audit;
}

// The first entry is the main language, so the list must not be left empty: DemoLanguage() takes
// its front.
std::vector<std::string>& DemoLanguages() {
    static std::vector<std::string> languages{"en"};
    return languages;
}

const std::string& DemoLanguage() {
    return DemoLanguages().front();
}

// "report" makes the audit print its findings without failing the step. The language list is added
// only from two entries up; with one, the screens are audited as they stand.
holo::Json DemoAuditStep(const std::string& name) {
    holo::Json step;
    step["do"] = "layoutAudit";
    step["name"] = name;
    step["report"] = true;
    if (DemoLanguages().size() > 1)
        step["languages"] = DemoLanguages();
    return step;
}

int RunScript(const std::string& path, const ApplicationOptions& options, bool realtime) {
    std::ifstream in(path);
    if (!in)
        return Failure("run", "cannot read the script '" + path + "': " + std::strerror(errno));
    // Held by pointer so construction can sit inside the try block while the application lives on
    // after it.
    std::unique_ptr<Application> started;
    try {
        started = std::make_unique<Application>(options);
    } catch (const std::exception& e) {
        return Failure("run", e.what());
    }
    Application& application = *started;
    RunnerContext ctx(application);
    ctx.realtime = realtime;
    // Connected before start-up, so events sent while starting are printed and queued, and the
    // script's first waitEvent can match one of them.
    application.SetHost([&ctx](const std::string& method, const std::optional<std::string>& value) {
        ctx.OnHostEvent(method, value);
    });
    if (!application.RunUntilReady()) {
        return Failure("run", "start-up did not finish");
    }
    std::string text;
    int lineNumber = 0;
    while (std::getline(in, text)) {
        // Blank lines are counted too, so the reported place matches the line in an editor.
        ++lineNumber;
        if (!RunScriptLine(ctx, text, "run: " + path + ":" + std::to_string(lineNumber)))
            return 1;
    }
    return 0;
}

namespace {

constexpr const char* kUsage =
    "usage: holostage run SCRIPT.jsonl [--assets DIR] [--deployment FILE] [--dt SECONDS] "
    "[--debug]\n"
    "                     [--out DIR] [--no-render] [--window]\n"
    "  SCRIPT.jsonl       one host command or runner action {\"do\": ...} per line\n"
    "  --assets DIR       the assets folder (default: the one shipped beside the program)\n"
    "  --deployment FILE  deployment settings (default: HOLOSTAGE_DEPLOYMENT or the assets' own)\n"
    "  --dt SECONDS       simulated seconds per frame (default 1/60; 0 follows the real clock)\n"
    "  --out DIR          where saved clips and videos whose upload did not finish are kept\n"
    "                     (default: Output in the \"resourcePath\" folder)\n"
    "  --debug            the debug switch\n"
    "  --no-render        no graphics device\n"
    "  --window           a desktop window instead of headless\n";

int RunCommand(std::span<const std::string> args) {
    ApplicationOptions options;
    std::string script;
    for (CommandArgs a("run", args); a.Next();) {
        if (a.Is("--assets") || a.Is("--deployment") || a.Is("--out")) {
            // Copied first because both the placeholder in the error text and the field to fill
            // are chosen by it.
            const std::string option = a.Arg();
            const std::string* v = a.Value(option == "--deployment" ? "FILE" : "DIR");
            if (!v)
                return a.Error();
            (option == "--assets" ? options.assetsDir
             : option == "--out"  ? options.outputDir
                                  : options.deploymentFile) = *v;
        } else if (a.Is("--dt")) {
            const std::string* v = a.Value("SECONDS");
            if (!v)
                return a.Error();
            try {
                std::size_t used = 0;
                // std::stod stops at the first character it cannot use, so the count is compared
                // with the length: "0.5s" uses 3 of 4 characters and is refused. The throw shares
                // the handler for stod's own exceptions.
                options.frameDelta = std::stod(*v, &used);
                if (used != v->size() || options.frameDelta < 0)
                    throw std::invalid_argument(*v);
            } catch (const std::exception&) {
                return a.Error("--dt needs seconds, 0 or more, got '" + *v + "'");
            }
        } else if (a.Is("--debug")) {
            options.debug = true;
        } else if (a.Is("--no-render")) {
            options.render = false;
        } else if (a.Is("--window")) {
            options.window = true;
        } else if (a.IsOption() || !script.empty()) {
            // Reached by an unknown option and also by a second script name, since one run takes a
            // single script.
            return a.Unknown();
        } else {
            script = a.Arg();
        }
    }
    if (script.empty())
        return Missing("run", "SCRIPT.jsonl");
    return RunScript(script, options);
}
}  // namespace

HOLO_COMMAND("run", "run a script of host commands and runner actions headless", kUsage,
             RunCommand);

}  // namespace holostage::app
