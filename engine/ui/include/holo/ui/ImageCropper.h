// The interactive image cropper: one shared instance (Instance()) that shows a picture in its
// viewport with a selection frame on top. The user drags the frame's corner and edge handles
// to size the selection, drags inside it to move it, drags the picture to pan it, and pinches
// with two fingers to zoom. Crop produces the selected pixels (an oval selection leaves the
// corners in the background colour) and tells the crop-result callback; Cancel tells it
// false.
//
// The displayed-image slot is a RawImage whose texture callers may set; the viewport is a
// RectTransform node that callers may move elsewhere in their screen (it keeps working
// there). Selections are in picture pixels, (0, 0) at the bottom-left corner. Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "holo/core/Component.h"
#include "holo/core/Math.h"
#include "holo/render/Image.h"
#include "holo/ui/EventSystem.h"

namespace holo {
class Texture2D;
}  // namespace holo

namespace holo::ui {

class RawImage;
class RectTransform;
class Image;

struct CropSettings {
    // Zoom the picture so the selection fills the viewport after each handle drag.
    bool autoZoomEnabled = true;
    bool ovalSelection = false;
    // Behind the picture in the viewport, and outside an oval in the result.
    Color imageBackground{0.0f, 0.0f, 0.0f, 1.0f};
    // Width / height limits of the selection; 0 leaves that side free.
    float selectionMinAspectRatio = 0.0f;
    float selectionMaxAspectRatio = 0.0f;
    // Smallest selection side, in picture pixels.
    float selectionMinSize = 16.0f;
    // Part of the picture the first selection covers.
    float initialSelectionFraction = 0.8f;
    float maxZoom = 8.0f;
};

class ImageCropper : public Component {
    HOLO_COMPONENT_NOCOPY(ImageCropper)
public:
    // success, the picture shown, the cropped picture (nullptr unless success).
    using CropResult = std::function<void(bool success, std::shared_ptr<Texture2D> original,
                                          std::shared_ptr<Texture2D> cropped)>;
    // May change the width and height of the cropped picture before it is made.
    using SizePolicy = std::function<void(int& width, int& height)>;

    // The shared cropper, made on first use on a screen canvas of the current engine
    // (nullptr without a running engine).
    static ImageCropper* Instance();

    RawImage* displayedImage() const { return m_image.Get(); }
    RectTransform* viewport() const { return m_viewport.Get(); }

    // Shows the cropper on `image` (nullptr: the texture already in the displayed-image slot).
    void Show(std::shared_ptr<Texture2D> image, CropResult onCrop,
              const CropSettings& settings = {}, SizePolicy sizePolicy = {});
    void Hide();
    bool IsOpen() const { return m_open; }
    const CropSettings& Settings() const { return m_settings; }

    // --- Selection and view ---
    Rect Selection() const { return m_selection; }
    // Kept inside the picture, at least selectionMinSize, within the aspect limits.
    void SetSelection(const Rect& selection);
    float Zoom() const { return m_zoom; }
    void SetZoom(float zoom, Vec2 aroundViewportPoint);
    // Picture pixels per viewport unit at the current zoom.
    float PixelsPerUnit() const;
    // Viewport-local point of a picture pixel and back.
    Vec2 PictureToViewport(Vec2 pixel) const;
    Vec2 ViewportToPicture(Vec2 local) const;

    // Makes the result now and tells the callback (true); then hides.
    void Crop();
    // Tells the callback false and hides.
    void Cancel();

    // The cropped pixels of `source` inside `selection` (clipped to the picture), scaled to
    // width x height; with `oval`, pixels outside the inscribed ellipse take `background`.
    static holo::Image CropPixels(const holo::Image& source, const Rect& selection, bool oval,
                                  const Color& background, int width, int height);

    void Update() override;
    void OnDestroy() override;

    // --- Used by the handles ---
    enum class Grip {
        Move,
        Pan,
        Left,
        Right,
        Bottom,
        Top,
        BottomLeft,
        BottomRight,
        TopLeft,
        TopRight
    };
    void BeginGrip(Grip grip, Vec2 screen, const Camera* camera);
    void DragGrip(Grip grip, Vec2 screen, const Camera* camera);
    void EndGrip(Grip grip);

private:
    void Build();
    void Refresh();
    void FitToViewport();
    void AutoZoom();
    void ClampPan();
    Vec2 PictureSize() const;
    Vec2 ScreenToViewport(Vec2 screen, const Camera* camera) const;
    Rect ConstrainSelection(Rect r, Grip grip) const;

    Ref<RectTransform> m_viewport;
    Ref<RawImage> m_image;
    Ref<Image> m_background;
    Ref<Node> m_frame;
    Ref<Node> m_shades[4];
    Ref<Node> m_controls;

    std::shared_ptr<Texture2D> m_picture;
    CropResult m_onCrop;
    SizePolicy m_sizePolicy;
    CropSettings m_settings;
    bool m_open = false;

    Rect m_selection;
    float m_zoom = 1.0f;  // over the fit scale
    Vec2 m_pan{0.0f};     // picture centre from the viewport centre, viewport units
    Vec2 m_gripStart{0.0f};
    Rect m_selectionStart;
    Vec2 m_panStart{0.0f};
    float m_pinchStart = 0.0f;
    float m_zoomStart = 1.0f;
    bool m_pinching = false;
};

// A drag handle of the cropper (frame corners and edges, the frame's inside, the picture).
class CropperHandle : public Component,
                      public IInitializePotentialDragHandler,
                      public IBeginDragHandler,
                      public IDragHandler,
                      public IEndDragHandler {
    HOLO_COMPONENT(CropperHandle)
public:
    ImageCropper::Grip grip = ImageCropper::Grip::Move;
    Ref<ImageCropper> cropper;

    void OnInitializePotentialDrag(PointerEventData& e) override { e.useDragThreshold = false; }
    void OnBeginDrag(PointerEventData& e) override;
    void OnDrag(PointerEventData& e) override;
    void OnEndDrag(PointerEventData& e) override;
};

}  // namespace holo::ui
