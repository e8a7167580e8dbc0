// The name and square size of a video to record, from the render settings to the recording.
#pragma once

#include <string>

namespace holostage {

struct VideoData {
    std::string VideoName;
    int Width = 512;
    int Hight = 512;
};

}  // namespace holostage
