// Records 900 frames at 1024 x 1024 with the MP4 recorder and, in the same run, has the ffmpeg
// program encode the same 900 raw frames with the same encoder settings. Prints both wall times,
// their ratio (the median of --runs tries), whether the two decode to the same pictures, the
// peak memory of each, and the same frame count recorded from a rendered scene.
//
//   media_bench [--frames N] [--size S] [--runs R] [--keep DIR]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "holo/core/Component.h"
#include "holo/core/Dispatcher.h"
#include "holo/core/Engine.h"
#include "holo/core/Node.h"
#include "holo/core/Time.h"
#include "holo/media/CameraInput.h"
#include "holo/media/EncoderSettings.h"
#include "holo/media/FixedIntervalClock.h"
#include "holo/media/Mp4Recorder.h"
#include "holo/media/Process.h"
#include "holo/render/Camera.h"
#include "holo/render/GraphicsDevice.h"
#include "holo/render/Light.h"
#include "holo/render/Material.h"
#include "holo/render/Mesh.h"
#include "holo/render/MeshFilter.h"
#include "holo/render/MeshRenderer.h"
#include "holo/render/RenderPipeline.h"

namespace {

using Clock = std::chrono::steady_clock;

// Feeds identical synthetic frames to two encoders, the recorder inside this process and an ffmpeg
// child reading from a pipe, and times each from its start to the finished file. Scene supplies
// the pixels, and a Figures value brings time, memory and size back to main, which alternates the
// two, compares their medians and turns the ratio into the exit status. A rendered scene is then
// timed with and without recording. The recorder reports completion through the Dispatcher, so
// main claims the main thread first and the waiting loops keep draining it.
constexpr int kBitRate = 5'909'760;
constexpr float kKeyframeInterval = 3.0f;
// The ffmpeg arguments and RunScene's captureFramerate spell out 30 themselves, so a new rate has
// to be entered there too.
constexpr float kFrameRate = 30.0f;

// A picture twice the frame size; frame i is a window that slides across it, so every frame
// differs from the last the way a moving camera's do, at the cost of a row copy.
class Scene {
public:
    // For size 1024 the picture is 2048 x 2048 pixels, or 16 MiB. It is built once, before any
    // timing, so a frame later costs only copying.
    explicit Scene(int size) : m_size(size), m_span(size * 2), m_pixels(m_span * m_span * 4) {
        std::uint32_t noise = 12345;
        for (int y = 0; y < m_span; ++y) {
            for (int x = 0; x < m_span; ++x) {
                // Unsigned arithmetic wraps, and the seed is fixed, so each run and both encoders
                // see the same grain.
                noise = noise * 1664525u + 1013904223u;
                const float fx = static_cast<float>(x) / m_span;
                const float fy = static_cast<float>(y) / m_span;
                const float rings =
                    0.5f + 0.5f * std::sin(40.0f * std::hypot(fx - 0.5f, fy - 0.5f));
                std::uint8_t* p = &m_pixels[(static_cast<std::size_t>(y) * m_span + x) * 4];
                p[0] = static_cast<std::uint8_t>(255 * fx * rings);
                p[1] = static_cast<std::uint8_t>(255 * fy);
                // The high bits are used because the low bits of such a generator repeat quickly.
                // The grain adds 0 to 31 to at most 160, so the sum stays at or below 191 and fits
                // the byte.
                p[2] = static_cast<std::uint8_t>(160 * rings + ((noise >> 24) & 31));
                p[3] = 255;
            }
        }
    }

    // The offsets run from 0 to m_span - m_size, so the window never leaves the picture. At size
    // 1024, frame 0 has ox = 512 and oy = 1024, and its last row is 1023 + 1024 = 2047, the
    // picture's last. A caller that passes the same buffer again avoids a new allocation.
    void Frame(int index, std::vector<std::uint8_t>& out) const {
        const double t = index / static_cast<double>(kFrameRate);
        const int ox = static_cast<int>((0.5 + 0.5 * std::sin(t * 0.7)) * (m_span - m_size));
        const int oy = static_cast<int>((0.5 + 0.5 * std::cos(t * 0.5)) * (m_span - m_size));
        out.resize(static_cast<std::size_t>(m_size) * m_size * 4);
        for (int y = 0; y < m_size; ++y)
            std::memcpy(&out[static_cast<std::size_t>(y) * m_size * 4],
                        &m_pixels[(static_cast<std::size_t>(y + oy) * m_span + ox) * 4],
                        static_cast<std::size_t>(m_size) * 4);
    }

private:
    int m_size;
    // Has to stay declared before m_pixels, whose length is computed from it during
    // initialisation.
    int m_span;
    std::vector<std::uint8_t> m_pixels;
};

// Finds the line that starts with field, colon included, and reads the number after it; stol skips
// the padding and stops before "kB". Returns -1 if the file cannot be opened or has no such line,
// as for a process that has already exited.
long StatusKb(const char* field, const std::string& process = "self") {
    std::ifstream status("/proc/" + process + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::strlen(field)));
    return -1;
}

// Resets the process's peak resident size to its current size (Linux clear_refs 5).
void ResetPeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The defaults describe a run that failed: ok is false and -1 marks memory that was not read. Only
// the recorder fills baseKb, since only it shares this process with the benchmark's own data.
struct Figures {
    double seconds = 0;
    long peakKb = -1;
    long baseKb = -1;
    std::uintmax_t bytes = 0;
    bool ok = false;
};

Figures RecordWithRecorder(const Scene& scene, int size, int frames,
                           const std::filesystem::path& out) {
    Figures f;
    std::vector<std::uint8_t> frame;
    // The peak is reset before the base is read, so the later VmHWM covers this run alone. The
    // scene's picture is already in the base; the frame buffer is not, and counts as growth.
    ResetPeakMemory();
    f.baseKb = StatusKb("VmRSS:");
    const auto start = Clock::now();
    // Declared outside the block so that it outlives the recorder. The block's end destroys the
    // recorder before the clock is read, which puts its teardown in the measured time.
    std::optional<holo::RecordingResult> result;
    {
        holo::Mp4Settings settings;
        settings.width = settings.height = size;
        settings.frameRate = kFrameRate;
        settings.videoBitRate = kBitRate;
        settings.keyframeInterval = kKeyframeInterval;
        settings.outputPath = out;
        holo::Mp4Recorder recorder(settings);
        holo::FixedIntervalClock clock(kFrameRate);
        for (int i = 0; i < frames; ++i) {
            scene.Frame(i, frame);
            // Scene stores its top row first, the order ffmpeg also expects of raw video.
            recorder.CommitFrame(frame, clock.Timestamp(), holo::RowOrder::TopDown);
        }
        recorder.FinishWriting([&](holo::RecordingResult r) { result = std::move(r); });
        while (!result) {
            // Draining lets the completion callback run on this thread, so result needs no lock.
            // The loop sleeps only when nothing was queued.
            if (holo::Dispatcher::Drain() == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    f.peakKb = StatusKb("VmHWM:");
    f.ok = result->Ok();
    if (!f.ok)
        std::fprintf(stderr, "recorder failed: %s\n", result->error.c_str());
    std::error_code ec;
    f.bytes = std::filesystem::file_size(out, ec);
    return f;
}

Figures RecordWithFfmpeg(const Scene& scene, int size, int frames,
                         const std::filesystem::path& out) {
    namespace m = holo::media;
    const std::string dim = std::to_string(size) + "x" + std::to_string(size);
    // Options before "-i" describe the raw input and those after it the output, which is why
    // "-pix_fmt" appears twice. The scale filter does the conversion to BT.709 in limited range;
    // the three colour options only label the stream. Bit rate, key frame distance, preset,
    // threads and x264 parameters come from shared constants, so a change there reaches this side
    // too.
    const std::vector<std::string> argv = {
        "ffmpeg",
        "-hide_banner",
        "-loglevel",
        "error",
        "-y",
        "-f",
        "rawvideo",
        "-pix_fmt",
        "rgba",
        "-s",
        dim,
        "-framerate",
        "30",
        "-i",
        "pipe:0",
        "-vf",
        "scale=out_color_matrix=bt709:out_range=tv",
        "-c:v",
        "libx264",
        "-preset",
        m::kEncoderPreset,
        "-b:v",
        std::to_string(kBitRate),
        "-g",
        std::to_string(m::KeyframeDistance(kFrameRate, kKeyframeInterval)),
        "-threads",
        std::to_string(m::kEncoderThreads),
        "-x264-params",
        m::kX264Params,
        "-pix_fmt",
        "yuv420p",
        "-colorspace",
        "bt709",
        "-color_primaries",
        "bt709",
        "-color_trc",
        "bt709",
        "-movflags",
        "+faststart",
        out.string()};
    Figures f;
    std::vector<std::uint8_t> frame;
    const auto start = Clock::now();
    std::string error;
    auto process = holo::Process::Start(argv, {true, holo::ProcessOutput::Inherit}, &error);
    if (!process) {
        std::fprintf(stderr, "ffmpeg did not start: %s\n", error.c_str());
        return f;
    }
    // Sampled from /proc while it runs: rusage would count our own memory too, which the child
    // shared until it started ffmpeg.
    std::atomic<bool> running{true};
    std::atomic<long> peak{-1};
    // The pid is copied into the thread, but the flag and the peak are captured by reference, so
    // the thread must be joined before this function returns.
    std::thread watcher([&, pid = std::to_string(process->Pid())] {
        while (running) {
            const long kb = StatusKb("VmHWM:", pid);
            // VmHWM is itself a high-water mark, so sampling every 20 ms can miss only growth
            // after the last reading. A reading of -1 never replaces a real one.
            if (kb > peak)
                peak = kb;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    // A failed write, for instance because ffmpeg quit early, ends the loop but not the function:
    // the child still has to be waited for and the watcher joined.
    bool written = true;
    for (int i = 0; i < frames && written; ++i) {
        scene.Frame(i, frame);
        written = process->Write(frame);
    }
    // Closing the pipe tells ffmpeg that the video is complete. Without it ffmpeg would wait for
    // more frames, and Wait for ffmpeg.
    process->CloseInput();
    const int code = process->Wait();
    running = false;
    watcher.join();
    f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    f.peakKb = peak;
    f.ok = written && code == 0;
    std::error_code ec;
    f.bytes = std::filesystem::file_size(out, ec);
    return f;
}

// Frames whose decoded pictures match one for one (ffmpeg's framemd5).
bool SameDecodedFrames(const std::filesystem::path& a, const std::filesystem::path& b) {
    auto hashes = [](const std::filesystem::path& file) {
        auto run = holo::RunProcess(
            {"ffmpeg", "-v", "error", "-nostdin", "-i", file.string(), "-f", "framemd5", "-"});
        std::string kept;
        std::size_t start = 0;
        while (start < run.output.size()) {
            std::size_t end = run.output.find('\n', start);
            if (end == std::string::npos)
                end = run.output.size();
            // Lines starting with '#' are headers about the file and the tool; the rest hold one
            // frame each. Those carry timestamps as well as the hash, so a difference in timing
            // also counts as a mismatch.
            if (run.output[start] != '#')
                kept += run.output.substr(start, end - start + 1);
            start = end + 1;
        }
        return kept;
    };
    const std::string first = hashes(a);
    // If ffmpeg fails on both files, both texts are empty and would compare equal, so an empty
    // result counts as different.
    return !first.empty() && first == hashes(b);
}

// --- The same frame count through the camera path: a rendered scene on the headless device ---

class Spin final : public holo::Component {
    HOLO_COMPONENT(Spin)
public:
    void Update() override {
        // The pose follows from the time alone, not from the previous frame: at t = 1 the angles
        // are 40 and 70 degrees.
        const float t = static_cast<float>(holo::Time::time);
        node()->SetLocalEulerAngles({t * 40.0f, t * 70.0f, 0.0f});
    }
};

// Seconds for `frames` frames of the scene, recorded at `size` when `record`, else only rendered.
double RunScene(holo::GraphicsDevice& device, int size, int frames, bool record,
                const std::filesystem::path& out) {
    holo::Engine engine;
    holo::RenderPipeline pipeline(engine, device);
    pipeline.presentEachFrame = false;
    holo::Time::captureFramerate = 30;
    holo::Node* camNode = engine.CreateNode("Main Camera");
    camNode->SetTag("MainCamera");
    camNode->SetLocalPosition({0, 0, -4});
    auto* camera = camNode->AddComponent<holo::Camera>();
    // Has to be the size given to the recorder settings below.
    camera->SetTargetTexture(holo::RenderTexture::Create(size, size));
    engine.CreateNode("Light")->AddComponent<holo::Light>();
    // A cube, a sphere and a cube at x = -1.5, 0 and 1.5, with red rising from 0.3 to 0.9 while
    // blue falls from 0.9 to 0.3.
    for (int i = 0; i < 3; ++i) {
        holo::Node* n = engine.CreateNode("Shape");
        n->SetLocalPosition({-1.5f + 1.5f * i, 0, 0});
        n->AddComponent<holo::MeshFilter>(i == 1 ? holo::shapes::Sphere(0.6f)
                                                 : holo::shapes::Cube(0.9f));
        auto material = holo::Material::Create("Standard");
        material->SetColor("_Color", holo::Color(0.3f * (i + 1), 0.6f, 0.9f - 0.3f * i, 1));
        n->AddComponent<holo::MeshRenderer>(material);
        n->AddComponent<Spin>();
    }
    // Started after the scene is built, so both variants leave that out. Creating the recorder and
    // finishing its file do count.
    const auto start = Clock::now();
    if (!record) {
        engine.RunFrames(frames);
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
    holo::Mp4Settings settings;
    settings.width = settings.height = size;
    settings.frameRate = kFrameRate;
    settings.videoBitRate = kBitRate;
    settings.keyframeInterval = kKeyframeInterval;
    settings.outputPath = out;
    holo::Mp4Recorder recorder(settings);
    holo::FixedIntervalClock clock(kFrameRate);
    {
        // The input is destroyed at the end of this block, before FinishWriting, so it cannot
        // commit frames to a recording that is being closed.
        holo::CameraInput input(recorder, clock, {camera});
        engine.RunFrames(frames);
    }
    auto future = recorder.FinishWriting();
    while (!future.Ready())
        if (holo::Dispatcher::Drain() == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    // This setting is static and would otherwise outlast the engine of this call.
    holo::Time::captureFramerate = 0;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The first match wins. A name given last, with no value after it, yields the fallback, and text
// that is not a number yields 0.
int Arg(int argc, char** argv, const char* name, int fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return std::atoi(argv[i + 1]);
    return fallback;
}

}  // namespace

int main(int argc, char** argv) {
    holo::Dispatcher::SetMainThread();
    const int frames = Arg(argc, argv, "--frames", 900);
    const int size = Arg(argc, argv, "--size", 1024);
    // At least one run, since the medians below index into the lists of times.
    const int runs = std::max(1, Arg(argc, argv, "--runs", 3));
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "holo-media-bench";
    // Here the last --keep wins. The videos stay in the folder afterwards, whether it was given or
    // is the default.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--keep") == 0)
            dir = argv[i + 1];
    std::filesystem::create_directories(dir);

    std::printf(
        "media_bench: %d frames at %dx%d, %d bit/s, key frame every %.0f s, x264 %s, "
        "%d threads\n",
        frames, size, size, kBitRate, kKeyframeInterval, holo::media::kEncoderPreset,
        holo::media::kEncoderThreads);
    const Scene scene(size);
    std::vector<double> ours, theirs;
    long ourPeak = 0, ourBase = 0, theirPeak = 0;
    std::uintmax_t ourBytes = 0, theirBytes = 0;
    for (int run = 0; run < runs; ++run) {
        // Alternate who goes first so neither always meets a cold cache.
        for (int turn = 0; turn < 2; ++turn) {
            // Run 0 goes recorder, ffmpeg; run 1 goes ffmpeg, recorder. Each run still does both
            // once.
            if ((turn == 0) == (run % 2 == 0)) {
                const auto f = RecordWithRecorder(scene, size, frames, dir / "recorder.mp4");
                if (!f.ok)
                    return 1;
                ours.push_back(f.seconds);
                ourPeak = std::max(ourPeak, f.peakKb);
                ourBase = f.baseKb;
                ourBytes = f.bytes;
            } else {
                const auto f = RecordWithFfmpeg(scene, size, frames, dir / "ffmpeg.mp4");
                if (!f.ok)
                    return 1;
                theirs.push_back(f.seconds);
                theirPeak = std::max(theirPeak, f.peakKb);
                theirBytes = f.bytes;
            }
        }
    }
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    // With three runs this is index 1, the true median; with four it is index 2, the slower of the
    // middle two.
    const double a = ours[ours.size() / 2];
    const double b = theirs[theirs.size() / 2];
    std::printf("recorder       %7.3f s  (%6.1f frames/s)  %8.2f MB file\n", a, frames / a,
                ourBytes / 1e6);
    std::printf("ffmpeg program %7.3f s  (%6.1f frames/s)  %8.2f MB file\n", b, frames / b,
                theirBytes / 1e6);
    // Each run overwrites the same two files, so the pictures compared are those of the last run.
    // The decoding happens outside all timing.
    std::printf("ratio recorder/ffmpeg: %.3f (goal <= 1.3); decoded frames identical: %s\n", a / b,
                SameDecodedFrames(dir / "recorder.mp4", dir / "ffmpeg.mp4") ? "yes" : "no");
    std::printf(
        "peak memory: recorder process %.1f MB (%.1f MB above its %.1f MB before "
        "recording); ffmpeg process %.1f MB\n",
        ourPeak / 1024.0, (ourPeak - ourBase) / 1024.0, ourBase / 1024.0, theirPeak / 1024.0);

    // The device can be small because the camera draws into its own texture of the full size.
    holo::DeviceOptions options;
    options.width = 64;
    options.height = 64;
    if (auto device = holo::GraphicsDevice::Create(options)) {
        const double render = RunScene(*device, size, frames, false, {});
        const double recorded = RunScene(*device, size, frames, true, dir / "camera.mp4");
        std::printf(
            "camera path (%s): render only %.3f s, render and record %.3f s (%.1f "
            "frames/s)\n",
            device->RendererName().c_str(), render, recorded, frames / recorded);
    } else {
        std::printf("camera path: skipped, no headless graphics device\n");
    }
    // 0 means the goal was met, 2 that it was missed, and 1, returned earlier, that an encoder
    // failed. Medians of 1.2 s and 1.0 s give 1.2 and so 0. The picture comparison, memory and
    // camera figures do not affect the status.
    return a / b <= 1.3 ? 0 : 2;
}
