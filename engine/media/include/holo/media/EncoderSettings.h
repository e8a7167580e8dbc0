// The fixed H.264 settings of the MP4 recorder, public so tools that compare against the
// `ffmpeg` program can ask it for the same encode.
#pragma once

#include <algorithm>
#include <cmath>

namespace holo::media {

// A fixed thread count keeps the output identical from run to run and machine to machine
// (x264's frame threading is deterministic for a given count). Each frame thread holds frames
// of its own (about 10 MiB a thread at 1024 x 1024); two keep up with the renderer with room
// to spare, and frame threading costs less quality the fewer threads share the work.
inline constexpr int kEncoderThreads = 2;
inline constexpr const char* kEncoderPreset = "veryfast";
// Key frames fall exactly on the interval: no extra ones at scene cuts. A 5-frame look-ahead
// (veryfast's is 10) and no separate look-ahead thread hold about 35 MiB fewer frames at
// 1024 x 1024 for a tenth of a dB; neither changes what the frames are, only how they are coded.
inline constexpr const char* kX264Params = "scenecut=0:rc-lookahead=5:sync-lookahead=0";
// Frames the caller may run ahead of the encoder before CommitFrame waits. Their buffers are
// made only when the queue is that far behind. A fourth (4 MiB at 1024 x 1024) made no
// recording quicker.
inline constexpr int kQueuedFrames = 3;

inline int KeyframeDistance(float frameRate, float intervalSeconds) {
    return std::max(1, static_cast<int>(std::lround(frameRate * intervalSeconds)));
}

}  // namespace holo::media
