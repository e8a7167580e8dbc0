// The 3D-tool render screen: records 16 seconds of scene time at 1024 x 1024 with the
// real-time recorder at a fixed capture rate of 30, shows the progress, hands the finished
// file's path to the host ("save") and opens the result notice.
//
// A recorder that fails to finish restores the capture rate, logs and closes the screen. A
// screen closed while recording or finishing (a mode switch) restores the capture rate, stops
// the recorder and drops the result: no "save", and the file is removed. Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "bridge/UGuiForm.h"
#include "render/RecorderFields.h"

namespace holo::ui {
class RectTransform;
class Text;
}  // namespace holo::ui

namespace holostage {

class RenderingForm : public UGuiForm, private RecorderFields {
    HOLO_COMPONENT(RenderingForm)
public:
    static constexpr int VideoDuration = 15;
    static constexpr int kCaptureRate = 30;
    static constexpr int kVideoSize = 1024;

    RenderingForm();
    // A copy of a layout template: settings only, never a recording in progress.
    RenderingForm(const RenderingForm& other);
    ~RenderingForm() override;

    void OnInit(const std::any& userData) override;
    void OnOpen(const std::any& userData) override;
    void OnUpdate(float elapseSeconds, float realElapseSeconds) override;
    void OnClose(bool isShutdown, const std::any& userData) override;

    void OnRendering();
    void FinishCallback(const std::string& path);

    // The read-out of a progress value: a percentage with two decimals.
    static std::string FormatProgress(float progress);

    float Progress() const { return m_Progress; }
    bool Recording() const;

    holo::ui::Text* tmp_progress = nullptr;
    holo::ui::RectTransform* rec_progressparent = nullptr;
    holo::ui::RectTransform* rec_progress = nullptr;

private:
    void StopRecording();
};

}  // namespace holostage
