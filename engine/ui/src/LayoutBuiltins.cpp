/*
 * Builds UI components and ready-made controls from JSON descriptions.
 * RegisterBuiltInLayoutComponents fills a table with factories, each of which gives a node one
 * kind of component and copies settings onto it; BuildLayoutControl instead makes a whole control
 * through the controls helpers and then applies further settings. Both draw on the same small
 * readers, and in the factories a key left out generally keeps the component's own default. Links
 * to other nodes are written as paths and handed to ctx.Resolve with a callback, which holds a Ref
 * to the component and checks it before use.
 */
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

// Leaves out as it is when the key is missing or null, so callers keep the component's default
// without naming it. The value is converted without a type check, unlike the fields elsewhere that
// test is_string or is_boolean first and ignore a mismatch.
template <class T>
void Read(const Json& desc, const char* key, T& out) {
    if (auto it = desc.find(key); it != desc.end() && !it->is_null())
        out = it->get<T>();
}

void ReadGraphic(Graphic& g, const Json& desc, LayoutContext& ctx) {
    if (auto it = desc.find("color"); it != desc.end())
        g.color = ctx.ColorOf(*it, g.color);
    Read(desc, "raycastTarget", g.raycastTarget);
}

// Anything but a listed name, including a value that is not a string, gives a warning and
// UpperLeft, which then replaces whatever alignment the caller had.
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

// Applies the settings shared by Button, Toggle, Slider, InputField and Dropdown when each is
// added as a bare component. BuildLayoutControl does not call it, so "colors", "transition" and
// "targetGraphic" have no effect there.
void ReadSelectable(Selectable& s, Node& node, const Json& desc, LayoutContext& ctx) {
    if (auto it = desc.find("interactable"); it != desc.end() && it->is_boolean())
        s.SetInteractable(it->get<bool>());
    if (auto it = desc.find("transition"); it != desc.end() && it->is_string())
        s.transition = it->get<std::string>() == "none" ? Selectable::Transition::None
                                                        : Selectable::Transition::ColorTint;
    // Each colour is replaced on its own, so a description that lists only "pressed" keeps the
    // other four.
    if (auto it = desc.find("colors"); it != desc.end() && it->is_object()) {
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
    if (auto it = desc.find("targetGraphic"); it != desc.end() && it->is_string()) {
        Ref<Selectable> self(&s);
        ctx.Resolve(node, it->get<std::string>(), [self](Node* target) {
            if (Selectable* sel = self.Get())
                sel->targetGraphic = target->GetComponent<Graphic>();
        });
    } else if (!s.targetGraphic) {
        // Finds only a Graphic already on the node, so an Image meant as the target has to be
        // added before the control. A "targetGraphic" path, or a target set earlier, takes
        // precedence.
        s.targetGraphic = node.GetComponent<Graphic>();
    }
}

// Stores a component found by path in one Ref member of owner. T comes from the member's type, so
// passing &Slider::fillRect decides which component is looked up on the target node. A missing key
// is silent, while a value that is not a string is warned about.
template <class T, class C>
void Bind(Node& node, const Json& desc, const char* key, LayoutContext& ctx, C* owner,
          Ref<T> C::*member) {
    auto it = desc.find(key);
    if (it == desc.end())
        return;
    if (!it->is_string()) {
        ctx.Warn(std::string("\"") + key + "\" of '" + node.Name() + "' is not a path");
        return;
    }
    Ref<C> self(owner);
    const std::string path = it->get<std::string>();
    // The path is copied into the callback, but ctx is held by reference and key as a bare
    // pointer, so both must live until the callback runs. String literals, as the callers pass,
    // satisfy that for key.
    ctx.Resolve(node, path, [self, member, path, &ctx, key](Node* target) {
        C* o = self.Get();
        if (!o)
            return;
        T* found = target->GetComponent<T>();
        if (!found)
            ctx.Warn(std::string(key) + " '" + path + "' has no matching component");
        // Also runs after the warning, so a target without the right component clears the member.
        o->*member = found;
    });
}

// One number serves all four sides, so 8 becomes (8, 8, 8, 8). In an array of four, an entry that
// is not a number turns into 0: [4, "x", 2, 2] gives (4, 0, 2, 2). Any other form is warned about
// and gives zeros.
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

Look LookOf(const Json& desc) {
    return desc.value("look", std::string("dark")) == "light" ? Look::Light : Look::Dark;
}

// Entries that are not strings are dropped and the rest move up: ["A", 3, "B"] gives two items
// with "B" at index 1. This matters to a dropdown's "value", which is applied after the filtering.
std::vector<std::string> StringsOf(const Json& v) {
    std::vector<std::string> out;
    if (v.is_array())
        for (const Json& e : v)
            if (e.is_string())
                out.push_back(e.get<std::string>());
    return out;
}

// The value goes in last, after range, whole numbers and direction, so that it meets the final
// limits and not the ones the slider had before.
void ReadSlider(Slider& s, const Json& desc) {
    if (desc.contains("min"))
        s.SetMinValue(desc["min"].get<float>());
    if (desc.contains("max"))
        s.SetMaxValue(desc["max"].get<float>());
    if (desc.contains("wholeNumbers"))
        s.SetWholeNumbers(desc["wholeNumbers"].get<bool>());
    if (desc.contains("direction")) {
        const std::string d = desc["direction"].get<std::string>();
        s.SetDirection(d == "rightToLeft"   ? Slider::Direction::RightToLeft
                       : d == "bottomToTop" ? Slider::Direction::BottomToTop
                       : d == "topToBottom" ? Slider::Direction::TopToBottom
                                            : Slider::Direction::LeftToRight);
    }
    if (desc.contains("value"))
        s.SetValueWithoutNotify(desc["value"].get<float>());
}

void ReadInputField(InputField& f, const Json& desc) {
    if (auto it = desc.find("contentType"); it != desc.end() && it->is_string()) {
        const std::string t = it->get<std::string>();
        // An unlisted type becomes Standard and, below, an unlisted line type becomes SingleLine;
        // leaving the key out keeps what the field had.
        f.contentType = t == "integer"        ? InputField::ContentType::IntegerNumber
                        : t == "decimal"      ? InputField::ContentType::DecimalNumber
                        : t == "alphanumeric" ? InputField::ContentType::Alphanumeric
                        : t == "password"     ? InputField::ContentType::Password
                                              : InputField::ContentType::Standard;
    }
    if (auto it = desc.find("lineType"); it != desc.end() && it->is_string()) {
        const std::string t = it->get<std::string>();
        f.lineType = t == "multiLineNewline"  ? InputField::LineType::MultiLineNewline
                     : t == "multiLineSubmit" ? InputField::LineType::MultiLineSubmit
                                              : InputField::LineType::SingleLine;
    }
    // These are in place before the field's text is set, since both callers run this reader first.
    Read(desc, "characterLimit", f.characterLimit);
    Read(desc, "readOnly", f.readOnly);
    Read(desc, "selectAllOnFocus", f.selectAllOnFocus);
}

// Serves both axes; the factory sets the axis itself. A padding that Vec4Of cannot read becomes
// zero instead of staying as it was.
void ReadLayoutGroup(LayoutGroup& g, const Json& desc, LayoutContext& ctx) {
    if (auto it = desc.find("padding"); it != desc.end())
        g.padding = Vec4Of(*it, ctx);
    Read(desc, "spacing", g.spacing);
    if (auto it = desc.find("childAlignment"); it != desc.end())
        g.childAlignment = AnchorOf(*it, ctx);
    Read(desc, "childControlWidth", g.childControlWidth);
    Read(desc, "childControlHeight", g.childControlHeight);
    Read(desc, "childForceExpandWidth", g.childForceExpandWidth);
    Read(desc, "childForceExpandHeight", g.childForceExpandHeight);
    Read(desc, "fitContent", g.fitContent);
}

}  // namespace

// Assigning through operator[] replaces a factory already registered under the same name and
// leaves other names alone. Except for Canvas and GraphicRaycaster, the factories add their
// component without looking for one already on the node, so running one twice adds twice.
void RegisterBuiltInLayoutComponents(
    std::map<std::string, LayoutComponentFactory, std::less<>>& f) {
    f["Canvas"] = [](Node& node, const Json& desc, LayoutContext&) {
        auto* c = node.GetComponent<Canvas>();
        // A Canvas already on the node is reused. Its render mode changes only for "world";
        // "overlay" does not turn a world canvas back.
        if (!c)
            c = node.AddComponent<Canvas>();
        if (desc.value("renderMode", std::string("overlay")) == "world")
            c->renderMode = RenderMode::WorldSpace;
        Read(desc, "overrideSorting", c->overrideSorting);
        if (desc.contains("sortingOrder"))
            c->SetSortingOrder(desc["sortingOrder"].get<int>());
    };
    f["CanvasScaler"] = [](Node& node, const Json& desc, LayoutContext& ctx) {
        auto* s = node.AddComponent<CanvasScaler>();
        if (desc.contains("reference"))
            s->referenceResolution = ctx.Vec2Of(desc["reference"]);
        Read(desc, "match", s->matchWidthOrHeight);
    };
    f["CanvasGroup"] = [](Node& node, const Json& desc, LayoutContext&) {
        auto* g = node.AddComponent<CanvasGroup>();
        Read(desc, "alpha", g->alpha);
        Read(desc, "interactable", g->interactable);
        Read(desc, "blocksRaycasts", g->blocksRaycasts);
        Read(desc, "ignoreParentGroups", g->ignoreParentGroups);
    };
    f["GraphicRaycaster"] = [](Node& node, const Json&, LayoutContext&) {
        if (!node.GetComponent<GraphicRaycaster>())
            node.AddComponent<GraphicRaycaster>();
    };
    f["RectMask2D"] = [](Node& node, const Json& desc, LayoutContext&) {
        auto* m = node.AddComponent<RectMask2D>();
        // Stricter than a layout group's padding: a single number is ignored here without a
        // warning, and only an array of four is taken.
        if (auto it = desc.find("padding"); it != desc.end() && it->is_array() && it->size() == 4)
            m->padding = Vec4((*it)[0].get<float>(), (*it)[1].get<float>(), (*it)[2].get<float>(),
                              (*it)[3].get<float>());
    };
    f["Image"] = [](Node& node, const Json& desc, LayoutContext& ctx) {
        auto* img = node.AddComponent<Image>();
        ReadGraphic(*img, desc, ctx);
        if (auto it = desc.find("sprite"); it != desc.end())
            img->SetSprite(ctx.SpriteOf(*it));
        if (auto it = desc.find("imageType"); it != desc.end() && it->is_string()) {
            const std::string t = it->get<std::string>();
            img->type = t == "filled"   ? Image::Type::Filled
                        : t == "sliced" ? Image::Type::Sliced
                                        : Image::Type::Simple;
        }
        Read(desc, "preserveAspect", img->preserveAspect);
        Read(desc, "fillCenter", img->fillCenter);
        Read(desc, "fillAmount", img->fillAmount);
        Read(desc, "fillOrigin", img->fillOrigin);
        Read(desc, "pixelsPerUnitMultiplier", img->pixelsPerUnitMultiplier);
        // Only "vertical" has an effect; with any other text the image keeps the fill method it
        // was created with.
        if (desc.value("fillMethod", std::string("horizontal")) == "vertical")
            img->fillMethod = Image::FillMethod::Vertical;
    };
    f["RawImage"] = [](Node& node, const Json& desc, LayoutContext& ctx) {
        auto* raw = node.AddComponent<RawImage>();
        ReadGraphic(*raw, desc, ctx);
        if (auto it = desc.find("texture"); it != desc.end())
            raw->texture = ctx.TextureOf(*it);
        // Four numbers in the order x, y, width, height: [0, 0, 0.5, 1] is a part 0.5 wide and 1
        // high that starts at the origin.
        if (auto it = desc.find("uvRect"); it != desc.end() && it->is_array() && it->size() == 4)
            raw->uvRect = Rect{(*it)[0].get<float>(), (*it)[1].get<float>(), (*it)[2].get<float>(),
                               (*it)[3].get<float>()};
    };
    f["Text"] = [](Node& node, const Json& desc, LayoutContext& ctx) {
        auto* t = node.AddComponent<Text>();
        ReadGraphic(*t, desc, ctx);
        if (auto it = desc.find("text"); it != desc.end() && it->is_string())
            t->SetText(it->get<std::string>());
        Read(desc, "font", t->font);
        Read(desc, "size", t->fontSize);
        if (auto it = desc.find("align"); it != desc.end())
            t->alignment = AnchorOf(*it, ctx);
        // "wrap" and "truncate" are booleans that each choose between two modes; false selects
        // Overflow in both, and leaving the key out keeps the text's default.
        if (auto it = desc.find("wrap"); it != desc.end() && it->is_boolean())
            t->horizontalOverflow =
                it->get<bool>() ? HorizontalWrapMode::Wrap : HorizontalWrapMode::Overflow;
        if (auto it = desc.find("truncate"); it != desc.end() && it->is_boolean())
            t->verticalOverflow =
                it->get<bool>() ? VerticalWrapMode::Truncate : VerticalWrapMode::Overflow;
        Read(desc, "richText", t->richText);
        Read(desc, "lineSpacing", t->lineSpacing);
        Read(desc, "tabular", t->tabularFigures);
        // Turning this on also takes the text out of AuditLayout's overflow check, which skips
        // best-fit text.
        Read(desc, "bestFit", t->resizeTextForBestFit);
        Read(desc, "minSize", t->resizeTextMinSize);
        Read(desc, "keepWords", t->keepWordsWhole);
    };
    f["Button"] = [](Node& node, const Json& desc, LayoutContext& ctx) {
        auto* b = node.AddComponent<Button>();
        ReadSelectable(*b, node, desc, ctx);
    };
    f["Toggle"] = [](Node& node, const Json& desc, LayoutContext& ctx) {
        auto* t = node.AddComponent<Toggle>();
        ReadSelectable(*t, node, desc, ctx);
        // Set before the group link is asked for, so SetGroup meets the toggle in its described
        // state.
        if (auto it = desc.find("isOn"); it != desc.end() && it->is_boolean())
            t->SetIsOnWithoutNotify(it->get<bool>());
        Bind(node, desc, "graphic", ctx, t, &Toggle::graphic);
        // Bind does not fit here because the group goes in through SetGroup and not by assigning a
        // Ref member. When the target has no ToggleGroup, a warning is given and SetGroup receives
        // null.
        if (auto it = desc.find("group"); it != desc.end() && it->is_string()) {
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
    f["ToggleGroup"] = [](Node& node, const Json& desc, LayoutContext&) {
        auto* g = node.AddComponent<ToggleGroup>();
        Read(desc, "allowSwitchOff", g->allowSwitchOff);
    };
    f["Slider"] = [](Node& node, const Json& desc, LayoutContext& ctx) {
        auto* s = node.AddComponent<Slider>();
        ReadSelectable(*s, node, desc, ctx);
        Bind(node, desc, "fillRect", ctx, s, &Slider::fillRect);
        Bind(node, desc, "handleRect", ctx, s, &Slider::handleRect);
        ReadSlider(*s, desc);
    };
    f["InputField"] = [](Node& node, const Json& desc, LayoutContext& ctx) {
        auto* in = node.AddComponent<InputField>();
        ReadSelectable(*in, node, desc, ctx);
        Bind(node, desc, "textComponent", ctx, in, &InputField::textComponent);
        Bind(node, desc, "placeholder", ctx, in, &InputField::placeholder);
        ReadInputField(*in, desc);
        if (auto it = desc.find("text"); it != desc.end() && it->is_string())
            in->SetTextWithoutNotify(it->get<std::string>());
    };
    f["Dropdown"] = [](Node& node, const Json& desc, LayoutContext& ctx) {
        auto* d = node.AddComponent<Dropdown>();
        ReadSelectable(*d, node, desc, ctx);
        Bind(node, desc, "template", ctx, d, &Dropdown::templateRect);
        Bind(node, desc, "captionText", ctx, d, &Dropdown::captionText);
        Bind(node, desc, "itemText", ctx, d, &Dropdown::itemText);
        // Options come before the value because the value is an index into them. A "value" that is
        // not an integer is ignored.
        if (auto it = desc.find("options"); it != desc.end())
            d->AddOptions(StringsOf(*it));
        if (auto it = desc.find("value"); it != desc.end() && it->is_number_integer())
            d->SetValueWithoutNotify(it->get<int>());
    };
    f["ScrollRect"] = [](Node& node, const Json& desc, LayoutContext& ctx) {
        auto* s = node.AddComponent<ScrollRect>();
        Bind(node, desc, "content", ctx, s, &ScrollRect::content);
        Bind(node, desc, "viewport", ctx, s, &ScrollRect::viewport);
        Read(desc, "horizontal", s->horizontal);
        Read(desc, "vertical", s->vertical);
        Read(desc, "inertia", s->inertia);
        Read(desc, "elasticity", s->elasticity);
        if (auto it = desc.find("movementType"); it != desc.end() && it->is_string()) {
            const std::string m = it->get<std::string>();
            // An unlisted movement type gives Elastic; leaving the key out keeps the default.
            s->movementType = m == "clamped"        ? ScrollRect::MovementType::Clamped
                              : m == "unrestricted" ? ScrollRect::MovementType::Unrestricted
                                                    : ScrollRect::MovementType::Elastic;
        }
    };
    // Makes one factory per axis. The axis is captured by value, so each stored factory keeps its
    // own after this function returns.
    auto group = [](LayoutGroup::Axis axis) {
        return [axis](Node& node, const Json& desc, LayoutContext& ctx) {
            auto* g = node.AddComponent<LayoutGroup>();
            g->axis = axis;
            ReadLayoutGroup(*g, desc, ctx);
        };
    };
    f["HorizontalLayoutGroup"] = group(LayoutGroup::Axis::Horizontal);
    f["VerticalLayoutGroup"] = group(LayoutGroup::Axis::Vertical);
    f["LayoutElement"] = [](Node& node, const Json& desc, LayoutContext&) {
        auto* e = node.AddComponent<LayoutElement>();
        Read(desc, "preferredWidth", e->preferredWidth);
        Read(desc, "preferredHeight", e->preferredHeight);
        Read(desc, "ignoreLayout", e->ignoreLayout);
    };
}

// desc must hold a string "type", which is read without a check. Each branch below must either
// return or set selectable, since the last step uses it without a null test; a new control type
// has to follow the same rule.
void BuildLayoutControl(Node& node, const Json& desc, LayoutContext& ctx) {
    const std::string type = desc["type"].get<std::string>();
    const Look look = LookOf(desc);
    const std::string label = desc.value("label", std::string());
    Selectable* selectable = nullptr;
    if (type == "Text") {
        // Without "color" the text takes the colour of the chosen look's palette, and without
        // "align" it sits at middle left. An unknown "align" name still ends at upper left,
        // through AnchorOf.
        Text* t = controls::MakeText(
            node, desc.value("text", std::string()), desc.value("size", 36),
            desc.contains("color") ? ctx.ColorOf(desc["color"]) : Palette::Of(look).text,
            desc.contains("align") ? AnchorOf(desc["align"], ctx) : TextAnchor::MiddleLeft,
            desc.value("font", std::string("Fonts/UI")));
        if (auto it = desc.find("wrap"); it != desc.end() && it->is_boolean())
            t->horizontalOverflow =
                it->get<bool>() ? HorizontalWrapMode::Wrap : HorizontalWrapMode::Overflow;
        Read(desc, "tabular", t->tabularFigures);
        return;
    }
    if (type == "Button") {
        selectable = controls::MakeButton(node, label, look, desc.value("primary", false));
    } else if (type == "IconButton") {
        selectable = controls::MakeIconButton(node, desc.value("icon", std::string()), label, look);
    } else if (type == "Toggle" || type == "ChipToggle") {
        Toggle* t = type == "Toggle"
                        ? controls::MakeToggle(node, label, look, desc.value("isOn", false))
                        : controls::MakeChipToggle(node, label, look, desc.value("isOn", false));
        selectable = t;
        if (auto it = desc.find("group"); it != desc.end() && it->is_string()) {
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
        Slider* s = controls::MakeSlider(node, desc.value("min", 0.0f), desc.value("max", 1.0f),
                                         desc.value("value", 0.0f),
                                         desc.value("wholeNumbers", false), look);
        // Range and value were already passed to MakeSlider. This second pass adds "direction",
        // which the helper is not given, and sends the others again only where the description has
        // them; with no such keys the slider keeps the range 0 to 1 and value 0 passed above.
        ReadSlider(*s, desc);
        selectable = s;
    } else if (type == "InputField") {
        InputField* f =
            controls::MakeInputField(node, desc.value("placeholder", std::string()), look);
        ReadInputField(*f, desc);
        if (auto it = desc.find("text"); it != desc.end() && it->is_string())
            f->SetTextWithoutNotify(it->get<std::string>());
        selectable = f;
    } else if (type == "Dropdown") {
        Dropdown* d =
            controls::MakeDropdown(node, StringsOf(desc.value("options", Json::array())), look);
        if (auto it = desc.find("value"); it != desc.end() && it->is_number_integer())
            d->SetValueWithoutNotify(it->get<int>());
        selectable = d;
    } else if (type == "ScrollView") {
        ScrollRect* s = controls::MakeScrollView(
            node, desc.value("horizontal", false), desc.value("vertical", true), look,
            desc.value("stack", true), desc.value("spacing", 24.0f));
        // The padding belongs to the content's layout group, so it is ignored without a warning
        // when the content has none.
        if (auto it = desc.find("padding"); it != desc.end())
            if (auto* g = s->content->node()->GetComponent<LayoutGroup>())
                g->padding = Vec4Of(*it, ctx);
        return;
    } else {
        ctx.Warn("unknown control type '" + type + "' on '" + node.Name() + "'");
        return;
    }
    // Shared last step for the controls that are Selectable, since the helpers above are not given
    // this setting.
    if (auto it = desc.find("interactable"); it != desc.end() && it->is_boolean())
        selectable->SetInteractable(it->get<bool>());
}

}  // namespace holo::ui::detail
