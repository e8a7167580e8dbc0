#include "LayoutBuiltins.h"

#include "holo/ui/Button.h"
#include "holo/ui/Canvas.h"
#include "holo/ui/CanvasGroup.h"
#include "holo/ui/Controls.h"
#include "holo/ui/Dropdown.h"
#include "holo/ui/GraphicRaycaster.h"
#include "holo/ui/Image.h"
#include "holo/ui/InputField.h"
#include "holo/ui/LayoutGroup.h"
#include "holo/ui/RawImage.h"
#include "holo/ui/RectMask2D.h"
#include "holo/ui/RectTransform.h"
#include "holo/ui/ScrollRect.h"
#include "holo/ui/Slider.h"
#include "holo/ui/Text.h"
#include "holo/ui/Toggle.h"
#include "holo/ui/ToggleGroup.h"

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

template <class T, class C>
void Bind(Node& node, const Json& spec, const char* key, LayoutContext& ctx, C* owner,
          Ref<T> C::*member) {
    auto it = spec.find(key);
    if (it == spec.end())
        return;
    if (!it->is_string()) {
        ctx.Warn(std::string("\"") + key + "\" of '" + node.Name() + "' is not a path");
        return;
    }
    Ref<C> self(owner);
    const std::string path = it->get<std::string>();
    ctx.Resolve(node, path, [self, member, path, &ctx, key](Node* target) {
        C* o = self.Get();
        if (!o)
            return;
        T* found = target->GetComponent<T>();
        if (!found)
            ctx.Warn(std::string(key) + " '" + path + "' has no matching component");
        o->*member = found;
    });
}

Vec4 Vec4Of(const Json& v, LayoutContext& ctx) {
    if (v.is_number())
        return Vec4(v.get<float>());
    if (v.is_array() && v.size() == 4) {
        Vec4 out(0.0f);
        for (int i = 0; i < 4; ++i)
            out[i] = v[static_cast<std::size_t>(i)].is_number()
                         ? v[static_cast<std::size_t>(i)].get<float>()
                         : 0.0f;
        return out;
    }
    ctx.Warn("expected a number or [l, r, t, b], got " + v.dump());
    return Vec4(0.0f);
}

Look LookOf(const Json& spec) {
    return spec.value("look", std::string("dark")) == "light" ? Look::Light : Look::Dark;
}

std::vector<std::string> StringsOf(const Json& v) {
    std::vector<std::string> out;
    if (v.is_array())
        for (const Json& e : v)
            if (e.is_string())
                out.push_back(e.get<std::string>());
    return out;
}

void ReadSlider(Slider& s, const Json& spec) {
    if (spec.contains("min"))
        s.SetMinValue(spec["min"].get<float>());
    if (spec.contains("max"))
        s.SetMaxValue(spec["max"].get<float>());
    if (spec.contains("wholeNumbers"))
        s.SetWholeNumbers(spec["wholeNumbers"].get<bool>());
    if (spec.contains("direction")) {
        const std::string d = spec["direction"].get<std::string>();
        s.SetDirection(d == "rightToLeft"   ? Slider::Direction::RightToLeft
                       : d == "bottomToTop" ? Slider::Direction::BottomToTop
                       : d == "topToBottom" ? Slider::Direction::TopToBottom
                                            : Slider::Direction::LeftToRight);
    }
    if (spec.contains("value"))
        s.SetValueWithoutNotify(spec["value"].get<float>());
}

void ReadInputField(InputField& f, const Json& spec) {
    if (auto it = spec.find("contentType"); it != spec.end() && it->is_string()) {
        const std::string t = it->get<std::string>();
        f.contentType = t == "integer"        ? InputField::ContentType::IntegerNumber
                        : t == "decimal"      ? InputField::ContentType::DecimalNumber
                        : t == "alphanumeric" ? InputField::ContentType::Alphanumeric
                        : t == "password"     ? InputField::ContentType::Password
                                              : InputField::ContentType::Standard;
    }
    if (auto it = spec.find("lineType"); it != spec.end() && it->is_string()) {
        const std::string t = it->get<std::string>();
        f.lineType = t == "multiLineNewline"  ? InputField::LineType::MultiLineNewline
                     : t == "multiLineSubmit" ? InputField::LineType::MultiLineSubmit
                                              : InputField::LineType::SingleLine;
    }
    Read(spec, "characterLimit", f.characterLimit);
    Read(spec, "readOnly", f.readOnly);
    Read(spec, "selectAllOnFocus", f.selectAllOnFocus);
}

void ReadLayoutGroup(LayoutGroup& g, const Json& spec, LayoutContext& ctx) {
    if (auto it = spec.find("padding"); it != spec.end())
        g.padding = Vec4Of(*it, ctx);
    Read(spec, "spacing", g.spacing);
    if (auto it = spec.find("childAlignment"); it != spec.end())
        g.childAlignment = AnchorOf(*it, ctx);
    Read(spec, "childControlWidth", g.childControlWidth);
    Read(spec, "childControlHeight", g.childControlHeight);
    Read(spec, "childForceExpandWidth", g.childForceExpandWidth);
    Read(spec, "childForceExpandHeight", g.childForceExpandHeight);
    Read(spec, "fitContent", g.fitContent);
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
    f["Toggle"] = [](Node& node, const Json& spec, LayoutContext& ctx) {
        auto* t = node.AddComponent<Toggle>();
        ReadSelectable(*t, node, spec, ctx);
        if (auto it = spec.find("isOn"); it != spec.end() && it->is_boolean())
            t->SetIsOnWithoutNotify(it->get<bool>());
        Bind(node, spec, "graphic", ctx, t, &Toggle::graphic);
        if (auto it = spec.find("group"); it != spec.end() && it->is_string()) {
            Ref<Toggle> self(t);
            ctx.Resolve(node, it->get<std::string>(), [self, &ctx](Node* target) {
                auto* g = target->GetComponent<ToggleGroup>();
                if (!g)
                    ctx.Warn("toggle group '" + target->Name() + "' has no ToggleGroup");
                if (Toggle* tt = self.Get())
                    tt->SetGroup(g);
            });
        }
    };
    f["ToggleGroup"] = [](Node& node, const Json& spec, LayoutContext&) {
        auto* g = node.AddComponent<ToggleGroup>();
        Read(spec, "allowSwitchOff", g->allowSwitchOff);
    };
    f["Slider"] = [](Node& node, const Json& spec, LayoutContext& ctx) {
        auto* s = node.AddComponent<Slider>();
        ReadSelectable(*s, node, spec, ctx);
        Bind(node, spec, "fillRect", ctx, s, &Slider::fillRect);
        Bind(node, spec, "handleRect", ctx, s, &Slider::handleRect);
        ReadSlider(*s, spec);
    };
    f["InputField"] = [](Node& node, const Json& spec, LayoutContext& ctx) {
        auto* in = node.AddComponent<InputField>();
        ReadSelectable(*in, node, spec, ctx);
        Bind(node, spec, "textComponent", ctx, in, &InputField::textComponent);
        Bind(node, spec, "placeholder", ctx, in, &InputField::placeholder);
        ReadInputField(*in, spec);
        if (auto it = spec.find("text"); it != spec.end() && it->is_string())
            in->SetTextWithoutNotify(it->get<std::string>());
    };
    f["Dropdown"] = [](Node& node, const Json& spec, LayoutContext& ctx) {
        auto* d = node.AddComponent<Dropdown>();
        ReadSelectable(*d, node, spec, ctx);
        Bind(node, spec, "template", ctx, d, &Dropdown::templateRect);
        Bind(node, spec, "captionText", ctx, d, &Dropdown::captionText);
        Bind(node, spec, "itemText", ctx, d, &Dropdown::itemText);
        if (auto it = spec.find("options"); it != spec.end())
            d->AddOptions(StringsOf(*it));
        if (auto it = spec.find("value"); it != spec.end() && it->is_number_integer())
            d->SetValueWithoutNotify(it->get<int>());
    };
    f["ScrollRect"] = [](Node& node, const Json& spec, LayoutContext& ctx) {
        auto* s = node.AddComponent<ScrollRect>();
        Bind(node, spec, "content", ctx, s, &ScrollRect::content);
        Bind(node, spec, "viewport", ctx, s, &ScrollRect::viewport);
        Read(spec, "horizontal", s->horizontal);
        Read(spec, "vertical", s->vertical);
        Read(spec, "inertia", s->inertia);
        Read(spec, "elasticity", s->elasticity);
        if (auto it = spec.find("movementType"); it != spec.end() && it->is_string()) {
            const std::string m = it->get<std::string>();
            s->movementType = m == "clamped"        ? ScrollRect::MovementType::Clamped
                              : m == "unrestricted" ? ScrollRect::MovementType::Unrestricted
                                                    : ScrollRect::MovementType::Elastic;
        }
    };
    auto group = [](LayoutGroup::Axis axis) {
        return [axis](Node& node, const Json& spec, LayoutContext& ctx) {
            auto* g = node.AddComponent<LayoutGroup>();
            g->axis = axis;
            ReadLayoutGroup(*g, spec, ctx);
        };
    };
    f["HorizontalLayoutGroup"] = group(LayoutGroup::Axis::Horizontal);
    f["VerticalLayoutGroup"] = group(LayoutGroup::Axis::Vertical);
    f["LayoutElement"] = [](Node& node, const Json& spec, LayoutContext&) {
        auto* e = node.AddComponent<LayoutElement>();
        Read(spec, "preferredWidth", e->preferredWidth);
        Read(spec, "preferredHeight", e->preferredHeight);
        Read(spec, "ignoreLayout", e->ignoreLayout);
    };
}

void BuildLayoutControl(Node& node, const Json& spec, LayoutContext& ctx) {
    const std::string type = spec["type"].get<std::string>();
    const Look look = LookOf(spec);
    const std::string label = spec.value("label", std::string());
    Selectable* selectable = nullptr;
    if (type == "Text") {
        Text* t = controls::MakeText(
            node, spec.value("text", std::string()), spec.value("size", 36),
            spec.contains("color") ? ctx.ColorOf(spec["color"]) : Palette::Of(look).text,
            spec.contains("align") ? AnchorOf(spec["align"], ctx) : TextAnchor::MiddleLeft,
            spec.value("font", std::string("Fonts/UI")));
        if (auto it = spec.find("wrap"); it != spec.end() && it->is_boolean())
            t->horizontalOverflow =
                it->get<bool>() ? HorizontalWrapMode::Wrap : HorizontalWrapMode::Overflow;
        Read(spec, "tabular", t->tabularFigures);
        return;
    }
    if (type == "Button") {
        selectable = controls::MakeButton(node, label, look, spec.value("primary", false));
    } else if (type == "IconButton") {
        selectable = controls::MakeIconButton(node, spec.value("icon", std::string()), label, look);
    } else if (type == "Toggle" || type == "ChipToggle") {
        Toggle* t = type == "Toggle"
                        ? controls::MakeToggle(node, label, look, spec.value("isOn", false))
                        : controls::MakeChipToggle(node, label, look, spec.value("isOn", false));
        selectable = t;
        if (auto it = spec.find("group"); it != spec.end() && it->is_string()) {
            Ref<Toggle> self(t);
            ctx.Resolve(node, it->get<std::string>(), [self, &ctx](Node* target) {
                auto* g = target->GetComponent<ToggleGroup>();
                if (!g)
                    ctx.Warn("toggle group '" + target->Name() + "' has no ToggleGroup");
                if (Toggle* tt = self.Get())
                    tt->SetGroup(g);
            });
        }
    } else if (type == "Slider") {
        Slider* s = controls::MakeSlider(node, spec.value("min", 0.0f), spec.value("max", 1.0f),
                                         spec.value("value", 0.0f),
                                         spec.value("wholeNumbers", false), look);
        ReadSlider(*s, spec);
        selectable = s;
    } else if (type == "InputField") {
        InputField* f =
            controls::MakeInputField(node, spec.value("placeholder", std::string()), look);
        ReadInputField(*f, spec);
        if (auto it = spec.find("text"); it != spec.end() && it->is_string())
            f->SetTextWithoutNotify(it->get<std::string>());
        selectable = f;
    } else if (type == "Dropdown") {
        Dropdown* d =
            controls::MakeDropdown(node, StringsOf(spec.value("options", Json::array())), look);
        if (auto it = spec.find("value"); it != spec.end() && it->is_number_integer())
            d->SetValueWithoutNotify(it->get<int>());
        selectable = d;
    } else if (type == "ScrollView") {
        ScrollRect* s = controls::MakeScrollView(
            node, spec.value("horizontal", false), spec.value("vertical", true), look,
            spec.value("stack", true), spec.value("spacing", 24.0f));
        if (auto it = spec.find("padding"); it != spec.end())
            if (auto* g = s->content->node()->GetComponent<LayoutGroup>())
                g->padding = Vec4Of(*it, ctx);
        return;
    } else {
        ctx.Warn("unknown control type '" + type + "' on '" + node.Name() + "'");
        return;
    }
    if (auto it = spec.find("interactable"); it != spec.end() && it->is_boolean())
        selectable->SetInteractable(it->get<bool>());
}

}  // namespace holo::ui::detail
