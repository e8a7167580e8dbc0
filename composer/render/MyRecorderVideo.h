// Records what the main camera renders straight into an H.264 MP4, one video frame per rendered
// frame, and hands the finished file's path to a callback. The render screens create one per
// recording and fix the capture rate at 30, so each frame is exactly 1/30 s of video.
//
// Main thread. The file goes to the temporary cache under a unique name; the finish callback
// and the end of StopRec's task arrive on the main thread once the encoder has written it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <holo/core/Routine.h>
#include <holo/media/CameraInput.h>
#include <holo/media/FixedIntervalClock.h>
#include <holo/media/Mp4Recorder.h>

namespace holostage {

class MyRecorderVideo {
public:
    static constexpr int Fps = 30;
    static constexpr int VideoBitRate = 5'909'760;
    static constexpr int KeyframeInterval = 3;

    explicit MyRecorderVideo(std::function<void(std::string)> finishCallback = {});
    ~MyRecorderVideo();
    MyRecorderVideo(const MyRecorderVideo&) = delete;
    MyRecorderVideo& operator=(const MyRecorderVideo&) = delete;

    // A size of 0 or less keeps the last one (512 at first).
    void StartRec(int Width, int Height);
    // Completes after the file is written and the finish callback has run. A failed recording
    // completes with the error and the callback does not run.
    holo::Future<holo::RecordingResult> StopRec();
    bool IsRec() const { return m_IsRec; }
    // Frames captured so far: the index the frame being completed gets in the video.
    int FramesCaptured() const;

    int Width() const { return m_Width; }
    int Height() const { return m_Height; }

private:
    int m_Width = 512;
    int m_Height = 512;
    holo::FixedIntervalClock m_FixedIntervalClock;
    std::unique_ptr<holo::Mp4Recorder> m_Mp4Recorder;
    std::unique_ptr<holo::CameraInput> m_CameraInput;
    std::function<void(std::string)> m_FinishCallback;
    bool m_IsRec = false;
    std::string m_StartError;
};

}  // namespace holostage
