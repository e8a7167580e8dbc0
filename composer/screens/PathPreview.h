// A small picture of a motion path's route, as the live view's camera sees it from a little
// above, and the path's length in seconds: what the path list shows so paths can be told apart.
#pragma once

#include <memory>
#include <vector>

#include <holo/core/Math.h>

namespace holo {
class Node;
class Texture2D;
}  // namespace holo

namespace holostage {

struct PathPreview {
    std::shared_ptr<holo::Texture2D> route;  // empty when the path has no animation to trace
    float seconds = 0;
};

// Where a path carries its content ("object") over its default clip, in the path's own space,
// at `samples` evenly spaced times; empty when the path has no animation or no anchor.
std::vector<holo::Vec3> TracePath(const holo::Node& pathAsset, int samples, float* seconds = nullptr);

// Traces the content anchor ("object") of a path template over its default clip.
PathPreview MakePathPreview(const holo::Node& pathAsset, int width, int height,
                            const holo::Color& ink);

}  // namespace holostage
