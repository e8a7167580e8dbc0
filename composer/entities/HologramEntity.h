// A hologram clip of 3D-tool mode: a built-in animated scene with video surfaces and one
// picture surface ("Texture_01") that shows the picture the user picked on the host. Shown by
// the style chooser with the built-in template's resource path as user data. Main thread.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <holo/render/Texture.h>

#include "entities/EntityObject.h"

namespace holo {
class VideoPlayer;
}

namespace holostage {

class HologramEntity : public EntityObject {
    HOLO_COMPONENT(HologramEntity)
public:
    static constexpr const char* kClip = "CINEMA_4D___";
    static constexpr const char* kPictureSurface = "Texture_01";

    void OnInit(const std::any& userData) override;
    void OnShow(const std::any& userData) override;
    void OnHide(bool isShutdown, const std::any& userData) override;

    // The chooser's picture receiver: every picture surface shows `texture` (while shown).
    void SetUpMainTex(const std::shared_ptr<holo::Texture2D>& texture);
    // Rewinds every video and the clip to time 0.
    void ResetPlayState();

    const std::vector<holo::VideoPlayer*>& VideoPlayers() const { return videoPlayers; }
    holo::Animation* GetAnimation() const { return animation; }

private:
    // Each picture surface with its width:height where the template placed it: the clip's
    // animation turns it while a picture is being picked, by however far it got by then.
    std::vector<std::pair<holo::Ref<holo::Node>, float>> pictureSurfaces;
    std::vector<holo::VideoPlayer*> videoPlayers;
    holo::Animation* animation = nullptr;
};

}  // namespace holostage
