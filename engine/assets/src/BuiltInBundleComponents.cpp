// Factories for the engine's own components in bundle extras. Settings use the members'
// names; anything left out keeps the component's default.
#include "holo/anim/VideoPlayer.h"
#include "holo/assets/BundleComponents.h"
#include "holo/render/Camera.h"
#include "holo/ui/Canvas.h"
#include "holo/ui/RectTransform.h"
#include "holo/ui/Text.h"

#include <spdlog/spdlog.h>

#include <map>

namespace holo {
namespace {

using ui::Canvas;
using ui::HorizontalWrapMode;
using ui::RectTransform;
using ui::RenderMode;
using ui::Text;
using ui::TextAnchor;
using ui::VerticalWrapMode;

// Reads a two-number array such as [0.5, 1]. A missing key, a non-array or any length other than
// two gives the fallback whole, so one component is never mixed with a default. Only the shape is
// checked here, not that the elements are numbers.
Vec2 V2(const Json& s, const char* key, Vec2 fallback) {
    auto it = s.find(key);
    if (it == s.end() || !it->is_array() || it->size() != 2) {
        return fallback;
    }
    return {(*it)[0].get<float>(), (*it)[1].get<float>()};
}

// Accepts three or more elements, unlike V2, which wants an exact length. With three, alpha
// becomes 1, not the fallback's alpha: [1, 0.5, 0] yields (1, 0.5, 0, 1). Elements after the
// fourth are ignored.
Color C4(const Json& s, const char* key, Color fallback) {
    auto it = s.find(key);
    if (it == s.end() || !it->is_array() || it->size() < 3) {
        return fallback;
    }
    return {(*it)[0].get<float>(), (*it)[1].get<float>(), (*it)[2].get<float>(),
            it->size() > 3 ? (*it)[3].get<float>() : 1.0f};
}

// Reuses a component the node already has, so factories that need the same type share one instance
// in whichever order they run. If MakeCanvas adds a RectTransform first, a later MakeRectTransform
// adjusts that one instead of adding a second.
template <class T>
T* Ensure(Node& node) {
    if (T* existing = node.GetComponent<T>()) {
        return existing;
    }
    return node.AddComponent<T>();
}

bool MakeRectTransform(Node& node, const Json& s, const BundleComponentContext&) {
    auto* rt = Ensure<RectTransform>(node);
    // Both anchors go through one setter, so a lone "anchorMin" is paired with the current
    // maximum.
    rt->SetAnchors(V2(s, "anchorMin", rt->anchorMin()), V2(s, "anchorMax", rt->anchorMax()));
    rt->SetPivot(V2(s, "pivot", rt->pivot()));
    rt->SetSizeDelta(V2(s, "sizeDelta", rt->sizeDelta()));
    rt->SetAnchoredPosition(V2(s, "anchoredPosition", rt->anchoredPosition()));
    return true;
}

bool MakeCanvas(Node& node, const Json& s, const BundleComponentContext&) {
    Ensure<RectTransform>(node);
    auto* canvas = Ensure<Canvas>(node);
    // Any value but "ScreenSpaceOverlay", or none at all, selects WorldSpace. This and the two
    // sorting settings below fall back to fixed values, so a Canvas that was already on the node
    // is reset where a key is left out.
    canvas->renderMode = s.value("renderMode", "WorldSpace") == "ScreenSpaceOverlay"
                             ? RenderMode::ScreenSpaceOverlay
                             : RenderMode::WorldSpace;
    canvas->overrideSorting = s.value("overrideSorting", false);
    canvas->SetSortingOrder(s.value("sortingOrder", 0));
    return true;
}

bool MakeText(Node& node, const Json& s, const BundleComponentContext& ctx) {
    Ensure<RectTransform>(node);
    auto* text = Ensure<Text>(node);
    // Built on the first call and shared by all later ones.
    static const std::map<std::string, TextAnchor> kAnchors = {
        {"UpperLeft", TextAnchor::UpperLeft},       {"UpperCenter", TextAnchor::UpperCenter},
        {"UpperRight", TextAnchor::UpperRight},     {"MiddleLeft", TextAnchor::MiddleLeft},
        {"MiddleCenter", TextAnchor::MiddleCenter}, {"MiddleRight", TextAnchor::MiddleRight},
        {"LowerLeft", TextAnchor::LowerLeft},       {"LowerCenter", TextAnchor::LowerCenter},
        {"LowerRight", TextAnchor::LowerRight},
    };
    text->SetText(s.value("text", text->text()));
    text->font = s.value("font", text->font);
    text->fontSize = s.value("fontSize", text->fontSize);
    // A missing or unlisted name finds no entry, and the current alignment stays.
    if (auto it = kAnchors.find(s.value("alignment", "")); it != kAnchors.end()) {
        text->alignment = it->second;
    }
    text->richText = s.value("richText", text->richText);
    text->lineSpacing = s.value("lineSpacing", text->lineSpacing);
    // Only "Overflow" is acted on here, and only "Truncate" below; other values leave the current
    // mode.
    if (s.value("horizontalOverflow", "") == "Overflow") {
        text->horizontalOverflow = HorizontalWrapMode::Overflow;
    }
    if (s.value("verticalOverflow", "") == "Truncate") {
        text->verticalOverflow = VerticalWrapMode::Truncate;
    }
    text->SetColor(C4(s, "color", text->GetColor()));
    (void)ctx;
    return true;
}

bool MakeCamera(Node& node, const Json& s, const BundleComponentContext&) {
    auto* cam = Ensure<Camera>(node);
    cam->fieldOfView = s.value("fieldOfView", cam->fieldOfView);
    cam->nearClipPlane = s.value("nearClipPlane", cam->nearClipPlane);
    cam->farClipPlane = s.value("farClipPlane", cam->farClipPlane);
    cam->orthographic = s.value("orthographic", cam->orthographic);
    cam->orthographicSize = s.value("orthographicSize", cam->orthographicSize);
    cam->depth = s.value("depth", cam->depth);
    cam->backgroundColor = C4(s, "backgroundColor", cam->backgroundColor);
    // The three names below are matched exactly, including case; anything else keeps the current
    // flags.
    const std::string clear = s.value("clearFlags", "");
    if (clear == "Depth") {
        cam->clearFlags = CameraClearFlags::Depth;
    } else if (clear == "Nothing") {
        cam->clearFlags = CameraClearFlags::Nothing;
    } else if (clear == "SolidColor") {
        cam->clearFlags = CameraClearFlags::SolidColor;
    }
    // The mask is read as a signed 64-bit number and then cut to its low 32 bits, so -1 and
    // 4294967295 both become 0xFFFFFFFF, every bit set. Non-integer values are ignored.
    if (auto it = s.find("cullingMask"); it != s.end() && it->is_number_integer()) {
        cam->cullingMask = static_cast<std::uint32_t>(it->get<std::int64_t>());
    }
    // The fallback is true rather than the current state, so a reused camera that was disabled is
    // switched on unless the settings say otherwise.
    cam->SetEnabled(s.value("enabled", true));
    return true;
}

// A relative address is left as it is: template content names its clips (LoadUnCompressedVideo
// sets the address at run time). Downloaded content never makes the player reach another
// protocol: such an address is dropped, and the player keeps no address.
bool MakeVideoPlayer(Node& node, const Json& s, const BundleComponentContext& context) {
    auto* player = Ensure<VideoPlayer>(node);
    // The contains test must come first, because indexing a const object with a missing key is not
    // allowed. An address that isn't a string is skipped without a warning.
    if (s.contains("url") && s["url"].is_string()) {
        const std::string url = s["url"].get<std::string>();
        // SetUrl is reached only through this test. A refusal skips just the address: the settings
        // below still apply and the factory still returns true.
        if (VideoPlayer::IsLocalAddress(url))
            player->SetUrl(url);
        else
            spdlog::warn(
                "bundle '{}', node '{}': video address '{}' refused: only local files "
                "are played",
                context.bundleName, node.Name(), url);
    }
    player->isLooping = s.value("isLooping", player->isLooping);
    player->playOnAwake = s.value("playOnAwake", player->playOnAwake);
    player->playbackSpeed = s.value("playbackSpeed", player->playbackSpeed);
    // An unrecognised mode leaves the player's current one in place.
    const std::string mode = s.value("renderMode", "");
    if (mode == "MaterialOverride") {
        player->renderMode = VideoRenderMode::MaterialOverride;
    } else if (mode == "APIOnly") {
        player->renderMode = VideoRenderMode::APIOnly;
    }
    player->targetMaterialProperty =
        s.value("targetMaterialProperty", player->targetMaterialProperty);
    return true;
}

}  // namespace

// The static's initializer runs once, even with concurrent callers, so repeated calls register
// nothing more. The factories are local to this file, so a new one has to be added to this list to
// be reachable by its bundle name.
void RegisterBuiltInBundleComponents() {
    static const bool done = [] {
        RegisterBundleComponent("RectTransform", &MakeRectTransform);
        RegisterBundleComponent("Canvas", &MakeCanvas);
        RegisterBundleComponent("Text", &MakeText);
        RegisterBundleComponent("Camera", &MakeCamera);
        RegisterBundleComponent("VideoPlayer", &MakeVideoPlayer);
        return true;
    }();
    (void)done;
}

}  // namespace holo
