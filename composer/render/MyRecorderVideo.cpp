/*
 * Records the main camera to an MP4 file. Starting creates the encoder and then a camera input
 * that feeds it through a fixed-interval clock; stopping takes the input away first, then lets the
 * encoder finish on its own and reports through both the finish callback and the returned future.
 * A start that fails is reported only by that future.
 */
#include "render/MyRecorderVideo.h"

#include <spdlog/spdlog.h>

#include <holo/render/Camera.h>

#include "bridge/AppConst.h"

namespace holostage {

MyRecorderVideo::MyRecorderVideo(std::function<void(std::string)> finishCallback)
    : m_FixedIntervalClock(Fps, true), m_FinishCallback(std::move(finishCallback)) {}

MyRecorderVideo::~MyRecorderVideo() {
    // The input goes first: it still commits its last frames to the recorder.
    m_CameraInput.reset();
    m_Mp4Recorder.reset();
}

void MyRecorderVideo::StartRec(int Width, int Height) {
    if (Width <= 0)
        Width = m_Width;
    else
        m_Width = Width;
    // Sizes are stored before the running check, so a call made while recording leaves that video
    // alone but sets the default for the next one.
    if (Height <= 0)
        Height = m_Height;
    else
        m_Height = Height;
    if (m_IsRec)
        return;
    // Stays set when the encoder cannot be created, so the recording still counts as started and
    // StopRec() can deliver m_StartError.
    m_IsRec = true;
    m_StartError.clear();

    holo::Mp4Settings settings;
    settings.width = m_Width;
    settings.height = m_Height;
    settings.frameRate = Fps;
    settings.sampleRate = 0;
    settings.channelCount = 0;
    settings.videoBitRate = VideoBitRate;
    settings.keyframeInterval = KeyframeInterval;
    settings.outputDirectory = AppConst::TemporaryCachePath();
    try {
        m_Mp4Recorder = std::make_unique<holo::Mp4Recorder>(settings);
    } catch (const holo::MediaError& e) {
        // Reported when the recording is stopped, which is when the caller waits for a result.
        m_StartError = e.what();
        spdlog::error("{}", m_StartError);
        return;
    }
    holo::Camera* main = holo::Camera::Main();
    if (!main)
        spdlog::warn("MyRecorderVideo: no main camera; the video will have no frames");
    m_CameraInput = std::make_unique<holo::CameraInput>(
        *m_Mp4Recorder, m_FixedIntervalClock,
        main ? std::vector<holo::Camera*>{main} : std::vector<holo::Camera*>{});
}

int MyRecorderVideo::FramesCaptured() const {
    return m_CameraInput ? m_CameraInput->FramesCaptured() : 0;
}

holo::Future<holo::RecordingResult> MyRecorderVideo::StopRec() {
    holo::Promise<holo::RecordingResult> promise;
    auto future = promise.GetFuture();
    m_IsRec = false;
    if (m_CameraInput)
        m_CameraInput->Dispose();
    m_CameraInput.reset();
    if (!m_Mp4Recorder) {
        const std::string error =
            m_StartError.empty() ? "MyRecorderVideo: no recording to stop" : m_StartError;
        promise.Resolve(holo::RecordingResult{"", error});
        return future;
    }
    // The recorder rides along with its own completion, so the file is finished even when this
    // object is gone by then.
    std::shared_ptr<holo::Mp4Recorder> recorder = std::move(m_Mp4Recorder);
    // Taken before the pointer moves into the callback, which leaves the local `recorder` empty.
    holo::Mp4Recorder& writer = *recorder;
    writer.FinishWriting([promise, recorder = std::move(recorder),
                          callback = m_FinishCallback](holo::RecordingResult result) mutable {
        // The callback runs before the future resolves, so whoever awaits the future finds the
        // callback's work, such as renaming the file, already done. On failure only the future
        // reports.
        if (result.Ok() && callback)
            callback(result.path);
        promise.Resolve(std::move(result));
        recorder.reset();
    });
    return future;
}

}  // namespace holostage
