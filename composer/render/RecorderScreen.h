// The offline recorder: captures the main camera's view as numbered JPEG files while the scene
// plays and, when stopped, has FFmpeg compose them into an H.264 MP4 at the measured rate, so
// the video lasts as long as the recording did.
//
// A plain object (not a component) driven by its caller on the main thread. While it records it
// listens to the engine's end of frame; while it composes it holds the FFmpeg runner's handler
// slot, whose notifications arrive on the main thread. A new recording starts only from idle.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <holo/core/Engine.h>
#include <holo/media/FFmpegRunner.h>
#include <holo/render/Texture.h>

namespace holostage {

class RecorderScreen : public holo::IFFmpegHandler {
public:
    RecorderScreen() = default;
    ~RecorderScreen() override;
    RecorderScreen(const RecorderScreen&) = delete;
    RecorderScreen& operator=(const RecorderScreen&) = delete;

    // `finishAction` receives the video's path, or "" when no video could be made.
    void StartRecorder(int w, int h, const std::string& videoName,
                       std::function<void(std::string)> finishAction);
    void StopRecorder();
    void StartREC();
    void StopREC();

    bool isREC() const { return m_isREC; }
    bool isProducing() const { return m_isProducing; }

    // --- Runner notifications ---
    void OnStart() override;
    void OnProgress(const std::string& msg) override;
    void OnFailure(const std::string& msg) override;
    void OnSuccess(const std::string& msg) override;
    void OnFinish() override;

    // --- Read-outs for callers and tests ---
    int FramesCount() const { return framesCount; }
    float ActualFPS() const { return actualFPS; }
    const std::string& CashDir() const { return cashDir; }
    const std::string& FirstImgFilePath() const { return firstImgFilePath; }
    const std::string& OutputVideoPath() const { return outputVideoPath; }
    // The command line last handed to FFmpeg.
    const std::string& LastCommand() const { return m_lastCommand; }

    // The measured rate as FFmpeg reads it: shortest decimal form, always with a point.
    static std::string FormatRate(float rate);
    // A video name reduced to the characters a file name may safely hold.
    static std::string SafeVideoName(const std::string& videoName);

private:
    class SubscriptionGroup {
    public:
        ~SubscriptionGroup() { Clear(); }
        void Add(holo::Engine* engine, holo::Engine::HookId id);
        void Clear();

    private:
        std::vector<std::pair<holo::Engine*, holo::Engine::HookId>> m_hooks;
    };

    void Init(std::function<void(std::string)> onOutput, std::function<void(std::string)> onFinish);
    void Clear();
    void PostRender(long tick);
    std::shared_ptr<holo::Texture2D> ReadCameraView();
    std::string NextImgFilePath();
    void CreateVideo();
    std::string AddQuotation(const std::string& path);
    void FinishRun(const std::string& path);

    std::unique_ptr<SubscriptionGroup> _disposable;
    int FPS = 30;
    float actualFPS = 0;
    int width = 512;
    int height = 512;
    std::shared_ptr<holo::Texture2D> frameBuffer;
    holo::RectInt camRect{0, 0, 1024, 1024};
    static constexpr const char* FILE_FORMAT = "{0}_Frame.jpg";
    std::string VIDEO_NAME = "ScreenCapture.mp4";
    std::string cashDir;
    std::string imgFilePathFormat;
    std::string firstImgFilePath;
    std::string outputVideoPath;
    int framesCount = 0;
    float startTime = 0;
    float frameInterval = 0;
    float frameTimer = 0;
    float totalTime = 0;
    bool m_isREC = false;
    bool m_isProducing = false;
    std::function<void(std::string)> onOutput;
    std::function<void(std::string)> onFinish;
    std::string resolutionStr = " -s 512x512 ";

    bool m_runSucceeded = false;
    bool m_warnedNoCamera = false;
    std::string m_lastCommand;
};

}  // namespace holostage
