#include "entities/VTextEntity.h"

#include <holo/assets/Resources.h>
#include <holo/core/Log.h>
#include <holo/render/Camera.h>
#include <holo/render/Renderer.h>
#include <holo/text/TextMeshGenerator.h>

#include "bridge/EntityExtension.h"
#include "bridge/GameEntry.h"
#include "bridge/UIExtension.h"
#include "entities/EntityKinds.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace holostage {

HOLO_ENTITY_KIND(EntityId::VTextEntity, VTextEntity);

namespace {
constexpr float kHalfWidth = 3.5f;  // the text is always 7 units wide
constexpr const char* kFlyingMat = "Material/FlyingMat";
}  // namespace

// A box with extent 7 gives 3.5 / 7 = 0.5, and one with extent 1.75 gives 2.
float VTextEntity::ContainerScale(const holo::Bounds& box) {
    const float e = box.extents.x;
    return e > 0.0f ? kHalfWidth / e : 1.0f;
}

float VTextEntity::ViewScaleLimit(const holo::Node& container, const holo::Bounds& letters) {
    const holo::Camera* camera = holo::Camera::Main();
    if (!camera || letters.extents.x <= 0)
        return std::numeric_limits<float>::infinity();
    // The square the camera records, at the letters' front face: 7 units wide stays unless
    // that would reach past its edges (a tall block of lines, or the text close to the
    // camera); then the letters just fill it.
    const holo::Vec3 parentScale =
        container.Parent() ? glm::abs(container.Parent()->LossyScale()) : holo::Vec3(1.0f);
    const holo::Vec3 toText = container.Position() - camera->node()->Position();
    // The front face stands nearer the camera than the centre by the letters' half depth.
    const float distance = toText.z - letters.extents.z * ContainerScale(letters) * parentScale.z;
    if (distance <= 0)
        return std::numeric_limits<float>::infinity();
    const float half = distance * std::tan(camera->fieldOfView * 0.5f * holo::kDeg2Rad);
    const float ex = letters.extents.x * parentScale.x;
    const float ey = std::max(letters.extents.y, 1e-6f) * parentScale.y;
    return kViewFill * std::min(half / ex, half / ey);
}

// --- Life cycle ---

void VTextEntity::OnInit(const std::any& userData) {
    EntityObject::OnInit(userData);
    btnList = {EditButtonType::Editor, EditButtonType::Path, EditButtonType::Depth,
               EditButtonType::Thickness, EditButtonType::Delete};
    NameIndex = 3;
    HasDepth = true;
    HasThickness = true;
    m_Container = node()->FindDeep("Container");
    if (!m_Container)
        spdlog::error("VTextEntity: the template has no 'Container'");
}

void VTextEntity::OnShow(const std::any& userData) {
    EntityObject::OnShow(userData);
    // The search starts at the item's own node, so it relies on UnLoadModel having moved the model
    // back there from a destroyed path.
    SetModel(node()->FindDeep("Model"));
    if (AppConst::Mode == AppConst::ModeName::Free) {
        // One copy for faces and walls alike; the letters of each text copy it again.
        if (auto flying = holo::Resources::LoadMaterial(kFlyingMat)) {
            // SetTextContent writes the text colour into the generator's default material, so a
            // copy is installed to keep that colour out of the loaded resource.
            auto material = flying->Copy();
            auto& generator = holo::TextMeshGenerator::Default();
            generator.SetDefaultMaterial(material);
            generator.SetDefaultEdgeMaterial(material);
        }
    }
    IsEditor = false;
    if (GameEntry::Framework())
        UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::CommonEditForm,
                                std::any(holo::Ref<EntityObject>(this)));
    // Comes after the materials are set, since letters take them when they are built. On a first
    // show, or after UnLoadModel, this is the placeholder text unless another was set meanwhile.
    SetTextContent(mContent);
}

void VTextEntity::InitBlcokLineWidth(BlockLineDesign* blockLine, bool isResetBlockLine) {
    PathInitBlockLineWidth(blockLine, isResetBlockLine, false);
}

// --- Letters ---

void VTextEntity::SetTextContent(const std::string& content) {
    mContent = content;
    if (!Available())
        return;
    // A paste changes the text once per character in one frame: its letters are built at the
    // first change and once more, for the last, at the frame's end.
    m_rebuild.Request(*this, mContent.size(), [this] {
        if (!Available())
            return;
        auto& generator = holo::TextMeshGenerator::Default();
        if (const auto& material = generator.DefaultMaterial())
            material->SetColor("_Color", mColor);
        generator.SetDefaultFontIndex(mFontIndex);
        BuildLetters(mContent);
    });
}

void VTextEntity::BuildLetters(const std::string& text) {
    if (holo::Node* old = m_VText.Get()) {
        old->SetActive(false);  // gone from this frame on, destroyed at its end
        holo::Node::Destroy(old);
        m_VText = nullptr;
    }
    if (text.empty())
        return;
    std::unique_ptr<holo::Node> built = holo::TextMeshGenerator::Default().Build(text);
    if (!built)
        return;
    bounds = holo::Bounds{};
    for (holo::Renderer* r : built->GetComponentsInChildren<holo::Renderer>(true))
        bounds.Encapsulate(r->bounds());
    holo::Node* container = m_Container.Get();
    if (!container)
        return;
    const float s = std::min(ContainerScale(bounds), ViewScaleLimit(*container, bounds));
    container->SetLocalScale({s, s, s});
    holo::Node* letters = container->AddChild(std::move(built));
    letters->SetLocalPosition({0, 0, 0});
    letters->SetLocalScale({1, 1, 1});
    m_VText = letters;
}

void VTextEntity::SetTextColor(const holo::Color& colour) {
    // Remembered even without letters, so the next SetTextContent can use it.
    mColor = colour;
    holo::Node* letters = m_VText.Get();
    if (!Available() || !letters)
        return;
    for (holo::Renderer* r : letters->GetComponentsInChildren<holo::Renderer>(true))
        for (const auto& material : r->sharedMaterials())
            if (material)
                material->SetColor("_Color", colour);
}

void VTextEntity::SetTextFont(int index) {
    mFontIndex = index;
    // The meshes carry the font's shapes, so a new font needs a rebuild. With no content, only the
    // index is kept for the next text.
    if (!mContent.empty())
        SetTextContent(mContent);
}

// --- Content and placement ---

void VTextEntity::UnLoadModel() {
    m_rebuild.Cancel();
    mContent = kPlaceholder;
    mColor = holo::Color(1.0f, 1.0f, 1.0f, 1.0f);
    mFontIndex = 0;
    PathDestroy();
    if (holo::Node* letters = m_VText.Get()) {
        letters->SetActive(false);
        holo::Node::Destroy(letters);
        m_VText = nullptr;
        if (GameEntry::Framework())
            EntityExtension::HideEntity(GameEntry::Entity(), this);
    }
}

void VTextEntity::SetThickness(float value) {
    // Only z changes, so the fitted width holds. BuildLetters sets the scale back to 1 with each
    // new text.
    if (holo::Node* letters = m_VText.Get())
        letters->SetLocalScale({1, 1, value});
}

void VTextEntity::SetDefaultValue() {
    const holo::Vec3 p = node()->LocalPosition();
    DepthDefaultValue = p.z;
    HorizontalDefaultValue = p.x;
    VerticalDefaultValue = p.y;
    // Without letters the earlier thickness default stays as it was.
    if (holo::Node* letters = m_VText.Get())
        ThicknessDefaultValue = letters->LocalScale().z;
}

}  // namespace holostage
