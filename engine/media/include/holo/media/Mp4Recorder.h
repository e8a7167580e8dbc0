// H.264 MP4 recorder: frames in, a finished .mp4 out.
//
// Settings are checked and the file is opened at construction (MediaError on failure). Frames
// are RGBA 8-bit, bottom row first like every engine image unless told otherwise; they are
// copied into a bounded queue and encoded on the "holo-mp4-enc" thread. A full queue makes
// CommitFrame wait: a frame is never dropped. FinishWriting completes the file on that thread
// and reports on the main thread through the Dispatcher. Encoding is deterministic: the same
// frames give the same decoded pictures on every run.
//
// Owned by one caller on the main thread. Destroying a recorder that was never finished
// abandons the recording and deletes its file.
#pragma once

#include <chrono>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

#include "holo/core/Routine.h"

namespace holo {

class MediaError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct RecordingResult {
    std::string path;   // the finished file; empty when the recording failed
    std::string error;  // why it failed; empty on success
    bool Ok() const { return error.empty(); }
};

enum class RowOrder { BottomUp, TopDown };

struct Mp4Settings {
    int width = 0;
    int height = 0;
    float frameRate = 30.0f;
    int sampleRate = 0;  // 0 with channelCount 0: no audio track
    int channelCount = 0;
    int videoBitRate = 10'000'000;  // bits per second
    float keyframeInterval = 3.0f;  // seconds
    // Empty: a unique name in outputDirectory, or in DefaultOutputDirectory() without one.
    std::filesystem::path outputPath;
    std::filesystem::path outputDirectory;
};

class Mp4Recorder {
public:
    explicit Mp4Recorder(const Mp4Settings& settings);
    Mp4Recorder(int width, int height, float frameRate, int sampleRate, int channelCount,
                int videoBitRate, float keyframeInterval);
    ~Mp4Recorder();
    Mp4Recorder(const Mp4Recorder&) = delete;
    Mp4Recorder& operator=(const Mp4Recorder&) = delete;

    int Width() const;
    int Height() const;
    float FrameRate() const;
    const std::filesystem::path& OutputPath() const;

    // `rgba` holds Width() * Height() * 4 bytes; it is copied before the call returns.
    // Timestamps are nanoseconds and should increase; the first one committed (frame or
    // samples) is the start of the file.
    void CommitFrame(std::span<const std::uint8_t> rgba, std::int64_t timestampNs,
                     RowOrder order = RowOrder::BottomUp);
    // The same without the copy: `fill` writes the frame straight into a queue buffer of
    // Width() * Height() * 4 bytes (waiting, like CommitFrame, while the queue is full). A fill
    // that returns false queues nothing. False when no frame was queued.
    using FrameFill = std::function<bool(std::span<std::uint8_t>)>;
    bool CommitFrameWith(const FrameFill& fill, std::int64_t timestampNs,
                         RowOrder order = RowOrder::BottomUp);
    // Interleaved samples in -1..1, a multiple of the channel count. Ignored without audio.
    void CommitSamples(std::span<const float> samples, std::int64_t timestampNs);

    // Later commits are ignored. `done` runs on the main thread, once.
    void FinishWriting(std::function<void(RecordingResult)> done);
    Future<RecordingResult> FinishWriting();
    // Blocks until every finish started in this process has written its file (or the time-out
    // passed); false on time-out. Hosts call it before shutting down.
    static bool WaitForFinishes(std::chrono::milliseconds timeout);
    bool Finishing() const;

    // Where recordings without an explicit path go; the temporary directory unless set.
    static std::filesystem::path DefaultOutputDirectory();
    static void SetDefaultOutputDirectory(std::filesystem::path directory);

    // While set, every recorder opened afterwards appends to this file a line
    // "# recording WxH", then the MD5 of each frame's RGBA bytes as committed, one line a frame,
    // in order: what rendering handed to the encoder, before any encoder setting touches it.
    // Empty (the default) writes nothing.
    static void SetFrameDigestFile(std::filesystem::path file);

private:
    struct Impl;
    std::shared_ptr<Impl> m_impl;
};

}  // namespace holo
