#include "render/RenderingForm.h"

#include <filesystem>

#include <fmt/format.h>
#include <holo/core/Engine.h>
#include <holo/core/Log.h>
#include <holo/core/Time.h>
#include <holo/media/Mp4Recorder.h>
#include <holo/ui/RectTransform.h>
#include <holo/ui/Text.h>

#include "bridge/AppConst.h"
#include "bridge/GameEntry.h"
#include "bridge/LayoutComponents.h"
#include "bridge/MobileMessage.h"
#include "bridge/UIExtension.h"
#include "render/MyRecorderVideo.h"

namespace holostage {

HOLO_LAYOUT_COMPONENT(RenderingForm);

namespace fs = std::filesystem;

RenderingForm::RenderingForm() = default;
// Copies only the base: the recorder, the job count and the control pointers start fresh, and
// OnInit looks the controls up again.
RenderingForm::RenderingForm(const RenderingForm& other) : UGuiForm(other) {}
RenderingForm::~RenderingForm() = default;

void RenderingForm::OnInit(const std::any& userData) {
    UGuiForm::OnInit(userData);
    tmp_progress = FindControl<holo::ui::Text>("Panel/TMP_Progress");
    rec_progressparent = FindControl<holo::ui::RectTransform>("Panel/Rec_ProgressParent");
    rec_progress = FindControl<holo::ui::RectTransform>("Panel/Rec_ProgressParent/Rec_Progress");
}

bool RenderingForm::Recording() const {
    return m_MyRecorderVideo && m_MyRecorderVideo->IsRec();
}

void RenderingForm::OnOpen(const std::any& userData) {
    UGuiForm::OnOpen(userData);
    m_Progress = m_RenderProgress = 0;
    m_stopping = false;
    // Remembered so that StopRecording, or OnClose when it comes first, can put it back.
    m_OriginalFrameRate = holo::Time::captureFramerate;
    holo::Time::captureFramerate = kCaptureRate;
    const uint64_t job = ++m_job;
    holo::Ref<RenderingForm> self = this;
    m_MyRecorderVideo = std::make_unique<MyRecorderVideo>([self, job](std::string path) {
        if (self && self->m_job == job) {
            self->FinishCallback(path);
            return;
        }
        // Nobody waits for an abandoned recording.
        std::error_code ec;
        fs::remove(path, ec);
    });
    m_MyRecorderVideo->StartRec(kVideoSize, kVideoSize);
    m_StartTime = holo::Time::time;
    OnRendering();
}

void RenderingForm::OnUpdate(float elapseSeconds, float realElapseSeconds) {
    UGuiForm::OnUpdate(elapseSeconds, realElapseSeconds);
    if (!m_MyRecorderVideo)
        return;
    // The divisor is one second longer than VideoDuration, so the recording runs that much past
    // it. Progress can exceed 1 while the file is being finished, but the display is no longer
    // refreshed then.
    const float progress =
        static_cast<float>((holo::Time::time - m_StartTime) / (VideoDuration + 1));
    m_Progress = m_RenderProgress = progress;
    if (progress >= 1.0f && Recording())
        StopRecording();
    if (progress < 1.0f)
        OnRendering();
}

void RenderingForm::StopRecording() {
    if (m_stopping)
        return;
    m_stopping = true;
    holo::Time::captureFramerate = m_OriginalFrameRate;
    holo::Future<holo::RecordingResult> done = m_MyRecorderVideo->StopRec();
    holo::Ref<RenderingForm> self = this;
    const uint64_t job = m_job;
    holo::Engine::Current()->StartRoutine([](holo::Future<holo::RecordingResult> f,
                                             holo::Ref<RenderingForm> form,
                                             uint64_t job) -> holo::Routine {
        // Success needs nothing here, because the finish callback has already run by the time the
        // future completes. Only a failure, which skips that callback, has to close the form.
        auto result = co_await f;
        if (!result || result->Ok())
            co_return;
        spdlog::error("3D-tool recording failed: {}", result->error);
        if (form && form->m_job == job)
            form->Close();
    }(std::move(done), self, job));
}

std::string RenderingForm::FormatProgress(float progress) {
    return fmt::format("{:.2f}%", progress * 100.0f);
}

void RenderingForm::OnRendering() {
    if (tmp_progress)
        tmp_progress->SetText(FormatProgress(m_Progress));
    if (rec_progress && rec_progressparent) {
        // With progress 0.25 and a parent 400 wide the bar becomes 100 wide; its height is kept.
        const float width = m_Progress * rec_progressparent->rect().width;
        rec_progress->SetSizeDelta({width, rec_progress->sizeDelta().y});
    }
}

void RenderingForm::FinishCallback(const std::string& path) {
    // The host is handed this file: it leaves the run's working folder for the output folder.
    std::string name = fs::path(path).filename().string();
    if (name.rfind("recording-", 0) == 0)
        name = "clip-" + name.substr(std::string_view("recording-").size());
    std::string saved = AppConst::KeepAsOutput(path, name);
    if (saved.empty())
        saved = path;
    spdlog::info("saved clip '{}'", saved);
    MobileMessage::CallMobileEvent(MobileMessage::kMethod, MobileMessage::Save(saved));
    UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::RenderResultForm);
    Close();
}

void RenderingForm::OnClose(bool isShutdown, const std::any& userData) {
    // When the form closes mid-recording, StopRec still finishes the file. Raising m_job before
    // that makes the finish callback delete the file instead of reporting it.
    if (m_MyRecorderVideo) {
        // Whatever is still to come from this recording is dropped.
        ++m_job;
        // False once StopRecording has run, which has already restored the frame rate.
        if (Recording()) {
            holo::Time::captureFramerate = m_OriginalFrameRate;
            // At process end nothing may keep encoding: the recording is abandoned outright.
            if (!isShutdown)
                m_MyRecorderVideo->StopRec();
        }
        // Files that were already being finished get up to 30 s to complete before the process
        // goes on.
        if (isShutdown) {
            m_MyRecorderVideo.reset();
            holo::Mp4Recorder::WaitForFinishes(std::chrono::seconds(30));
        }
    }
    UGuiForm::OnClose(isShutdown, userData);
}

}  // namespace holostage
