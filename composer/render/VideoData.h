// The name and square size of a video to record, from the render settings to the recording.
#pragma once

#include <functional>
#include <string>

namespace holostage {

struct VideoData {
    std::string VideoName;
    int Width = 512;
    int Hight = 512;
    // Set by a headless render: the finished video and cover are handed over here and kept
    // on this machine instead of being uploaded.
    std::function<void(const std::string& video, const std::string& cover)> keepLocal;
};

}  // namespace holostage
