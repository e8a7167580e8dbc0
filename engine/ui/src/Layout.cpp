/*
 * Builds node trees from JSON layout descriptions, read from a file or passed in directly.
 * BuildNode walks the description recursively, applying rect, control, components and children to
 * a node, while a LayoutContext reads colours, vectors, sprites and textures and logs warnings.
 * References between nodes are collected during the walk and bound after it, since a target may
 * not exist yet. Most mistakes cost only the faulty part and a warning, while an unreadable file
 * or a bad root gives null. Component factories, the texture resolver and the asset root are
 * process-wide settings, so set them before loading.
 */
#include "holo/ui/Layout.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <spdlog/spdlog.h>

#include "LayoutBuiltins.h"
#include "holo/render/Texture.h"
#include "holo/ui/RectTransform.h"
#include "holo/ui/ScrollRect.h"
#include "holo/ui/Sprite.h"

namespace holo::ui {

namespace {

// Built-in types are registered on first access, so they are in place before a lookup or a custom
// registration. The map is handed over directly because calling Factories() from there would
// return it half filled.
std::map<std::string, LayoutComponentFactory, std::less<>>& Factories() {
    static std::map<std::string, LayoutComponentFactory, std::less<>> factories;
    static bool builtIns = false;
    if (!builtIns) {
        builtIns = true;
        detail::RegisterBuiltInLayoutComponents(factories);
    }
    return factories;
}

std::function<std::shared_ptr<Texture>(const std::string&)>& TextureResolver() {
    static std::function<std::shared_ptr<Texture>(const std::string&)> fn;
    return fn;
}

// ColorOf looks here last, so a layout's own palette can redefine these names.
const std::map<std::string, Color, std::less<>>& BuiltInPalette() {
    static const std::map<std::string, Color, std::less<>> palette = {
        {"white", {1, 1, 1, 1}},
        {"black", {0, 0, 0, 1}},
        {"clear", {0, 0, 0, 0}},
        {"accent", {0.0f, 0.34f, 0.996f, 1}},
        {"bg", {0.07f, 0.07f, 0.07f, 1}},
        {"panel", {0.13f, 0.13f, 0.13f, 1}},
        {"line", {1, 1, 1, 0.1f}},
        {"text", {1, 1, 1, 1}},
        {"textSecondary", {0.62f, 0.62f, 0.62f, 1}},
        {"disabled", {0.2f, 0.2f, 0.2f, 1}},
        {"danger", {1.0f, 0.3f, 0.3f, 1}},
        {"dim", {0, 0, 0, 0.6f}},
        {"lbg", {1, 1, 1, 1}},
        {"lpanel", {1, 1, 1, 1}},
        {"lline", {0.93f, 0.93f, 0.93f, 1}},
        {"ltext", {0.2f, 0.2f, 0.2f, 1}},
        {"ltextSecondary", {0.44f, 0.44f, 0.44f, 1}},
        {"ldisabled", {0.8f, 0.8f, 0.8f, 1}},
        {"ldanger", {0.84f, 0.0f, 0.0f, 1}},
    };
    return palette;
}

// Accepts "#RRGGBB" and "#RRGGBBAA" in either case. "#FF8000" gives about (1, 0.502, 0) with alpha
// left at 1. Other lengths or a non-hex digit give nullopt, so the caller can try the string as a
// name.
std::optional<Color> ParseHex(std::string_view s) {
    if (s.empty() || s[0] != '#')
        return std::nullopt;
    s.remove_prefix(1);
    if (s.size() != 6 && s.size() != 8)
        return std::nullopt;
    Color c(1.0f);
    for (std::size_t i = 0; i < s.size() / 2; ++i) {
        int v = 0;
        for (int k = 0; k < 2; ++k) {
            const char ch = s[i * 2 + k];
            int d = 0;
            if (ch >= '0' && ch <= '9')
                d = ch - '0';
            else if (ch >= 'a' && ch <= 'f')
                d = ch - 'a' + 10;
            else if (ch >= 'A' && ch <= 'F')
                d = ch - 'A' + 10;
            else
                return std::nullopt;
            v = v * 16 + d;
        }
        c[static_cast<int>(i)] = static_cast<float>(v) / 255.0f;
    }
    return c;
}

struct Preset {
    Vec2 min, max, pivot;
};
// In these fractions y runs upwards, so 1 is the top edge. Where min and max differ on an axis,
// the rectangle stretches along it; "stretch-top" spans the full width and sticks to the top.
const std::map<std::string, Preset, std::less<>>& AnchorPresets() {
    static const std::map<std::string, Preset, std::less<>> presets = {
        {"center", {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}}},
        {"top-left", {{0, 1}, {0, 1}, {0, 1}}},
        {"top", {{0.5f, 1}, {0.5f, 1}, {0.5f, 1}}},
        {"top-right", {{1, 1}, {1, 1}, {1, 1}}},
        {"left", {{0, 0.5f}, {0, 0.5f}, {0, 0.5f}}},
        {"right", {{1, 0.5f}, {1, 0.5f}, {1, 0.5f}}},
        {"bottom-left", {{0, 0}, {0, 0}, {0, 0}}},
        {"bottom", {{0.5f, 0}, {0.5f, 0}, {0.5f, 0}}},
        {"bottom-right", {{1, 0}, {1, 0}, {1, 0}}},
        {"stretch", {{0, 0}, {1, 1}, {0.5f, 0.5f}}},
        {"stretch-top", {{0, 1}, {1, 1}, {0.5f, 1}}},
        {"stretch-middle", {{0, 0.5f}, {1, 0.5f}, {0.5f, 0.5f}}},
        {"stretch-bottom", {{0, 0}, {1, 0}, {0.5f, 0}}},
        {"stretch-left", {{0, 0}, {0, 1}, {0, 0.5f}}},
        {"stretch-center", {{0.5f, 0}, {0.5f, 1}, {0.5f, 0.5f}}},
        {"stretch-right", {{1, 0}, {1, 1}, {1, 0.5f}}},
    };
    return presets;
}

// Starts from the rect's present values, so keys left out keep what a control, an include or the
// default set. The order matters: preset, single anchors, size, position, then offsets, each
// working on what was set before it.
void ApplyRect(Node& node, const Json& desc, LayoutContext& ctx) {
    auto* rt = node.GetComponent<RectTransform>();
    if (!rt)
        rt = node.AddComponent<RectTransform>();
    if (!desc.is_object()) {
        ctx.Warn("\"rect\" of '" + node.Name() + "' is not an object");
        return;
    }
    Vec2 anchorMin = rt->anchorMin(), anchorMax = rt->anchorMax(), pivot = rt->pivot();
    if (auto it = desc.find("anchor"); it != desc.end()) {
        const std::string name = it->is_string() ? it->get<std::string>() : "";
        auto p = AnchorPresets().find(name);
        if (p == AnchorPresets().end()) {
            ctx.Warn("unknown anchor preset '" + name + "' on '" + node.Name() + "'");
        } else {
            anchorMin = p->second.min;
            anchorMax = p->second.max;
            pivot = p->second.pivot;
        }
    }
    // Explicit keys come after the preset and can refine it, for example "stretch" with its own
    // pivot.
    if (desc.contains("anchorMin"))
        anchorMin = ctx.Vec2Of(desc["anchorMin"], anchorMin);
    if (desc.contains("anchorMax"))
        anchorMax = ctx.Vec2Of(desc["anchorMax"], anchorMax);
    if (desc.contains("pivot"))
        pivot = ctx.Vec2Of(desc["pivot"], pivot);
    rt->SetAnchors(anchorMin, anchorMax);
    rt->SetPivot(pivot);
    if (desc.contains("size"))
        rt->SetSizeDelta(ctx.Vec2Of(desc["size"], rt->sizeDelta()));
    else if (anchorMin != anchorMax && !desc.contains("offsetMin") && !desc.contains("offsetMax"))
        rt->SetSizeDelta(Vec2(0.0f));  // stretched without a size: fill the anchors
    if (desc.contains("pos"))
        rt->SetAnchoredPosition(ctx.Vec2Of(desc["pos"]));
    if (desc.contains("offsetMin"))
        rt->SetOffsetMin(ctx.Vec2Of(desc["offsetMin"]));
    if (desc.contains("offsetMax"))
        rt->SetOffsetMax(ctx.Vec2Of(desc["offsetMax"]));
    if (desc.contains("scale")) {
        const Vec2 s = ctx.Vec2Of(desc["scale"], Vec2(1.0f));
        node.SetLocalScale(Vec3(s, 1.0f));
    }
    if (auto it = desc.find("rotation"); it != desc.end() && it->is_number())
        node.SetLocalEulerAngles(Vec3(0, 0, it->get<float>()));
    // An unknown key is most often a typing mistake; it is reported, and the keys that are known
    // still count.
    static const std::set<std::string, std::less<>> known = {
        "anchor", "anchorMin", "anchorMax", "pivot", "size",
        "pos",    "offsetMin", "offsetMax", "scale", "rotation"};
    for (auto it = desc.begin(); it != desc.end(); ++it)
        if (!known.contains(it.key()))
            ctx.Warn("unknown rect key '" + it.key() + "' on '" + node.Name() + "'");
}

std::optional<Json> ReadJsonFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        spdlog::error("Layout {}: cannot open the file", path.string());
        return std::nullopt;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    // The parser throws on bad syntax; here that becomes a log entry and an empty result.
    try {
        return Json::parse(buffer.str());
    } catch (const std::exception& e) {
        spdlog::error("Layout {}: not valid JSON: {}", path.string(), e.what());
        return std::nullopt;
    }
}

// Relative paths count from the asset root, for includes too, not from the folder of the including
// file.
std::filesystem::path ResolvePath(const std::filesystem::path& path) {
    if (path.is_absolute())
        return path;
    return LayoutAssetRoot() / path;
}

std::unique_ptr<Node> BuildNode(const Json& desc, LayoutContext& ctx, int depth);

void AddComponents(Node& node, const Json& list, LayoutContext& ctx) {
    if (!list.is_array()) {
        ctx.Warn("\"components\" of '" + node.Name() + "' is not a list");
        return;
    }
    for (const Json& c : list) {
        if (!c.is_object() || !c.contains("type") || !c["type"].is_string()) {
            ctx.Warn("a component of '" + node.Name() + "' has no \"type\"");
            continue;
        }
        const std::string type = c["type"].get<std::string>();
        auto& factories = Factories();
        auto it = factories.find(type);
        if (it == factories.end()) {
            ctx.Warn("unknown component type '" + type + "' on '" + node.Name() + "'");
            continue;
        }
        // A factory that throws costs only its own component, and the loop goes on with the next.
        // Whatever it had added to the node before throwing stays there.
        try {
            it->second(node, c, ctx);
        } catch (const std::exception& e) {
            ctx.Warn("component " + type + " on '" + node.Name() + "': " + e.what());
        }
    }
}

// Returns null when the node cannot be built. The steps run in a fixed order: create or include,
// name, tag and layer, rect, control, components, children, active state.
std::unique_ptr<Node> BuildNode(const Json& desc, LayoutContext& ctx, int depth) {
    // The root has depth 0. An included file counts as a level, so a file that includes itself
    // ends here instead of recursing without limit.
    if (depth > 64) {
        ctx.Warn("nodes nested more than 64 deep (an include loop?)");
        return nullptr;
    }
    if (!desc.is_object()) {
        ctx.Warn("a node is not a JSON object");
        return nullptr;
    }
    std::unique_ptr<Node> node;
    if (auto it = desc.find("include"); it != desc.end()) {
        if (!it->is_string()) {
            ctx.Warn("\"include\" is not a path");
            return nullptr;
        }
        const auto json = ReadJsonFile(ResolvePath(it->get<std::string>()));
        if (!json)
            return nullptr;
        // The included file gets its own context: warnings carry its name, it does not see the
        // outer palette, and a leading "/" in its references means its own root.
        LayoutContext inner(it->get<std::string>());
        if (auto p = json->find("palette"); p != json->end() && p->is_object())
            inner.SetPalette(*p);
        // The file's root takes the place of this node. The keys that follow in the including
        // description are then applied on top of it.
        node = BuildNode(*json, inner, depth + 1);
        if (!node)
            return nullptr;
        // References are bound now, while the subtree stands alone, so they cannot reach nodes of
        // the outer layout.
        inner.SetRoot(node.get());
        inner.FinishReferences();
    } else {
        node = std::make_unique<Node>(desc.value("name", std::string("Node")));
        node->AddComponent<RectTransform>();
    }
    if (auto it = desc.find("name"); it != desc.end() && it->is_string())
        node->SetName(it->get<std::string>());
    if (auto it = desc.find("tag"); it != desc.end() && it->is_string())
        node->SetTag(it->get<std::string>());
    if (auto it = desc.find("layer"); it != desc.end() && it->is_number_integer())
        node->SetLayer(it->get<int>());
    if (auto it = desc.find("rect"); it != desc.end())
        ApplyRect(*node, *it, ctx);
    if (auto it = desc.find("control"); it != desc.end()) {
        if (!it->is_object() || !it->contains("type") || !(*it)["type"].is_string())
            ctx.Warn("\"control\" of '" + node->Name() + "' needs a \"type\"");
        else
            detail::BuildLayoutControl(*node, *it, ctx);
    }
    // Components follow the control, so a factory can find what the control has put on the node.
    if (auto it = desc.find("components"); it != desc.end())
        AddComponents(*node, *it, ctx);
    // A scroll view's children are its content.
    Node* childParent = node.get();
    if (desc.contains("control"))
        if (auto* scroll = node->GetComponent<ScrollRect>(); scroll && scroll->content)
            childParent = scroll->content->node();
    if (auto it = desc.find("children"); it != desc.end()) {
        if (!it->is_array()) {
            ctx.Warn("\"children\" of '" + node->Name() + "' is not a list");
        } else {
            // A child that fails to build is left out; its siblings are still added in order.
            for (const Json& child : *it)
                if (auto c = BuildNode(child, ctx, depth + 1))
                    childParent->AddChild(std::move(c));
        }
    }
    if (auto it = desc.find("active"); it != desc.end() && it->is_boolean())
        node->SetActive(it->get<bool>());
    // "palette" takes effect only at the root of a layout or included file, and "comment" is
    // ignored. Both are listed so that they raise no warning.
    static const std::set<std::string, std::less<>> known = {
        "name",    "active",   "tag",     "layer",   "rect",   "components",
        "control", "children", "include", "palette", "comment"};
    for (auto it = desc.begin(); it != desc.end(); ++it)
        if (!known.contains(it.key()))
            ctx.Warn("unknown key '" + it.key() + "' on '" + node->Name() + "'");
    return node;
}

}  // namespace

// --- LayoutContext ---

void LayoutContext::Warn(std::string_view message) const {
    spdlog::warn("Layout {}: {}", m_source, message);
}

// A number n gives the opaque grey (n, n, n, 1), a list gives three or four channels, and a string
// is tried as hex, then in the layout's palette, then in the built-in one. Values from numbers and
// lists are not clamped.
Color LayoutContext::ColorOf(const Json& v, const Color& fallback) const {
    if (v.is_number()) {
        const float g = v.get<float>();
        return Color(g, g, g, 1.0f);
    }
    if (v.is_array() && (v.size() == 3 || v.size() == 4)) {
        Color c(1.0f);
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (!v[i].is_number()) {
                Warn("a colour list holds a non-number");
                return fallback;
            }
            c[static_cast<int>(i)] = v[i].get<float>();
        }
        return c;
    }
    if (v.is_string()) {
        const std::string s = v.get<std::string>();
        if (auto hex = ParseHex(s))
            return *hex;
        // This recursion goes one level deep, because string entries are handled apart below.
        if (auto it = m_palette.find(s); it != m_palette.end() && !it->is_string())
            return ColorOf(*it, fallback);
        // A palette string may be hex but not the name of another entry, so entries cannot refer
        // to each other in a circle.
        if (auto it = m_palette.find(s); it != m_palette.end() && it->is_string()) {
            if (auto hex = ParseHex(it->get<std::string>()))
                return *hex;
        }
        if (auto it = BuiltInPalette().find(s); it != BuiltInPalette().end())
            return it->second;
    }
    Warn("unreadable colour " + v.dump());
    return fallback;
}

// A single number fills both parts: 8 gives (8, 8).
Vec2 LayoutContext::Vec2Of(const Json& v, Vec2 fallback) const {
    if (v.is_array() && v.size() == 2 && v[0].is_number() && v[1].is_number())
        return Vec2(v[0].get<float>(), v[1].get<float>());
    if (v.is_number())
        return Vec2(v.get<float>());
    Warn("expected [x, y], got " + v.dump());
    return fallback;
}

std::shared_ptr<Sprite> LayoutContext::SpriteOf(const Json& v) const {
    if (!v.is_string()) {
        Warn("a sprite is named by a string");
        return nullptr;
    }
    return Sprite::Find(v.get<std::string>());
}

std::shared_ptr<Texture> LayoutContext::TextureOf(const Json& v) const {
    if (!v.is_string()) {
        Warn("a texture is named by a string");
        return nullptr;
    }
    const std::string name = v.get<std::string>();
    // The resolver has the first say; when it returns null, the name is tried as a file path.
    if (auto& resolver = TextureResolver()) {
        if (auto t = resolver(name))
            return t;
    }
    const auto path = ResolvePath(name);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Warn("texture '" + name + "' not found");
        return nullptr;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    auto t = Texture2D::FromBytes(bytes);
    if (t)
        t->name = name;
    return t;
}

// Only notes the request, because the target may be a node that is built later. The binding
// happens in FinishReferences.
void LayoutContext::Resolve(Node& from, std::string path, std::function<void(Node*)> bind) {
    m_pending.push_back({Ref<Node>(&from), std::move(path), std::move(bind)});
}

// Walks each path from its node. "../Panel/Label" goes up to the parent and finds "Panel/Label"
// from there, "/" alone is the root, and "." or an empty path is the node itself.
void LayoutContext::FinishReferences() {
    // The list is taken out first, so a bind that calls Resolve does not change the vector being
    // walked.
    auto pending = std::move(m_pending);
    m_pending.clear();
    for (auto& p : pending) {
        // The node may have been destroyed since the request was noted; then there is nothing left
        // to bind.
        Node* from = p.from.Get();
        if (!from)
            continue;
        Node* target = nullptr;
        std::string_view rest = p.path;
        Node* at = from;
        if (rest.starts_with("/")) {
            at = m_root;
            rest.remove_prefix(1);
        }
        while (at && (rest == ".." || rest.starts_with("../"))) {
            at = at->Parent();
            // Removes "../" as three characters, or a closing ".." as two. Climbing above the top
            // node makes at null and ends the loop.
            rest.remove_prefix(rest.size() >= 3 ? 3 : 2);
        }
        if (at)
            target = (rest.empty() || rest == ".") ? at : at->Find(rest);
        // On failure bind is not called at all, so callbacks reached from here receive a real
        // node.
        if (!target) {
            Warn("reference '" + p.path + "' from '" + from->Name() + "' leads nowhere");
            continue;
        }
        p.bind(target);
    }
}

// --- Public API ---

void RegisterLayoutComponent(std::string typeName, LayoutComponentFactory factory) {
    // A type registered twice keeps the latest factory. Built-ins are already in the map by now,
    // so they can be replaced too.
    Factories()[std::move(typeName)] = std::move(factory);
}

bool IsLayoutComponentRegistered(std::string_view typeName) {
    return Factories().contains(typeName);
}

void SetLayoutTextureResolver(std::function<std::shared_ptr<Texture>(const std::string&)> fn) {
    TextureResolver() = std::move(fn);
}

namespace {
std::filesystem::path& ChosenLayoutRoot() {
    static std::filesystem::path root;
    return root;
}
}  // namespace

void SetLayoutAssetRoot(std::filesystem::path root) {
    ChosenLayoutRoot() = std::move(root);
}

// The first root that is set wins: the one chosen in code, then a non-empty HOLO_ASSETS, then
// "assets" relative to the working directory.
std::filesystem::path LayoutAssetRoot() {
    if (!ChosenLayoutRoot().empty())
        return ChosenLayoutRoot();
    if (const char* env = std::getenv("HOLO_ASSETS"); env && *env)
        return env;
    return "assets";
}

std::unique_ptr<Node> BuildLayout(const Json& json, std::string_view source) {
    LayoutContext ctx{std::string(source)};
    // The palette has to be in place before the nodes are built, since their colours are looked up
    // during the walk.
    if (json.is_object())
        if (auto it = json.find("palette"); it != json.end() && it->is_object())
            ctx.SetPalette(*it);
    auto root = BuildNode(json, ctx, 0);
    if (!root) {
        spdlog::error("Layout {}: no tree was built", source);
        return nullptr;
    }
    // The root must be set before references are bound, or paths starting with "/" lead nowhere.
    // Layout runs last, on the complete tree.
    ctx.SetRoot(root.get());
    ctx.FinishReferences();
    RectTransform::LayoutTree(*root);
    return root;
}

std::unique_ptr<Node> LoadLayout(const std::filesystem::path& path) {
    const auto full = ResolvePath(path);
    const auto json = ReadJsonFile(full);
    if (!json)
        return nullptr;
    // Messages use the path as the caller gave it, not the resolved one.
    return BuildLayout(*json, path.generic_string());
}

}  // namespace holo::ui
