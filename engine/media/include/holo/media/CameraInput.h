// Feeds an MP4 recorder with what cameras render.
//
// At the end of every frame in which one of the cameras is enabled, the cameras draw once more,
// lowest depth first, into a render texture of the recorder's size (three take turns); a
// frame is read back at the end of the frame after next, once the following frame has been
// issued, so the rasteriser always has a frame to draw while the main thread reads and runs
// the next; the pixels are read straight into the recorder's queue buffer, stamped with the
// clock's time for the frame they show. A single camera's picture also serves the screen (the
// render pipeline copies it instead of rendering the scene again). Nothing is dropped: Dispose
// (or destruction) reads and commits every frame still on its way. Main thread; the recorder,
// the clock and the engine must outlive the input.
#pragma once

#include <memory>
#include <vector>

namespace holo {

class Camera;
class FixedIntervalClock;
class Mp4Recorder;

class CameraInput {
public:
    CameraInput(Mp4Recorder& recorder, FixedIntervalClock& clock, std::vector<Camera*> cameras);
    ~CameraInput();
    CameraInput(const CameraInput&) = delete;
    CameraInput& operator=(const CameraInput&) = delete;

    // Stops capturing; frames already captured still reach the recorder before it returns.
    void Dispose();
    bool Disposed() const;
    int FramesCaptured() const;
    int FramesCommitted() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

}  // namespace holo
