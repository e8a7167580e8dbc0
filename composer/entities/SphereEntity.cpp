#include "entities/SphereEntity.h"

#include <algorithm>
#include <random>

#include <holo/core/Log.h>
#include <holo/core/Time.h>
#include <holo/render/Camera.h>
#include <holo/render/Material.h>
#include <holo/render/MeshRenderer.h>
#include <holo/render/RenderPipeline.h>
#include <holo/text/RichText.h>
#include <holo/text/Utf8.h>
#include <holo/ui/Text.h>
#include <holo/ui/UiRenderer.h>

#include "bridge/LayoutComponents.h"
#include "bridge/RenderLayers.h"
#include "entities/EntityKinds.h"
#include "entities/SingleEntityManager.h"
#include "entities/ToolItemContent.h"
#include "screens/ChooseModuleForm.h"

namespace holostage {

HOLO_ENTITY_KIND(EntityId::SphereEntity, SphereEntity);

namespace {
// The last node of that name in depth-first order, `node` included.
holo::Node* LastNamed(holo::Node& node, std::string_view name) {
    holo::Node* found = node.Name() == name ? &node : nullptr;
    for (const auto& child : node.Children())
        if (holo::Node* deeper = LastNamed(*child, name))
            found = deeper;
    return found;
}
}  // namespace

// --- Text ---

std::string SphereEntity::DoubledText(std::string_view text) {
    // Decoding first makes the length test below count code points, not UTF-8 bytes.
    std::u32string chars = holo::DecodeUtf8(text);
    for (char32_t& c : chars)
        if (c == U' ')
            c = U'\u00A0';
    // Doubling stops at the first length of six or more: one character grows 1, 2, 4, 8 and three
    // grow 3, 6. Empty text must skip the loop, since doubling it would never end.
    if (!chars.empty()) {
        while (chars.size() < kMinCharacters) chars += std::u32string(chars);
    }
    return holo::EncodeUtf8(chars);
}

std::string SphereEntity::SphereMarkup(std::string_view text) {
    // Escaping comes after doubling, so escape sequences neither count towards the minimum length
    // nor get cut up.
    const std::string shown = holo::EscapeRichText(DoubledText(text));
    return shown + "<size=5>" + shown + "</size>";
}

std::vector<int32_t> SphereEntity::DrawPhases(int bands, std::mt19937& random) {
    std::uniform_int_distribution<int32_t> phase(0, std::max(0, bands - 1));
    std::vector<int32_t> phases;
    for (int k = 0; k < bands; ++k) phases.push_back(phase(random));
    return phases;
}

// --- Life cycle ---

void SphereEntity::OnInit(const std::any& userData) {
    EntityObject::OnInit(userData);
    ToolItemContent::Instantiate(ToolItemContent::TemplatePath(kTemplate), *node());
    m_MeshRenderers = node()->GetComponentsInChildren<holo::MeshRenderer>(true);
    // Each band scrolls on its own: it gets its own copy of the material.
    // Only the bands' near side is drawn, where the text reads the right way round; through the
    // transparent bands the far side's mirrored letters would pile onto it. (The bands are
    // mirrored in x so the text reads on their outside, which turns their winding: the faces
    // kept are the ones culling calls "front".)
    for (holo::MeshRenderer* renderer : m_MeshRenderers)
        if (renderer->sharedMaterial()) {
            renderer->SetSharedMaterial(renderer->sharedMaterial()->Copy());
            renderer->sharedMaterial()->SetFloat("_Cull", 1.0f);
        }
    std::mt19937 random(phaseSeed ? *phaseSeed : std::random_device()());
    m_RandomInterval = DrawPhases(static_cast<int>(m_MeshRenderers.size()), random);
    m_TextMesh = node()->GetComponentsInChildren<holo::ui::Text>(true);
    m_Camera = node()->GetComponentInChildren<holo::Camera>(true);
    Canvas = LastNamed(*node(), "Canvas");
    texture = std::make_shared<holo::Texture2D>(kTextureSize, kTextureSize, false);
    texture->name = "SphereText";
    // The picture wraps around each band.
    texture->wrapMode = holo::TextureWrap::Repeat;
    if (m_MeshRenderers.empty() || !m_Camera || !Canvas)
        spdlog::error("SphereEntity: the sphere template lacks its bands, camera or text canvas");
}

void SphereEntity::OnShow(const std::any& userData) {
    EntityObject::OnShow(userData);
    if (Canvas)
        Canvas->SetLayerRecursively(RenderLayers::RenderText);
    SingleEntityManager::ShowEntity(this);
    ChooseModuleForm* chooser = ChooseModuleForm::Open();
    if (!chooser) {
        spdlog::error("SphereEntity shown without the style chooser");
        return;
    }
    // Both handlers hold a bare `this`, so they must not outlive the entity; OnHide tells the
    // chooser to remove its actions.
    chooser->OnContentChanged = [this](const std::string& text) {
        ChangeTextContent(text);
    };
    chooser->OnColorChanged = [this](const holo::Color& colour) {
        ChangTextColor(colour);
    };
    chooser->SetUpStyle();
}

void SphereEntity::OnHide(bool isShutdown, const std::any& userData) {
    EntityObject::OnHide(isShutdown, userData);
    if (ChooseModuleForm* chooser = ChooseModuleForm::Open())
        chooser->RemoveAllActions();
}

void SphereEntity::OnUpdate(float elapseSeconds, float realElapseSeconds) {
    EntityObject::OnUpdate(elapseSeconds, realElapseSeconds);
    // The scroll comes from the global time, so all bands move at one speed and keep their
    // distance. At speed 0.08 and time 10 it is 0.8; a band with phase 3 gets 0.3 + 0.8 = 1.1.
    // OnInit pushes one phase per band, which keeps the shared index in range.
    const float scroll = static_cast<float>(holo::Time::time) * m_TextureRotetSpeed;
    for (std::size_t k = 0; k < m_MeshRenderers.size(); ++k)
        if (const auto& material = m_MeshRenderers[k]->sharedMaterial())
            material->SetFloat("_OffsetX", static_cast<float>(m_RandomInterval[k]) * 0.1f + scroll);
}

// --- Receivers ---

void SphereEntity::ChangeTextContent(const std::string& text) {
    if (!Available())
        return;
    const std::string markup = SphereMarkup(text);
    const bool same = std::all_of(m_TextMesh.begin(), m_TextMesh.end(),
                                  [&](const holo::ui::Text* e) { return e->text() == markup; });
    // The style chooser passes its text on at every show; the picture already holds it.
    if (same && PictureIsCurrent())
        return;
    for (holo::ui::Text* element : m_TextMesh) element->SetText(markup);
    CaptureAndApply();
}

void SphereEntity::ChangTextColor(const holo::Color& colour) {
    if (!Available())
        return;
    const bool same = std::all_of(m_TextMesh.begin(), m_TextMesh.end(),
                                  [&](const holo::ui::Text* e) { return e->GetColor() == colour; });
    if (same && PictureIsCurrent())
        return;
    for (holo::ui::Text* element : m_TextMesh) element->SetColor(colour);
    CaptureAndApply();
}

bool SphereEntity::PictureIsCurrent() const {
    // A capture under way draws the elements as they are now, or is told to draw them again.
    return m_capturing || m_captures > 0;
}

// --- Capture ---

void SphereEntity::CaptureAndApply() {
    // One capture at a time: the changes made meanwhile (a paste types every character in one
    // frame) are all taken by one more capture when it ends, not one picture each.
    if (m_capturing) {
        m_captureAgain = true;
        return;
    }
    m_capturing = true;
    m_captureAgain = false;
    StartRoutine(Capture([this](const std::shared_ptr<holo::Texture2D>& picture) {
        for (holo::MeshRenderer* renderer : m_MeshRenderers)
            if (const auto& material = renderer->sharedMaterial())
                material->SetTexture("_BaseMap", picture);
        ++m_captures;
    }));
}

holo::Routine SphereEntity::Capture(
    std::function<void(std::shared_ptr<holo::Texture2D>)> completion) {
    // However the routine ends (finished, or stopped with its owner), the next change captures.
    struct Running {
        bool* flag;
        ~Running() {
            if (flag)
                *flag = false;
        }
    } running{&m_capturing};
    if (!m_Camera)
        co_return;
    if (!holo::RenderPipeline::Current()) {
        spdlog::debug("SphereEntity: nothing draws here; the text picture stays as it is");
        co_return;
    }
    auto target = holo::RenderTexture::Create(kTextureSize, kTextureSize, 24);
    m_Camera->SetTargetTexture(target);
    m_Camera->Render();
    // The text camera stays disabled so it never draws on its own; its canvas is drawn here.
    holo::ui::UiRenderer::DrawWorldCanvases(*m_Camera);
    co_await holo::EndOfFrame();
    holo::RenderTexture* previous = holo::RenderTexture::Active();
    holo::RenderTexture::SetActive(target.get());
    if (texture->ReadPixels(m_Rect, 0, 0))
        texture->Apply();
    holo::RenderTexture::SetActive(previous);
    if (m_Camera)
        m_Camera->SetTargetTexture(nullptr);
    target.reset();
    completion(texture);
    if (m_captureAgain) {
        m_captureAgain = false;
        co_await holo::NextFrame();
        running.flag = nullptr;  // the next capture owns the flag from here
        m_capturing = false;
        CaptureAndApply();
    }
}

}  // namespace holostage
