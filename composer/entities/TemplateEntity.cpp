/*
 * Shows one template at a time under the entity's Model node. LoadModel clears the old template,
 * empties the screen's item list and asks for the bundle; the callback then instantiates its first
 * asset, picks up animation and videos through InitMaterial and lists the editable nodes through
 * GetAllEditors. Both of those start from ModelNode, so it has to be set before them.
 * templateModelList remembers which nodes fill the model slots of a root, so that their bill
 * entries can go when the template does.
 */
#include "entities/TemplateEntity.h"

#include <algorithm>

#include <holo/anim/AnimationClip.h>
#include <holo/assets/AssetBundle.h>
#include <holo/core/Log.h>
#include <holo/render/MeshFilter.h>
#include <holo/render/MeshRenderer.h>
#include <holo/ui/Text.h>

#include "bridge/AcceptMobileCommand.h"
#include "bridge/EntityExtension.h"
#include "bridge/GameEntry.h"
#include "bridge/UIExtension.h"
#include "content/AssetBundleUtility.h"
#include "entities/EntityKinds.h"
#include "entities/PictureFit.h"
#include "screens/TemplateCreateForm.h"

namespace holostage {

HOLO_ENTITY_KIND(EntityId::TemplateEntity, TemplateEntity);

// --- Naming convention ---

EditorType TemplateEntity::KindOfName(std::string_view name) {
    // The parts are views into name, so they live no longer than it does. A name without "_" gives
    // one part and fails the size check below.
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t end = name.find('_', start);
        parts.push_back(name.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    if (parts.size() < 2 || parts[0] != "Modify")
        return EditorType::Null;
    bool character = false, model = false, texture = false;
    // Parts match whole and in whatever order, and unknown ones are ignored: "Modify_Model_01"
    // splits into Modify, Model and 01 and gives Model, while "Modify_Models" gives Null.
    for (std::size_t i = 1; i < parts.size(); ++i) {
        character = character || parts[i] == CHARACTER;
        model = model || parts[i] == MODEL;
        texture = texture || parts[i] == TEXTURE;
    }
    // Character is tested first, so a Texture part beside it changes nothing:
    // "Modify_Character_Texture" is still Text.
    if (character)
        return model ? EditorType::VText : EditorType::Text;
    if (model)
        return texture ? EditorType::Null : EditorType::Model;
    if (texture)
        return EditorType::Image;
    return EditorType::Null;
}

int32_t TemplateEntity::NameIndexOf(EditorType type) {
    switch (type) {
        case EditorType::VText:
            return 3;
        case EditorType::Text:
            return 26;
        case EditorType::Model:
            return 4;
        case EditorType::Image:
            return 5;
        default:
            return 0;
    }
}

float TemplateEntity::MaxBoundSize(const holo::Node* go) {
    if (!go)
        return 0;
    holo::Bounds box;  // the empty box at the origin
    // The nodes' own positions and scales do not count. As the box starts at the origin, a mesh
    // spanning x 2 to 4 gives a box from 0 to 4 and an extent of 2, not 1.
    for (holo::MeshFilter* filter : go->GetComponentsInChildren<holo::MeshFilter>(true))
        if (filter->sharedMesh())
            box.Encapsulate(filter->sharedMesh()->GetBounds());
    return std::max({box.extents.x, box.extents.y, box.extents.z});
}

// --- Life cycle ---

void TemplateEntity::OnShow(const std::any& userData) {
    EntityObject::OnShow(userData);
    SetModel(node()->FindDeep("Model"));
    if (AcceptMobileCommand* receiver = AcceptMobileCommand::Instance())
        LoadModel("4", receiver->_template[0], receiver->_template[1]);
}

void TemplateEntity::LoadModel(const std::string& type, const std::string& id,
                               const std::string& url) {
    DestroyLastTemplate();
    // The old template's buttons would point at nodes that are gone.
    mEditorItems.clear();
    TellScreen();
    // If load 1 is still under way when load 2 starts, m_loadNumber is 2 by the time the first
    // bundle arrives, and its callback returns because 1 != 2.
    const unsigned load = ++m_loadNumber;
    // The callback may run after the entity is destroyed, so it holds a Ref it can test instead of
    // this.
    holo::Ref<TemplateEntity> self = this;
    AssetBundleUtility::Instance()->GetAssetBundle(
        url, [self, load, type, id, url](const AssetBundleUtility::Bundle& bundle) {
            TemplateEntity* entity = self.Get();
            if (!entity || !entity->Available() || load != entity->m_loadNumber)
                return;
            // The old template is already gone here, so after a failure the item stays empty.
            if (!bundle || bundle->GetAllAssetNames().empty()) {
                spdlog::error("template '{}' has no assets", id);
                return;
            }
            const std::string& assetName = bundle->GetAllAssetNames().front();
            const holo::Node* templateNode = bundle->LoadAsset(assetName);
            if (!templateNode) {
                spdlog::error("template '{}': its first asset '{}' is not a node template", id,
                              assetName);
                return;
            }
            holo::Node* model = entity->Model();
            if (!model)
                return;
            holo::Node* instance = holo::Node::Instantiate(*templateNode, model);
            // Discover starts at this root and reads its name too, so the name given here can make
            // the root itself an editable item.
            instance->SetName(holo::AssetBundle::AssetFileName(assetName));
            instance->SetLocalScale({1, 1, 1});
            instance->SetLocalPosition({0, 0, 0});
            if (type == "2" || type == "3" || type == "4") {
                entity->SetModelNode(instance);
                AssetBundleUtility::Instance()->AddBill(instance, MyMaterial{type, id});
            }
            entity->InitMaterial();
            entity->GetAllEditors();
        });
}

void TemplateEntity::DestroyLastTemplate() {
    holo::Node* model = Model();
    if (!model)
        return;
    auto& bill = AssetBundleUtility::Instance()->BillDic;
    for (const auto& child : model->Children()) {
        bill.Remove(child.get());
        // Looks the slot models up in templateModelList, so it has to run before the erase below
        // takes their entry out.
        for (holo::Node* placed : TemplateModels(child.get())) bill.Remove(placed);
        std::erase_if(templateModelList,
                      [&](const auto& e) { return !e.first || e.first.Get() == child.get(); });
        holo::Node::Destroy(child.get());
    }
    _animation.Reset();
    _animationState.clear();
    _videoPlayers.clear();
}

void TemplateEntity::UnLoadModel() {
    holo::Node* model = Model();
    if (!model || model->ChildCount() == 0)
        return;
    DestroyLastTemplate();
    // A bundle still on its way now carries an old number, so its callback returns and does not
    // fill the hidden item again.
    ++m_loadNumber;
    mEditorItems.clear();
    EntityExtension::HideEntity(GameEntry::Entity(), this);
}

// Touches no material: it finds the animation and the videos of the content, sets them to loop and
// keeps references for RePlay. Without content the old references are still dropped.
void TemplateEntity::InitMaterial() {
    holo::Node* content = ModelNode();
    _animation.Reset();
    _animationState.clear();
    _videoPlayers.clear();
    if (!content)
        return;
    // The search goes from the content up through its parents and stops at the nearest Animation;
    // one on a child of the content is not found.
    for (holo::Node* n = content; n; n = n->Parent())
        if (auto* animation = n->GetComponent<holo::Animation>()) {
            _animation = animation;
            break;
        }
    if (holo::Animation* animation = _animation.Get(); animation && animation->clip()) {
        _animationState = animation->clip()->name;
        if (!animation->GetState(_animationState))
            _animationState.clear();
        animation->SetWrapMode(holo::WrapMode::Loop);
    }
    for (holo::VideoPlayer* player : content->GetComponentsInChildren<holo::VideoPlayer>()) {
        player->isLooping = true;
        _videoPlayers.emplace_back(player);
    }
}

// Players destroyed since InitMaterial are left out. The pointers are plain, so fetch them anew
// instead of storing them.
std::vector<holo::VideoPlayer*> TemplateEntity::VideoPlayers() const {
    std::vector<holo::VideoPlayer*> out;
    for (const auto& p : _videoPlayers)
        if (p)
            out.push_back(p.Get());
    return out;
}

void TemplateEntity::RePlay() {
    if (holo::Animation* animation = _animation.Get())
        if (holo::AnimationState* state = animation->GetState(_animationState)) {
            state->SetTime(0);
            animation->Sample();
        }
    for (holo::VideoPlayer* player : VideoPlayers()) player->SetTime(0);
}

// --- Editable items ---

void TemplateEntity::GetAllEditors() {
    holo::Node* content = ModelNode();
    if (!content)
        return;
    mEditorItems.clear();
    // One counter per EditorType value, 0 to 5, indexed by the enum; a kind with a higher value
    // needs a longer array here and in Discover.
    int counters[6] = {};
    Discover(*content, counters);
    TellScreen();
}

void TemplateEntity::Discover(holo::Node& node, int (&counters)[6]) {
    // Returning here skips the whole branch, so editable nodes under an inactive parent are not
    // offered.
    if (!node.ActiveInHierarchy() || node.IsDestroyPending())
        return;
    const EditorType type = KindOfName(node.Name());
    if (type != EditorType::Null) {
        EditorItem item{type, NameIndexOf(type), 0, holo::Ref<holo::Node>(&node), 0};
        bool usable = true;
        switch (type) {
            case EditorType::VText:
                if (auto* renderer = node.GetComponent<holo::MeshRenderer>())
                    renderer->SetEnabled(false);
                else
                    usable = false;
                break;
            case EditorType::Text:
                if (auto* text = node.GetComponentInChildren<holo::ui::Text>()) {
                    text->SetText("");
                    // Typed words stay inside the text's box: wrapped, then smaller (down to a
                    // quarter of the design's size), cut at the box rather than drawn past it.
                    text->horizontalOverflow = holo::ui::HorizontalWrapMode::Wrap;
                    text->verticalOverflow = holo::ui::VerticalWrapMode::Truncate;
                    text->resizeTextForBestFit = true;
                    // Integer division: size 48 may shrink to 12, while size 3 would give 0 and is
                    // held at 1.
                    text->resizeTextMinSize = std::max(1, text->fontSize / 4);
                } else {
                    usable = false;
                }
                break;
            case EditorType::Model:
                if (node.ChildCount() > 0) {
                    item.bounds = MaxBoundSize(&node);
                    // Child 0 is the slot's default model. It is filed under the template root,
                    // the key by which DestroyLastTemplate finds it.
                    AddTemplateModel(ModelNode(), node.Child(0));
                } else {
                    usable = false;
                }
                break;
            case EditorType::Image:
                item.surfaceAspect = SurfaceAspect(node);
                break;
            default:
                break;
        }
        if (usable) {
            // Only usable items get a number, so there are no gaps: if the first of two Text nodes
            // has no Text component, the second becomes number 1.
            item.itemIndex = ++counters[static_cast<int>(type)];
            mEditorItems.push_back(std::move(item));
        } else {
            spdlog::warn("template item '{}' lacks the part its kind needs; it is not offered",
                         node.Name());
        }
    }
    for (const auto& child : node.Children()) Discover(*child, counters);
}

void TemplateEntity::TellScreen() {
    if (!GameEntry::Framework())
        return;
    if (auto* screen = UIExtension::GetUIForm<TemplateCreateForm>(GameEntry::UI(),
                                                                  UIFormId::TemplateCreateForm))
        screen->ShowEditorUI(mEditorItems, this);
}

// --- Model slots ---

std::vector<holo::Node*> TemplateEntity::TemplateModels(const holo::Node* root) const {
    std::vector<holo::Node*> out;
    // A destroyed root reads as null, so without the test of root a null argument would match such
    // entries.
    for (const auto& [key, models] : templateModelList)
        if (root && key.Get() == root)
            for (const auto& m : models)
                if (m)
                    out.push_back(m.Get());
    return out;
}

void TemplateEntity::AddTemplateModel(holo::Node* root, holo::Node* model) {
    if (!root || !model)
        return;
    for (auto& [key, models] : templateModelList)
        if (key.Get() == root) {
            models.emplace_back(model);
            return;
        }
    templateModelList.push_back({holo::Ref<holo::Node>(root), {holo::Ref<holo::Node>(model)}});
}

// Only takes the model off the list; the node and its bill entry are left alone. Dead references
// go too, and the root's entry stays even when its list is empty.
void TemplateEntity::RemoveTemplateModel(const holo::Node* root, const holo::Node* model) {
    for (auto& [key, models] : templateModelList)
        if (root && key.Get() == root)
            std::erase_if(models, [model](const auto& m) { return !m || m.Get() == model; });
}

}  // namespace holostage
