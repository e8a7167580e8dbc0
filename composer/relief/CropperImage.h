// Opens the shared image cropper on a picture, with a free aspect ratio (0.01 to 100) and a
// transparent background, and docks the cropper's viewport into this component's own part of
// the screen (bottom-left corner, 6 pixels in, behind the component's other children).
// Nothing in the composer calls Crop; it is the entry a control or a script binds to. The
// crop result is not kept: a screen that needs the cropped picture passes its own callback.
// Main thread.
#pragma once

#include <memory>

#include <holo/core/Component.h>
#include <holo/core/Routine.h>
#include <holo/ui/ImageCropper.h>

namespace holo {
class Texture2D;
}
namespace holo::ui {
class RawImage;
}

namespace holostage {

class CropperImage : public holo::Component {
    HOLO_COMPONENT(CropperImage)
public:
    holo::Ref<holo::ui::RawImage> ImageRegion;
    bool OvalSelection = false;
    float minAspectRatio = 0.01f;
    int maxAspectRatio = 100;

    // Shows the cropper on the picture once this frame has been drawn.
    void Crop(std::shared_ptr<holo::Texture2D> texture);
    // The settings the cropper is shown with.
    holo::ui::CropSettings Settings() const;

private:
    holo::Routine TakeScreenshotAndCrop(std::shared_ptr<holo::Texture2D> texture);
};

}  // namespace holostage
