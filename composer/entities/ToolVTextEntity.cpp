/*
 * Shows one solid text driven by the style chooser, whose callbacks bring in the words and the
 * colour while the item is shown. New words go through m_rebuild to BuildLetters, which replaces
 * the letter nodes and scales the container to the fixed width; the colour is then applied again,
 * since the letters are new. OnInit has to run first, as it finds the container the letters hang
 * in.
 */
#include "entities/ToolVTextEntity.h"

#include <holo/anim/Animation.h>
#include <holo/core/Log.h>
#include <holo/render/Material.h>
#include <holo/render/MeshRenderer.h>
#include <holo/text/TextMeshGenerator.h>

#include "entities/EntityKinds.h"
#include "entities/SingleEntityManager.h"
#include "entities/ToolItemContent.h"
#include "screens/ChooseModuleForm.h"

namespace holostage {

HOLO_ENTITY_KIND(EntityId::ToolVTextEntity, ToolVTextEntity);

void ToolVTextEntity::OnInit(const std::any& userData) {
    EntityObject::OnInit(userData);
    ToolItemContent::Instantiate(ToolItemContent::TemplatePath(kTemplate), *node());
    // Container comes with the template, so it can only be looked up after the template is
    // instantiated.
    m_Container = node()->FindDeep("Container");
    if (!m_Container)
        spdlog::error("ToolVTextEntity: the template has no 'Container'");
}

void ToolVTextEntity::OnShow(const std::any& userData) {
    EntityObject::OnShow(userData);
    SingleEntityManager::ShowEntity(this);
    ChooseModuleForm* chooser = ChooseModuleForm::Open();
    if (!chooser) {
        spdlog::error("ToolVTextEntity shown without the style chooser");
        return;
    }
    // The callbacks hold a plain this, so OnHide has to take them out of the chooser again.
    chooser->OnContentChanged = [this](const std::string& content) {
        ChangeTextContent(content);
    };
    chooser->OnColorChanged = [this](const holo::Color& colour) {
        ChangTextColor(colour);
    };
    chooser->SetUpStyle();
}

void ToolVTextEntity::OnHide(bool isShutdown, const std::any& userData) {
    EntityObject::OnHide(isShutdown, userData);
    if (ChooseModuleForm* chooser = ChooseModuleForm::Open())
        chooser->RemoveAllActions();
}

// Letters of half-size 7 are 14 wide and get 3.5 / 7 = 0.5, which makes them 7 wide.
float ToolVTextEntity::ContainerScale(float extent) {
    return extent > 0.0f ? kHalfWidth / extent : 1.0f;
}

void ToolVTextEntity::BuildLetters(const std::string& content) {
    if (holo::Node* old = m_VText.Get())
        holo::Node::Destroy(old);
    m_VText.Reset();
    if (content.empty())
        return;
    std::unique_ptr<holo::Node> letters = holo::TextMeshGenerator::Default().Build(content);
    // The box starts empty at the origin and grows around every letter.
    m_bounds = holo::Bounds{};
    // Measured before the letters hang in the container, so the scale left there by the previous
    // text does not count.
    for (holo::MeshRenderer* renderer : letters->GetComponentsInChildren<holo::MeshRenderer>(true))
        m_bounds.Encapsulate(renderer->bounds());
    holo::Node* container = m_Container.Get();
    if (!container)
        return;
    const float scale = ContainerScale(m_bounds.extents.x);
    container->SetLocalScale({scale, scale, scale});
    holo::Node* built = container->AddChild(std::move(letters));
    built->SetLocalPosition({0, 0, 0});
    built->SetLocalScale({1, 1, 1});
    m_VText = built;
}

void ToolVTextEntity::ChangeTextContent(const std::string& content) {
    if (!Available())
        return;
    // A paste changes the text once per character in one frame: the letters are built at the
    // first change and once more, for the last, at the frame's end.
    m_rebuild.Request(*this, content.size(), [this, content] {
        // This may run later in the frame, when the item is no longer available; content is
        // captured by copy for the same reason.
        if (!Available())
            return;
        // VTextEntity sets its own font on the same generator, so the index is set right before
        // each build.
        holo::TextMeshGenerator::Default().SetDefaultFontIndex(kFontIndex);
        BuildLetters(content);
        if (content.empty())
            return;
        if (ChooseModuleForm* chooser = ChooseModuleForm::Open())
            if (chooser->OnColorChanged)
                chooser->OnColorChanged(chooser->currentColor);
    });
}

void ToolVTextEntity::ChangTextColor(const holo::Color& colour) {
    holo::Node* letters = m_VText.Get();
    if (!Available() || !letters)
        return;
    for (holo::MeshRenderer* renderer : letters->GetComponentsInChildren<holo::MeshRenderer>(true))
        for (const auto& material : renderer->sharedMaterials())
            if (material)
                material->SetColorMain(colour);
}

void ToolVTextEntity::ResetPlayState() {
    auto* animation = node()->GetComponentInChildren<holo::Animation>(true);
    holo::AnimationState* state = animation ? animation->GetState(kClip) : nullptr;
    if (!state) {
        spdlog::warn("ToolVTextEntity: no '{}' clip to restart", kClip);
        return;
    }
    state->time = 0.0f;
    // Puts the pose of time 0 on the nodes at once instead of at the next animation update.
    animation->Sample();
}

}  // namespace holostage
