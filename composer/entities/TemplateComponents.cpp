/*
 * Registers three behaviours under the type names that bundle content uses, and implements them.
 * The registered functions add the component to its node and copy its settings from the JSON;
 * settings that cannot be used leave the component in place but without effect. From then on the
 * components work on the video player, animation and renderers they find in their own subtree, and
 * wait for the player's prepareCompleted signal where they need a prepared clip.
 */
#include "entities/TemplateComponents.h"

#include <holo/render/MeshFilter.h>
#include <holo/text/TextMeshGenerator.h>

#include <filesystem>

#include <holo/assets/BundleComponents.h>
#include <holo/core/Log.h>

#include "bridge/AppConst.h"

namespace holostage {

void FitTextToItem(holo::Node& item, holo::Node& text) {
    const holo::MeshFilter* filter = item.GetComponent<holo::MeshFilter>();
    if (!filter || !filter->sharedMesh())
        return;
    holo::TextMeshGenerator::FitInside(text, filter->sharedMesh()->GetBounds());
}

namespace {

// An inactive node ends the search for its whole branch, so a tag below it does not count.
bool AnyTagged(const holo::Node& node) {
    if (!node.ActiveInHierarchy())
        return false;
    if (node.Tag() == kTemplateObjectTag)
        return true;
    for (const auto& child : node.Children())
        if (AnyTagged(*child))
            return true;
    return false;
}

// The match is a case-sensitive substring: "change_01" and "exchange" are taken, "Change" is not.
// Inactive nodes are searched too.
void CollectChangeRenderers(holo::Node& node, std::vector<holo::Ref<holo::MeshRenderer>>& out) {
    if (node.Name().find("change") != std::string::npos)
        if (auto* r = node.GetComponent<holo::MeshRenderer>())
            out.emplace_back(r);
    for (const auto& child : node.Children()) CollectChangeRenderers(*child, out);
}

// "clip.mp4" passes; "../clip.mp4" fails at the slash. "." and ".." hold only permitted
// characters, so they are refused by name.
bool PlainFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-'))
            return false;
    return true;
}

// The initialiser runs during static initialisation, which is what performs the registration; the
// bool only gives it something to initialise.
const bool s_registered = [] {
    holo::RegisterBundleComponent("TemplateItem", [](holo::Node& node, const holo::Json& s,
                                                     const holo::BundleComponentContext& ctx) {
        auto* item = node.AddComponent<TemplateItem>();
        if (auto it = s.find("material");
            it != s.end() && it->is_number_integer() && ctx.materials) {
            // Read as signed so that a negative index is rejected before the cast to size_t.
            // Without a valid index _material stays null, and ChangeVideo stops with a warning.
            const auto index = it->get<std::int64_t>();
            if (index >= 0 && static_cast<std::size_t>(index) < ctx.materials->size())
                item->_material = (*ctx.materials)[static_cast<std::size_t>(index)];
        }
        return true;
    });
    holo::RegisterBundleComponent("TemplateVideo", [](holo::Node& node, const holo::Json&,
                                                      const holo::BundleComponentContext&) {
        node.AddComponent<TemplateVideo>();
        return true;
    });
    holo::RegisterBundleComponent(
        "LoadUnCompressedVideo",
        [](holo::Node& node, const holo::Json& s, const holo::BundleComponentContext& ctx) {
            auto* loader = node.AddComponent<LoadUnCompressedVideo>();
            if (auto it = s.find("VideoClipName"); it != s.end() && it->is_string())
                loader->VideoClipName = it->get<std::string>();
            if (!PlainFileName(loader->VideoClipName))
                spdlog::warn("Bundle {}: LoadUnCompressedVideo on '{}' names no usable clip",
                             ctx.bundleName, node.Name());
            return true;
        });
    return true;
}();

}  // namespace

// --- TemplateItem ---

void TemplateItem::Awake() {
    // Judged once and kept: tagging or activating nodes later does not change what ChangeVideo and
    // SetVideo do.
    _changeCharacter = JudgeType();
}

bool TemplateItem::JudgeType() const {
    return node() && AnyTagged(*node());
}

void TemplateItem::ChangeVideo() {
    if (_changeCharacter)
        return;
    _videoPlayer = node()->GetComponent<holo::VideoPlayer>();
    _meshRenderer.clear();
    CollectChangeRenderers(*node(), _meshRenderer);
    if (!_material) {
        spdlog::warn("TemplateItem on '{}' has no material to show its video with", node()->Name());
        return;
    }
    // The copy keeps the video off other users of the bundle's material; the renderers collected
    // here all share this one copy.
    _material = _material->Copy();
    for (const auto& r : _meshRenderer)
        if (r)
            r->SetSharedMaterial(_material);
    holo::VideoPlayer* player = _videoPlayer.Get();
    if (!player)
        return;
    // A repeated call makes a new material copy, so the listener that serves the previous copy is
    // taken off first.
    if (m_prepared)
        player->prepareCompleted.RemoveListener(m_prepared);
    // Held weakly, so the listener does not keep the copy alive and does nothing once it is gone.
    std::weak_ptr<holo::Material> material = _material;
    m_prepared = player->prepareCompleted.AddListener([material](holo::VideoPlayer& p) {
        if (auto m = material.lock())
            m->SetTexture("_BaseMap", p.texture());
    });
}

void TemplateItem::SetVideo(const std::string& path) {
    if (_changeCharacter)
        return;
    // Looks the player up itself, so it also works when ChangeVideo has not run.
    if (!_videoPlayer)
        _videoPlayer = node()->GetComponent<holo::VideoPlayer>();
    if (holo::VideoPlayer* player = _videoPlayer.Get())
        player->SetUrl(path);
}

// --- TemplateVideo ---

void TemplateVideo::Awake() {
    _videoPlayer = node()->GetComponentInChildren<holo::VideoPlayer>();
    _animation = node()->GetComponentInChildren<holo::Animation>();
    holo::VideoPlayer* player = _videoPlayer.Get();
    if (!player) {
        if (holo::Animation* animation = _animation.Get())
            animation->Play();
        return;
    }
    // The listener captures the reference rather than this component, and tests it when the signal
    // arrives, since the animation may be gone by then.
    holo::Ref<holo::Animation> animation = _animation;
    player->prepareCompleted.AddListener([animation](holo::VideoPlayer&) {
        if (holo::Animation* a = animation.Get())
            a->Play();
    });
}

// --- LoadUnCompressedVideo ---

std::string LoadUnCompressedVideo::ClipPath(const std::string& clipName) {
    if (!PlainFileName(clipName))
        return {};
    return AppConst::StreamingAssetsPath() + "/" + kTemplateVideoFolder + "/" + clipName;
}

void LoadUnCompressedVideo::Awake() {
    m_VideoPlayer = node()->GetComponentInChildren<holo::VideoPlayer>();
    holo::VideoPlayer* player = m_VideoPlayer.Get();
    if (!player)
        return;
    const std::string path = ClipPath(VideoClipName);
    // ClipPath returns an empty path for a refused name; the player then keeps the URL it has.
    if (path.empty()) {
        spdlog::warn("'{}': the clip name '{}' is not a plain file name; the video stays as it is",
                     node()->Name(), VideoClipName);
        return;
    }
    player->SetUrl(path);
}

}  // namespace holostage
