// Plays a video file into a texture (libavformat/libavcodec decode, no audio).
//
// The player's clock is game time: while playing, its time advances by Time::deltaTime in the
// animation phase and the frame shown is the one due at that time, decoded on the main thread.
// With a fixed capture rate every recorded frame therefore shows exactly the video frame of
// its moment, however long decoding takes. The decoder is owned by the player and closed with
// it. Events are told on the main thread.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "holo/core/Component.h"
#include "holo/core/Signal.h"
#include "holo/render/Texture.h"

namespace holo {

class VideoDecoder;

enum class VideoRenderMode {
    APIOnly,           // only texture()
    MaterialOverride,  // also sets a texture property of the Renderer on this node
    RenderTexture,     // also copies each frame into targetTexture
};

class VideoPlayer final : public Component {
    HOLO_COMPONENT(VideoPlayer)
public:
    VideoPlayer();
    // Copies the settings; the copy opens its own decoder.
    VideoPlayer(const VideoPlayer& other);
    ~VideoPlayer() override;

    // A file path or "file://" address. Setting a new one closes the open video.
    const std::string& url() const { return m_url; }
    void SetUrl(std::string url);

    // Whether `url` names a local file (a path or a "file://" address) rather than another
    // protocol ("http://", "rtmp://", "concat:", ...). Only local files are ever opened.
    static bool IsLocalAddress(std::string_view url);
    // The folders whose files may be played, asked each time a video opens (the application's
    // own folders and its content caches). Unset or empty: every local file may be played.
    using FolderList = std::function<std::vector<std::filesystem::path>()>;
    static void SetAllowedFolders(FolderList folders);

    bool isLooping = false;
    bool playOnAwake = true;
    float playbackSpeed = 1.0f;
    VideoRenderMode renderMode = VideoRenderMode::APIOnly;
    std::string targetMaterialProperty = "_MainTex";
    std::shared_ptr<RenderTexture> targetTexture;

    // Opens the video; prepareCompleted is told in the next animation phase (errorReceived
    // instead when it cannot be opened).
    void Prepare();
    void Play();
    void Pause();
    // Stops, rewinds and closes the video.
    void Stop();
    bool isPrepared() const { return m_prepared; }
    bool isPlaying() const { return m_playing; }

    // Seconds from the start. Setting it shows the frame due then at the next animation phase.
    double time() const { return m_time; }
    void SetTime(double seconds);
    double length() const;
    double frameRate() const;
    // Index of the frame shown, -1 before the first.
    long long frame() const { return m_shownFrame; }
    int width() const;
    int height() const;

    // The decoded picture; null until prepared.
    const std::shared_ptr<Texture2D>& texture() const { return m_texture; }

    Signal<VideoPlayer&> prepareCompleted;
    Signal<VideoPlayer&> loopPointReached;
    Signal<VideoPlayer&, const std::string&> errorReceived;

    void OnEnable() override;
    void OnDisable() override;
    // Advances the clock and shows the due frame; called by the animation phase.
    void Advance(float deltaTime);

private:
    bool Open();
    void ShowFrameAt(double seconds);
    void PushToTargets();

    std::string m_url;
    std::unique_ptr<VideoDecoder> m_decoder;
    std::shared_ptr<Texture2D> m_texture;
    double m_time = 0.0;
    long long m_shownFrame = -1;
    bool m_prepared = false;
    bool m_preparing = false;  // prepareCompleted still to be told
    bool m_playing = false;
    bool m_playWhenPrepared = false;
    bool m_failed = false;
    bool m_scheduled = false;
};

}  // namespace holo
