/*
 * Plays a video into one texture, driven by a clock that Advance moves by game time. Play and
 * Prepare open the file and decode the first picture at once, but playback and prepareCompleted
 * wait for the next Advance. From then on each Advance moves the clock if playing, handles the
 * end, and shows the due frame. SetUrl and Stop close the decoder and rewind, while disabling only
 * halts the clock and leaves the registry. The texture outlives the decoder and is reused by the
 * next video.
 */
#include "holo/anim/VideoPlayer.h"

#include <spdlog/spdlog.h>

#include <cctype>
#include <cmath>
#include <filesystem>

#include "AnimationPhase.h"
#include "AnimationRegistry.h"
#include "VideoDecoder.h"
#include "holo/core/Node.h"
#include "holo/render/Draw2D.h"
#include "holo/render/Renderer.h"

namespace holo {

namespace {

std::string PathOf(const std::string& url) {
    constexpr std::string_view kFile = "file://";
    if (url.starts_with(kFile)) {
        // Addresses are percent-encoded; paths are not.
        std::string out;
        const std::string rest = url.substr(kFile.size());
        for (size_t i = 0; i < rest.size(); ++i) {
            if (rest[i] == '%' && i + 2 < rest.size() &&
                std::isxdigit(static_cast<unsigned char>(rest[i + 1])) &&
                std::isxdigit(static_cast<unsigned char>(rest[i + 2]))) {
                out += static_cast<char>(std::stoi(rest.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += rest[i];
            }
        }
        return out;
    }
    return url;
}

// A function-local static is built on first use, so the list can be set during the start-up of
// other static objects.
VideoPlayer::FolderList& AllowedFolders() {
    static VideoPlayer::FolderList folders;
    return folders;
}

// Whether `path` lies inside `folder` once both are made absolute and normal.
bool Inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
    if (ec)
        return false;
    const std::filesystem::path f = std::filesystem::weakly_canonical(folder, ec);
    if (ec || f.empty())
        return false;
    // Compares whole path components: "/media2/x" relative to "/media" is "../media2/x" and so
    // outside, although the text begins the same. An empty result means no relative path exists,
    // as between different roots.
    const std::filesystem::path rel = p.lexically_relative(f);
    return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

bool VideoPlayer::IsLocalAddress(std::string_view url) {
    if (url.starts_with("file://"))
        return true;
    // A scheme is letters, digits, '+', '-' or '.' after a first letter, ended by ':'; a path
    // that starts like one would be taken by libavformat for that protocol.
    if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0])))
        return true;
    for (char c : url.substr(1)) {
        if (c == ':')
            return false;
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return true;
    }
    return true;
}

void VideoPlayer::SetAllowedFolders(FolderList folders) {
    AllowedFolders() = std::move(folders);
}

VideoPlayer::VideoPlayer() = default;

// Playback state and signal subscribers are not copied. The copy starts unscheduled and enters the
// registry through its own OnEnable; targetTexture is shared with the original.
VideoPlayer::VideoPlayer(const VideoPlayer& o)
    : Component(o),
      isLooping(o.isLooping),
      playOnAwake(o.playOnAwake),
      playbackSpeed(o.playbackSpeed),
      renderMode(o.renderMode),
      targetMaterialProperty(o.targetMaterialProperty),
      targetTexture(o.targetTexture),
      m_url(o.m_url) {}

// The registry holds raw pointers, so a player still listed has to take itself out before it goes.
VideoPlayer::~VideoPlayer() {
    if (m_scheduled)
        detail::VideoRegistry::Remove(this);
}

void VideoPlayer::SetUrl(std::string url) {
    if (url == m_url)
        return;
    m_url = std::move(url);
    // Read before the flags are cleared below. A play request still waiting for preparation counts
    // as playing, so the new video starts as well.
    const bool wasPlaying = m_playing || m_playWhenPrepared;
    m_decoder.reset();
    m_prepared = m_preparing = m_playing = m_playWhenPrepared = m_failed = false;
    m_time = 0.0;
    m_shownFrame = -1;
    if (IsActiveAndEnabled() && (playOnAwake || wasPlaying) && !m_url.empty())
        Play();
}

// Does nothing when a decoder is already open. Otherwise it checks the address, opens the file,
// fits the texture to its size and decodes the frame at m_time, all before returning. Failures are
// told through errorReceived right here.
bool VideoPlayer::Open() {
    if (m_decoder)
        return true;
    if (m_url.empty()) {
        m_failed = true;
        errorReceived.Invoke(*this, "no video address set");
        return false;
    }
    std::string error;
    const std::string path = PathOf(m_url);
    if (!IsLocalAddress(m_url)) {
        error = "refused '" + m_url + "': only local video files are played";
    } else if (const FolderList& list = AllowedFolders()) {
        const std::vector<std::filesystem::path> folders = list();
        bool inside = folders.empty();
        for (const auto& folder : folders) inside = inside || Inside(path, folder);
        if (!inside)
            error = "refused '" + m_url + "': it lies outside the application's folders";
    }
    // A refusal above has already filled `error`, which keeps the file from being opened.
    if (error.empty())
        m_decoder = VideoDecoder::Open(path, error);
    if (!m_decoder) {
        spdlog::error("VideoPlayer on '{}': {}", node() ? node()->Name() : "?", error);
        m_failed = true;
        errorReceived.Invoke(*this, error);
        return false;
    }
    if (!m_texture) {
        m_texture = std::make_shared<Texture2D>(m_decoder->Width(), m_decoder->Height());
        m_texture->name = "Video";
    } else if (m_texture->Width() != m_decoder->Width() ||
               m_texture->Height() != m_decoder->Height()) {
        // Resized in place, so materials that hold this texture keep showing the player's picture.
        m_texture->Resize(m_decoder->Width(), m_decoder->Height());
    }
    // A new decoder may be due to show the same index as the old one; without the reset
    // ShowFrameAt would skip it.
    m_shownFrame = -1;
    ShowFrameAt(m_time);
    return true;
}

// A second call while preparing or prepared is ignored, so prepareCompleted is told once per
// opening.
void VideoPlayer::Prepare() {
    if (m_prepared || m_preparing)
        return;
    m_failed = false;
    if (!Open())
        return;
    m_preparing = true;
    if (Engine* e = node() ? node()->GetEngine() : nullptr)
        detail::EnsureAnimationPhase(*e);
}

void VideoPlayer::Play() {
    if (m_prepared) {
        m_playing = true;
        return;
    }
    // Set before Prepare, so that the Advance which completes the preparation knows to start the
    // clock.
    m_playWhenPrepared = true;
    Prepare();
}

void VideoPlayer::Pause() {
    m_playing = false;
    m_playWhenPrepared = false;
}

void VideoPlayer::Stop() {
    m_playing = m_playWhenPrepared = m_prepared = m_preparing = false;
    m_time = 0.0;
    m_shownFrame = -1;
    m_decoder.reset();
}

// While no video is open the length is 0 and only the lower bound applies. A time set then is
// kept, and Open shows the frame due at it.
void VideoPlayer::SetTime(double seconds) {
    const double len = length();
    m_time = std::max(0.0, len > 0.0 ? std::min(seconds, len) : seconds);
}

double VideoPlayer::length() const {
    return m_decoder ? m_decoder->Duration() : 0.0;
}
double VideoPlayer::frameRate() const {
    return m_decoder ? m_decoder->FrameRate() : 0.0;
}
int VideoPlayer::width() const {
    return m_decoder ? m_decoder->Width() : 0;
}
int VideoPlayer::height() const {
    return m_decoder ? m_decoder->Height() : 0;
}

void VideoPlayer::ShowFrameAt(double seconds) {
    if (!m_decoder || !m_texture)
        return;
    const long long before = m_decoder->FrameIndexAt(seconds);
    // A 25 fps video in a 60 fps game keeps each frame for two or three updates; the repeats end
    // here without decoding or uploading.
    if (before == m_shownFrame)
        return;
    const long long shown = m_decoder->DecodeAt(seconds, m_texture->MutableImage());
    if (shown < 0)
        return;
    m_shownFrame = shown;
    m_texture->Apply();
    if (renderMode == VideoRenderMode::RenderTexture)
        PushToTargets();
}

// A material needs the texture set only once, at preparation, because later frames change the same
// texture object. A render texture holds a copy and is redrawn for every new frame.
void VideoPlayer::PushToTargets() {
    if (renderMode == VideoRenderMode::MaterialOverride) {
        if (auto* r = GetComponent<Renderer>())
            if (Material* m = r->material())
                m->SetTexture(targetMaterialProperty, m_texture);
    } else if (renderMode == VideoRenderMode::RenderTexture && targetTexture) {
        if (Draw2D::Begin(targetTexture.get(), Draw2D::CanvasProjection(1, 1))) {
            Draw2D::DrawRect({0, 0, 1, 1}, m_texture.get());
            Draw2D::End();
        }
    }
}

void VideoPlayer::Advance(float deltaTime) {
    if (m_preparing) {
        // The clock starts on the frame after preparation, so frame 0 is shown first.
        m_preparing = false;
        m_prepared = true;
        if (renderMode == VideoRenderMode::MaterialOverride)
            PushToTargets();
        if (m_playWhenPrepared) {
            m_playWhenPrepared = false;
            m_playing = true;
        }
        // Told before the frame is shown, so a handler may call SetTime and have that frame appear
        // in this same update. If it calls Stop, ShowFrameAt finds no decoder and returns.
        prepareCompleted.Invoke(*this);
        ShowFrameAt(m_time);
        return;
    }
    if (!m_prepared)
        return;
    if (m_playing) {
        m_time += static_cast<double>(deltaTime) * playbackSpeed;
        const double len = length();
        if (len > 0.0 && m_time >= len) {
            if (isLooping) {
                // Keeps the overshoot, so loops do not drift: with a length of 10 s, 10.02 becomes
                // 0.02.
                m_time = std::fmod(m_time, len);
            } else {
                m_time = len;
                m_playing = false;
            }
            // Told at the end of a video that does not loop as well, after the time and playing
            // flag are settled, so a handler can seek or play again.
            loopPointReached.Invoke(*this);
        }
    }
    ShowFrameAt(m_time);
}

void VideoPlayer::OnEnable() {
    // The flag keeps the player from being listed twice, which would advance its clock twice per
    // frame.
    if (!m_scheduled)
        detail::VideoRegistry::Add(this);
    m_scheduled = true;
    if (Engine* e = node() ? node()->GetEngine() : nullptr)
        detail::EnsureAnimationPhase(*e);
    if (playOnAwake && !m_url.empty() && !m_playing)
        Play();
}

void VideoPlayer::OnDisable() {
    if (m_scheduled)
        detail::VideoRegistry::Remove(this);
    m_scheduled = false;
    // The decoder, time and prepared state stay, so enabling again with playOnAwake goes on from
    // the same moment.
    m_playing = false;
}

}  // namespace holo
