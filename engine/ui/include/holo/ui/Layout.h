// Layout files: JSON descriptions of UI trees under assets/ui/, turned into node trees whose
// object names are the paths screens look up ("Panel/Button_Back").
//
// A file is one node object; a node object has
//   "name"        object name
//   "active"      false to start hidden (default true); "tag", "layer" as on any node
//   "rect"        the RectTransform: "anchorMin", "anchorMax", "pivot", "pos"
//                 (anchoredPosition), "size" (sizeDelta), "offsetMin", "offsetMax", or
//                 "anchor" as a preset ("stretch", "top", "bottom-left", "center", ...),
//                 plus "scale" [x, y] and "rotation" (degrees about z)
//   "components"  [{"type": "Image", ...}, ...] attached in order; built-in types are
//                 Canvas, CanvasScaler, CanvasGroup, GraphicRaycaster, Image, RawImage,
//                 Text, Button, Toggle, ToggleGroup, Slider, InputField, Dropdown,
//                 ScrollRect, RectMask2D, HorizontalLayoutGroup, VerticalLayoutGroup,
//                 LayoutElement; other names come from
//                 RegisterLayoutComponent
//   "control"     {"type": "Slider", ...}: a standard control built by code under the node
//                 (see Controls.h), then "children" are added after its own parts (into the
//                 content of a ScrollView). Types: Text, Button, IconButton, Toggle,
//                 ChipToggle, Slider, InputField, Dropdown, ScrollView; "look": "light"
//                 switches to the light palette
//   "children"    [node, ...]
//   "include"     "ui/other.json": the node is that file's tree, renamed and re-rected by
//                 the keys given here
// Colours are "#RRGGBB", "#RRGGBBAA", [r, g, b, a] in 0..1, a grey number, or a name from the
// file's top-level "palette" object (then the built-in palette: "accent", "bg", "panel",
// "line", "text", "textSecondary", "disabled", "danger", and their light-look "l*" twins).
// References to other nodes ("targetGraphic", "group", "fillRect", ...) are paths from the
// component's node: "Label", "../Group", or "/Panel/X" from the file's root.
// Bad files and unknown keys are logged with the file name; the rest of the tree still loads.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "holo/core/Json.h"
#include "holo/core/Math.h"
#include "holo/core/Node.h"

namespace holo {
class Texture;
}  // namespace holo

namespace holo::ui {

struct Sprite;

class LayoutContext {
public:
    explicit LayoutContext(std::string source) : m_source(std::move(source)) {}

    const std::string& Source() const { return m_source; }
    // A colour value as described above; `fallback` (logged) when unreadable.
    Color ColorOf(const Json& value, const Color& fallback = Color(1.0f)) const;
    Vec2 Vec2Of(const Json& value, Vec2 fallback = Vec2(0.0f)) const;
    std::shared_ptr<Sprite> SpriteOf(const Json& value) const;
    std::shared_ptr<Texture> TextureOf(const Json& value) const;
    // Calls `bind` with the node at `path` (from `from`) once the whole tree exists;
    // nullptr (logged) when absent.
    void Resolve(Node& from, std::string path, std::function<void(Node*)> bind);
    void Warn(std::string_view message) const;

    // --- Used by the loader ---
    void SetPalette(const Json& palette) { m_palette = palette; }
    void SetRoot(Node* root) { m_root = root; }
    void FinishReferences();

private:
    struct Pending {
        Ref<Node> from;
        std::string path;
        std::function<void(Node*)> bind;
    };
    std::string m_source;
    Json m_palette = Json::object();
    Node* m_root = nullptr;
    std::vector<Pending> m_pending;
};

// Builds a component on `node` from its JSON object (the "type" key already matched).
using LayoutComponentFactory =
    std::function<void(Node& node, const Json& desc, LayoutContext& ctx)>;

// Makes a component type usable in layout files by name (replaces an earlier one).
void RegisterLayoutComponent(std::string typeName, LayoutComponentFactory factory);
bool IsLayoutComponentRegistered(std::string_view typeName);

// Resolves texture names of RawImage "texture" keys (built-in render textures such as "View",
// pictures by path); without a resolver, names are files under the asset root.
void SetLayoutTextureResolver(std::function<std::shared_ptr<Texture>(const std::string&)> fn);

// The folder relative layout paths start from: the one set, else $HOLO_ASSETS, else "assets".
std::filesystem::path LayoutAssetRoot();
void SetLayoutAssetRoot(std::filesystem::path root);

// Reads a layout file (relative paths from LayoutAssetRoot()); nullptr (logged) when the file
// is missing or not JSON. The tree is free-standing: add it under a canvas or the scene.
std::unique_ptr<Node> LoadLayout(const std::filesystem::path& path);
// The same from JSON already in memory; `source` names it in log lines.
std::unique_ptr<Node> BuildLayout(const Json& json, std::string_view source = "layout");

}  // namespace holo::ui
