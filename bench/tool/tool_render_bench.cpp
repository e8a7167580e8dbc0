// The 3D-tool rendering, timed: from the save button to the "save" event (480 rendered frames
// of the whole phone screen at a capture rate of 30, encoded into a 1024 x 1024 MP4 and
// finished), against the ffmpeg program encoding 480 raw 1024 x 1024 frames with the
// recorder's settings (libx264 veryfast with EncoderSettings.h's threads and x264 options,
// 5,909,760 bit/s, a key frame every 90 frames), fed through a pipe. Runs interleave; medians are printed.
//
//   bench_tool_render [--runs N] [--scene sphere|text|hologram|all]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <holo/core/Json.h>
#include <holo/core/Log.h>
#include <holo/core/Time.h>
#include <holo/media/EncoderSettings.h>
#include <holo/ui/Toggle.h>

#include "bridge/AppConst.h"
#include "bridge/Application.h"
#include "bridge/GameEntry.h"
#include "bridge/Procedures.h"
#include "bridge/UIExtension.h"
#include "render/MyRecorderVideo.h"
#include "screens/ChooseModuleForm.h"
#include "screens/MainForm.h"

namespace {

using Clock = std::chrono::steady_clock;
// Width and height in one number, because the frames are square; FfmpegOnce uses it for the
// buffer, the pixel loops and the -s argument.
constexpr int kSize = 1024;
// 16 seconds at 30 frames a second, 16 x 30 = 480, so the reference encodes as much video as the
// rendering it is compared with.
constexpr int kFrames = 480;

// Reads the steady clock, which never jumps when the system time is adjusted, so an interval
// cannot come out negative.
double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Takes its own copy, so sorting leaves the caller's run order alone. An even count yields the
// upper of the two middle values: with 4 runs it is element 2 of the sorted list, not an average.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Seconds from save to "save" with the scene showing `scene`.
double RenderOnce(const std::string& scene) {
    using namespace holostage;
    // The runs share one process, so what an earlier run left in these statics is reset before the
    // next Application exists. With Mode empty, the start command below counts as a first start
    // rather than a change of mode.
    AppConst::Mode.clear();
    ProcedureMain::ResetForTests();
    ChooseModuleForm::ResetStyleState();
    holo::Time::captureFramerate = 0;
    ApplicationOptions options;
    options.assetsDir = std::string(HOLO_SOURCE_DIR) + "/assets";
    Application app(options);
    bool saved = false;
    std::string path;
    // The lambda holds references to the locals saved and path, so it may only be called while
    // this function is running. Parsing without exceptions turns a malformed event into a
    // discarded value, which is_object then filters out like a missing one.
    app.SetHost([&](const std::string&, const std::optional<std::string>& v) {
        const holo::Json event = v ? holo::Json::parse(*v, nullptr, false) : holo::Json();
        if (!event.is_object() || event.value("message", "") != "save")
            return;
        saved = true;
        path = event.value("url", "");
    });
    app.RunUntilReady();
    app.AcceptCommand(R"({"message":"unityStartMode","mode":"3dTool"})");
    // Gives the forms opened by the mode command some frames to appear before they are looked up;
    // a form that is still absent ends the run with -1.
    for (int i = 0; i < 20; ++i) app.Tick();
    ChooseModuleForm* chooser = ChooseModuleForm::Open();
    if (!chooser)
        return -1;
    // Only "text" and "hologram" change anything here; for "sphere" the chooser stays as it
    // opened.
    if (scene == "text")
        chooser->ShowToolVText();
    if (scene == "hologram") {
        chooser->toggle_picture->SetIsOn(true);
        chooser->Type1Button();
    }
    for (int i = 0; i < 20; ++i) app.Tick();
    auto* home = UIExtension::GetUIForm<MainForm>(GameEntry::UI(), UIFormId::MainForm);
    if (!home)
        return -1;
    // The clock starts after start-up, scene choice and settling frames, so only the work from the
    // button to the event is measured.
    const auto start = Clock::now();
    home->SaveBtn();
    // The bound of 5000 ticks keeps a rendering that never reports from hanging the bench; saved
    // then stays false and the result is -1.
    for (int i = 0; i < 5000 && !saved; ++i) app.Tick();
    const double seconds = Seconds(start);
    std::error_code ec;
    // The elapsed time has already been taken, so deleting the video does not count. The error
    // code overload keeps a failed removal from throwing.
    if (!path.empty())
        std::filesystem::remove(path, ec);
    return saved ? seconds : -1;
}

double FfmpegOnce(const std::string& out) {
    // Bit rate, preset, threads, key frame distance and x264 options come from the same constants
    // the recorder's code exposes, so a change there moves the reference with it.
    const std::string command =
        "ffmpeg -v error -y -f rawvideo -pix_fmt rgba -s " + std::to_string(kSize) + "x" +
        std::to_string(kSize) + " -r 30 -i - -c:v libx264 -preset " + holo::media::kEncoderPreset +
        " -threads " + std::to_string(holo::media::kEncoderThreads) + " -b:v " +
        std::to_string(holostage::MyRecorderVideo::VideoBitRate) + " -g " +
        std::to_string(
            holo::media::KeyframeDistance(30, holostage::MyRecorderVideo::KeyframeInterval)) +
        " -x264-params " + holo::media::kX264Params + " -pix_fmt yuv420p -movflags +faststart " +
        out;
    // One frame is 1024 x 1024 x 4 = 4,194,304 bytes. The buffer is reused for all 480 frames,
    // about 2 GB through the pipe in total.
    std::vector<unsigned char> frame(static_cast<std::size_t>(kSize) * kSize * 4);
    // Starting the program and drawing the pattern are both inside the measured time.
    const auto start = Clock::now();
    FILE* pipe = popen(command.c_str(), "w");
    if (!pipe)
        return -1;
    for (int f = 0; f < kFrames; ++f) {
        // A moving pattern, so the encoder has real work.
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                // Rows are stored one after another with 4 bytes a pixel: x = 3, y = 2 gives (2 x
                // 1024 + 3) x 4 = 8204.
                unsigned char* p = &frame[(static_cast<std::size_t>(y) * kSize + x) * 4];
                // The casts keep the low 8 bits, so the pattern wraps: x = 255 in frame 1 gives
                // 258, stored as 2, and y = 0 in the next line gives -2, stored as 254.
                p[0] = static_cast<unsigned char>(x + f * 3);
                p[1] = static_cast<unsigned char>(y - f * 2);
                p[2] = static_cast<unsigned char>((x ^ y) + f);
                p[3] = 255;
            }
        // A short write means the pipe no longer takes data; pclose below then supplies the exit
        // status.
        if (std::fwrite(frame.data(), 1, frame.size(), pipe) != frame.size())
            break;
    }
    // Closing the pipe ends the input and waits for the program to exit, so the time returned
    // includes the last frames and finishing the file.
    const int rc = pclose(pipe);
    return rc == 0 ? Seconds(start) : -1;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 3;
    std::string which = "all";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // A flag that comes last without a value fails this test and ends in the usage text. A
        // count that is not a number is read as 0 and raised to 1.
        if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--scene" && i + 1 < argc)
            which = argv[++i];
        else {
            std::fprintf(
                stderr, "usage: bench_tool_render [--runs N] [--scene sphere|text|hologram|all]\n");
            return 2;
        }
    }
    holo::log::Init(spdlog::level::warn);
    const std::vector<std::string> scenes =
        which == "all" ? std::vector<std::string>{"sphere", "text", "hologram"}
                       : std::vector<std::string>{which};
    const std::string out =
        (std::filesystem::temp_directory_path() / "bench-tool-ffmpeg.mp4").string();
    std::vector<double> reference;
    // One list of times per scene, in the order of scenes, so both loops can use the same index.
    std::vector<std::vector<double>> ours(scenes.size());
    for (int r = 0; r < runs; ++r) {
        for (std::size_t s = 0; s < scenes.size(); ++s) {
            ours[s].push_back(RenderOnce(scenes[s]));
            std::fprintf(stderr, "run %d %s: %.2f s\n", r + 1, scenes[s].c_str(), ours[s].back());
        }
        reference.push_back(FfmpegOnce(out));
        std::fprintf(stderr, "run %d ffmpeg: %.2f s\n", r + 1, reference.back());
    }
    std::remove(out.c_str());
    const double ffmpeg = Median(reference);
    std::printf("ffmpeg program, 480 raw 1024x1024 frames: median %.2f s\n", ffmpeg);
    for (std::size_t s = 0; s < scenes.size(); ++s) {
        // The ratio divides the two medians: 12 s against 10 s prints 1.20. Without a positive
        // reference it prints 0.00 instead of dividing.
        const double t = Median(ours[s]);
        std::printf(
            "3D-tool rendering, %s, 16 s at 1024x1024: median %.2f s, %.2f x ffmpeg (goal <= 1.5 "
            "x)\n",
            scenes[s].c_str(), t, ffmpeg > 0 ? t / ffmpeg : 0.0);
    }
    return 0;
}
