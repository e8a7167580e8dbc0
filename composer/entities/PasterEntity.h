// A sticker: a flat picture laid over the live view of the free creation screen. While editing
// it is an image in the screen's overlay that the user moves with one finger and scales with
// two (PasterScaling); only the recording turns it into a textured plane (GetMyPasterData).
// Its track runs the whole timeline. The image is owned by the overlay; the entity keeps a
// weak handle to it.
#pragma once

#include "entities/EntityObject.h"
#include "entities/VPasterData.h"

namespace holo::ui {
class Image;
class RectTransform;
}  // namespace holo::ui

namespace holostage {

class PasterEntity : public EntityObject {
    HOLO_COMPONENT(PasterEntity)
public:
    static constexpr const char* kImageTemplate = "ui/Paster/ImagePasterItem.json";

    void OnInit(const std::any& userData) override;
    void OnShow(const std::any& userData) override;
    void ShowModel(const std::string& id, const std::string& url) override;
    void InitBlcokLineWidth(BlockLineDesign* blockLine, bool isResetBlockLine) override;
    void OnSliderDrag(float) override {}
    void UnLoadModel() override;
    void RemoveEvents() override {}

    // Shows sticker i (0..13), creating the image in the overlay the first time.
    void SetPasterImage(int i);
    // Gestures and the selection frame on or off.
    void EnableScaling(bool b);
    VPasterData GetMyPasterData() const;

    holo::ui::Image* PasterImage() const { return mPasterImage.Get(); }
    // The number of the sticker shown; -1 without an image.
    int StickerNumber() const;

private:
    holo::Ref<holo::ui::Image> mPasterImage;
    holo::Ref<holo::ui::RectTransform> mPasterParent;
};

}  // namespace holostage
