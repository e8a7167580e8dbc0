/*
 * Carries a scene item from show to hide: content and motion paths arrive as asset bundles, are
 * instantiated under the item's nodes, and the timeline slider then sets the path clip's position.
 * With a path in place, Model hangs on the path's "object" anchor and the content sits under
 * Model. Model therefore has to be moved off a path before that path is destroyed. Bundle
 * callbacks can run after the item is gone, so they hold a Ref and test it together with
 * Available() before touching anything.
 */
#include "entities/EntityObject.h"

#include <holo/assets/AssetBundle.h>
#include <holo/core/Log.h>

#include "bridge/AppConst.h"
#include "bridge/EntityExtension.h"
#include "bridge/GameEntry.h"
#include "bridge/MyUtilities.h"
#include "bridge/UIExtension.h"
#include "content/AssetBundleUtility.h"
#include "entities/EntityAnimation.h"
#include "screens/CommonButtonForm.h"
#include "timeline/BlockLineDesign.h"
#include "timeline/TimeLineForm.h"

namespace holostage {

namespace {
// The UI is asked for only once the framework exists. The result can be null, so callers test it.
TimeLineForm* OpenTimeline() {
    return GameEntry::Framework() ? UIExtension::GetUIForm<TimeLineForm>(GameEntry::UI(), UIFormId::TimeLineForm)
                                  : nullptr;
}

// Depth-first, the node itself first.
}  // namespace

// --- Life cycle ---

void EntityObject::OnInit(const std::any& userData) {
    Entity::OnInit(userData);
    // The edit panel follows whichever item was highlighted last. The listener works on its
    // argument alone and captures nothing, so it holds no pointer to this item.
    OnEntityHighLight.AddListener([](EntityObject* entity) {
        if (!GameEntry::Framework()) return;
        auto* panel = UIExtension::GetUIForm<CommonButtonForm>(GameEntry::UI(), UIFormId::CommonButtonForm);
        if (panel && panel->mEntity.Get() != entity) panel->mEntity = entity;
    });
}

void EntityObject::OnShow(const std::any& userData) {
    Entity::OnShow(userData);
    // A hook that does nothing here. It runs inside the base OnShow, so a kind that sets up its
    // nodes after calling the base has not done so yet.
    PushDetailItem();
}

void EntityObject::OnHide(bool isShutdown, const std::any& userData) {
    Entity::OnHide(isShutdown, userData);
    // Listeners get the item after the base class has finished hiding it.
    OnEntityHide.Invoke(this);
}

// --- Timeline ---

BlockLineDesign* EntityObject::BlockLine() const { return static_cast<BlockLineDesign*>(m_BlockLine.Get()); }
// The only writer of m_BlockLine, which is what makes the unchecked cast in BlockLine() valid.
void EntityObject::SetBlockLine(BlockLineDesign* block) { m_BlockLine = block; }

// Reached only by kinds that do not override it. Kinds that move along a path forward to
// PathInitBlockLineWidth instead.
void EntityObject::InitBlcokLineWidth(BlockLineDesign*, bool) {
    spdlog::error("{} has no timeline block behaviour", TypeName());
}

void EntityObject::OnSliderDrag(float) {}

void EntityObject::PathInitBlockLineWidth(BlockLineDesign* blockLine, bool isResetBlockLine, bool showContent) {
    SetBlockLine(blockLine);
    if (blockLine) blockLine->Target = this;
    holo::Animation* animation = nullptr;
    MyUtilities::CheckParentComponent(Model(), animation);
    // Overwritten even when the lookup found nothing, so PathOnSliderDrag then does nothing
    // instead of driving an earlier path's animation.
    _animation = animation;
    if (animation && blockLine) {
        _animationClip = EntityAnimation::DefaultClip(*animation);
        // Speed 0 keeps the clip from running by itself, so its position comes from the slider
        // alone.
        EntityAnimation::SetSpeed(*animation, _animationClip, 0.0f);
        // The block's width is the clip's share of the main track: a length of 30 fills it, a
        // length of 15 takes half.
        if (TimeLineForm* timeline = OpenTimeline())
            blockLine->SetWidth(timeline->MainTrackWidth() * (EntityAnimation::Length(*animation, _animationClip) / 30.0f));
    } else {
        spdlog::info("null");
    }
    // The content is named by the item's record, so without a record there is nothing to show.
    if (showContent && !isResetBlockLine && m_EntityData) ShowModel(m_EntityData->MId(), m_EntityData->MUrl());
}

// The slider runs against the clip: value 0 is the clip's end, 1 its start, and 0.25 lands at
// 0.75. Values outside 0 to 1 are clamped.
void EntityObject::PathOnSliderDrag(float value) {
    if (_animation && !_animationClip.empty())
        EntityAnimation::SetNormalizedTime(*_animation, _animationClip, holo::Clamp01(1.0f - value));
}

// Takes the animation from the current path node, because a swapped path brings a new Animation
// and the stored pointer may belong to the old one.
void EntityObject::PathResetAnimationClip(float value) {
    holo::Node* path = Path();
    holo::Animation* animation = path ? path->GetComponent<holo::Animation>() : nullptr;
    if (!animation) return;
    _animation = animation;
    _animationClip = EntityAnimation::DefaultClip(*animation);
    EntityAnimation::SetNormalizedTime(*animation, _animationClip, holo::Clamp01(1.0f - value));
}

void EntityObject::PathDestroy() {
    if (holo::Node* path = Path()) {
        if (holo::Node* model = Model()) {
            // Model leaves the path first, otherwise it would be destroyed along with it.
            model->SetParent(node(), false);
            model->SetLocalScale({1, 1, 1});
            model->SetLocalPosition({0, 0, 0});
        }
        holo::Node::Destroy(path);
        SetPathNode(nullptr);
    }
}

// --- Content ---

void EntityObject::LoadModel(const std::string& type, const std::string& id, const std::string& url) {
    // The bundle may arrive much later, so the callback owns copies of the strings and a Ref
    // instead of a bare pointer.
    holo::Ref<EntityObject> self = this;
    AssetBundleUtility::Instance()->GetAssetBundle(url, [self, type, id, url](const std::shared_ptr<holo::AssetBundle>& bundle) {
        EntityObject* entity = self.Get();
        // Content that arrives for an item that is gone or hidden is dropped.
        if (!entity || !entity->Available() || !bundle || bundle->GetAllAssetNames().empty()) return;
        const std::string& assetName = bundle->GetAllAssetNames().front();
        const std::string name = holo::AssetBundle::AssetFileName(assetName);
        const holo::Node* templateNode = bundle->LoadAsset(assetName);
        holo::Node* model = entity->Model();
        if (!templateNode || !model) return;
        for (std::size_t i = 0; i < model->ChildCount(); ++i) {
            holo::Node* child = model->Child(i);
            // A destroyed child can still be listed for a while. Without this check a leftover of
            // the same name would pass for content on screen.
            if (child->IsDestroyPending()) continue;
            if (child->Name() == name) return;  // already showing this content
            // The bill is keyed by content node, so the entry goes before its node does.
            AssetBundleUtility::Instance()->BillDic.Remove(child);
            holo::Node::Destroy(child);
        }
        holo::Node* instance = holo::Node::Instantiate(*templateNode, model);
        instance->SetName(name);
        instance->SetLocalScale({1, 1, 1});
        instance->SetLocalPosition({0, 0, 0});
        if (type == "2" || type == "3" || type == "4") {
            // Remembered so that UnLoadModel can find the bill entry added here.
            entity->SetModelNode(instance);
            AssetBundleUtility::Instance()->AddBill(instance, MyMaterial{type, id});
        }
        entity->ContentShown(id, url);
    });
}

// Keeps the record in step with the screen. PathInitBlockLineWidth later passes these two values
// to ShowModel.
void EntityObject::ContentShown(const std::string& id, const std::string& url) {
    if (m_EntityData) {
        m_EntityData->SetMId(id);
        m_EntityData->SetMUrl(url);
    }
}

void EntityObject::UnLoadModel() {
    holo::Node* model = Model();
    // An item without content is left alone, and it is not hidden either.
    if (!model || model->ChildCount() == 0) return;
    if (holo::Node* content = ModelNode()) AssetBundleUtility::Instance()->BillDic.Remove(content);
    for (const auto& child : model->Children()) holo::Node::Destroy(child.get());
    DepthDefaultValue = HorizontalDefaultValue = VerticalDefaultValue = 0;
    EntityExtension::HideEntity(GameEntry::Entity(), this);
}

// --- Placement ---

void EntityObject::SetDepth(float value) {
    // Only z is replaced, so depth, horizontal and vertical can be set in any order without
    // disturbing each other.
    holo::Vec3 p = node()->LocalPosition();
    p.z = value;
    node()->SetLocalPosition(p);
}

void EntityObject::SetHorizontal(float value) {
    holo::Vec3 p = node()->LocalPosition();
    p.x = value;
    node()->SetLocalPosition(p);
}

void EntityObject::SetVertical(float value) {
    holo::Vec3 p = node()->LocalPosition();
    p.y = value;
    node()->SetLocalPosition(p);
}

void EntityObject::SetThickness(float value) {
    // An absolute scale, not a factor on the current one: 1 is the unscaled thickness. Hanging
    // Model on a path sets it back to 1.
    if (holo::Node* model = Model()) model->SetLocalScale({1, 1, value});
}

// --- Path motion ---

EntityObject* EntityObject::SetPath(EntityObject* objectBase) {
    if (!objectBase) return objectBase;
    holo::Ref<EntityObject> target = objectBase;
    auto addTrack = [target] {
        if (!target) return;
        if (TimeLineForm* timeline = OpenTimeline()) timeline->AddLine(target.Get());
    };
    if (objectBase->Path()) {
        // Same template as before, so this only hangs Model on the existing path again.
        ObjectSetPath(objectBase, objectBase->PathAsset());
        addTrack();
        return objectBase;
    }
    const std::string url = objectBase->PathBundleUrl();
    if (url.empty()) {
        spdlog::error("{} has no path bundle", objectBase->TypeName());
        return objectBase;
    }
    AssetBundleUtility::Instance()->GetAssetBundle(url, [target, addTrack](const std::shared_ptr<holo::AssetBundle>& bundle) {
        EntityObject* entity = target.Get();
        if (!entity || !entity->Available() || !bundle) return;
        if (bundle->GetAllAssetNames().empty()) {
            spdlog::error("path bundle has no assets");
            return;
        }
        const holo::Node* asset = bundle->LoadAsset(bundle->GetAllAssetNames().front());
        if (!asset) return;
        // m_pathAsset is a bare pointer into this bundle, so the item has to share ownership of
        // it.
        entity->m_pathBundle = bundle;
        entity->ObjectSetPath(entity, asset);
        addTrack();
    });
    return objectBase;
}

EntityObject* EntityObject::ObjectSetPath(EntityObject* objectBase, const holo::Node* pathAsset) {
    if (!objectBase || !pathAsset) return objectBase;
    EntityObject& e = *objectBase;
    if (holo::Node* current = e.Path()) {
        if (e.m_pathAsset == pathAsset) {
            if (e.Model()) e.SetPathAsParent(objectBase);
            return objectBase;
        }
        // The new path takes over the old one's pose and parent. A first path uses the stored
        // pose, which starts as zero position and no rotation, under the item's own node.
        e.lastLocalPos = current->LocalPosition();
        e.lastLocalRotate = current->LocalRotation();
        e.pathParent = current->Parent();
    } else {
        e.pathParent = e.node();
    }
    holo::Node* model = e.Model();
    // The content holder waits at the scene root, in place, while its path is swapped.
    if (model) model->SetParent(nullptr, true);
    if (holo::Node* current = e.Path()) holo::Node::Destroy(current);

    holo::Node* instance = holo::Node::Instantiate(*pathAsset, e.node());
    instance->SetName(pathAsset->Name());
    // The remembered parent may have been destroyed since, in which case the item's node stands
    // in.
    holo::Node* parent = e.pathParent ? e.pathParent.Get() : e.node();
    instance->SetParent(parent, true);
    instance->SetLocalScale({1, 1, 1});
    // This one template nests its levels as path2, then Path, while the others use Path, then
    // object. Either way both levels are set to scale 1.
    const bool path15 = pathAsset->Name() == "MODEL_PATH_15";
    if (holo::Node* inner = instance->Find(path15 ? "path2" : "Path")) {
        inner->SetLocalScale({1, 1, 1});
        if (holo::Node* innermost = inner->Find(path15 ? "Path" : "object")) innermost->SetLocalScale({1, 1, 1});
    }
    // Set after the reparenting, which keeps the world pose and would otherwise change these local
    // values.
    instance->SetLocalPosition(e.lastLocalPos);
    instance->SetLocalRotation(e.lastLocalRotate);
    // SetPathAsParent reads Path(), so the new instance must be stored before that call.
    e.SetPathNode(instance);
    e.m_pathAsset = pathAsset;
    if (model) e.SetPathAsParent(objectBase);
    return objectBase;
}

holo::Node* EntityObject::SetPathAsParent(EntityObject* objectBase) {
    EntityObject& e = *objectBase;
    holo::Node* path = e.Path();
    holo::Node* model = e.Model();
    if (!path || !model) return path;
    holo::Node* anchor = nullptr;
    // The first "object" found below the path's children is the anchor. Without one Model's parent
    // stays unchanged, and the path is still returned.
    for (const auto& child : path->Children())
        if ((anchor = child->FindDeep("object"))) break;
    if (!anchor) return path;
    model->SetParent(anchor, false);
    model->SetLocalScale({1, 1, 1});
    model->SetLocalPosition({0, 0, 0});
    model->SetLocalRotation(holo::IdentityQuat());
    return path;
}

}  // namespace holostage
