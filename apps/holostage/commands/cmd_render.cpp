// `holostage render COMPOSITION.json`: records a saved composition headless, without a screen
// to look at and without uploading, as the app records it: the composition is rebuilt into
// its mode's screen, the timeline is replayed from 00:00 and the same recording screen runs
// at the same capture rate; the video and the cover it takes half-way are kept here.
#include <cstdio>
#include <filesystem>
#include <optional>

#include <holo/core/Engine.h>
#include <holo/core/Log.h>
#include <holo/core/Time.h>
#include <holo/media/Mp4Recorder.h>

#include "Command.h"
#include "bridge/Contracts.h"
#include "bridge/EntityExtension.h"
#include "bridge/GameEntry.h"
#include "bridge/UIExtension.h"
#include "document/Composition.h"
#include "document/Drafts.h"
#include "render/VideoData.h"
#include "run/Runner.h"
#include "timeline/TimeLineForm.h"

namespace holostage::app {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "usage: holostage render COMPOSITION.json [--size N] [--out clip.mp4] [--cover cover.png]\n"
    "                        [--resources DIR] [--server URL] [--token T] [--assets DIR]\n"
    "                        [--deployment FILE] [--frame-digests FILE]\n"
    "  COMPOSITION.json   a composition document (docs/composition.md)\n"
    "  --size N           the video's side: 512, 720 or 1024 (default: the document's)\n"
    "  --out FILE         the video (default: the document's title, else its name, + .mp4)\n"
    "  --cover FILE       the cover picture (default: the video's path with .png)\n"
    "  --resources DIR    the host's resource folder, whose caches serve the content\n"
    "                     (default ~/.local/share/holostage)\n"
    "  --server URL       the cloud service, for content that is not cached (with --token)\n"
    "  --assets DIR, --deployment FILE   as for `holostage run`\n"
    "  --frame-digests FILE  append the MD5 of every frame handed to the encoder to FILE, one\n"
    "                     line a frame (a check that rendering did not change a pixel)\n"
    "Prints its progress on stderr and the video's and cover's paths on stdout.\n";

// Moves a file, copying when the target is on another file system.
bool MoveFile(const fs::path& from, const fs::path& to, std::string& error) {
    // One ec serves the whole function, because each call resets it. A failure to create the
    // folder is not checked on its own, as the rename and the copy then fail and supply the
    // message.
    std::error_code ec;
    if (to.has_parent_path())
        fs::create_directories(to.parent_path(), ec);
    fs::rename(from, to, ec);
    if (!ec)
        return true;
    // overwrite_existing makes the copy replace an older target; without it a second render to the
    // same name would fail here.
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        error = "cannot write '" + to.string() + "': " + ec.message();
        return false;
    }
    fs::remove(from, ec);
    return true;
}

int Render(const fs::path& input, int size, fs::path out, fs::path cover, std::string resources,
           const std::string& server, const std::string& token, ApplicationOptions options) {
    std::string error;
    auto doc = CompositionDocument::Read(input, error);
    if (!doc)
        return Failure("render", error);
    if (size)
        doc->size = size;
    if (out.empty()) {
        std::string name = doc->title.empty() ? input.stem().string() : doc->title;
        // Keeps a title such as "a/b" from naming a folder: it becomes a_b. The cast matters for
        // UTF-8, whose bytes from 0x80 up would be negative as a signed char and be replaced as if
        // they were control characters.
        for (char& c : name)
            if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20)
                c = '_';
        out = name + ".mp4";
    }
    if (cover.empty())
        cover = fs::path(out).replace_extension(".png");

    holo::log::Init();
    // A render composes nothing of its own: the drafts of the resource folder stay as they are.
    Drafts::SetEnabled(false);
    std::unique_ptr<Application> app;
    try {
        app = std::make_unique<Application>(options);
    } catch (const std::exception& e) {
        return Failure("render", e.what());
    }
    // No host app is listening, so what the application sends to one is dropped.
    app->SetHost([](const std::string&, const std::optional<std::string>&) {});
    if (!app->RunUntilReady())
        return Failure("render", "start-up did not finish");
    if (resources.empty())
        resources = AppConst::ResourcePath;
    // Plays the host's part: the start commands go in as JSON text through AcceptCommand, already
    // carrying the document's mode, before the composition is applied.
    for (const holo::Json& command : HostStartCommands(resources, server, token, "en", doc->mode))
        app->AcceptCommand(holo::DumpJson(command));
    for (int i = 0; i < 30; ++i) app->Tick();

    std::fprintf(stderr, "holostage render: rebuilding %zu items\n", doc->items.size());
    // Empty until the callback has reported. The callback may run inside ApplyComposition or
    // during a later tick; either way the loop below ends, and applied outlives it.
    std::optional<std::pair<bool, std::string>> applied;
    ApplyComposition(*doc, [&](bool ok, const std::string& why) { applied.emplace(ok, why); });
    while (!applied) app->Tick();
    if (!applied->first)
        return Failure("render", "the composition could not be rebuilt: " + applied->second);
    // The rebuilt scene settles for a moment, as it does before a user taps the output button.
    for (int i = 0; i < 30; ++i) app->Tick();

    // What the render settings' confirm does, in the input phase of a frame as a tap is, with
    // the results kept here (the timeline's replay starts content that plays by itself over).
    if (doc->mode == "free") {
        auto* timeline =
            UIExtension::GetUIForm<TimeLineForm>(GameEntry::UI(), UIFormId::TimeLineForm);
        if (!timeline || timeline->Blocks().empty())
            return Failure("render", "the composition has no item on the timeline");
    }
    std::optional<std::pair<std::string, std::string>> result;
    // The video is square, so one size serves as both sides. The title goes in unchanged; only the
    // file name derived above had characters replaced.
    VideoData data{doc->title.empty() ? input.stem().string() : doc->title, doc->size, doc->size};
    data.keepLocal = [&](const std::string& video, const std::string& picture) {
        result.emplace(video, picture);
    };
    // Guards the hook: should the input phase come round more than once before the hook is
    // removed, replay and recording still start only once.
    bool confirmed = false;
    holo::Engine* engine = holo::Engine::Current();
    const holo::Engine::HookId hook = engine->AddPhaseHook(holo::Phase::Input, [&] {
        if (confirmed)
            return;
        confirmed = true;
        // Content is rewound before the recording form opens, so that the recording begins with
        // the replay. Modes other than free rewind the template entity if it implements
        // ITemplateReplay; if it does not, the cast gives null and recording starts without a
        // replay.
        if (doc->mode == "free") {
            if (auto* timeline =
                    UIExtension::GetUIForm<TimeLineForm>(GameEntry::UI(), UIFormId::TimeLineForm))
                timeline->RePlay();
        } else if (auto* replay = dynamic_cast<ITemplateReplay*>(EntityExtension::GetEntity<Entity>(
                       GameEntry::Entity(), EntityId::TemplateEntity))) {
            replay->RePlay();
        }
        // std::any holds a copy of data, but the copied callback still refers to the local result,
        // so this function has to stay in its loop until the form has delivered or closed.
        UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::CommonLoadingForm, std::any(data));
    });
    // One tick runs the hook. It is removed straight after, because it refers to locals of this
    // function.
    app->Tick();
    engine->RemovePhaseHook(hook);
    const double start = holo::Time::time;
    int shown = -1;
    bool encoding = false;
    while (!result) {
        app->Tick();
        const double elapsed = holo::Time::time - start;
        const int percent = static_cast<int>(std::min(1.0, elapsed / TimeLineForm::Duration) * 100);
        // One line for each ten percent: 7 prints nothing, 12 prints and sets shown to 12, 19 is
        // skipped and 20 prints. The initial -1 divided by 10 truncates to 0, so there is no line
        // below ten percent.
        if (percent / 10 != shown / 10 && percent < 100) {
            shown = percent;
            std::fprintf(stderr, "holostage render: recording %d%%\n", percent);
        } else if (percent >= 100 && !encoding) {
            // The timeline's length has passed but the files have not been delivered yet; the flag
            // keeps this message to one line while the ticks go on.
            encoding = true;
            std::fprintf(stderr, "holostage render: recording 100%%, finishing the video\n");
        }
        // The form closing without a result is the sign of failure. result is tested again because
        // the last tick may have both delivered it and closed the form.
        if (!UIExtension::HasUIForm(GameEntry::UI(), UIFormId::CommonLoadingForm) && !result)
            return Failure("render", "the recording failed (see the log above)");
    }
    if (!MoveFile(result->first, out, error))
        return Failure("render", error);
    // An empty cover path means there is none to move, which is not an error. If moving the cover
    // fails, the video is already in its place.
    if (!result->second.empty() && !MoveFile(result->second, cover, error))
        return Failure("render", error);
    holo::Json line;
    line["video"] = out.string();
    line["cover"] = result->second.empty() ? holo::Json() : holo::Json(cover.string());
    // Progress goes to stderr, so a script can read this one object with both paths from stdout.
    std::printf("%s\n", holo::DumpJson(holo::Json{{"rendered", line}}).c_str());
    return 0;
}

int RenderCommand(std::span<const std::string> args) {
    ApplicationOptions options;
    std::string input, server, token;
    std::string resources;
    fs::path out, cover;
    int size = 0;
    for (CommandArgs a("render", args); a.Next();) {
        if (a.Is("--size")) {
            const std::string* v = a.Value("512, 720 or 1024");
            if (!v)
                return a.Error();
            // Compared as text, so "0720" is refused too and stoi below cannot fail.
            if (*v != "512" && *v != "720" && *v != "1024")
                return a.Error("--size must be 512, 720 or 1024, got '" + *v + "'");
            size = std::stoi(*v);
        } else if (a.Is("--frame-digests")) {
            const std::string* v = a.Value("FILE");
            if (!v)
                return a.Error();
            // Takes effect at once, while arguments are still being read. The path is made
            // absolute so that a later change of the working directory does not redirect it.
            holo::Mp4Recorder::SetFrameDigestFile(fs::absolute(*v));
        } else if (a.Is("--out") || a.Is("--cover")) {
            const bool isOut = a.Is("--out");
            const std::string* v = a.Value("FILE");
            if (!v)
                return a.Error();
            (isOut ? out : cover) = *v;
        } else if (a.Is("--resources") || a.Is("--server") || a.Is("--token") || a.Is("--assets") ||
                   a.Is("--deployment")) {
            const std::string option = a.Arg();
            const std::string* v = a.Value();
            if (!v)
                return a.Error();
            if (option == "--resources")
                resources = *v;
            else if (option == "--server")
                server = *v;
            else if (option == "--token")
                token = *v;
            else if (option == "--assets")
                options.assetsDir = *v;
            else
                options.deploymentFile = *v;
        } else if (a.IsOption() || !input.empty()) {
            return a.Unknown();
        } else {
            input = a.Arg();
        }
    }
    if (input.empty())
        return Missing("render", "COMPOSITION.json");
    return Render(input, size, out, cover, resources, server, token, options);
}

}  // namespace

HOLO_COMMAND("render", "record a saved composition headless, without uploading", kUsage,
             RenderCommand);

}  // namespace holostage::app
