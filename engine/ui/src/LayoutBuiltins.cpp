#include "LayoutBuiltins.h"

#include "holo/ui/Button.h"
#include "holo/ui/Canvas.h"
#include "holo/ui/CanvasGroup.h"
#include "holo/ui/GraphicRaycaster.h"
#include "holo/ui/Image.h"
#include "holo/ui/RawImage.h"
#include "holo/ui/RectMask2D.h"
#include "holo/ui/Text.h"

namespace holo::ui::detail {

namespace {

template <class T>
void Read(const Json& spec, const char* key, T& out) {
    if (auto it = spec.find(key); it != spec.end() && !it->is_null())
        out = it->get<T>();
}

void ReadGraphic(Graphic& g, const Json& spec, LayoutContext& ctx) {
    if (auto it = spec.find("color"); it != spec.end())
        g.color = ctx.ColorOf(*it, g.color);
    Read(spec, "raycastTarget", g.raycastTarget);
}

TextAnchor AnchorOf(const Json& v, LayoutContext& ctx) {
    static const std::map<std::string, TextAnchor, std::less<>> names = {
        {"top-left", TextAnchor::UpperLeft},     {"top", TextAnchor::UpperCenter},
        {"top-right", TextAnchor::UpperRight},   {"left", TextAnchor::MiddleLeft},
        {"center", TextAnchor::MiddleCenter},    {"right", TextAnchor::MiddleRight},
        {"bottom-left", TextAnchor::LowerLeft},  {"bottom", TextAnchor::LowerCenter},
        {"bottom-right", TextAnchor::LowerRight}};
    if (v.is_string())
        if (auto it = names.find(v.get<std::string>()); it != names.end())
            return it->second;
    ctx.Warn("unknown text alignment " + v.dump());
    return TextAnchor::UpperLeft;
}

void ReadSelectable(Selectable& s, Node& node, const Json& spec, LayoutContext& ctx) {
    if (auto it = spec.find("interactable"); it != spec.end() && it->is_boolean())
        s.SetInteractable(it->get<bool>());
    if (auto it = spec.find("transition"); it != spec.end() && it->is_string())
        s.transition = it->get<std::string>() == "none" ? Selectable::Transition::None
                                                        : Selectable::Transition::ColorTint;
    if (auto it = spec.find("colors"); it != spec.end() && it->is_object()) {
        const Json& c = *it;
        if (c.contains("normal"))
            s.colors.normalColor = ctx.ColorOf(c["normal"]);
        if (c.contains("highlighted"))
            s.colors.highlightedColor = ctx.ColorOf(c["highlighted"]);
        if (c.contains("pressed"))
            s.colors.pressedColor = ctx.ColorOf(c["pressed"]);
        if (c.contains("selected"))
            s.colors.selectedColor = ctx.ColorOf(c["selected"]);
        if (c.contains("disabled"))
            s.colors.disabledColor = ctx.ColorOf(c["disabled"]);
        Read(c, "fadeDuration", s.colors.fadeDuration);
    }
    if (auto it = spec.find("targetGraphic"); it != spec.end() && it->is_string()) {
        Ref<Selectable> self(&s);
        ctx.Resolve(node, it->get<std::string>(), [self](Node* target) {
            if (Selectable* sel = self.Get())
                sel->targetGraphic = target->GetComponent<Graphic>();
        });
    } else if (!s.targetGraphic) {
        s.targetGraphic = node.GetComponent<Graphic>();
    }
}

}  // namespace

void RegisterBuiltInLayoutComponents(
    std::map<std::string, LayoutComponentFactory, std::less<>>& f) {
    f["Canvas"] = [](Node& node, const Json& spec, LayoutContext&) {
        auto* c = node.GetComponent<Canvas>();
        if (!c)
            c = node.AddComponent<Canvas>();
        if (spec.value("renderMode", std::string("overlay")) == "world")
            c->renderMode = RenderMode::WorldSpace;
        Read(spec, "overrideSorting", c->overrideSorting);
        if (spec.contains("sortingOrder"))
            c->SetSortingOrder(spec["sortingOrder"].get<int>());
    };
    f["CanvasScaler"] = [](Node& node, const Json& spec, LayoutContext& ctx) {
        auto* s = node.AddComponent<CanvasScaler>();
        if (spec.contains("reference"))
            s->referenceResolution = ctx.Vec2Of(spec["reference"]);
        Read(spec, "match", s->matchWidthOrHeight);
    };
    f["CanvasGroup"] = [](Node& node, const Json& spec, LayoutContext&) {
        auto* g = node.AddComponent<CanvasGroup>();
        Read(spec, "alpha", g->alpha);
        Read(spec, "interactable", g->interactable);
        Read(spec, "blocksRaycasts", g->blocksRaycasts);
        Read(spec, "ignoreParentGroups", g->ignoreParentGroups);
    };
    f["GraphicRaycaster"] = [](Node& node, const Json&, LayoutContext&) {
        if (!node.GetComponent<GraphicRaycaster>())
            node.AddComponent<GraphicRaycaster>();
    };
    f["RectMask2D"] = [](Node& node, const Json& spec, LayoutContext&) {
        auto* m = node.AddComponent<RectMask2D>();
        if (auto it = spec.find("padding"); it != spec.end() && it->is_array() && it->size() == 4)
            m->padding = Vec4((*it)[0].get<float>(), (*it)[1].get<float>(), (*it)[2].get<float>(),
                              (*it)[3].get<float>());
    };
    f["Image"] = [](Node& node, const Json& spec, LayoutContext& ctx) {
        auto* img = node.AddComponent<Image>();
        ReadGraphic(*img, spec, ctx);
        if (auto it = spec.find("sprite"); it != spec.end())
            img->SetSprite(ctx.SpriteOf(*it));
        if (auto it = spec.find("imageType"); it != spec.end() && it->is_string()) {
            const std::string t = it->get<std::string>();
            img->type = t == "filled"   ? Image::Type::Filled
                        : t == "sliced" ? Image::Type::Sliced
                                        : Image::Type::Simple;
        }
        Read(spec, "preserveAspect", img->preserveAspect);
        Read(spec, "fillCenter", img->fillCenter);
        Read(spec, "fillAmount", img->fillAmount);
        Read(spec, "fillOrigin", img->fillOrigin);
        Read(spec, "pixelsPerUnitMultiplier", img->pixelsPerUnitMultiplier);
        if (spec.value("fillMethod", std::string("horizontal")) == "vertical")
            img->fillMethod = Image::FillMethod::Vertical;
    };
    f["RawImage"] = [](Node& node, const Json& spec, LayoutContext& ctx) {
        auto* raw = node.AddComponent<RawImage>();
        ReadGraphic(*raw, spec, ctx);
        if (auto it = spec.find("texture"); it != spec.end())
            raw->texture = ctx.TextureOf(*it);
        if (auto it = spec.find("uvRect"); it != spec.end() && it->is_array() && it->size() == 4)
            raw->uvRect = Rect{(*it)[0].get<float>(), (*it)[1].get<float>(), (*it)[2].get<float>(),
                               (*it)[3].get<float>()};
    };
    f["Text"] = [](Node& node, const Json& spec, LayoutContext& ctx) {
        auto* t = node.AddComponent<Text>();
        ReadGraphic(*t, spec, ctx);
        if (auto it = spec.find("text"); it != spec.end() && it->is_string())
            t->SetText(it->get<std::string>());
        Read(spec, "font", t->font);
        Read(spec, "size", t->fontSize);
        if (auto it = spec.find("align"); it != spec.end())
            t->alignment = AnchorOf(*it, ctx);
        if (auto it = spec.find("wrap"); it != spec.end() && it->is_boolean())
            t->horizontalOverflow =
                it->get<bool>() ? HorizontalWrapMode::Wrap : HorizontalWrapMode::Overflow;
        if (auto it = spec.find("truncate"); it != spec.end() && it->is_boolean())
            t->verticalOverflow =
                it->get<bool>() ? VerticalWrapMode::Truncate : VerticalWrapMode::Overflow;
        Read(spec, "richText", t->richText);
        Read(spec, "lineSpacing", t->lineSpacing);
        Read(spec, "tabular", t->tabularFigures);
    };
    f["Button"] = [](Node& node, const Json& spec, LayoutContext& ctx) {
        auto* b = node.AddComponent<Button>();
        ReadSelectable(*b, node, spec, ctx);
    };
}

void BuildLayoutControl(Node& node, const Json& spec, LayoutContext& ctx) {
    ctx.Warn("unknown control type " + spec["type"].dump() + " on '" + node.Name() + "'");
}

}  // namespace holo::ui::detail
