// One screen, two uses. Render mode (opened with a VideoData): records 30 s of scene time,
// takes a 512 x 512 cover half-way, renames the video after the user's title, uploads cover
// then video, deletes the local files and reports "pay". Loading mode (opened without data):
// shows the download progress the bundle loader feeds it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bridge/UGuiForm.h"
#include "content/LoadingFormContract.h"

namespace holo::ui {
class Slider;
class Button;
class Text;
}  // namespace holo::ui

namespace holostage {

class MyRecorderVideo;
class TextElement;

class CommonLoadingForm : public UGuiForm, public ILoadingForm {
    HOLO_COMPONENT(CommonLoadingForm)
public:
    static constexpr int VideoDuration = 30;
    static constexpr int kCoverSize = 512;

    CommonLoadingForm();
    // A copy of a layout template: settings only, never a recording in progress.
    CommonLoadingForm(const CommonLoadingForm& other);
    ~CommonLoadingForm() override;

    void OnInit(const std::any& userData) override;
    void OnOpen(const std::any& userData) override;
    void OnUpdate(float elapseSeconds, float realElapseSeconds) override;
    void OnClose(bool isShutdown, const std::any& userData) override;

    // Download progress in 0..1 (loading mode).
    void OnLoading(float value) override;
    bool IsLoadingMode() const override { return !m_renderMode; }

    bool IsLoading = true;
    float Progress() const { return m_Progress; }
    bool Recording() const;
    // The recording screen's cancel: the composition comes back untouched, nothing is uploaded.
    void CancelBtn();

    // The title with characters a file name cannot hold (and path separators) removed.
    static std::string SanitizeFileName(const std::string& videoName);
    // Moves the video next to itself under the title; "" when it cannot.
    static std::string ReNameVideo(const std::string& path, const std::string& videoName);

private:
    void LoadPaster(std::function<void()> callback);
    void DeletePasterModel();
    void OnRendering();
    void StopRec();
    std::string ScreenShot();
    void FinishCallback(const std::string& path);
    void UpLoadScreenShot(std::function<void()> callback);
    void UploadVideo();
    void DeleteVideo();
    void AbandonRecording();

    std::unique_ptr<MyRecorderVideo> m_MyRecorderVideo;
    double m_StartTime = 0;
    float m_Progress = 0;
    float m_RenderProgress = 0;
    int m_OriginalFrameRate = 0;
    std::string _videoName;
    // A headless render keeps the results here instead of uploading them.
    std::function<void(const std::string&, const std::string&)> m_keepLocal;
    int width = 0;
    int hight = 0;
    std::string mScreenPath;
    std::string mVideoPath;
    int32_t fileId = 0;
    int32_t coverId = 0;
    bool isScreening = false;
    bool isRenderEnd = false;
    bool m_renderMode = false;
    bool m_stopping = false;
    // The sticker planes this recording put under "PasterParent".
    std::vector<holo::Ref<holo::Node>> m_pasterPlanes;
    // Bumped whenever a recording is abandoned, so late callbacks of it are ignored.
    uint64_t m_job = 0;

    TextElement* tmp_text = nullptr;
    holo::ui::Text* tmp_process = nullptr;
    holo::ui::Text* tmp_phase = nullptr;
    holo::ui::Button* button_cancel = nullptr;
    holo::ui::Slider* slider_process = nullptr;
};

}  // namespace holostage
