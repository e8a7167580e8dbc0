// What a screen that records the scene keeps of its recording: the real-time recorder, when it
// started, how far it is, and the capture rate to restore afterwards. The render and loading
// screens both hold one.
#pragma once

#include <cstdint>
#include <memory>

namespace holostage {

class MyRecorderVideo;

struct RecorderFields {
    // Never copied: a screen copied from its layout template has no recording in progress.
    RecorderFields() = default;
    RecorderFields(const RecorderFields&) = delete;
    RecorderFields& operator=(const RecorderFields&) = delete;

    std::unique_ptr<MyRecorderVideo> m_MyRecorderVideo;
    double m_StartTime = 0;
    float m_Progress = 0;
    float m_RenderProgress = 0;
    int m_OriginalFrameRate = 0;
    bool m_stopping = false;
    // Bumped whenever a recording is abandoned, so late results of it are ignored.
    uint64_t m_job = 0;
};

}  // namespace holostage
