// The fixed H.264 settings of the MP4 recorder, public so tools that compare against the
// `ffmpeg` program can ask it for the same encode.
#pragma once

#include <algorithm>
#include <cmath>

namespace holo::media {

// A fixed thread count keeps the output identical from run to run and machine to machine
// (x264's frame threading is deterministic for a given count).
inline constexpr int kEncoderThreads = 8;
inline constexpr const char* kEncoderPreset = "veryfast";
// Key frames fall exactly on the interval: no extra ones at scene cuts.
inline constexpr const char* kX264Params = "scenecut=0";
// Frames the caller may run ahead of the encoder before CommitFrame waits.
inline constexpr int kQueuedFrames = 4;

inline int KeyframeDistance(float frameRate, float intervalSeconds) {
    return std::max(1, static_cast<int>(std::lround(frameRate * intervalSeconds)));
}

}  // namespace holo::media
