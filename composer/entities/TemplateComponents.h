// Small behaviours that template content carries in its node extras (bundle components):
// they run when a template is instantiated. The system supplies their behaviour only; which
// nodes carry them and their settings come with the content.
//
//   {"type": "TemplateItem", "material": N}          N: the bundle's material index
//   {"type": "TemplateVideo"}
//   {"type": "LoadUnCompressedVideo", "VideoClipName": "clip.mp4"}
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <holo/anim/Animation.h>
#include <holo/anim/VideoPlayer.h>
#include <holo/core/Component.h>
#include <holo/render/Material.h>
#include <holo/render/MeshRenderer.h>

namespace holostage {

// Fits a 3D text built for a template item (a child of it) inside the item's own box, the
// bounds of its mesh, keeping the letters' proportions; an item without a mesh keeps the text
// as built.
void FitTextToItem(holo::Node& item, holo::Node& text);

// The tag of template parts whose look belongs to the template itself.
inline constexpr const char* kTemplateObjectTag = "TemplateObject";
// Below the streaming-assets directory: where template clips live.
inline constexpr const char* kTemplateVideoFolder = "Video";

// A part whose video surface the content may retarget: ChangeVideo gives every renderer of
// the subtree whose name holds "change" a copy of `_material` that shows the playing video;
// SetVideo points the player at another clip. Parts tagged "TemplateObject" (itself or below)
// keep their look: both do nothing there.
class TemplateItem : public holo::Component {
    HOLO_COMPONENT(TemplateItem)
public:
    std::vector<holo::Ref<holo::MeshRenderer>> _meshRenderer;
    holo::Ref<holo::VideoPlayer> _videoPlayer;
    std::shared_ptr<holo::Material> _material;
    bool _changeCharacter = false;

    void Awake() override;
    // True when an active node of the subtree, this one included, is tagged "TemplateObject".
    bool JudgeType() const;
    void ChangeVideo();
    void SetVideo(const std::string& path);

private:
    holo::Signal<holo::VideoPlayer&>::Id m_prepared = 0;
};

// Starts the subtree's animation together with its video: at once without a video player,
// otherwise when the player has prepared its clip.
class TemplateVideo : public holo::Component {
    HOLO_COMPONENT(TemplateVideo)
public:
    holo::Ref<holo::VideoPlayer> _videoPlayer;
    holo::Ref<holo::Animation> _animation;

    void Awake() override;
};

// Points the subtree's first video player at <streaming assets>/Video/<VideoClipName>. A name
// that is not a plain file name is refused (logged), so content cannot reach other files.
class LoadUnCompressedVideo : public holo::Component {
    HOLO_COMPONENT(LoadUnCompressedVideo)
public:
    std::string VideoClipName;
    holo::Ref<holo::VideoPlayer> m_VideoPlayer;

    void Awake() override;
    // The clip's path, or empty when the name is unusable.
    static std::string ClipPath(const std::string& clipName);
};

}  // namespace holostage
