/*
 * Builds ready-made controls as trees of nodes. A builder takes a node the caller made, gives it a
 * rectangle if it has none, and adds images, texts and child parts to it. An interactive control
 * then gets its behaviour component, which is pointed at the parts it has to tint, move or fill
 * in. Small helpers do the repeated work of creating a part, placing it and giving it an image or
 * a text. Palette colours are read only while building, and the size and position of the caller's
 * node stay the caller's business.
 */
#include "holo/ui/Controls.h"

#include "holo/text/FontLibrary.h"
#include "holo/ui/Button.h"
#include "holo/ui/Dropdown.h"
#include "holo/ui/Image.h"
#include "holo/ui/InputField.h"
#include "holo/ui/LayoutGroup.h"
#include "holo/ui/RectMask2D.h"
#include "holo/ui/RectTransform.h"
#include "holo/ui/ScrollRect.h"
#include "holo/ui/Slider.h"
#include "holo/ui/Sprite.h"
#include "holo/ui/Toggle.h"
#include "holo/ui/ToggleGroup.h"

namespace holo::ui {

// Both palettes are built once, on the first call, and live until the program ends, so callers may
// keep the reference. A look other than Dark gets the light palette.
const Palette& Palette::Of(Look look) {
    static const Palette dark{
        .background = {0.07f, 0.07f, 0.07f, 1},
        .panel = {0.13f, 0.13f, 0.13f, 1},
        .line = {1, 1, 1, 0.1f},
        .text = {1, 1, 1, 1},
        .textSecondary = {0.62f, 0.62f, 0.62f, 1},
        .accent = {0.0f, 0.34f, 0.996f, 1},
        .disabled = {0.2f, 0.2f, 0.2f, 1},
        .danger = {1.0f, 0.3f, 0.3f, 1},
        .field = {0.2f, 0.2f, 0.2f, 1},
        .track = {0.26f, 0.26f, 0.26f, 1},
    };
    static const Palette light{
        .background = {1, 1, 1, 1},
        .panel = {1, 1, 1, 1},
        .line = {0.93f, 0.93f, 0.93f, 1},
        .text = {0.2f, 0.2f, 0.2f, 1},
        .textSecondary = {0.44f, 0.44f, 0.44f, 1},
        .accent = {0.0f, 0.34f, 0.996f, 1},
        .disabled = {0.8f, 0.8f, 0.8f, 1},
        .danger = {1.0f, 0.3f, 0.3f, 1},
        .field = {0.968f, 0.968f, 0.968f, 1},
        .track = {0.88f, 0.88f, 0.88f, 1},
    };
    return look == Look::Dark ? dark : light;
}

namespace controls {

namespace {
// Reuses a rectangle the node already has, so a size or anchor set before a builder is called is
// kept.
RectTransform* Rt(Node& n) {
    auto* rt = n.GetComponent<RectTransform>();
    return rt ? rt : n.AddComponent<RectTransform>();
}

// The rectangle is added at once, so the builders can fetch a part's RectTransform later without
// checking for null.
Node* Part(Node& parent, const std::string& name) {
    Node* n = parent.CreateChild(name);
    n->AddComponent<RectTransform>();
    return n;
}

// Anchors from a to b of the parent, inset by offsets (left, bottom) and (right, top).
void Place(Node& n, Vec2 anchorMin, Vec2 anchorMax, Vec2 offsetMin = {}, Vec2 offsetMax = {}) {
    RectTransform* rt = Rt(n);
    rt->SetAnchors(anchorMin, anchorMax);
    rt->SetPivot(Vec2(0.5f));
    // Size and position are cleared before the offsets go in, so what the rectangle held before
    // does not leak into the result.
    rt->SetSizeDelta(Vec2(0.0f));
    rt->SetAnchoredPosition(Vec2(0.0f));
    // Right and top offsets are negative to move inwards: (24, 0) and (-24, 0) across a 300-wide
    // parent leave 252. Where both anchors share a height, the offsets alone give the size, so -6
    // and 6 make a strip 12 high.
    rt->SetOffsetMin(offsetMin);
    rt->SetOffsetMax(offsetMax);
}

// A null sprite leaves the image without one; with a fully transparent colour that makes an unseen
// hit area. Decoration passes raycast as false, so a touch reaches the image meant to take it.
Image* AddImage(Node& n, const char* sprite, const Color& c, bool raycast = true) {
    auto* img = n.AddComponent<Image>();
    if (sprite)
        img->SetSprite(Sprite::Find(sprite));
    img->color = c;
    img->raycastTarget = raycast;
    return img;
}

Text* AddText(Node& n, const std::string& text, int size, const Color& color, TextAnchor align,
              const std::string& font = "Fonts/UI") {
    auto* t = n.AddComponent<Text>();
    t->SetText(text);
    t->fontSize = size;
    t->color = color;
    t->alignment = align;
    t->font = font;
    // Text takes no touches itself, so a control needs an image that does, even when only its text
    // is visible.
    t->raycastTarget = false;
    t->horizontalOverflow = HorizontalWrapMode::Overflow;
    return t;
}

// Pressed buttons darken; disabled ones fade.
ColorBlock Tints() {
    ColorBlock c;
    c.highlightedColor = Color(1.0f);
    c.pressedColor = Color(0.75f, 0.75f, 0.75f, 1.0f);
    c.disabledColor = Color(0.6f, 0.6f, 0.6f, 0.5f);
    return c;
}
}  // namespace

// Puts the text on the caller's node itself, not on a child, and switches it to wrapping, where
// the captions of the other controls overflow sideways.
Text* MakeText(Node& node, const std::string& text, int size, const Color& color, TextAnchor align,
               const std::string& font) {
    Rt(node);
    Text* t = AddText(node, text, size, color, align, font);
    t->horizontalOverflow = HorizontalWrapMode::Wrap;
    return t;
}

// The background sits on the caller's node and is the button's only target graphic, so state tints
// go to it and not to the label.
Button* MakeButton(Node& node, const std::string& label, Look look, bool primary) {
    const Palette& p = Palette::Of(look);
    Rt(node);
    Image* bg = AddImage(node, "UI/Rounded16", primary ? p.accent : p.field);
    Node* text = Part(node, "Text");
    Place(*text, Vec2(0), Vec2(1), Vec2(24, 0), Vec2(-24, 0));
    AddText(*text, label, 36, primary ? Color(1.0f) : p.text, TextAnchor::MiddleCenter);
    auto* b = node.AddComponent<Button>();
    b->targetGraphic = bg;
    b->colors = Tints();
    return b;
}

// The icon is a piece of text set in the icon font, so `icon` is the string that font turns into a
// glyph. An empty caption gives the glyph the whole cell and creates no caption node.
Button* MakeIconButton(Node& node, const std::string& icon, const std::string& caption, Look look) {
    const Palette& p = Palette::Of(look);
    Rt(node);
    // Invisible hit area: the whole cell takes the tap.
    Image* hit = AddImage(node, nullptr, Color(0, 0, 0, 0));
    Node* iconNode = Part(node, "Icon");
    Text* glyph = nullptr;
    if (caption.empty()) {
        Place(*iconNode, Vec2(0), Vec2(1));
        glyph = AddText(*iconNode, icon, 64, p.text, TextAnchor::MiddleCenter,
                        std::string(FontLibrary::kIconFont));
    } else {
        // The cell is split at 0.4 of its height: in a cell 200 high the icon gets the upper 120
        // and the caption the lower 80, less 4 at its top. The icon is aligned to the bottom of
        // its part and the caption to the top, which keeps them together in tall cells.
        Place(*iconNode, Vec2(0, 0.4f), Vec2(1, 1));
        glyph = AddText(*iconNode, icon, 60, p.text, TextAnchor::LowerCenter,
                        std::string(FontLibrary::kIconFont));
        Node* text = Part(node, "Text");
        Place(*text, Vec2(0, 0), Vec2(1, 0.4f), Vec2(0, 0), Vec2(0, -4));
        AddText(*text, caption, 28, p.textSecondary, TextAnchor::UpperCenter);
    }
    auto* b = node.AddComponent<Button>();
    // The tint goes to the glyph, because tinting the transparent hit area would show nothing.
    b->targetGraphic = glyph;
    b->colors = Tints();
    (void)hit;
    return b;
}

Toggle* MakeToggle(Node& node, const std::string& label, Look look, bool isOn) {
    const Palette& p = Palette::Of(look);
    Rt(node);
    AddImage(node, nullptr, Color(0, 0, 0, 0));  // the row takes the tap
    Node* bg = Part(node, "Background");
    RectTransform* brt = Rt(*bg);
    // The box is pinned to the middle of the left edge and keeps its 64 by 64 size however large
    // the row is. The label starts at 88, which leaves a gap of 24.
    brt->SetAnchors(Vec2(0, 0.5f), Vec2(0, 0.5f));
    brt->SetPivot(Vec2(0, 0.5f));
    brt->SetSizeDelta(Vec2(64, 64));
    brt->SetAnchoredPosition(Vec2(0, 0));
    Image* box = AddImage(*bg, "UI/Rounded12", p.field);
    Node* check = Part(*bg, "Checkmark");
    Place(*check, Vec2(0), Vec2(1));
    Image* fill = AddImage(*check, "UI/Rounded12", p.accent, false);
    Node* glyph = Part(*check, "Icon");
    Place(*glyph, Vec2(0), Vec2(1));
    AddText(*glyph, "check", 52, Color(1.0f), TextAnchor::MiddleCenter,
            std::string(FontLibrary::kIconFont));
    Node* text = Part(node, "Label");
    Place(*text, Vec2(0), Vec2(1), Vec2(88, 0), Vec2(0, 0));
    AddText(*text, label, 36, p.text, TextAnchor::MiddleLeft);
    auto* t = node.AddComponent<Toggle>();
    t->targetGraphic = box;
    t->graphic = fill;
    t->colors = Tints();
    // The starting state is set without notification, so building a control does not count as a
    // change by the user.
    t->SetIsOnWithoutNotify(isOn);
    if (!isOn)
        fill->SetEnabled(false);
    return t;
}

// Unlike the box toggle, this needs no separate hit area: the pill covers the whole node and takes
// the touch. The accent fill lies over the pill at the same size and ignores touches.
Toggle* MakeChipToggle(Node& node, const std::string& label, Look look, bool isOn) {
    const Palette& p = Palette::Of(look);
    Rt(node);
    Node* bg = Part(node, "Background");
    Place(*bg, Vec2(0), Vec2(1));
    Image* pill = AddImage(*bg, "UI/Circle", p.field);
    Node* check = Part(*bg, "Checkmark");
    Place(*check, Vec2(0), Vec2(1));
    Image* fill = AddImage(*check, "UI/Circle", p.accent, false);
    Node* text = Part(node, "Label");
    Place(*text, Vec2(0), Vec2(1), Vec2(24, 0), Vec2(-24, 0));
    // On the accent fill the caption reads white.
    AddText(*text, label, 32, isOn ? Color(1.0f) : p.text, TextAnchor::MiddleCenter);
    auto* t = node.AddComponent<Toggle>();
    t->targetGraphic = pill;
    t->graphic = fill;
    t->colors = Tints();
    t->SetIsOnWithoutNotify(isOn);
    // A new image starts out enabled, so the fill of a chip that begins switched off is hidden
    // here.
    if (!isOn)
        fill->SetEnabled(false);
    return t;
}

Slider* MakeSlider(Node& node, float min, float max, float value, bool wholeNumbers, Look look) {
    const Palette& p = Palette::Of(look);
    Rt(node);
    // The whole height is the touch area; the track is thin.
    AddImage(node, nullptr, Color(0, 0, 0, 0));
    // Track, fill and knob centre share one span so the fill ends under the knob.
    constexpr float kInset = 28.0f;
    Node* bg = Part(node, "Background");
    // The inset is half the 56-unit knob, so a knob centred on an end of the track just reaches
    // the control's edge. In a slider 400 wide the track runs from 28 to 372, and a knob at the
    // right end reaches 400.
    Place(*bg, Vec2(0, 0.5f), Vec2(1, 0.5f), Vec2(kInset, -6), Vec2(-kInset, 6));
    AddImage(*bg, "UI/Rounded6", p.track, false);
    Node* fillArea = Part(node, "Fill Area");
    Place(*fillArea, Vec2(0, 0.5f), Vec2(1, 0.5f), Vec2(kInset, -6), Vec2(-kInset, 6));
    Node* fill = Part(*fillArea, "Fill");
    Place(*fill, Vec2(0), Vec2(1));
    AddImage(*fill, "UI/Rounded6", p.accent, false);
    Node* handleArea = Part(node, "Handle Slide Area");
    Place(*handleArea, Vec2(0), Vec2(1), Vec2(kInset, 0), Vec2(-kInset, 0));
    Node* handle = Part(*handleArea, "Handle");
    RectTransform* hrt = Rt(*handle);
    // The anchors meet horizontally and span the height, so 56 is the handle's full width while
    // its height follows the slider. The knob is a child with a size of its own and therefore
    // stays round when the handle stretches.
    hrt->SetSizeDelta(Vec2(56, 0));
    hrt->SetAnchors(Vec2(0, 0), Vec2(0, 1));
    Node* knob = Part(*handle, "Knob");
    RectTransform* krt = Rt(*knob);
    krt->SetSizeDelta(Vec2(56, 56));
    Image* knobImage = AddImage(*knob, "UI/Circle", Color(1.0f), false);
    auto* s = node.AddComponent<Slider>();
    s->fillRect = fill->GetComponent<RectTransform>();
    s->handleRect = hrt;
    s->targetGraphic = knobImage;
    s->colors = Tints();
    // Range and whole-number mode go in before the value, so the value is set against the final
    // limits and not the defaults. The visuals are refreshed last, once the rectangles and the
    // value are all in place.
    s->SetMinValue(min);
    s->SetMaxValue(max);
    s->SetWholeNumbers(wholeNumbers);
    s->SetValueWithoutNotify(value);
    s->UpdateVisuals();
    return s;
}

InputField* MakeInputField(Node& node, const std::string& placeholder, Look look) {
    const Palette& p = Palette::Of(look);
    Rt(node);
    Image* bg = AddImage(node, "UI/Rounded16", p.field);
    Node* ph = Part(node, "Placeholder");
    Place(*ph, Vec2(0), Vec2(1), Vec2(32, 0), Vec2(-32, 0));
    Text* pht = AddText(*ph, placeholder, 36, p.textSecondary, TextAnchor::MiddleLeft);
    Node* text = Part(node, "Text");
    // The same rectangle as the placeholder, so typed text appears exactly where the hint stood.
    Place(*text, Vec2(0), Vec2(1), Vec2(32, 0), Vec2(-32, 0));
    Text* tt = AddText(*text, "", 36, p.text, TextAnchor::MiddleLeft);
    // Typed characters must show as they are; with rich text on, markup typed by the user could be
    // taken as formatting.
    tt->richText = false;
    auto* f = node.AddComponent<InputField>();
    f->targetGraphic = bg;
    f->textComponent = tt;
    f->placeholder = pht;
    f->caretColor = p.accent;
    f->colors = Tints();
    // A field darkens less than a button when pressed, 0.9 instead of 0.75.
    f->colors.pressedColor = Color(0.9f, 0.9f, 0.9f, 1.0f);
    return f;
}

// Builds the closed control and, below it, an inactive template of the open list with a single
// sample row. The Dropdown is handed the template's rectangle and the text inside that row, so the
// parts must stay connected as they are here.
Dropdown* MakeDropdown(Node& node, const std::vector<std::string>& options, Look look) {
    const Palette& p = Palette::Of(look);
    Rt(node);
    Image* bg = AddImage(node, "UI/Rounded16", p.field);
    Node* label = Part(node, "Label");
    // The right inset of 96 clears the arrow, which takes 64 plus its 24 margin, and leaves a gap
    // of 8.
    Place(*label, Vec2(0), Vec2(1), Vec2(32, 0), Vec2(-96, 0));
    Text* caption = AddText(*label, "", 36, p.text, TextAnchor::MiddleLeft);
    Node* arrow = Part(node, "Arrow");
    RectTransform* art = Rt(*arrow);
    art->SetAnchors(Vec2(1, 0.5f), Vec2(1, 0.5f));
    art->SetPivot(Vec2(1, 0.5f));
    art->SetSizeDelta(Vec2(64, 64));
    art->SetAnchoredPosition(Vec2(-24, 0));
    AddText(*arrow, "expand_more", 56, p.textSecondary, TextAnchor::MiddleCenter,
            std::string(FontLibrary::kIconFont));

    // The list: a card under the control, up to five rows, scrolling beyond.
    Node* tmpl = Part(node, "Template");
    RectTransform* trt = Rt(*tmpl);
    // Anchored to the control's bottom edge with the pivot at its own top, the card hangs below
    // the control, 12 units away, and is as wide as the control.
    trt->SetAnchors(Vec2(0, 0), Vec2(1, 0));
    trt->SetPivot(Vec2(0.5f, 1.0f));
    trt->SetAnchoredPosition(Vec2(0, -12));
    // Five rows of 120 plus the viewport's 12 at top and bottom: 624 in all, of which 600 show
    // rows.
    trt->SetSizeDelta(Vec2(0, 5 * 120 + 24));
    AddImage(*tmpl, "UI/Rounded24", look == Look::Dark ? Color(0.18f, 0.18f, 0.18f, 1) : p.panel);
    Node* viewport = Part(*tmpl, "Viewport");
    Place(*viewport, Vec2(0), Vec2(1), Vec2(0, 12), Vec2(0, -12));
    viewport->AddComponent<RectMask2D>();
    Node* content = Part(*viewport, "Content");
    RectTransform* crt = Rt(*content);
    // Content and row are pinned to the top edge, so added height extends downwards. The content
    // starts exactly one row high.
    crt->SetAnchors(Vec2(0, 1), Vec2(1, 1));
    crt->SetPivot(Vec2(0.5f, 1));
    crt->SetSizeDelta(Vec2(0, 120));
    Node* item = Part(*content, "Item");
    RectTransform* irt = Rt(*item);
    irt->SetAnchors(Vec2(0, 1), Vec2(1, 1));
    irt->SetPivot(Vec2(0.5f, 1));
    irt->SetSizeDelta(Vec2(0, 120));
    Node* itemBg = Part(*item, "Item Background");
    Place(*itemBg, Vec2(0), Vec2(1), Vec2(12, 4), Vec2(-12, -4));
    Image* itemBgImage = AddImage(*itemBg, "UI/Rounded16", Color(1, 1, 1, 0.0f));
    Node* itemCheck = Part(*item, "Item Checkmark");
    RectTransform* icrt = Rt(*itemCheck);
    icrt->SetAnchors(Vec2(1, 0.5f), Vec2(1, 0.5f));
    icrt->SetPivot(Vec2(1, 0.5f));
    icrt->SetSizeDelta(Vec2(64, 64));
    icrt->SetAnchoredPosition(Vec2(-32, 0));
    // The accent is too dark to read on the dark card: the check is white there.
    Text* checkGlyph = AddText(*itemCheck, "check", 52, look == Look::Dark ? p.text : p.accent,
                               TextAnchor::MiddleCenter, std::string(FontLibrary::kIconFont));
    Node* itemLabel = Part(*item, "Item Label");
    // The right inset of 112 keeps long option names off the check mark, which takes 64 plus its
    // 32 margin, with 16 to spare.
    Place(*itemLabel, Vec2(0), Vec2(1), Vec2(32, 0), Vec2(-112, 0));
    Text* itemText = AddText(*itemLabel, "", 36, p.text, TextAnchor::MiddleLeft);
    auto* itemToggle = item->AddComponent<Toggle>();
    itemToggle->targetGraphic = itemBgImage;
    itemToggle->graphic = checkGlyph;
    itemToggle->colors = Tints();
    // At rest and when highlighted the row's tint is fully transparent, so the card shows through;
    // only a press brings the background out.
    itemToggle->colors.normalColor = Color(1, 1, 1, 0);
    itemToggle->colors.highlightedColor = Color(1, 1, 1, 0);
    itemToggle->colors.pressedColor = Color(1, 1, 1, 0.5f);
    // Replaces the transparent colour the image was created with. The highlight is faint white on
    // the dark card and faint black on the light one, since white would not show there.
    itemBgImage->color = look == Look::Dark ? Color(1, 1, 1, 0.12f) : Color(0, 0, 0, 0.06f);
    auto* scroll = tmpl->AddComponent<ScrollRect>();
    scroll->content = crt;
    scroll->viewport = viewport->GetComponent<RectTransform>();
    scroll->horizontal = false;
    scroll->movementType = ScrollRect::MovementType::Clamped;
    // Inactive graphics are neither drawn nor hit, so the template stays out of the way of the
    // closed control.
    tmpl->SetActive(false);

    auto* d = node.AddComponent<Dropdown>();
    d->targetGraphic = bg;
    d->colors = Tints();
    d->templateRect = trt;
    d->captionText = caption;
    d->itemText = itemText;
    d->AddOptions(options);
    return d;
}

// Content sits in a masked viewport that fills the node. Only a purely horizontal view runs
// sideways; a view that scrolls both ways or neither is set up, and stacked, like a vertical one.
ScrollRect* MakeScrollView(Node& node, bool horizontal, bool vertical, Look look, bool stack,
                           float spacing) {
    Rt(node);
    (void)look;
    Node* viewport = Part(node, "Viewport");
    Place(*viewport, Vec2(0), Vec2(1));
    viewport->AddComponent<RectMask2D>();
    // Drags anywhere in the view hit something.
    AddImage(*viewport, nullptr, Color(0, 0, 0, 0));
    Node* content = Part(*viewport, "Content");
    RectTransform* crt = Rt(*content);
    if (horizontal && !vertical) {
        crt->SetAnchors(Vec2(0, 0), Vec2(0, 1));
        crt->SetPivot(Vec2(0, 0.5f));
        // Along the scroll direction the content starts with no length. With `stack` the layout
        // group is told to fit it to its children; without it the caller has to size the content.
        crt->SetSizeDelta(Vec2(0, 0));
    } else {
        crt->SetAnchors(Vec2(0, 1), Vec2(1, 1));
        crt->SetPivot(Vec2(0.5f, 1));
        crt->SetSizeDelta(Vec2(0, 0));
    }
    if (stack) {
        auto* group = content->AddComponent<LayoutGroup>();
        group->axis =
            horizontal && !vertical ? LayoutGroup::Axis::Horizontal : LayoutGroup::Axis::Vertical;
        group->spacing = spacing;
        group->fitContent = true;
        group->childAlignment =
            horizontal && !vertical ? TextAnchor::MiddleLeft : TextAnchor::UpperCenter;
        if (horizontal && !vertical) {
            // Children are sized across the scroll direction only, so each keeps its own length
            // along it.
            group->childControlHeight = true;
            group->childForceExpandHeight = true;
        } else {
            group->childControlWidth = true;
            group->childForceExpandWidth = true;
        }
    }
    auto* s = node.AddComponent<ScrollRect>();
    s->content = crt;
    s->viewport = viewport->GetComponent<RectTransform>();
    s->horizontal = horizontal;
    s->vertical = vertical;
    return s;
}

}  // namespace controls
}  // namespace holo::ui
