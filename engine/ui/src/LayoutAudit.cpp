/*
 * Checks screen-overlay canvases on display 0 for three layout problems: controls partly hidden by
 * graphics drawn over them, controls smaller than the minimum touch size, and text that needs more
 * room than its rectangle has. AuditLayout first walks the canvases in drawing order and collects
 * painted boxes, controls and texts; the later passes work from those lists. A box's position in
 * the painted list stands for its drawing order, so controls and boxes have to be gathered in the
 * same walk. Describe turns one resulting problem into a sentence.
 */
#include "holo/ui/LayoutAudit.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <sstream>

#include "CanvasGraphics.h"
#include "holo/ui/Canvas.h"
#include "holo/ui/CanvasGroup.h"
#include "holo/ui/Image.h"
#include "holo/ui/InputField.h"
#include "holo/ui/RectMask2D.h"
#include "holo/ui/RectTransform.h"
#include "holo/ui/Selectable.h"
#include "holo/ui/Sprite.h"
#include "holo/ui/Text.h"

namespace holo::ui {

// The topmost node is left out of the path: with a root above "Menu" above "Play", the result is
// "Menu/Play". Asked for the root itself, it returns the root's name.
std::string PathOf(const Node& node) {
    std::string path = node.Name();
    // The scene's own root has no name worth reading.
    for (const Node* p = node.Parent(); p && p->Parent(); p = p->Parent())
        path = p->Name() + "/" + path;
    return path;
}

std::string Describe(const LayoutProblem& p) {
    switch (p.kind) {
        case LayoutProblem::Kind::Cut:
            return p.path + " is cut by " + p.other + " (" + p.detail + ")";
        case LayoutProblem::Kind::TextOverflow:
            return p.path + " does not fit its rectangle (" + p.detail + ")";
        case LayoutProblem::Kind::SmallTarget:
            return p.path + " is too small to touch (" + p.detail + ")";
    }
    return p.path;
}

namespace {

// Axis-aligned bounds, taken by min and max because rotation or a negative scale changes which
// corner is leftmost or lowest. A tilted rectangle gets a box larger than itself.
Rect WorldBox(const Node& node) {
    const auto* rt = node.GetComponent<RectTransform>();
    if (!rt)
        return {};
    const auto c = rt->GetWorldCorners();
    const float x0 = std::min({c[0].x, c[1].x, c[2].x, c[3].x});
    const float x1 = std::max({c[0].x, c[1].x, c[2].x, c[3].x});
    const float y0 = std::min({c[0].y, c[1].y, c[2].y, c[3].y});
    const float y1 = std::max({c[0].y, c[1].y, c[2].y, c[3].y});
    return {x0, y0, x1 - x0, y1 - y0};
}

// Begins at the parent, so a mask on the node itself does not count. No value means nothing clips
// the node, which differs from an empty rectangle, where the masks leave nothing visible.
std::optional<Rect> ClipAbove(const Node& node) {
    std::optional<Rect> clip;
    for (const Node* p = node.Parent(); p; p = p->Parent())
        for (RectMask2D* m : p->GetComponents<RectMask2D>())
            if (m->Enabled()) {
                const Rect r = m->WorldClipRect();
                clip = clip ? detail::Intersect(*clip, r) : r;
            }
    return clip;
}

// Where a text's glyphs are: its measured block placed in its rectangle by its alignment.
Rect InkBox(const Text& text, const Rect& box, float scale) {
    const auto* rt = text.rectTransform();
    const float width = rt ? rt->rect().width : 0.0f;
    const Vec2 need = text.PreferredSize(width) * scale;
    const float w = std::min(need.x, box.width), h = std::min(need.y, box.height);
    // The alignment is read as row times three plus column, so TextAnchor's values must keep that
    // order: 5 gives column 2 and row 1, the right edge at mid height.
    const int a = static_cast<int>(text.alignment);
    const float x = a % 3 == 0 ? box.x : (a % 3 == 1 ? box.center().x - w * 0.5f : box.xMax() - w);
    const float y =
        a / 3 == 0 ? box.yMax() - h : (a / 3 == 1 ? box.center().y - h * 0.5f : box.yMin());
    return {x, y, w, h};
}

bool Decoration(const Graphic& g) {
    // A ring or an outline shows what is inside it.
    if (const auto* image = dynamic_cast<const Image*>(&g))
        if (image->sprite && (image->sprite->name.find("Ring") != std::string::npos ||
                              image->sprite->name.find("Outline") != std::string::npos))
            return true;
    return false;
}

struct Drawn {
    const Graphic* graphic;
    const Node* screen;
    Rect box;  // what it paints, clipped
    float alpha;
};

struct Control {
    const Selectable* selectable;
    const Node* screen;
    std::size_t order;  // graphics drawn before it
    Rect box;           // visible part
    // Unclipped, so a control half scrolled out of view is still judged at its real size.
    Rect full;
    float scale;
};

bool Inside(const Rect& r, float x, float y) {
    return x >= r.xMin() && x <= r.xMax() && y >= r.yMin() && y <= r.yMax();
}

bool Overlaps(const Rect& a, const Rect& b) {
    const Rect i = detail::Intersect(a, b);
    return i.width > 0.5f && i.height > 0.5f;
}

}  // namespace

std::vector<LayoutProblem> AuditLayout(const LayoutAuditOptions& options) {
    std::vector<Drawn> drawn;
    std::vector<Control> controls;
    std::vector<LayoutProblem> problems;
    std::vector<const Text*> texts;
    for (Canvas* canvas : Canvas::SortedForDrawing()) {
        if (canvas->rootCanvas()->renderMode != RenderMode::ScreenSpaceOverlay ||
            canvas->Display() != 0)
            continue;
        // Kept above zero because control sizes are divided by it later.
        const float scale = std::max(canvas->rootCanvas()->scaleFactor(), 1e-3f);
        for (const auto& dg : detail::CollectGraphics(*canvas)) {
            const Graphic& g = *dg.graphic;
            Rect box = WorldBox(*g.node());
            if (dg.clip)
                box = detail::Intersect(box, *dg.clip);
            const float alpha = g.GetColor().w * g.tint().w * dg.alpha;
            // Tests dg.alpha alone, not the product above: an image whose own colour is
            // transparent still leads to its control below.
            if (box.width <= 0.5f || box.height <= 0.5f || dg.alpha <= 0.0f)
                continue;
            const Node* screen = options.screenOf ? options.screenOf(*g.node()) : canvas->node();
            if (const auto* text = dynamic_cast<const Text*>(&g)) {
                if (text->text().empty() || alpha <= 0.0f)
                    continue;
                texts.push_back(text);
                drawn.push_back({&g, screen,
                                 detail::Intersect(InkBox(*text, WorldBox(*g.node()), scale), box),
                                 alpha});
            } else if (!Decoration(g)) {
                drawn.push_back({&g, screen, box, alpha});
            }
            // A control is met where its first graphic is drawn.
            for (const Node* n = g.node(); n; n = n->Parent()) {
                // The nearest enabled Selectable owns the graphic; disabled ones are passed over
                // and the walk goes on up.
                const auto* s = n->GetComponent<Selectable>();
                if (!s || !s->Enabled())
                    continue;
                const bool known = std::any_of(controls.begin(), controls.end(),
                                               [&](const Control& c) { return c.selectable == s; });
                if (!known) {
                    Rect full = WorldBox(*n);
                    Rect visible = full;
                    if (auto clip = ClipAbove(*n))
                        visible = detail::Intersect(visible, *clip);
                    // Unless it was a decoration, the graphic has just been added, so order points
                    // past it: if it is entry 4, order is 5, and a control's own background is not
                    // tested against it.
                    controls.push_back({s, screen, drawn.size(), visible, full, scale});
                }
                break;
            }
        }
    }

    // A control that holds other controls is a container: its parts are what is looked at.
    auto holdsControls = [&](const Control& c) {
        return std::any_of(controls.begin(), controls.end(), [&](const Control& o) {
            for (const Node* p = o.selectable->node()->Parent(); p; p = p->Parent())
                if (p == c.selectable->node())
                    return true;
            return false;
        });
    };

    for (const Control& c : controls) {
        const Node& node = *c.selectable->node();
        // Nothing is reported for a control that masks have hidden almost entirely.
        if (c.box.width <= 1.0f || c.box.height <= 1.0f)
            continue;
        if (c.selectable->IsInteractable()) {
            // World size is divided by the canvas scale: 88 wide at scale 2 counts as 44. The half
            // unit added below forgives rounding, so with a minimum of 44, 43.5 passes and 43.4 is
            // reported.
            const float w = c.full.width / c.scale, h = c.full.height / c.scale;
            if (w + 0.5f < options.minTouchTarget || h + 0.5f < options.minTouchTarget) {
                std::ostringstream d;
                d << std::lround(w) << " x " << std::lround(h) << " px, at least "
                  << options.minTouchTarget;
                problems.push_back({LayoutProblem::Kind::SmallTarget, PathOf(node), "", d.str()});
            }
        }
        // Comes after the size check, so containers are still measured but not tested for
        // covering.
        if (holdsControls(c))
            continue;
        // Sampled a little inside its edges, so panels that only touch it do not count.
        const float inset = 2.0f * c.scale;
        // At scale 2 the inset is 4, so a 100 x 50 box is probed over 92 x 42. A box too small for
        // the inset gets a zero size, which overlaps nothing.
        const Rect probe{c.box.x + inset, c.box.y + inset, std::max(0.0f, c.box.width - 2 * inset),
                         std::max(0.0f, c.box.height - 2 * inset)};
        std::vector<const Drawn*> over;
        for (std::size_t i = c.order; i < drawn.size(); ++i) {
            const Drawn& d = drawn[i];
            if (d.alpha < options.opaqueAlpha || !Overlaps(d.box, probe))
                continue;
            // Graphics of another screen skip these tests and count as soon as they overlap.
            if (d.screen == c.screen) {
                // A screen's own badge or icon on a control is part of it; one of its sheets
                // drawn right across a control is not.
                bool part = false;
                for (const Node* p = d.graphic->node(); p && !part; p = p->Parent())
                    part = p == &node;
                // For a probe from 10 to 102 in x, a box from 0 to 200 runs across it, while a
                // badge from 90 to 120 does not; spanning the full height counts as well.
                const bool across =
                    (d.box.xMin() <= probe.xMin() && d.box.xMax() >= probe.xMax()) ||
                    (d.box.yMin() <= probe.yMin() && d.box.yMax() >= probe.yMax());
                if (part || !across)
                    continue;
            }
            over.push_back(&d);
        }
        if (over.empty())
            continue;
        // These count intervals, not points: both ends are sampled, giving 17 x 9 = 153 points.
        constexpr int kAcross = 16, kDown = 8;
        int covered = 0;
        const Drawn* first = nullptr;
        for (int i = 0; i <= kAcross; ++i)
            for (int j = 0; j <= kDown; ++j) {
                const float x = probe.x + probe.width * i / kAcross;
                const float y = probe.y + probe.height * j / kDown;
                for (const Drawn* d : over)
                    if (Inside(d->box, x, y)) {
                        ++covered;
                        if (!first)
                            first = d;
                        break;
                    }
            }
        const int total = (kAcross + 1) * (kDown + 1);
        // A fully covered control is left out, since it is hidden rather than cut. Integer
        // division rounds down: 51 of 153 points prints 33%, a single point 0%.
        if (covered > 0 && covered < total) {
            std::ostringstream d;
            d << covered * 100 / total << "% covered";
            problems.push_back(
                {LayoutProblem::Kind::Cut, PathOf(node), PathOf(*first->graphic->node()), d.str()});
        }
    }

    for (const Text* text : texts) {
        const auto* rt = text->rectTransform();
        if (!rt || text->resizeTextForBestFit)
            continue;
        // A field's own text scrolls inside it.
        bool typed = false;
        for (const Node* p = text->node()->Parent(); p && !typed; p = p->Parent())
            if (const auto* field = p->GetComponent<InputField>())
                typed = field->textComponent.Get() == text;
        if (typed)
            continue;
        const Rect r = rt->rect();
        const Vec2 need = text->PreferredSize(r.width);
        // A line's height carries its leading; what must fit is the glyphs.
        const float slack = 0.3f * static_cast<float>(text->fontSize) + 1.0f;
        const bool wide = need.x > r.width + 1.0f;
        const bool tall = need.y > r.height + slack;
        if (!wide && !tall)
            continue;
        std::ostringstream d;
        d << "\"" << text->text() << "\" needs " << std::lround(need.x) << " x "
          << std::lround(need.y) << ", has " << std::lround(r.width) << " x "
          << std::lround(r.height);
        problems.push_back({LayoutProblem::Kind::TextOverflow, PathOf(*text->node()), "", d.str()});
    }
    return problems;
}

}  // namespace holo::ui
