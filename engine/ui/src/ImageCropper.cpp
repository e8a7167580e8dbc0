/*
 * Shows an editor in which the user pans and zooms a picture and drags a selection, then delivers
 * the selected pixels as a new texture through a callback. Instance builds one shared cropper,
 * inactive; Show opens it, and Crop or Cancel closes it and reports. The selection is kept in
 * picture pixels, while pan and zoom map pixels to the viewport's local units. Handles forward
 * their drags as grips that edit this state, and Refresh places the nodes from it. Node rectangles
 * are therefore output, and a change made to them directly is overwritten.
 */
#include "holo/ui/ImageCropper.h"

#include <algorithm>
#include <cmath>

#include <spdlog/spdlog.h>

#include "holo/core/Engine.h"
#include "holo/core/Node.h"
#include "holo/render/Texture.h"
#include "holo/ui/Button.h"
#include "holo/ui/Canvas.h"
#include "holo/ui/Controls.h"
#include "holo/ui/GraphicRaycaster.h"
#include "holo/ui/Image.h"
#include "holo/ui/Input.h"
#include "holo/ui/RawImage.h"
#include "holo/ui/RectMask2D.h"
#include "holo/ui/RectTransform.h"
#include "holo/ui/Sprite.h"

namespace holo::ui {

namespace {
constexpr int kSortingOrder = 25000;
constexpr float kHandleSize = 96.0f;  // touch area of a handle, reference pixels

// Shared by Instance, which fills it, and OnDestroy, which clears it so that the next Instance
// call builds a new cropper.
Ref<ImageCropper> g_instance;

RectTransform* AddRt(Node& n) {
    auto* rt = n.GetComponent<RectTransform>();
    return rt ? rt : n.AddComponent<RectTransform>();
}

// A node placed by its rectangle in the viewport's local space (origin at its pivot, which is
// the centre unless a screen docking the viewport moves it).
void PlaceLocal(Node& n, const Rect& r) {
    // Anchoring at the parent's pivot makes the anchored position equal to the parent's local
    // coordinates, and the zero pivot makes r.x and r.y the lower-left corner. Negative sizes
    // become zero, which Refresh relies on for shades pushed out of view.
    RectTransform* rt = AddRt(n);
    const RectTransform* parent = n.Parent() ? n.Parent()->GetComponent<RectTransform>() : nullptr;
    const Vec2 origin = parent ? parent->pivot() : Vec2(0.5f);
    rt->SetAnchors(origin, origin);
    rt->SetPivot(Vec2(0.0f));
    rt->SetSizeDelta(Vec2(std::max(r.width, 0.0f), std::max(r.height, 0.0f)));
    rt->SetAnchoredPosition(Vec2(r.x, r.y));
}

Image* AddImage(Node& n, const char* sprite, const Color& c, bool raycast) {
    auto* img = n.AddComponent<Image>();
    if (sprite)
        img->SetSprite(Sprite::Find(sprite));
    img->color = c;
    img->raycastTarget = raycast;
    return img;
}

Color Sample(const holo::Image& src, float x, float y) {
    // Bilinear, pixel centres at +0.5, edges clamped.
    x = std::clamp(x - 0.5f, 0.0f, static_cast<float>(src.width - 1));
    // With the half-pixel shift, x = 1.0 becomes 0.5 and mixes pixels 0 and 1 equally, while x =
    // 0.5 gives pixel 0 alone. The image must not be empty, or the clamp range would be inverted;
    // CropPixels returns before sampling in that case.
    y = std::clamp(y - 0.5f, 0.0f, static_cast<float>(src.height - 1));
    const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    const int x1 = std::min(x0 + 1, src.width - 1), y1 = std::min(y0 + 1, src.height - 1);
    const float fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0);
    const Color a = src.GetPixel(x0, y0), b = src.GetPixel(x1, y0);
    const Color c = src.GetPixel(x0, y1), d = src.GetPixel(x1, y1);
    return (a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy;
}
}  // namespace

// --- Instance and building ---

ImageCropper* ImageCropper::Instance() {
    // Returns null only when no cropper exists and no engine is running. The tree is built on an
    // inactive root, and Show activates it later.
    if (ImageCropper* c = g_instance.Get())
        return c;
    Engine* engine = Engine::Current();
    if (!engine) {
        spdlog::error("ImageCropper: no running engine");
        return nullptr;
    }
    Node* root = engine->CreateNode("ImageCropper");
    root->SetActive(false);
    root->AddComponent<RectTransform>();
    auto* canvas = root->AddComponent<Canvas>();
    canvas->overrideSorting = true;
    canvas->SetSortingOrder(kSortingOrder);
    root->AddComponent<CanvasScaler>();
    root->AddComponent<GraphicRaycaster>();
    auto* cropper = root->AddComponent<ImageCropper>();
    cropper->Build();
    g_instance = cropper;
    return cropper;
}

// Builds the node tree once; Show and Refresh only adjust it. The references stored here are
// checked before each use, because the viewport can be moved into another screen and may go away
// with it.
void ImageCropper::Build() {
    Node& root = *node();
    const Palette& p = Palette::Of(Look::Dark);
    AddImage(root, nullptr, p.background, true);  // the cropper covers what is behind it

    Node* vp = root.CreateChild("Viewport");
    RectTransform* vrt = AddRt(*vp);
    vrt->SetAnchors(Vec2(0), Vec2(1));
    vrt->SetSizeDelta(Vec2(0));
    // Leaves 240 units at the bottom for the control bar built below, whose height must match, and
    // 144 at the top.
    vrt->SetOffsetMin(Vec2(0, 240));
    vrt->SetOffsetMax(Vec2(0, -144));
    vp->AddComponent<RectMask2D>();
    // A raycast target, so that drags outside the selection reach the pan grip on this same node.
    m_background = AddImage(*vp, nullptr, m_settings.imageBackground, true);
    auto* pan = vp->AddComponent<CropperHandle>();
    pan->grip = Grip::Pan;
    pan->cropper = this;
    m_viewport = vrt;

    Node* picture = vp->CreateChild("Image");
    AddRt(*picture);
    auto* raw = picture->AddComponent<RawImage>();
    // Not a target: a hit on the picture would otherwise come before the viewport behind it. The
    // shades below are left out of raycasts for the same reason.
    raw->raycastTarget = false;
    m_image = raw;

    const char* shadeNames[4] = {"Shade_Left", "Shade_Right", "Shade_Bottom", "Shade_Top"};
    for (int i = 0; i < 4; ++i) {
        Node* s = vp->CreateChild(shadeNames[i]);
        AddRt(*s);
        AddImage(*s, nullptr, Color(0, 0, 0, 0.55f), false);
        m_shades[i] = s;
    }

    Node* frame = vp->CreateChild("Frame");
    AddRt(*frame);
    // Fully transparent but still a raycast target, which makes the whole inside of the selection
    // draggable.
    AddImage(*frame, nullptr, Color(0, 0, 0, 0), true);
    auto* move = frame->AddComponent<CropperHandle>();
    move->grip = Grip::Move;
    move->cropper = this;
    Node* outline = frame->CreateChild("Outline");
    RectTransform* ort = AddRt(*outline);
    ort->Stretch();
    AddImage(*outline, "UI/RoundedOutline4", Color(1.0f), false);
    struct HandleSpec {
        const char* name;
        Grip grip;
        Vec2 anchor;
        bool corner;
    };
    // Anchors are fractions of the frame, so the handles follow it when Refresh resizes the frame
    // and need no placement of their own.
    const HandleSpec handles[] = {
        {"Handle_Left", Grip::Left, {0, 0.5f}, false},
        {"Handle_Right", Grip::Right, {1, 0.5f}, false},
        {"Handle_Bottom", Grip::Bottom, {0.5f, 0}, false},
        {"Handle_Top", Grip::Top, {0.5f, 1}, false},
        {"Handle_BottomLeft", Grip::BottomLeft, {0, 0}, true},
        {"Handle_BottomRight", Grip::BottomRight, {1, 0}, true},
        {"Handle_TopLeft", Grip::TopLeft, {0, 1}, true},
        {"Handle_TopRight", Grip::TopRight, {1, 1}, true},
    };
    for (const HandleSpec& h : handles) {
        Node* n = frame->CreateChild(h.name);
        RectTransform* rt = AddRt(*n);
        if (h.corner) {
            rt->SetAnchors(h.anchor, h.anchor);
            rt->SetSizeDelta(Vec2(kHandleSize));
        } else if (h.anchor.y == 0.5f) {
            // Edge strips run along the side, short of the corners.
            rt->SetAnchors(Vec2(h.anchor.x, 0), Vec2(h.anchor.x, 1));
            // A negative size delta on a stretched axis shortens the strip: on a frame 400 high it
            // is 400 - 96 = 304 high and 72 wide, which leaves half a corner handle free at each
            // end.
            rt->SetSizeDelta(Vec2(kHandleSize * 0.75f, -kHandleSize));
        } else {
            rt->SetAnchors(Vec2(0, h.anchor.y), Vec2(1, h.anchor.y));
            rt->SetSizeDelta(Vec2(-kHandleSize, kHandleSize * 0.75f));
        }
        rt->SetPivot(Vec2(0.5f));
        rt->SetAnchoredPosition(Vec2(0));
        // Invisible touch area; for a corner only the small dot below can be seen, while the full
        // 96 units respond.
        AddImage(*n, nullptr, Color(0, 0, 0, 0), true);
        auto* grip = n->AddComponent<CropperHandle>();
        grip->grip = h.grip;
        grip->cropper = this;
        if (h.corner) {
            Node* dot = n->CreateChild("Dot");
            RectTransform* drt = AddRt(*dot);
            drt->SetSizeDelta(Vec2(36));
            AddImage(*dot, "UI/Circle", Color(1.0f), false);
        }
    }
    m_frame = frame;

    Node* controls = root.CreateChild("Controls");
    RectTransform* crt = AddRt(*controls);
    crt->SetAnchors(Vec2(0, 0), Vec2(1, 0));
    crt->SetPivot(Vec2(0.5f, 0));
    crt->SetSizeDelta(Vec2(0, 240));
    m_controls = controls;
    Node* cancel = controls->CreateChild("Button_Cancel");
    RectTransform* cart = AddRt(*cancel);
    cart->SetAnchors(Vec2(0, 0.5f), Vec2(0, 0.5f));
    cart->SetPivot(Vec2(0, 0.5f));
    cart->SetSizeDelta(Vec2(160, 160));
    cart->SetAnchoredPosition(Vec2(48, 0));
    controls::MakeIconButton(*cancel, "close", "", Look::Dark)->onClick.AddListener([this] {
        Cancel();
    });
    Node* ok = controls->CreateChild("Button_Crop");
    RectTransform* okrt = AddRt(*ok);
    okrt->SetAnchors(Vec2(1, 0.5f), Vec2(1, 0.5f));
    okrt->SetPivot(Vec2(1, 0.5f));
    okrt->SetSizeDelta(Vec2(160, 160));
    okrt->SetAnchoredPosition(Vec2(-48, 0));
    Button* okButton = controls::MakeIconButton(*ok, "check", "", Look::Dark);
    // The colour is changed only if the button has an icon child with a graphic, so a different
    // button layout merely loses the accent.
    if (auto* icon = ok->Find("Icon"))
        if (auto* g = icon->GetComponent<Graphic>())
            g->color = p.accent;
    okButton->onClick.AddListener([this] { Crop(); });
}

// --- Showing ---

void ImageCropper::Show(std::shared_ptr<Texture2D> image, CropResult onCrop,
                        const CropSettings& settings, SizePolicy sizePolicy) {
    // Without a picture, the one already in the image slot is cropped, provided it is a Texture2D.
    if (!image && m_image)
        image = std::dynamic_pointer_cast<Texture2D>(m_image->texture);
    // A failed call leaves the cropper's state as it was and reports through the new callback with
    // a null result.
    if (!image || image->Width() <= 0 || image->Height() <= 0) {
        spdlog::error("ImageCropper: nothing to crop (no picture in the displayed-image slot)");
        if (onCrop)
            onCrop(false, image, nullptr);
        return;
    }
    m_picture = std::move(image);
    m_onCrop = std::move(onCrop);
    m_sizePolicy = std::move(sizePolicy);
    m_settings = settings;
    m_settings.initialSelectionFraction =
        std::clamp(m_settings.initialSelectionFraction, 0.05f, 1.0f);
    if (RawImage* raw = m_image.Get())
        raw->SetTexture(m_picture);
    if (Image* bg = m_background.Get())
        bg->color = m_settings.imageBackground;
    if (Node* frame = m_frame.Get())
        if (Node* outline = frame->Find("Outline"))
            if (auto* img = outline->GetComponent<Image>()) {
                // The type is set after the sprite because SetSprite may itself switch a bordered
                // sprite to Sliced.
                img->SetSprite(
                    Sprite::Find(m_settings.ovalSelection ? "UI/Ring" : "UI/RoundedOutline4"));
                // An oval is the ring stretched whole, not sliced into a rounded box.
                img->type = m_settings.ovalSelection ? Image::Type::Simple : Image::Type::Sliced;
            }

    node()->SetActive(true);
    if (RectTransform* vp = m_viewport.Get())
        vp->node()->SetActive(true);
    m_open = true;
    m_zoom = 1.0f;
    m_pan = Vec2(0.0f);
    const Vec2 size = PictureSize();
    const float f = m_settings.initialSelectionFraction;
    // A centred share of the picture: 1000x800 with a fraction of 0.5 gives x 250, y 200, width
    // 500 and height 400.
    Rect first{size.x * (1 - f) * 0.5f, size.y * (1 - f) * 0.5f, size.x * f, size.y * f};
    // The grip matters only for how an aspect limit is met, here by changing the width. The
    // position it yields is replaced by the centring below.
    m_selection = ConstrainSelection(first, Grip::BottomRight);
    // Centre the constrained selection again (an aspect limit may have shrunk it).
    m_selection.x = (size.x - m_selection.width) * 0.5f;
    m_selection.y = (size.y - m_selection.height) * 0.5f;
    // The viewport's rectangle must be current, since Refresh derives the scale from it.
    Canvas::LayoutAll();
    Refresh();
}

// The viewport is switched off separately because it may be docked outside this node. The picture
// is kept, and the callback is not called here; Crop and Cancel take it out beforehand.
void ImageCropper::Hide() {
    m_open = false;
    m_pinching = false;
    if (RectTransform* vp = m_viewport.Get())
        vp->node()->SetActive(false);
    if (node())
        node()->SetActive(false);
}

// --- Geometry ---

Vec2 ImageCropper::PictureSize() const {
    return m_picture ? Vec2(static_cast<float>(m_picture->Width()),
                            static_cast<float>(m_picture->Height()))
                     : Vec2(1.0f);
}

// Picture pixels per viewport unit. At zoom 1 the whole picture fits: 2000x1000 in a 1000x1000
// viewport has a fit of 0.5, so the result is 2, and zoom 2 makes it 1. A viewport without area
// yields 1, which keeps the callers' divisions valid.
float ImageCropper::PixelsPerUnit() const {
    RectTransform* vp = m_viewport.Get();
    if (!vp)
        return 1.0f;
    const Vec2 view = vp->rect().size(), pic = PictureSize();
    const float fit = std::min(view.x / pic.x, view.y / pic.y);
    const float scale = fit * m_zoom;
    return scale > 0 ? 1.0f / scale : 1.0f;
}

// The picture's centre lies at the viewport's centre plus the pan. At 2 pixels per unit and no
// pan, pixel (2000, 500) of a 2000x1000 picture lands 500 units right of the centre.
// ViewportToPicture is the exact inverse, and the two must change together.
Vec2 ImageCropper::PictureToViewport(Vec2 pixel) const {
    RectTransform* vp = m_viewport.Get();
    const Vec2 centre = vp ? vp->rect().center() : Vec2(0.0f);
    return centre + m_pan + (pixel - PictureSize() * 0.5f) / PixelsPerUnit();
}

Vec2 ImageCropper::ViewportToPicture(Vec2 local) const {
    RectTransform* vp = m_viewport.Get();
    const Vec2 centre = vp ? vp->rect().center() : Vec2(0.0f);
    return (local - centre - m_pan) * PixelsPerUnit() + PictureSize() * 0.5f;
}

Vec2 ImageCropper::ScreenToViewport(Vec2 screen, const Camera* camera) const {
    Vec2 local(0.0f);
    if (RectTransform* vp = m_viewport.Get())
        RectTransformUtility::ScreenPointToLocalPointInRectangle(*vp, screen, camera, local);
    return local;
}

// Brings a rectangle within the minimum size, the aspect limits and the picture, in that order,
// while the sides the grip does not move stay put where possible. When the limits conflict, the
// picture's bounds and the aspect win over the minimum size.
Rect ImageCropper::ConstrainSelection(Rect r, Grip grip) const {
    const Vec2 pic = PictureSize();
    // Capped at the picture's shorter side, so a small picture can still satisfy the minimum.
    const float minSize = std::clamp(m_settings.selectionMinSize, 1.0f, std::min(pic.x, pic.y));
    // Which sides stay put while the others move.
    const bool movesLeft = grip == Grip::Left || grip == Grip::BottomLeft || grip == Grip::TopLeft;
    const bool movesBottom =
        grip == Grip::Bottom || grip == Grip::BottomLeft || grip == Grip::BottomRight;
    const bool widthOnly = grip == Grip::Left || grip == Grip::Right;
    float right = r.xMax(), top = r.yMax();
    float w = std::max(r.width, minSize), h = std::max(r.height, minSize);

    auto applyAspect = [&] {
        // A limit of zero or less is off. With both limits at 1, a side handle that makes 400x200
        // changes the height to 400, because the user is setting the width; other grips would
        // change the width to 200.
        const float lo = m_settings.selectionMinAspectRatio,
                    hi = m_settings.selectionMaxAspectRatio;
        const float aspect = w / h;
        float wanted = aspect;
        if (lo > 0 && wanted < lo)
            wanted = lo;
        if (hi > 0 && wanted > hi)
            wanted = hi;
        if (wanted == aspect)
            return;
        if (widthOnly)
            h = w / wanted;
        else
            w = h * wanted;
    };
    applyAspect();
    // Never larger than the picture; shrinking keeps the aspect.
    const float fit = std::min({1.0f, pic.x / w, pic.y / h});
    w *= fit;
    h *= fit;
    if (w < minSize || h < minSize) {
        // Scaling to fit may have gone below the minimum, so the size grows again as far as the
        // picture allows. In a 1000x1000 picture with minimum 100 and minimum aspect 20, 100x100
        // becomes 2000x100, then 1000x50, and stays there because the width has no room left.
        const float grow = std::min(pic.x / w, pic.y / h);
        const float need = std::max(minSize / w, minSize / h);
        const float s = std::min(grow, need);
        w *= s;
        h *= s;
    }
    // A moving left or bottom side is measured back from the opposite side, which holds that one
    // still. The clamps below then shift the rectangle if its new size reaches past the picture.
    float x = movesLeft ? right - w : r.x;
    float y = movesBottom ? top - h : r.y;
    x = std::clamp(x, 0.0f, pic.x - w);
    y = std::clamp(y, 0.0f, pic.y - h);
    return Rect{x, y, w, h};
}

// Takes picture pixels. The Move grip keeps the lower-left corner and lets the width follow an
// aspect limit.
void ImageCropper::SetSelection(const Rect& selection) {
    m_selection = ConstrainSelection(selection, Grip::Move);
    Refresh();
}

void ImageCropper::ClampPan() {
    RectTransform* vp = m_viewport.Get();
    if (!vp)
        return;
    // The picture may move until its edge reaches the viewport's centre, never further.
    const Vec2 half = PictureSize() * 0.5f / PixelsPerUnit();
    m_pan = glm::clamp(m_pan, -half, half);
}

// Keeps the picture point under the given viewport position in place. That point must be read
// before m_zoom changes, and the pan is then solved from the PictureToViewport formula with the
// new scale. Near the limits ClampPan may still shift it.
void ImageCropper::SetZoom(float zoom, Vec2 around) {
    const Vec2 pixel = ViewportToPicture(around);
    m_zoom = std::clamp(zoom, 1.0f, std::max(m_settings.maxZoom, 1.0f));
    RectTransform* vp = m_viewport.Get();
    const Vec2 centre = vp ? vp->rect().center() : Vec2(0.0f);
    m_pan = around - centre - (pixel - PictureSize() * 0.5f) / PixelsPerUnit();
    ClampPan();
    Refresh();
}

// Changes only zoom and pan; the caller has to call Refresh.
void ImageCropper::AutoZoom() {
    RectTransform* vp = m_viewport.Get();
    if (!vp)
        return;
    // The selection fills 80 % of the viewport, centred.
    const Vec2 view = vp->rect().size(), pic = PictureSize();
    const float fit = std::min(view.x / pic.x, view.y / pic.y);
    // In a 1000x1000 viewport, a 400x200 selection gives 0.8 * min(2.5, 5) = 2. With a fit of 0.5
    // for a 2000x1000 picture the zoom becomes 4, if maxZoom permits.
    const float want = 0.8f * std::min(view.x / m_selection.width, view.y / m_selection.height);
    m_zoom = std::clamp(want / fit, 1.0f, std::max(m_settings.maxZoom, 1.0f));
    // Uses the scale of the zoom just set, so this line must follow it. A selection right of the
    // picture's centre pans the picture to the left.
    m_pan = -(m_selection.center() - pic * 0.5f) / PixelsPerUnit();
    ClampPan();
}

// Derives every placed rectangle from selection, zoom and pan, so it can be repeated freely. While
// closed it does nothing.
void ImageCropper::Refresh() {
    RectTransform* vp = m_viewport.Get();
    if (!vp || !m_open)
        return;
    // Docked into another screen, the viewport shows there and the cropper stops covering it.
    if (Image* cover = node()->GetComponent<Image>())
        cover->SetEnabled(vp->node()->IsChildOf(node()));
    const Rect view = vp->rect();
    const Vec2 lo = PictureToViewport(Vec2(0.0f)), hi = PictureToViewport(PictureSize());
    if (RawImage* raw = m_image.Get())
        PlaceLocal(*raw->node(), Rect{lo.x, lo.y, hi.x - lo.x, hi.y - lo.y});
    const Vec2 a = PictureToViewport(Vec2(m_selection.x, m_selection.y));
    const Vec2 b = PictureToViewport(Vec2(m_selection.xMax(), m_selection.yMax()));
    if (Node* frame = m_frame.Get())
        PlaceLocal(*frame, Rect{a.x, a.y, b.x - a.x, b.y - a.y});
    // Left and right shades take the full height, while bottom and top fill only the span between
    // them, so the translucent areas do not overlap and darken twice. A selection past the view's
    // edge gives a negative size, which PlaceLocal turns into zero.
    const Rect shades[4] = {
        {view.xMin(), view.yMin(), a.x - view.xMin(), view.height},
        {b.x, view.yMin(), view.xMax() - b.x, view.height},
        {a.x, view.yMin(), b.x - a.x, a.y - view.yMin()},
        {a.x, b.y, b.x - a.x, view.yMax() - b.y},
    };
    for (int i = 0; i < 4; ++i)
        if (Node* s = m_shades[i].Get())
            PlaceLocal(*s, shades[i]);
}

// --- Handles ---

void ImageCropper::BeginGrip(Grip grip, Vec2 screen, const Camera* camera) {
    (void)grip;
    // Drags are computed from this snapshot and not added up frame by frame, so pulling past a
    // limit and back returns to the same place.
    m_gripStart = ScreenToViewport(screen, camera);
    m_selectionStart = m_selection;
    m_panStart = m_pan;
}

void ImageCropper::DragGrip(Grip grip, Vec2 screen, const Camera* camera) {
    if (!m_open)
        return;
    // Two units are in play: d is in viewport units and moves the pan, dp is in picture pixels and
    // moves the selection.
    const Vec2 d = ScreenToViewport(screen, camera) - m_gripStart;
    const Vec2 dp = d * PixelsPerUnit();
    Rect r = m_selectionStart;
    switch (grip) {
        case Grip::Pan:
            // During a pinch the pan belongs to SetZoom, and a finger's drag would work against
            // it.
            if (m_pinching)
                return;
            m_pan = m_panStart + d;
            ClampPan();
            Refresh();
            return;
        // Only the position changes, so the size stays valid and ConstrainSelection is not needed.
        case Grip::Move: {
            const Vec2 pic = PictureSize();
            r.x = std::clamp(r.x + dp.x, 0.0f, pic.x - r.width);
            r.y = std::clamp(r.y + dp.y, 0.0f, pic.y - r.height);
            m_selection = r;
            Refresh();
            return;
        }
        default:
            break;
    }
    const bool left = grip == Grip::Left || grip == Grip::BottomLeft || grip == Grip::TopLeft;
    const bool right = grip == Grip::Right || grip == Grip::BottomRight || grip == Grip::TopRight;
    const bool bottom =
        grip == Grip::Bottom || grip == Grip::BottomLeft || grip == Grip::BottomRight;
    const bool top = grip == Grip::Top || grip == Grip::TopLeft || grip == Grip::TopRight;
    const Vec2 pic = PictureSize();
    // Each moved side stops at the picture's edge or at the opposite side, so the rectangle cannot
    // turn inside out. Pulling the left side of 100..300 by 250 stops it at 300, and
    // ConstrainSelection then widens the empty result leftwards to the minimum.
    float x0 = r.xMin(), x1 = r.xMax(), y0 = r.yMin(), y1 = r.yMax();
    if (left)
        x0 = std::clamp(x0 + dp.x, 0.0f, x1);
    if (right)
        x1 = std::clamp(x1 + dp.x, x0, pic.x);
    if (bottom)
        y0 = std::clamp(y0 + dp.y, 0.0f, y1);
    if (top)
        y1 = std::clamp(y1 + dp.y, y0, pic.y);
    m_selection = ConstrainSelection(Rect{x0, y0, x1 - x0, y1 - y0}, grip);
    Refresh();
}

// Only resizing triggers the automatic zoom; after a pan or a move the view stays where the user
// left it.
void ImageCropper::EndGrip(Grip grip) {
    if (!m_open)
        return;
    if (m_settings.autoZoomEnabled && grip != Grip::Pan && grip != Grip::Move) {
        AutoZoom();
        Refresh();
    }
}

void ImageCropper::Update() {
    if (!m_open)
        return;
    // Repeated each frame so that the picture and frame follow a viewport that was resized or
    // docked elsewhere.
    Refresh();
    // Two fingers on the viewport pinch the picture's zoom around their midpoint.
    RectTransform* vp = m_viewport.Get();
    if (Input::TouchCount() < 2 || !vp) {
        m_pinching = false;
        return;
    }
    const Touch& t0 = Input::GetTouch(0);
    const Touch& t1 = Input::GetTouch(1);
    const bool lifting = t0.phase == TouchPhase::Ended || t1.phase == TouchPhase::Ended ||
                         t0.phase == TouchPhase::Canceled || t1.phase == TouchPhase::Canceled;
    const Vec2 a = ScreenToViewport(t0.position, nullptr),
               b = ScreenToViewport(t1.position, nullptr);
    const float distance = glm::length(a - b);
    if (!m_pinching) {
        // A pinch starts only with both fingers inside the viewport and at least one unit apart.
        // The starting frame records the values and leaves the zoom alone.
        if (lifting || !vp->rect().Contains(a) || !vp->rect().Contains(b) || distance < 1.0f)
            return;
        m_pinching = true;
        m_pinchStart = distance;
        m_zoomStart = m_zoom;
        return;
    }
    if (lifting) {
        m_pinching = false;
        return;
    }
    // The zoom is scaled from the start of the pinch: from 200 to 300 units apart, a zoom of 2
    // becomes 3. Moving both fingers without spreading them does not pan, since the anchor is the
    // point under the current midpoint.
    SetZoom(m_zoomStart * distance / std::max(m_pinchStart, 1.0f), (a + b) * 0.5f);
}

void ImageCropper::OnDestroy() {
    // Another cropper may already be registered, and its reference must survive.
    if (g_instance.Get() == this)
        g_instance.Reset();
    // A viewport moved into another screen goes with the cropper.
    if (RectTransform* vp = m_viewport.Get(); vp && !vp->node()->IsChildOf(node()))
        Node::Destroy(vp->node());
}

// --- Result ---

holo::Image ImageCropper::CropPixels(const holo::Image& source, const Rect& selection, bool oval,
                                     const Color& background, int width, int height) {
    // The output is at least 1x1, and an empty source returns it without any pixel being written.
    holo::Image out(std::max(width, 1), std::max(height, 1));
    if (source.Empty())
        return out;
    // Parts of the selection outside the source are cut off, and what remains is stretched over
    // the whole output.
    const float x0 = std::clamp(selection.x, 0.0f, static_cast<float>(source.width));
    const float y0 = std::clamp(selection.y, 0.0f, static_cast<float>(source.height));
    const float x1 = std::clamp(selection.xMax(), x0, static_cast<float>(source.width));
    const float y1 = std::clamp(selection.yMax(), y0, static_cast<float>(source.height));
    // Source pixels per output pixel. A selection 400 wide written to 200 gives 2, so output pixel
    // 0 samples at x0 + 1, midway between the first two source pixels.
    const float sx = (x1 - x0) / static_cast<float>(out.width);
    const float sy = (y1 - y0) / static_cast<float>(out.height);
    // Turns a distance in the -1..1 space of the oval into output pixels, measured along the
    // shorter side.
    const float halfMin = 0.5f * static_cast<float>(std::min(out.width, out.height));
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            Color c = Sample(source, x0 + (static_cast<float>(x) + 0.5f) * sx,
                             y0 + (static_cast<float>(y) + 0.5f) * sy);
            if (oval) {
                const float nx =
                    (static_cast<float>(x) + 0.5f) / static_cast<float>(out.width) * 2 - 1;
                const float ny =
                    (static_cast<float>(y) + 0.5f) / static_cast<float>(out.height) * 2 - 1;
                // Coverage of the ellipse, softened over about a pixel.
                const float cover =
                    std::clamp((1.0f - std::sqrt(nx * nx + ny * ny)) * halfMin + 0.5f, 0.0f, 1.0f);
                // The ellipse's edge has a coverage of 0.5. In a 100x100 output halfMin is 50, so
                // a radius of 0.99 gives full coverage and 1.01 gives the plain background.
                c = background + (c - background) * cover;
            }
            out.SetPixel(x, y, c);
        }
    return out;
}

void ImageCropper::Crop() {
    if (!m_open || !m_picture)
        return;
    // Rounded and kept at 1 or more, so that the policy starts from a usable size and may leave it
    // unchanged.
    int width = std::max(1, static_cast<int>(std::lround(m_selection.width)));
    int height = std::max(1, static_cast<int>(std::lround(m_selection.height)));
    if (m_sizePolicy)
        m_sizePolicy(width, height);
    // A policy that asks for nothing sensible gets the selection's own size.
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192) {
        spdlog::warn("ImageCropper: size policy asked for {}x{}; the selection's size is used",
                     width, height);
        width = std::max(1, static_cast<int>(std::lround(m_selection.width)));
        height = std::max(1, static_cast<int>(std::lround(m_selection.height)));
    }
    auto cropped = Texture2D::FromImage(CropPixels(m_picture->GetImage(), m_selection,
                                                   m_settings.ovalSelection,
                                                   m_settings.imageBackground, width, height));
    cropped->name = m_picture->name + " (cropped)";
    // The callback is taken out and the cropper closed before the call, so a callback that opens
    // the cropper again does not have its new state overwritten or hidden afterwards.
    CropResult done = std::move(m_onCrop);
    // A separate owner of the picture, since such a callback may replace m_picture while the
    // original is still in use.
    auto original = m_picture;
    Hide();
    if (!done)
        return;
    try {
        done(true, original, cropped);
    } catch (const std::exception& e) {
        spdlog::error("ImageCropper: crop-result callback failed: {}", e.what());
    }
}

// Reports false with the original picture and no result, using the same order as Crop: take the
// callback, hide, then call.
void ImageCropper::Cancel() {
    CropResult done = std::move(m_onCrop);
    auto original = m_picture;
    Hide();
    if (!done)
        return;
    try {
        done(false, original, nullptr);
    } catch (const std::exception& e) {
        spdlog::error("ImageCropper: crop-result callback failed: {}", e.what());
    }
}

// --- CropperHandle ---

void CropperHandle::OnBeginDrag(PointerEventData& e) {
    // Starts from the press position and not the current one, so the distance covered before the
    // drag threshold was reached is included and the grip stays under the finger.
    if (ImageCropper* c = cropper.Get())
        c->BeginGrip(grip, e.pressPosition, e.pressEventCamera);
}

// Uses the press camera, so start and current point are converted the same way.
void CropperHandle::OnDrag(PointerEventData& e) {
    if (ImageCropper* c = cropper.Get())
        c->DragGrip(grip, e.position, e.pressEventCamera);
}

void CropperHandle::OnEndDrag(PointerEventData&) {
    if (ImageCropper* c = cropper.Get())
        c->EndGrip(grip);
}

}  // namespace holo::ui
