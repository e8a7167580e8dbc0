// A paste arrives in one frame: 1,000 characters typed into a text item's input field at once.
// For each text kind (free-mode 3D text and label, the 3D tool's text sphere and solid text)
// this measures the paste frame's time (the slowest of it and the two frames after, which take
// deferred work) and the process's peak memory from just before the paste, each kind in a
// fresh process. The reference is the same item with 10 characters typed in one frame,
// measured in the same run; runs interleave and the medians are printed.
//
//   text_paste_bench [--repetitions N] [--characters N]
// Goals: peak under 400 MB and the frame under 100 ms for 1,000 characters.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <holo/devcloud/Server.h>
#include <holo/ui/Input.h>
#include <holo/ui/InputField.h>

#include "bridge/AppConst.h"
#include "bridge/Application.h"
#include "bridge/GameEntry.h"
#include "bridge/UIExtension.h"
#include "entities/LabelEntity.h"
#include "screens/ChooseModuleForm.h"
#include "screens/CommonEditForm.h"
#include "screens/FreeCreateForm.h"
#include "screens/LabelEditForm.h"

// Plays two roles in one executable. Without --child, main starts the same program again through
// Spawn for each kind and paste length; with it, RunChild hosts the application, types the paste
// and prints a line of two numbers. Spawn redirects the child's output to a temporary file and
// parses its last line, so the format of that line is the contract between the two processes. A
// non-zero exit status from the child drops that sample and makes the parent exit with 1 after the
// medians are printed.
extern char** environ;

using namespace holostage;
namespace fs = std::filesystem;

namespace {

// RunChild compares these strings literally: vtext and label take the free-mode path, anything
// else opens the 3D tool. A new kind without a branch of its own would therefore be measured as
// sphere.
const char* kKinds[] = {"vtext", "label", "sphere", "tooltext"};

// Mixed scripts, as a paste from a chat would be.
std::string PasteOf(size_t characters) {
    static const char32_t* kPieces[] = {U"Sale 50% ", U"تخفيض ",        U"立体文字 ", U"नमस्ते ",
                                        U"สวัสดี ",     U"🎉👍🏽 ", U"Hello "};
    std::u32string text;
    // The 7 must match the number of pieces. Whole pieces are appended until the count is reached,
    // then resize cuts to exactly that many code points: a count of 10 keeps the 9 of "Sale 50% "
    // and one Arabic letter.
    for (size_t k = 0; text.size() < characters; ++k) text += kPieces[k % 7];
    text.resize(characters);
    std::string utf8;
    for (char32_t c : text) {
        if (c < 0x80) {
            utf8 += static_cast<char>(c);
        } else if (c < 0x800) {
            utf8 += static_cast<char>(0xC0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Three-byte form: U+7ACB gives E7 AB 8B, the top 4 bits in the lead byte and 6 in
            // each byte after it.
            utf8 += static_cast<char>(0xE0 | (c >> 12));
            utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            utf8 += static_cast<char>(0xF0 | (c >> 18));
            utf8 += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return utf8;
}

// The kernel reports this line in kB, and atof skips the padding and stops at the unit, so 204800
// becomes 200.0. Returns -1 when the line is absent.
double PeakMegabytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    return -1;
}

// One kind, one paste, in this process: prints "peak_mb frame_ms".
int RunChild(const std::string& kind, size_t characters) {
    const fs::path work =
        fs::temp_directory_path() / ("holostage-paste-bench-" + std::to_string(::getpid()));
    fs::create_directories(work);
    holo::devcloud::ServerOptions options;
    options.dataDir = work / "cloud";
    options.contentDir = fs::path(HOLO_SOURCE_DIR) / "samples" / "content";
    options.tokens = {"t"};
    auto cloud = std::make_unique<holo::devcloud::Server>(options);
    cloud->Start();
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // application is constructed. It needs the work directory to exist already, since a stream
    // creates none.
    std::ofstream(work / "deployment.json")
        << R"({"assetBucketBase":")" + cloud->BaseUrl() + R"("})";
    AppConst::SetPlatformPaths((work / "data").string(), (work / "cache").string(),
                               (work / "streaming").string());
    ApplicationOptions o;
    o.assetsDir = std::string(HOLO_SOURCE_DIR) + "/assets";
    o.deploymentFile = (work / "deployment.json").string();
    o.render = true;
    double peak = -1, frame = -1;
    {
        // The inner block destroys the application before the cloud stops and its directories are
        // removed.
        Application app(o);
        app.RunUntilReady();
        auto ticks = [&](int n) {
            for (int i = 0; i < n; ++i) app.Tick();
        };
        app.AcceptCommand(R"({"message":"resourcePath","path":")" + (work / "res").string() +
                          R"("})");
        holo::ui::InputField* field = nullptr;
        if (kind == "vtext" || kind == "label") {
            app.AcceptCommand(R"({"message":"unityStartMode","mode":"free"})");
            ticks(5);
            auto* free =
                UIExtension::GetUIForm<FreeCreateForm>(GameEntry::UI(), UIFormId::FreeCreateForm);
            if (kind == "vtext") {
                free->VTextButton();
                ticks(10);
                if (auto* f = UIExtension::GetUIForm<CommonEditForm>(GameEntry::UI(),
                                                                     UIFormId::CommonEditForm))
                    field = f->tmpinput_vtext;
            } else {
                free->LabelButton();
                // Waits at most 600 frames for a label entity to have its text, and leaves the
                // loop as soon as one does.
                for (int i = 0; i < 600; ++i) {
                    ticks(1);
                    bool ready = false;
                    for (auto* record : GameEntry::Entity().GetAllLoadedEntities())
                        if (auto* e = dynamic_cast<LabelEntity*>(record->logic))
                            ready = e->LabelText() != nullptr;
                    if (ready)
                        break;
                }
                if (auto* f = UIExtension::GetUIForm<LabelEditForm>(GameEntry::UI(),
                                                                    UIFormId::LabelEditForm))
                    field = f->tmpinput_vtext;
            }
        } else {
            app.AcceptCommand(R"({"message":"unityStartMode","mode":"3dTool"})");
            ticks(20);
            ChooseModuleForm* chooser = ChooseModuleForm::Open();
            if (chooser && kind == "tooltext") {
                chooser->VTextButton(true);
                ticks(10);
            }
            if (chooser)
                field = chooser->inputfield_content;
        }
        // Each path above leaves field null when its form did not open, so a missing screen ends
        // as a failed run and not as a measurement of nothing.
        if (!field) {
            std::fprintf(stderr, "%s: no input field to type into\n", kind.c_str());
            return 1;
        }
        field->ActivateInputField();
        ticks(5);
        // Fonts and glyphs the scripts need are loaded once per run; a first paste pays for
        // them whatever its length, so they are warmed by a short one, then cleared.
        if (std::getenv("HOLO_PASTE_COLD") == nullptr) {
            // One round of the seven pieces is 44 characters, so 70 touches every script at least
            // once. Setting HOLO_PASTE_COLD to any value, even an empty one, skips this.
            holo::Input::TypeText(PasteOf(70));
            ticks(10);
            // The field must be empty again, because the check after the paste expects it to hold
            // the paste and nothing else.
            field->SetText("");
        }
        ticks(30);
        const std::string paste = PasteOf(characters);
        // Writing 5 makes Linux reset the resident high-water mark to the current size. Memory
        // already resident still counts, so the result is the process's total peak, not its
        // growth.
        std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts from here
        // This call is outside the timed region; only the ticks that follow are timed.
        holo::Input::TypeText(paste);
        for (int i = 0; i < 3; ++i) {
            const auto start = std::chrono::steady_clock::now();
            app.Tick();
            frame = std::max(frame, std::chrono::duration<double, std::milli>(
                                        std::chrono::steady_clock::now() - start)
                                        .count());
        }
        peak = PeakMegabytes();
        // A field that cut or altered the paste would have done different work, so its figures are
        // rejected.
        if (field->text() != paste) {
            std::fprintf(stderr, "%s: the field holds %zu bytes, not the pasted %zu\n",
                         kind.c_str(), field->text().size(), paste.size());
            return 1;
        }
    }
    cloud->Stop();
    fs::remove_all(work);
    // Printed after the application is destroyed and the cloud stopped, so that their logging
    // cannot follow it; Spawn reads only the last line.
    std::printf("%.1f %.2f\n", peak, frame);
    return 0;
}

// Blocks until the child ends. peak and frame are meaningful only when this returns true.
bool Spawn(const std::string& kind, size_t characters, double& peak, double& frame) {
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string count = std::to_string(characters);
    // The name holds the parent's pid, so successive calls reuse one file. That works because each
    // call waits for its child and removes the file; concurrent calls would collide.
    const fs::path out = fs::temp_directory_path() /
                         ("holostage-paste-bench-" + std::to_string(::getpid()) + ".txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The child's error messages are discarded here, which is why a failing kind has to be run by
    // hand with --child to see them.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {self.c_str(), "--child", kind.c_str(), count.c_str(), nullptr};
    pid_t pid = 0;
    const int rc =
        posix_spawn(&pid, self.c_str(), &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // posix_spawn returns its error code directly, and waitpid is reached only if it succeeded. A
    // child killed by a signal fails WIFEXITED.
    if (rc != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s with %zu characters failed (spawn %d, status %d)\n", kind.c_str(),
                     characters, rc, status);
        return false;
    }
    // The figures are the last line; the log comes before them.
    std::ifstream in(out);
    std::string line, last;
    while (std::getline(in, line))
        if (!line.empty())
            last = line;
    fs::remove(out);
    // With no output, last is empty and sscanf does not return 2, so the run counts as failed.
    return std::sscanf(last.c_str(), "%lf %lf", &peak, &frame) == 2;
}

// Takes a copy, so the caller's order survives the sort. An even count gives the upper middle
// value: index 2 of 4.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--child")
        return RunChild(argv[2], static_cast<size_t>(std::atol(argv[3])));
    int repetitions = 3;
    size_t characters = 1000;
    // Options are read in pairs: a trailing option without a value is ignored, an unknown one is
    // skipped with its value, and non-numeric values become 1.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--repetitions")
            repetitions = std::max(1, std::atoi(argv[i + 1]));
        else if (option == "--characters")
            characters = static_cast<size_t>(std::max(1, std::atoi(argv[i + 1])));
    }
    constexpr size_t kReference = 10;
    std::map<std::string, std::vector<double>> peaks, frames, refPeaks, refFrames;
    bool ok = true;
    for (int r = 0; r < repetitions; ++r)
        for (const char* kind : kKinds) {
            double p = 0, f = 0;
            // The reference runs right before the full paste of the same kind, so slow drift of
            // the machine affects both alike.
            if (Spawn(kind, kReference, p, f)) {
                refPeaks[kind].push_back(p);
                refFrames[kind].push_back(f);
            } else {
                ok = false;
            }
            if (Spawn(kind, characters, p, f)) {
                peaks[kind].push_back(p);
                frames[kind].push_back(f);
            } else {
                ok = false;
            }
        }
    std::printf("%-9s %12s %12s %14s %14s %10s %10s\n", "kind", "peak MB", "frame ms",
                "ref peak MB", "ref frame ms", "peak x", "frame x");
    for (const char* kind : kKinds) {
        // A kind with no successful run gets an empty vector from operator[] and a median of 0;
        // the ratios below test for that before dividing.
        const double p = Median(peaks[kind]), f = Median(frames[kind]);
        const double rp = Median(refPeaks[kind]), rf = Median(refFrames[kind]);
        std::printf("%-9s %12.1f %12.2f %14.1f %14.2f %10.2f %10.2f\n", kind, p, f, rp, rf,
                    rp > 0 ? p / rp : 0, rf > 0 ? f / rf : 0);
    }
    std::printf("%zu characters in one frame against %zu, medians of %d interleaved runs\n",
                characters, kReference, repetitions);
    if (!ok)
        std::printf("some runs failed (run one with --child KIND N to see why)\n");
    return ok ? 0 : 1;
}
