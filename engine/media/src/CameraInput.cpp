#include "holo/media/CameraInput.h"

#include <algorithm>
#include <deque>
#include <span>

#include <spdlog/spdlog.h>

#include "holo/core/Engine.h"
#include "holo/core/Object.h"
#include "holo/media/FixedIntervalClock.h"
#include "holo/media/Mp4Recorder.h"
#include "holo/render/Camera.h"
#include "holo/render/GraphicsDevice.h"
#include "holo/render/RenderPipeline.h"
#include "holo/render/Texture.h"

namespace holo {

namespace {
// Frame N is read back at the end of frame N + 2, after N + 1 was issued and before N + 2 is:
// the rasteriser works on N + 1 while the main thread reads N and runs a frame of logic, so
// it always has a frame to draw. Three targets take turns. The read goes straight into the
// recorder's queue buffer: one copy of the pixels, not a pixel buffer and a copy out of it.
constexpr int kTargets = 3;
}  // namespace

struct CameraInput::State {
    Mp4Recorder* recorder = nullptr;
    FixedIntervalClock* clock = nullptr;
    std::vector<Ref<Camera>> cameras;
    std::shared_ptr<RenderTexture> targets[kTargets];
    int nextTarget = 0;
    struct Rendered {
        int target;
        std::int64_t timestamp;
    };
    std::deque<Rendered> unread;  // rendered, read-back not started yet
    Ref<Camera> pictured;         // the camera whose picture the screen reuses
    RenderPipeline* pipeline = nullptr;
    Engine* engine = nullptr;
    Engine::HookId hook = 0;
    bool hooked = false;
    bool disposed = false;
    bool warnedNoPipeline = false;
    int captured = 0;
    int committed = 0;

    void Capture();
    void ReadOldest();
    void ReleasePicture();
};

void CameraInput::State::Capture() {
    std::vector<Camera*> live;
    for (const auto& ref : cameras)
        if (Camera* camera = ref.Get(); camera && camera->IsActiveAndEnabled())
            live.push_back(camera);
    if (live.empty())
        return;
    RenderPipeline* current = RenderPipeline::Current();
    if (!current) {
        if (!warnedNoPipeline)
            spdlog::error("Camera input: no render pipeline, nothing captured");
        warnedNoPipeline = true;
        return;
    }
    if (pipeline != current)
        ReleasePicture();
    pipeline = current;
    std::stable_sort(live.begin(), live.end(),
                     [](const Camera* a, const Camera* b) { return a->depth < b->depth; });
    while (static_cast<int>(unread.size()) >= kTargets - 1) ReadOldest();
    const int index = nextTarget;
    nextTarget = (nextTarget + 1) % kTargets;
    const std::shared_ptr<RenderTexture>& target = targets[index];
    for (Camera* camera : live) {
        auto own = camera->targetTexture();
        camera->SetTargetTexture(target);
        pipeline->RenderCamera(*camera);
        camera->SetTargetTexture(std::move(own));
    }
    // One camera's picture stands in for its own rendering when the screen is drawn; several
    // cameras share one picture, so each of them renders itself then.
    if (live.size() == 1) {
        if (pictured.Get() != live[0])
            ReleasePicture();
        pictured = live[0];
        pipeline->SetCameraPicture(*live[0], target);
    } else {
        ReleasePicture();
    }
    unread.push_back({index, clock->Timestamp()});
    ++captured;
}

void CameraInput::State::ReadOldest() {
    const Rendered frame = unread.front();
    unread.pop_front();
    if (!recorder)
        return;
    RenderTexture& target = *targets[frame.target];
    bool tried = false;
    const bool queued = recorder->CommitFrameWith(
        [&](std::span<std::uint8_t> rgba) {
            tried = true;
            return target.ReadPixelsInto(rgba);
        },
        frame.timestamp, RowOrder::BottomUp);
    if (queued)
        ++committed;
    else if (tried)
        spdlog::error("Camera input: a captured frame could not be read back; it is missing");
}

void CameraInput::State::ReleasePicture() {
    if (Camera* camera = pictured.Get();
        camera && pipeline && pipeline == RenderPipeline::Current())
        pipeline->SetCameraPicture(*camera, nullptr);
    pictured.Reset();
}

CameraInput::CameraInput(Mp4Recorder& recorder, FixedIntervalClock& clock,
                         std::vector<Camera*> cameras)
    : m_state(std::make_shared<State>()) {
    State& s = *m_state;
    s.recorder = &recorder;
    s.clock = &clock;
    for (Camera* camera : cameras)
        if (camera)
            s.cameras.emplace_back(camera);
    if (s.cameras.empty())
        spdlog::warn("Camera input: no camera given, nothing will be captured");
    // Each capture clears depth before it draws, so the targets take turns with one depth buffer.
    s.targets[0] = RenderTexture::Create(recorder.Width(), recorder.Height(), 24);
    for (int i = 1; i < kTargets; ++i)
        s.targets[i] = RenderTexture::CreateSharingDepth(s.targets[0]);
    for (auto& target : s.targets) target->name = "CameraInput";
    s.engine = Engine::Current();
    if (!s.engine) {
        spdlog::error("Camera input: no engine is running, nothing will be captured");
        return;
    }
    std::weak_ptr<State> weak = m_state;
    s.hook = s.engine->AddPhaseHook(Phase::EndOfFrame, [weak] {
        if (auto self = weak.lock(); self && !self->disposed)
            self->Capture();
    });
    s.hooked = true;
}

CameraInput::~CameraInput() {
    Dispose();
}

void CameraInput::Dispose() {
    State& s = *m_state;
    if (s.disposed)
        return;
    s.disposed = true;
    if (s.hooked && s.engine)
        s.engine->RemovePhaseHook(s.hook);
    s.hooked = false;
    s.ReleasePicture();
    while (!s.unread.empty()) s.ReadOldest();
    s.recorder = nullptr;
    s.clock = nullptr;
}

bool CameraInput::Disposed() const {
    return m_state->disposed;
}
int CameraInput::FramesCaptured() const {
    return m_state->captured;
}
int CameraInput::FramesCommitted() const {
    return m_state->committed;
}

}  // namespace holo
