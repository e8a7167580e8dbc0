#include "holo/media/CameraInput.h"

#include <algorithm>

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

struct CameraInput::State {
    Mp4Recorder* recorder = nullptr;
    FixedIntervalClock* clock = nullptr;
    std::vector<Ref<Camera>> cameras;
    std::shared_ptr<RenderTexture> target;
    Engine* engine = nullptr;
    Engine::HookId hook = 0;
    bool hooked = false;
    bool disposed = false;
    bool warnedNoPipeline = false;
    int captured = 0;
    int committed = 0;
    int inFlight = 0;

    void Capture(const std::shared_ptr<State>& self);
};

void CameraInput::State::Capture(const std::shared_ptr<State>& self) {
    std::vector<Camera*> live;
    for (const auto& ref : cameras)
        if (Camera* camera = ref.Get(); camera && camera->IsActiveAndEnabled())
            live.push_back(camera);
    if (live.empty())
        return;
    RenderPipeline* pipeline = RenderPipeline::Current();
    if (!pipeline) {
        if (!warnedNoPipeline)
            spdlog::error("Camera input: no render pipeline, nothing captured");
        warnedNoPipeline = true;
        return;
    }
    std::stable_sort(live.begin(), live.end(),
                     [](const Camera* a, const Camera* b) { return a->depth < b->depth; });
    for (Camera* camera : live) {
        auto own = camera->targetTexture();
        camera->SetTargetTexture(target);
        pipeline->RenderCamera(*camera);
        camera->SetTargetTexture(std::move(own));
    }
    const std::int64_t timestamp = clock->Timestamp();
    ++captured;
    ++inFlight;
    target->ReadPixelsAsync(
        {0, 0, target->Width(), target->Height()}, [self, timestamp](Image image) {
            --self->inFlight;
            if (!self->recorder)
                return;
            if (image.Empty()) {
                spdlog::error(
                    "Camera input: a frame's read-back came back "
                    "empty; the device is gone");
                return;
            }
            self->recorder->CommitFrame(image.pixels, timestamp, RowOrder::BottomUp);
            ++self->committed;
        });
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
    s.target = RenderTexture::Create(recorder.Width(), recorder.Height(), 24);
    s.target->name = "CameraInput";
    s.engine = Engine::Current();
    if (!s.engine) {
        spdlog::error("Camera input: no engine is running, nothing will be captured");
        return;
    }
    std::weak_ptr<State> weak = m_state;
    s.hook = s.engine->AddPhaseHook(Phase::EndOfFrame, [weak] {
        if (auto self = weak.lock(); self && !self->disposed)
            self->Capture(self);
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
    if (s.inFlight > 0) {
        if (GraphicsDevice* device = GraphicsDevice::Current())
            device->PollReadbacks(true);
    }
    if (s.inFlight > 0)
        spdlog::error("Camera input: {} captured frames never came back from the GPU", s.inFlight);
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
