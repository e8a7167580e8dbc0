// One screen, two uses. Render mode (opened with a VideoData): records 30 s of scene time,
// takes a 512 x 512 cover half-way (the recorded frame of that moment, drawn the way the
// recording draws it: same camera, same depth buffer, at the end of the frame), renames the video
// after the user's title, uploads cover then video, deletes the local files and reports "pay".
// Loading mode (opened without data): shows the download progress the bundle loader feeds it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bridge/UGuiForm.h"
#include "content/LoadingFormContract.h"
#include "render/RecorderFields.h"

namespace holo::ui {
class Slider;
class Button;
class Text;
}  // namespace holo::ui

namespace holostage {

class TextElement;

class CommonLoadingForm : public UGuiForm, public ILoadingForm, private RecorderFields {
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
    // The card fills the band under the live view in the open mode's look.
    void PlaceInBand();

    // The video frame (0 first) the cover shows, once it is taken; -1 before.
    int CoverFrame() const { return m_coverFrame; }

    // The title with characters a file name cannot hold (and path separators) removed.
    static std::string SanitizeFileName(const std::string& videoName);
    // Moves the video next to itself under the title; "" when it cannot.
    static std::string ReNameVideo(const std::string& path, const std::string& videoName);

private:
    struct Publication;

    void LoadPaster(std::function<void()> callback);
    void DeletePasterModel();
    void OnRendering();
    void StopRec();
    std::string ScreenShot();
    void AbandonRecording();

    // --- Publication: what follows the end of recording time, with or without the form ---
    // The recorder's finish callback: rename, then cover, then video, then "pay".
    static void FinishCallback(const std::shared_ptr<Publication>& publication,
                               const std::string& path);
    static void UploadStep(const std::shared_ptr<Publication>& publication, std::string file,
                           float progressBase, float progressScale,
                           std::function<void(int32_t)> onId);
    static void ReportPay(const std::shared_ptr<Publication>& publication);
    static void PublicationFailed(const std::shared_ptr<Publication>& publication);
    // The form of `publication`, while it still shows that recording.
    static CommonLoadingForm* FormOf(const Publication& publication);

    std::string _videoName;
    int width = 0;
    int hight = 0;
    std::string mScreenPath;
    std::string mVideoPath;
    int32_t fileId = 0;
    int32_t coverId = 0;
    bool isScreening = false;
    bool isRenderEnd = false;
    bool m_renderMode = false;
    int m_coverFrame = -1;
    // The sticker planes this recording put under "PasterParent".
    std::vector<holo::Ref<holo::Node>> m_pasterPlanes;
    // The current recording's publication. Once recording time is over it no longer depends
    // on this form: closing the form (a mode switch, back) never loses the "pay" of a
    // recording that is being uploaded.
    std::shared_ptr<Publication> m_publication;

    TextElement* tmp_text = nullptr;
    holo::ui::Text* tmp_process = nullptr;
    holo::ui::Text* tmp_phase = nullptr;
    holo::ui::Button* button_cancel = nullptr;
    holo::ui::Slider* slider_process = nullptr;
};

}  // namespace holostage
