/*
 * Turns a capture into a video in two stages, which m_isREC and m_isProducing keep apart.
 * StartRecorder settles names and paths, begins the capture and hooks PostRender to the end of
 * frame, where a due tick writes one numbered JPEG. Stopping measures the real frame rate and
 * hands a command line to FFmpegRunner. The runner's notifications note success or failure, and
 * OnFinish leads to FinishRun, which reports the path, removes the frames and returns to idle.
 */
#include "render/RecorderScreen.h"

#include <charconv>
#include <filesystem>
#include <stdexcept>

#include <spdlog/spdlog.h>

#include <holo/core/Time.h>
#include <holo/io/Files.h>
#include <holo/render/Camera.h>

#include "bridge/AppConst.h"

namespace holostage {

namespace fs = std::filesystem;

namespace {

std::string Replace(std::string text, const std::string& what, const std::string& with) {
    const auto at = text.find(what);
    if (at != std::string::npos)
        text.replace(at, what.size(), with);
    return text;
}

}  // namespace

// --- Subscriptions ---

void RecorderScreen::SubscriptionGroup::Add(holo::Engine* engine, holo::Engine::HookId id) {
    m_hooks.emplace_back(engine, id);
}

void RecorderScreen::SubscriptionGroup::Clear() {
    for (const auto& [engine, id] : m_hooks) engine->RemovePhaseHook(id);
    m_hooks.clear();
}

RecorderScreen::~RecorderScreen() {
    // The end-of-frame hook holds a plain pointer to this object, so it is removed before the
    // members it uses are gone.
    _disposable.reset();
    holo::FFmpegRunner::ClearHandler(this);
}

// --- Recording ---

void RecorderScreen::StartRecorder(int w, int h, const std::string& videoName,
                                   std::function<void(std::string)> finishAction) {
    // Changing the names mid-run would report a file this run never makes.
    if (m_isREC || m_isProducing) {
        spdlog::warn("RecorderScreen: a recording is still {}, the new one is not started",
                     m_isREC ? "capturing" : "composing");
        return;
    }
    _disposable = std::make_unique<SubscriptionGroup>();
    width = w;
    height = h;
    // Frames are captured at up to 1024 x 1024; this option makes FFmpeg scale them to the
    // requested size. The spaces at both ends separate it from its neighbours in the command line.
    resolutionStr = " -s " + std::to_string(w) + "x" + std::to_string(h) + " ";
    VIDEO_NAME = SafeVideoName(videoName) + ".mp4";
    Init([](std::string) {}, std::move(finishAction));
    StartREC();

    holo::Engine* engine = holo::Engine::Current();
    if (!engine) {
        spdlog::error("RecorderScreen: no engine is running, no frame will be captured");
        return;
    }
    _disposable->Add(engine, engine->AddPhaseHook(holo::Phase::EndOfFrame, [this] {
        PostRender(static_cast<long>(holo::Time::frameCount));
    }));
}

void RecorderScreen::Init(std::function<void(std::string)> onOutput,
                          std::function<void(std::string)> onFinish) {
    holo::FFmpegRunner::SetHandler(this);
    const fs::path cache = AppConst::TemporaryCachePath();
    cashDir = (cache / "RecordingCash").string();
    imgFilePathFormat = (fs::path(cashDir) / FILE_FORMAT).string();
    // One pattern serves both sides: the writer fills {0} with the frame number, giving
    // 0_Frame.jpg, 1_Frame.jpg and so on, while FFmpeg gets %0d in the same place and counts
    // through the files itself.
    firstImgFilePath = Replace(imgFilePathFormat, "{0}", "%0d");
    outputVideoPath = (cache / VIDEO_NAME).string();
    this->onOutput = std::move(onOutput);
    this->onFinish = std::move(onFinish);
}

void RecorderScreen::StartREC() {
    if (m_isREC || m_isProducing)
        return;
    // The folder is shared by successive runs. Frames left by a longer earlier run would continue
    // this run's numbering and end up in its video.
    Clear();
    if (!holo::CreateFolders(cashDir)) {
        spdlog::error("RecorderScreen: cannot create the frame folder {}", cashDir);
        return;
    }
    spdlog::info("CashDir created: {}", cashDir);
    frameBuffer = std::make_shared<holo::Texture2D>(1024, 1024, false);
    framesCount = 0;
    startTime = static_cast<float>(holo::Time::time);
    camRect = {0, 0, 1024, 1024};
    m_isREC = true;
    frameInterval = 1.0f / FPS;
    // Starting with a full interval lets the first tick with a positive delta take a frame.
    frameTimer = 1.0f / FPS;
}

void RecorderScreen::Clear() {
    if (!cashDir.empty() && fs::exists(cashDir))
        holo::RemovePath(cashDir);
}

void RecorderScreen::PostRender(long tick) {
    if (!m_isREC)
        return;
    frameTimer += holo::Time::deltaTime;
    if (frameTimer > frameInterval) {
        // Subtracting keeps the remainder for the next tick: with an interval of 0.033 s, a tick
        // of 0.05 s raises the timer from 0.033 to 0.083, writes one frame and leaves 0.05. A tick
        // writes at most one frame, so a slow scene yields fewer than FPS frames a second, which
        // actualFPS accounts for.
        frameTimer -= frameInterval;
        ReadCameraView();
        const std::string path = NextImgFilePath();
        const auto jpeg = frameBuffer->EncodeToJPG(75);
        if (!holo::WriteFileBytes(path, jpeg))
            spdlog::error("RecorderScreen: frame {} of tick {} could not be written", path, tick);
    }
}

std::shared_ptr<holo::Texture2D> RecorderScreen::ReadCameraView() {
    holo::Camera* camera = holo::Camera::Main();
    if (!camera) {
        if (!m_warnedNoCamera)
            spdlog::warn("RecorderScreen: no main camera, frames stay black");
        m_warnedNoCamera = true;
        return frameBuffer;
    }
    camera->Render();
    holo::RenderTexture* target = camera->targetTexture().get();
    holo::RenderTexture::SetActive(target);
    // A target smaller than the frame gives what it has; the rest stays as it was.
    holo::RectInt region = camRect;
    if (target) {
        region.width = std::min(region.width, target->Width());
        region.height = std::min(region.height, target->Height());
    }
    frameBuffer->ReadPixels(region, 0, 0);
    frameBuffer->Apply();
    return frameBuffer;
}

std::string RecorderScreen::NextImgFilePath() {
    return Replace(imgFilePathFormat, "{0}", std::to_string(framesCount++));
}

void RecorderScreen::StopRecorder() {
    StopREC();
    if (_disposable)
        _disposable->Clear();
}

void RecorderScreen::StopREC() {
    // Only a capture can be stopped: from idle or while composing there is nothing to compose.
    if (!m_isREC)
        return;
    m_isREC = false;
    // Set before CreateVideo, because a rejected path ends the run inside that call and FinishRun
    // has to be the last to change this flag.
    m_isProducing = true;
    // 45 frames in 2 s give an actualFPS of 22.5, and played at that rate they last 2 s again.
    totalTime = static_cast<float>(holo::Time::time) - startTime;
    // A stop in the frame of the start has no duration; the target rate stands in for it.
    actualFPS =
        totalTime > 0 ? static_cast<float>(framesCount) / totalTime : static_cast<float>(FPS);
    // ReadCameraView leaves the camera's target active; this lets go of it.
    holo::RenderTexture::SetActive(nullptr);
    CreateVideo();
}

// --- Composition ---

std::string RecorderScreen::FormatRate(float rate) {
    // to_chars ignores the locale, so a decimal comma can never reach FFmpeg.
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, rate, std::chars_format::general).ptr;
    return std::string(text, end);
}

// Filters byte by byte, keeping ASCII letters, digits, underscore and hyphen. "My clip!" becomes
// "Myclip", and a name with none of these characters falls back to ScreenCapture.
std::string RecorderScreen::SafeVideoName(const std::string& videoName) {
    std::string name;
    for (const char c : videoName)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '_' || c == '-')
            name.push_back(c);
    if (name.empty())
        name = "ScreenCapture";
    if (name != videoName)
        spdlog::warn("RecorderScreen: video name \"{}\" is used as \"{}\"", videoName, name);
    return name;
}

// Adds no quotes: it returns the path as it is or throws, and CreateVideo turns the throw into a
// run that ends with an empty path.
std::string RecorderScreen::AddQuotation(const std::string& path) {
    if (path.empty())
        throw std::invalid_argument("Empty path.");
    // The runner splits the line at spaces: such a path would become several arguments.
    if (path.find(' ') != std::string::npos)
        throw std::invalid_argument("Path contains a space: " + path);
    return path;
}

void RecorderScreen::CreateVideo() {
    spdlog::info("firstImgFilePath: {}", firstImgFilePath);
    spdlog::info("outputVideoPath: {}", outputVideoPath);
    // An earlier video of the same name must not pass for this run's result.
    if (!outputVideoPath.empty())
        holo::RemovePath(outputVideoPath);
    std::string command;
    try {
        command += "-y -framerate ";
        command += FormatRate(actualFPS);
        command += " -f image2 -i ";
        command += AddQuotation(firstImgFilePath);
        command += resolutionStr + "-vcodec libx264 -crf 25 -pix_fmt yuv420p ";
        command += AddQuotation(outputVideoPath);
    } catch (const std::invalid_argument& e) {
        spdlog::error("RecorderScreen: {}", e.what());
        FinishRun("");
        return;
    }
    m_lastCommand = command;
    // Reset before the run, so a runner that finishes without reporting success counts as failed.
    m_runSucceeded = false;
    holo::FFmpegRunner::RunCommand(command);
}

void RecorderScreen::OnStart() {
    if (onOutput)
        onOutput("VideoProducing Started\n");
}

void RecorderScreen::OnProgress(const std::string& msg) {
    if (onOutput)
        onOutput(msg);
}

void RecorderScreen::OnFailure(const std::string& msg) {
    m_runSucceeded = false;
    if (onOutput)
        onOutput(msg);
}

void RecorderScreen::OnSuccess(const std::string& msg) {
    m_runSucceeded = true;
    if (onOutput)
        onOutput(msg);
}

void RecorderScreen::OnFinish() {
    // A finish that arrives outside a composition must not call onFinish or wipe the frame folder
    // during a capture.
    if (!m_isProducing)
        return;
    const bool made = m_runSucceeded && fs::exists(outputVideoPath);
    if (!made)
        spdlog::error("RecorderScreen: no video was made at {}", outputVideoPath);
    FinishRun(made ? outputVideoPath : "");
}

void RecorderScreen::FinishRun(const std::string& path) {
    // The callback runs while m_isProducing is still set, so a recording started from inside it is
    // refused; the caller has to wait until this method is done.
    if (onFinish)
        onFinish(path);
    Clear();
    m_isProducing = false;
}

}  // namespace holostage
