/*
 * Drives one screen that either shows a download's percentage or records the scene to a video and
 * publishes it. Opening it with a VideoData places the sticker planes, starts the recorder and
 * counts scene time in OnUpdate() until the duration is reached; the recorder's finish callback
 * then renames the file and chains cover upload, video upload and report. The chain reads its data
 * from a shared Publication, not from the form, so it can outlive the screen. Each recording has a
 * job number, and late callbacks touch the form only while that number is still current.
 */
#include "render/CommonLoadingForm.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <fmt/format.h>
#include <holo/assets/Resources.h>
#include <holo/core/Log.h>
#include <holo/core/Time.h>
#include <holo/render/Camera.h>
#include <holo/render/Image.h>
#include <holo/render/Material.h>
#include <holo/render/Renderer.h>
#include <holo/render/Texture.h>
#include <holo/ui/Button.h>
#include <holo/ui/Canvas.h>
#include <holo/ui/Controls.h>
#include <holo/ui/Image.h>
#include <holo/ui/RectTransform.h>
#include <holo/ui/Slider.h>
#include <holo/ui/Text.h>

#include "bridge/AppConst.h"
#include "bridge/GameEntry.h"
#include "bridge/LayoutComponents.h"
#include "bridge/MobileMessage.h"
#include "bridge/UIExtension.h"
#include "content/AssetBundleUtility.h"
#include "content/InterfaceWithServer.h"
#include "entities/PasterEntity.h"
#include "localization/LocalizationDatabase.h"
#include "localization/TextElement.h"
#include "render/MyRecorderVideo.h"
#include "render/UpLoadOss.h"
#include "render/VideoData.h"
#include "timeline/BlockLineDesign.h"
#include "timeline/TimeLineForm.h"

namespace holostage {

HOLO_LAYOUT_COMPONENT(CommonLoadingForm);

namespace fs = std::filesystem;

namespace {
// Text key of the phase line once recording time is over. Without a database or an entry for it
// the line is left blank.
constexpr const char* kUploadingId = "52";
}  // namespace

// What the steps after a recording need, held by shared pointer in the finish callback, the upload
// routines and their completions. Paths, title, bill and ids are copied here because the form's
// own fields are cleared or overwritten when it opens for another recording.
struct CommonLoadingForm::Publication {
    holo::Ref<CommonLoadingForm> form;
    // Value of the form's m_job when this recording began; FormOf() compares the two.
    uint64_t job = 0;
    // Set when the form closes during recording; FinishCallback() then returns before it renames
    // or uploads anything.
    bool abandoned = false;
    bool committed = false;  // recording time is over: the upload goes on whatever the form does
    std::string videoName;
    // A headless render keeps the results here instead of uploading them.
    std::function<void(const std::string&, const std::string&)> keepLocal;
    std::string screenPath;
    std::string videoPath;
    // The bill as AssetBundleUtility gives it at the moment recording stops, passed on unchanged
    // to the "pay" message.
    std::string materials;
    int32_t coverId = 0;
    int32_t fileId = 0;
};

CommonLoadingForm::CommonLoadingForm() = default;
// Copies only the UGuiForm part. The fields of this class and of RecorderFields start from their
// defaults, so the control pointers stay null until OnInit() looks them up in the copy's own node
// tree.
CommonLoadingForm::CommonLoadingForm(const CommonLoadingForm& other) : UGuiForm(other) {}
CommonLoadingForm::~CommonLoadingForm() = default;

// Looks the controls up by their path in the layout. A missing one is left null, which is why the
// other methods test each pointer before use; the form still opens, records and publishes without
// them.
void CommonLoadingForm::OnInit(const std::any& userData) {
    UGuiForm::OnInit(userData);
    holo::Node* root = node();
    if (holo::Node* n = root->Find("Panel/TMP_Text")) tmp_text = n->GetComponent<TextElement>();
    if (holo::Node* n = root->Find("Panel/TMP_Process")) tmp_process = n->GetComponent<holo::ui::Text>();
    if (holo::Node* n = root->Find("Panel/Slider_Process")) slider_process = n->GetComponent<holo::ui::Slider>();
    if (holo::Node* n = root->Find("Panel/TMP_Phase")) tmp_phase = n->GetComponent<holo::ui::Text>();
    if (holo::Node* n = root->Find("Panel/Button_Cancel")) button_cancel = n->GetComponent<holo::ui::Button>();
    if (button_cancel) button_cancel->onClick.AddListener([this] { CancelBtn(); });
    if (!tmp_text || !tmp_process || !slider_process) spdlog::error("CommonLoadingForm: a control is missing from the layout");
    // The bar shows progress; nobody drags it.
    if (slider_process) {
        slider_process->SetInteractable(false);
        if (holo::Node* handle = slider_process->node()->Find("Handle Slide Area")) handle->SetActive(false);
    }
}

// Fits the panel under the live view and recolours it. It runs at each opening because both the
// view's bottom edge and the light or dark look can differ from the last time.
void CommonLoadingForm::PlaceInBand() {
    holo::Node* panel = node()->Find("Panel");
    auto* rt = panel ? panel->GetComponent<holo::ui::RectTransform>() : nullptr;
    auto* rootRect = node()->GetComponent<holo::ui::RectTransform>();
    auto* canvas = node()->GetComponentInParent<holo::ui::Canvas>();
    if (rt && rootRect && canvas)
        if (const auto viewBottom = UIExtension::LiveViewBottom(GameEntry::UI())) {
            // Corners are only meaningful after a layout pass, and the form may just have been
            // opened. The maximum over all four makes the corner order irrelevant.
            holo::ui::RectTransform::LayoutTree(*node());
            const auto corners = rootRect->GetWorldCorners();
            const float top = std::max({corners[0].y, corners[1].y, corners[2].y, corners[3].y});
            const float scale = std::max(canvas->rootCanvas()->scaleFactor(), 1e-3f);
            // World units become canvas units by dividing by the scale. With the view's bottom at
            // 900, the root's top at 1920 and a scale of 2, the top offset is (900 - 1920) / 2 =
            // -510. The cap at 0 keeps the panel from growing past its anchor when the view ends
            // above the root's top.
            rt->SetOffsetMax({0, std::min(0.0f, (*viewBottom - top) / scale)});
        }
    const bool dark = UIExtension::HasUIForm(GameEntry::UI(), UIFormId::FreeCreateForm);
    const holo::ui::Palette& p =
        holo::ui::Palette::Of(dark ? holo::ui::Look::Dark : holo::ui::Look::Light);
    if (auto* image = panel ? panel->GetComponent<holo::ui::Image>() : nullptr)
        image->SetColor(p.panel);
    if (tmp_text)
        if (auto* text = tmp_text->node()->GetComponent<holo::ui::Text>())
            text->SetColor(p.text);
    if (tmp_process)
        tmp_process->SetColor(p.text);
    if (tmp_phase)
        tmp_phase->SetColor(p.textSecondary);
    if (slider_process)
        if (holo::Node* track = slider_process->node()->Find("Background"))
            if (auto* image = track->GetComponent<holo::ui::Image>())
                image->SetColor(p.track);
    if (button_cancel) {
        if (auto* image = button_cancel->node()->GetComponent<holo::ui::Image>())
            image->SetColor(p.field);
        if (auto* caption = button_cancel->node()->GetComponentInChildren<holo::ui::Text>(true))
            caption->SetColor(p.text);
    }
}

bool CommonLoadingForm::Recording() const { return m_MyRecorderVideo && m_MyRecorderVideo->IsRec(); }

void CommonLoadingForm::OnOpen(const std::any& userData) {
    UGuiForm::OnOpen(userData);
    // Only a VideoData selects render mode: a form once used for recording must not record
    // again when a download opens it without data.
    const auto* video = std::any_cast<VideoData>(&userData);
    // The pointer form of any_cast yields null for an empty any or another type instead of
    // throwing, so a VideoData must be passed by value; a pointer to one would open loading mode.
    m_renderMode = video != nullptr;
    if (video) {
        IsLoading = false;
        _videoName = video->VideoName;
        // Zero or negative sizes are passed through: MyRecorderVideo::StartRec() then uses the
        // size it already holds.
        width = video->Width;
        hight = video->Hight;
    }
    if (button_cancel) button_cancel->node()->SetActive(m_renderMode);
    if (tmp_phase) tmp_phase->SetText("");
    PlaceInBand();
    if (!m_renderMode) {
        if (tmp_text) tmp_text->SetIndex(38);
        return;
    }
    if (tmp_text) tmp_text->SetIndex(19);
    isScreening = false;
    isRenderEnd = false;
    m_stopping = false;
    m_Progress = m_RenderProgress = 0;
    mScreenPath.clear();
    mVideoPath.clear();
    // Saved before the override below; StopRec() and AbandonRecording() both put it back,
    // whichever ends the recording.
    m_OriginalFrameRate = holo::Time::captureFramerate;
    m_StartTime = holo::Time::time;
    holo::Time::captureFramerate = 30;
    // A new number makes callbacks of an earlier recording stale: FormOf() returns null for them,
    // so an upload still running cannot move this recording's bar or close its screen.
    const uint64_t job = ++m_job;
    auto publication = std::make_shared<Publication>();
    publication->form = this;
    publication->job = job;
    publication->videoName = _videoName;
    if (video) publication->keepLocal = video->keepLocal;
    m_publication = publication;
    // The callback holds the publication and not the form, so finishing the file needs no living
    // form.
    m_MyRecorderVideo = std::make_unique<MyRecorderVideo>(
        [publication](std::string path) { FinishCallback(publication, path); });
    // The planes are placed first so that the first recorded frame already shows them.
    // LoadPaster() calls back before it returns, in every mode, so capturing this is enough here.
    LoadPaster([this] { m_MyRecorderVideo->StartRec(width, hight); });
}

void CommonLoadingForm::OnLoading(float value) {
    if (tmp_process) tmp_process->SetText(fmt::format("{:.0f}%", holo::Clamp01(value) * 100.0f));
    if (slider_process) slider_process->SetValueWithoutNotify(value);
}

// Advances the recording by scene time and notices its end. Once isRenderEnd is set,
// m_RenderProgress stays at 1 or more, so StopRec() is called again on every later frame and has
// to return early by itself.
void CommonLoadingForm::OnUpdate(float elapseSeconds, float realElapseSeconds) {
    UGuiForm::OnUpdate(elapseSeconds, realElapseSeconds);
    if (!m_renderMode) return;
    float progress;
    if (isRenderEnd) {
        progress = m_RenderProgress;
    } else {
        progress = static_cast<float>((holo::Time::time - m_StartTime) / VideoDuration);
        // Recording takes the first 70 percent of the bar and the uploads the rest. At 15 s of 30,
        // progress is 0.5 and the bar shows 35%. After the end this line is no longer reached,
        // which leaves m_Progress to the upload callbacks.
        m_Progress = progress * 0.7f;
        m_RenderProgress = progress;
    }
    if (progress >= 1.0f) {
        isRenderEnd = true;
        StopRec();
        progress = m_RenderProgress;
    }
    // A frame rarely falls on exactly 0.5, so a window of 0.01 either side is accepted, from about
    // 14.7 s to 15.3 s. Several frames fall inside it; isScreening lets only the first one take
    // the cover.
    if (std::abs(progress - 0.5f) < 0.01f && !isScreening) {
        isScreening = true;
        // The recording captures the frame once it is complete (animations sampled, items
        // moved): the cover is drawn at that same point, right before this frame's capture.
        const uint64_t job = m_job;
        holo::Ref<CommonLoadingForm> self = this;
        holo::Engine::Current()->CallAtEndOfFrame([self, job] {
            // The form may have closed, or begun another recording, between the request and the
            // end of the frame; the job number tells these cases apart from the recording that
            // asked.
            CommonLoadingForm* form = self.Get();
            if (!form || form->m_job != job || !form->m_MyRecorderVideo)
                return;
            // Read before the cover is drawn: with n frames captured so far, the coming one has
            // index n, counting from 0.
            form->m_coverFrame = form->m_MyRecorderVideo->FramesCaptured();
            form->mScreenPath = form->ScreenShot();
        });
    }
    if (m_Progress <= 1.0f) OnRendering();
}

void CommonLoadingForm::OnRendering() {
    if (tmp_process)
        tmp_process->SetText(fmt::format("{:.0f}%", holo::Clamp01(m_Progress) * 100.0f));
    if (slider_process)
        slider_process->SetValueWithoutNotify(m_Progress);
    // The percentage covers the whole job (recording, then the uploads); the line under the
    // bar says which phase it is in, in the timeline's own terms while recording.
    if (!tmp_phase)
        return;
    if (!isRenderEnd) {
        // Clamped because the last frame can overshoot the duration, and truncated to whole
        // seconds: a progress of 0.5 gives 15 and the text "00:15/00:30".
        const int seconds = static_cast<int>(holo::Clamp01(m_RenderProgress) * VideoDuration);
        tmp_phase->SetText(fmt::format("{:02d}:{:02d}/{:02d}:{:02d}", seconds / 60, seconds % 60,
                                       VideoDuration / 60, VideoDuration % 60));
    } else {
        const auto uploading = LocalizationDatabase::Instance()
                                   ? LocalizationDatabase::Instance()->Lookup(kUploadingId)
                                   : std::optional<std::string>();
        tmp_phase->SetText(uploading.value_or(""));
        if (button_cancel)
            button_cancel->node()->SetActive(false);
    }
}

// Works only while recording time is running. After that the publication is committed and closing
// would not stop it, so the press is ignored and OnRendering() hides the button.
void CommonLoadingForm::CancelBtn() {
    if (!m_renderMode || isRenderEnd)
        return;
    // Back to the composition as it was: the recording is dropped on close, the sticker
    // planes go, and the timeline stops where it stands.
    DeletePasterModel();
    if (auto* timeline =
            UIExtension::GetUIForm<TimeLineForm>(GameEntry::UI(), UIFormId::TimeLineForm))
        timeline->RePause();
    Close(true);
}

// Ends recording time once. The IsRec() and m_stopping tests make the repeated calls from
// OnUpdate() harmless to the result: the publication is committed and the encoder finished a
// single time.
void CommonLoadingForm::StopRec() {
    if (!m_MyRecorderVideo || !m_MyRecorderVideo->IsRec() || m_stopping) return;
    m_stopping = true;
    holo::Time::captureFramerate = m_OriginalFrameRate;
    // Recording time is over: what was recorded is published even if the form closes now.
    // The bill is taken from the scene as it was recorded.
    if (m_publication) {
        // Filled in before the recorder is stopped, because its finish callback reads these fields
        // and may run as soon as the file is complete.
        m_publication->committed = true;
        m_publication->screenPath = mScreenPath;
        m_publication->materials = AssetBundleUtility::Instance()->GetBill();
    }
    holo::Future<holo::RecordingResult> done = m_MyRecorderVideo->StopRec();
    const uint64_t job = m_job;
    holo::Ref<CommonLoadingForm> self = this;
    // An encoder that fails to finish must not leave the screen hanging at its last progress.
    holo::Engine::Current()->StartRoutine([](holo::Future<holo::RecordingResult> f, holo::Ref<CommonLoadingForm> form,
                                             uint64_t job) -> holo::Routine {
        // The future, form and job come in as parameters, not captures: a coroutine copies its
        // parameters into its frame, while the lambda object holding captures would be gone after
        // the first suspension. Success needs nothing here, since FinishCallback() carries on from
        // there.
        auto result = co_await f;
        if (result && !result->Ok()) {
            spdlog::error("recording failed: {}", result->error);
            if (form && form->m_job == job) form->Close();
        }
    }(std::move(done), self, job));
}

// Renders the main camera once more into a square texture, reads it back and writes it as a PNG.
// Returns the file's path, or an empty string when there is no camera or the file cannot be
// written; the recording continues either way.
std::string CommonLoadingForm::ScreenShot() {
    isScreening = true;
    holo::Camera* camera = holo::Camera::Main();
    if (!camera) {
        spdlog::error("cover picture not taken: no main camera");
        return {};
    }
    // With a depth buffer, as the recording's own targets have: without one, whatever is drawn
    // last covers what stands in front of it.
    auto target = holo::RenderTexture::Create(kCoverSize, kCoverSize, 24);
    // The camera's own target is put back after the read, so that later rendering goes where it
    // did before.
    auto previous = camera->targetTexture();
    camera->SetTargetTexture(target);
    camera->Render();
    holo::RenderTexture::SetActive(target.get());
    holo::Image picture = target->ReadPixels({0, 0, kCoverSize, kCoverSize});
    camera->SetTargetTexture(std::move(previous));
    holo::RenderTexture::SetActive(nullptr);
    target.reset();
    const fs::path dir = AppConst::TemporaryCachePath();
    std::error_code ec;
    fs::create_directories(dir, ec);
    const fs::path path = dir / "Screenshot.png";
    // Directory and removal errors are not checked here; a folder that cannot be used shows up as
    // a failed SavePng().
    fs::remove(path, ec);
    if (!holo::SavePng(picture, path)) {
        spdlog::error("cover picture could not be written to '{}'", path.string());
        return {};
    }
    spdlog::info("cover picture '{}'", path.string());
    return path.string();
}

// Works byte by byte and keeps bytes from 0x80 up, so UTF-8 titles survive. "a/b: c." loses the
// slash and the colon, then the trailing dot, and becomes "ab c". A title with nothing left, such
// as "..." or "", becomes "video".
std::string CommonLoadingForm::SanitizeFileName(const std::string& videoName) {
    std::string out;
    // Unsigned matters: where char is signed, bytes from 0x80 up would be negative, fall below
    // 0x20 and be dropped.
    for (unsigned char c : videoName) {
        if (c < 0x20 || c == 0x7f) continue;
        if (std::string_view("/\\:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos) continue;
        out.push_back(static_cast<char>(c));
    }
    if (out == "." || out == "..") out.clear();
    while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
    return out.empty() ? "video" : out;
}

// Replaces any file that already has the new name. Returns an empty string only when the path has
// no directory part; if the rename itself fails, the old path is returned so the video can still
// be published under it.
std::string CommonLoadingForm::ReNameVideo(const std::string& path, const std::string& videoName) {
    const fs::path from(path);
    if (!from.has_parent_path()) {
        spdlog::error("cannot rename '{}': it has no directory", path);
        return {};
    }
    const fs::path to = from.parent_path() / (SanitizeFileName(videoName) + ".mp4");
    std::error_code ec;
    if (fs::equivalent(from, to, ec)) return to.string();  // already there: nothing to move
    fs::remove(to, ec);
    // A successful rename clears ec, so the test below sees only this call's outcome and not an
    // earlier failed comparison or removal.
    fs::rename(from, to, ec);
    if (ec) {
        spdlog::error("cannot rename '{}' to '{}': {}", path, to.string(), ec.message());
        return path;
    }
    return to.string();
}

// --- Publication ---

CommonLoadingForm* CommonLoadingForm::FormOf(const Publication& publication) {
    // Null once the form is destroyed, closed, or showing another recording. Callers must ask
    // again in every callback and not keep the pointer across an upload.
    CommonLoadingForm* form = publication.form.Get();
    return form && form->m_job == publication.job && form->m_renderMode ? form : nullptr;
}

void CommonLoadingForm::FinishCallback(const std::shared_ptr<Publication>& publication,
                                       const std::string& path) {
    if (path.empty() || publication->abandoned)
        return;  // a failure is handled where StopRec waits for it
    CommonLoadingForm* form = FormOf(*publication);
    if (auto* timeline =
            UIExtension::GetUIForm<TimeLineForm>(GameEntry::UI(), UIFormId::TimeLineForm))
        timeline->RePause();
    const std::string renamed = ReNameVideo(path, publication->videoName);
    // An empty result means the name could not be changed, so the recorder's own path is used.
    publication->videoPath = renamed.empty() ? path : renamed;
    if (form) {
        form->mVideoPath = publication->videoPath;
        form->DeletePasterModel();
    }
    if (publication->keepLocal) {
        // The caller owns both files from here on.
        auto keep = std::move(publication->keepLocal);
        // A moved-from std::function has an unspecified state, so the member is emptied explicitly
        // before the caller's code runs.
        publication->keepLocal = nullptr;
        keep(publication->videoPath, publication->screenPath);
        if (form)
            form->Close();
        return;
    }
    // The cover fills the bar from 0.7 and the video from 0.8: at 50 percent done they show 0.7 +
    // 50 * 0.001 = 0.75 and 0.8 + 50 * 0.002 = 0.9. The video starts only from the cover's
    // completion, so both ids are known when ReportPay() runs.
    UploadStep(publication, publication->screenPath, 0.7f, 0.001f,
               [publication](int32_t id) {
                   publication->coverId = id;
                   if (CommonLoadingForm* f = FormOf(*publication))
                       f->coverId = id;
                   UploadStep(publication, publication->videoPath, 0.8f, 0.002f,
                              [publication](int32_t videoId) {
                                  publication->fileId = videoId;
                                  ReportPay(publication);
                              });
               });
}

void CommonLoadingForm::UploadStep(const std::shared_ptr<Publication>& publication,
                                   std::string file, float progressBase, float progressScale,
                                   std::function<void(int32_t)> onId) {
    holo::Engine* engine = holo::Engine::Current();
    if (!engine) {
        PublicationFailed(publication);
        return;
    }
    // One upload at a time: an earlier publication still uploading goes first. An upload that
    // ends without an id (whichever way it failed) ends the publication with the notice.
    engine->StartRoutine([](std::shared_ptr<Publication> pub, std::string path, float base,
                            float scale, std::function<void(int32_t)> next) -> holo::Routine {
        while (UpLoadOss::Instance() && UpLoadOss::Instance()->Busy())
            co_await holo::NextFrame();
        // Fetched again after the wait, because the instance may have gone while this routine was
        // suspended.
        UpLoadOss* oss = UpLoadOss::Instance();
        if (!oss) {
            PublicationFailed(pub);
            co_return;
        }
        // Shared between this routine and the upload's callback, whichever of them finishes last.
        // It is set before next() is called, since next() may queue the following upload and the
        // loop below must not mistake that one for its own.
        auto arrived = std::make_shared<bool>(false);
        oss->UpLoadAsset(
            path,
            [pub, base, scale](const holo::OssProgress& p) {
                if (CommonLoadingForm* form = FormOf(*pub))
                    form->m_Progress = base + p.PercentDone() * scale;
            },
            {},
            [arrived, next](int32_t id) {
                *arrived = true;
                next(id);
            });
        while (!*arrived && UpLoadOss::Instance() && UpLoadOss::Instance()->Busy())
            co_await holo::NextFrame();
        if (!*arrived)
            PublicationFailed(pub);
    }(publication, std::move(file), progressBase, progressScale, std::move(onId)));
}

// Runs after both ids have arrived, so the local files are no longer needed; a failed removal is
// ignored and does not hold back the message. The message is built from the publication, so it is
// sent even when the form has gone.
void CommonLoadingForm::ReportPay(const std::shared_ptr<Publication>& publication) {
    std::error_code ec;
    if (!publication->videoPath.empty())
        fs::remove(publication->videoPath, ec);
    if (!publication->screenPath.empty())
        fs::remove(publication->screenPath, ec);
    CommonLoadingForm* form = FormOf(*publication);
    if (form)
        form->fileId = publication->fileId;
    MobileMessage::CallMobileEvent(
        MobileMessage::kMethod,
        MobileMessage::Pay(std::to_string(publication->coverId),
                           std::to_string(publication->fileId), publication->videoName,
                           publication->materials));
    if (form)
        form->Close();
}

void CommonLoadingForm::PublicationFailed(const std::shared_ptr<Publication>& publication) {
    // The local files stay where they are, for the user or a later attempt.
    spdlog::error("publication of '{}' failed; the video stays at '{}'", publication->videoName,
                  publication->videoPath);
    if (InterfaceWithServer* server = InterfaceWithServer::Instance())
        server->ShowHttpErrorToast();
    if (CommonLoadingForm* form = FormOf(*publication))
        form->Close();
}

void CommonLoadingForm::LoadPaster(std::function<void()> callback) {
    // Free-mode stickers become textured planes under "PasterParent", in every recorded frame.
    if (AppConst::Mode == AppConst::ModeName::Free) {
        std::vector<VPasterData> pasters;
        if (auto* timeline =
                UIExtension::GetUIForm<TimeLineForm>(GameEntry::UI(), UIFormId::TimeLineForm))
            for (BlockLineDesign* block : timeline->Blocks())
                if (auto* paster = dynamic_cast<PasterEntity*>(block->Target.Get()))
                    pasters.push_back(paster->GetMyPasterData());
        holo::Engine* engine = holo::Engine::Current();
        holo::Node* parent = engine ? engine->FindNode("PasterParent") : nullptr;
        const holo::Node* plane =
            pasters.empty() ? nullptr : holo::Resources::LoadTemplate("Paster/PasterPlane");
        // Each plane is also remembered in m_pasterPlanes so that OnClose() can remove exactly
        // those this recording made. If the parent or the template is missing, the recording goes
        // ahead without stickers.
        for (const VPasterData& data : pasters) {
            if (!parent || !plane || !data.ImagePath)
                continue;  // a sticker without an image shows nothing
            holo::Node* copy = holo::Node::Instantiate(*plane, parent);
            m_pasterPlanes.emplace_back(copy);
            copy->SetLocalScale(holo::Vec3(1.0f) * data.Scale);
            copy->SetLocalPosition(data.Pos);
            auto texture = holo::Resources::LoadTexture("Paster/Texture/" + *data.ImagePath);
            if (auto* renderer = copy->GetComponent<holo::Renderer>(); renderer && texture)
                renderer->material()->SetTexture("_BaseMap", texture);
        }
    }
    callback();
}

// Clears every child of "PasterParent", not only the planes in m_pasterPlanes. OnClose() may
// therefore find some of its references already empty and tests each one.
void CommonLoadingForm::DeletePasterModel() {
    if (AppConst::Mode != AppConst::ModeName::Free) return;
    holo::Engine* engine = holo::Engine::Current();
    if (holo::Node* parent = engine ? engine->FindNode("PasterParent") : nullptr)
        for (const auto& child : parent->Children()) holo::Node::Destroy(child.get());
}

void CommonLoadingForm::AbandonRecording() {
    if (!m_MyRecorderVideo) return;
    // Cuts the form off from callbacks of this recording, including a cover still waiting for the
    // end of the frame. This and the abandoned flag must come before StopRec(), whose completion
    // runs FinishCallback().
    ++m_job;
    if (m_publication && !m_publication->committed) m_publication->abandoned = true;
    if (m_MyRecorderVideo->IsRec()) {
        holo::Time::captureFramerate = m_OriginalFrameRate;
        // The abandoned video is finished by the encoder, then removed: nobody will upload it.
        holo::Engine::Current()->StartRoutine([](holo::Future<holo::RecordingResult> f) -> holo::Routine {
            // FinishCallback() has returned early for an abandoned publication, so the file still
            // has the path the recorder reported and can be removed under it.
            auto result = co_await f;
            std::error_code ec;
            if (result && !result->path.empty()) fs::remove(result->path, ec);
        }(m_MyRecorderVideo->StopRec()));
    }
}

// Recording() must be asked before m_renderMode is cleared. After a normal stop it is false, so a
// committed publication keeps uploading; with m_renderMode off, FormOf() returns null and that
// upload no longer touches this form.
void CommonLoadingForm::OnClose(bool isShutdown, const std::any& userData) {
    // Closed while recording (mode switch, error notice): the capture rate comes back, the
    // recorder stops, and its result is dropped.
    if (m_renderMode && Recording()) AbandonRecording();
    // However the recording ended, its sticker planes leave the scene with it.
    for (const auto& plane : m_pasterPlanes)
        if (holo::Node* n = plane.Get())
            holo::Node::Destroy(n);
    m_pasterPlanes.clear();
    m_renderMode = false;
    UGuiForm::OnClose(isShutdown, userData);
    if (slider_process) slider_process->SetValueWithoutNotify(0);
    if (tmp_process) tmp_process->SetText("");
}

}  // namespace holostage
