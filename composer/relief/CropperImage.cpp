/*
 * Shows the shared cropper on a picture and moves its viewport under this component's node. Crop
 * sets the picture at once, then a routine waits for the frame's end before it opens the cropper
 * and docks it.
 */
#include "relief/CropperImage.h"

#include <holo/core/Log.h>
#include <holo/render/Texture.h>
#include <holo/ui/RawImage.h>
#include <holo/ui/RectTransform.h>

#include "bridge/LayoutComponents.h"

namespace holostage {

HOLO_LAYOUT_COMPONENT(CropperImage);

holo::ui::CropSettings CropperImage::Settings() const {
    holo::ui::CropSettings settings;
    settings.autoZoomEnabled = false;
    settings.ovalSelection = OvalSelection;
    settings.imageBackground = holo::Color(0.0f, 0.0f, 0.0f, 0.0f);
    settings.selectionMinAspectRatio = minAspectRatio;
    settings.selectionMaxAspectRatio = static_cast<float>(maxAspectRatio);
    return settings;
}

void CropperImage::Crop(std::shared_ptr<holo::Texture2D> texture) {
    holo::ui::ImageCropper* cropper = holo::ui::ImageCropper::Instance();
    if (!cropper)
        return;
    if (holo::ui::RawImage* slot = cropper->displayedImage())
        slot->SetTexture(texture);
    // The routine takes the texture by value, which keeps the picture alive across the wait.
    StartRoutine(TakeScreenshotAndCrop(std::move(texture)));
}

holo::Routine CropperImage::TakeScreenshotAndCrop(std::shared_ptr<holo::Texture2D> texture) {
    co_await holo::EndOfFrame();
    // Fetched again because the cropper may have gone away during the wait.
    holo::ui::ImageCropper* cropper = holo::ui::ImageCropper::Instance();
    if (!cropper)
        co_return;
    cropper->Show(
        texture, [](bool, std::shared_ptr<holo::Texture2D>, std::shared_ptr<holo::Texture2D>) {},
        Settings(), [](int&, int&) {});
    holo::ui::RectTransform* viewport = cropper->viewport();
    if (!viewport)
        co_return;
    // It keeps the size it had in the cropper's own screen.
    const holo::Vec2 size = viewport->rect().size();
    viewport->node()->SetParent(node(), true);
    viewport->SetPivot({0, 0});
    viewport->SetAnchors({0, 0}, {0, 0});
    viewport->SetSizeDelta(size);
    viewport->SetAnchoredPosition({6, 6});
    viewport->node()->SetAsFirstSibling();
    // The picture and the frame are placed again inside the moved viewport.
    cropper->SetSelection(cropper->Selection());
}

}  // namespace holostage
