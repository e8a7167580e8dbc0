/*
 * Fetches a zipped model, hangs it below the entity's model node at a uniform size and keeps the
 * timeline in step with the load. OnShow finds that node, so it has to run before a load finishes.
 * LoadModel starts the download and gives its callbacks a weak handle to the entity, since the
 * item can be removed while the download runs. On success the old content makes way and passes its
 * rotation to the new; on failure an item still without content loses its track.
 */
#include "entities/ModelEntity.h"

#include <holo/core/Log.h>
#include <holo/render/Renderer.h>

#include "bridge/GameEntry.h"
#include "bridge/UIExtension.h"
#include "content/AssetBundleUtility.h"
#include "content/LoadLocalModelFile.h"
#include "entities/EntityKinds.h"
#include "screens/HttpErrorToastForm.h"
#include "timeline/TimeLineForm.h"

namespace holostage {

HOLO_ENTITY_KIND(EntityId::ModelEntity, ModelEntity);

// Scales the largest of the three half-extents to 1.5: extents (2, 0.5, 3) give 1.5 / 3 = 0.5. A
// box of zero size returns 1, which avoids dividing by zero.
float ModelEntity::FitScale(const holo::Bounds& bounds) {
    const holo::Vec3 e = bounds.extents;
    float c = std::max(e.x, e.y);
    if (c <= e.z) c = e.z;
    return c > 0.0f ? 1.5f / c : 1.0f;
}

void ModelEntity::PlaceContent(holo::Node& model, holo::Node& content, const holo::Quat& rotation) {
    holo::Bounds box;  // starts as the empty box at the origin
    // The bounds are collected before the content is parented and scaled, so neither the model
    // node's transform nor the new fit enters the measurement.
    for (holo::Renderer* r : content.GetComponentsInChildren<holo::Renderer>(true))
        box.Encapsulate(r->bounds());
    const float s = FitScale(box);
    content.SetParent(&model, false);
    content.SetLocalScale({s, s, s});
    content.SetLocalPosition({0, 0, 0});
    content.SetLocalRotation(rotation);
}

void ModelEntity::OnInit(const std::any& userData) {
    EntityObject::OnInit(userData);
    btnList = {EditButtonType::Replace, EditButtonType::Path, EditButtonType::Depth, EditButtonType::Delete};
    HasDepth = true;
    HasThickness = false;
    NameIndex = 4;
}

void ModelEntity::OnShow(const std::any& userData) {
    EntityObject::OnShow(userData);
    SetModel(node()->FindDeep("Model"));
    // Data of another type, or none, fails the cast: _modelData stays as it was and SetPath is not
    // called.
    if (auto data = std::dynamic_pointer_cast<EntityModelData>(m_EntityData)) {
        _modelData = data;
        SetPath(this);
    }
}

void ModelEntity::InitBlcokLineWidth(BlockLineDesign* blockLine, bool isResetBlockLine) {
    PathInitBlockLineWidth(blockLine, isResetBlockLine, true);
}

void ModelEntity::LoadModel(const std::string& type, const std::string& id, const std::string& url) {
    TimeLineForm* timeline = UIExtension::GetUIForm<TimeLineForm>(GameEntry::UI(), UIFormId::TimeLineForm);
    if (!timeline) {
        spdlog::warn("model '{}' not loaded: the timeline is not open", id);
        return;
    }
    // Both callbacks switch this off again, on their early exits too, provided the framework and
    // the form still exist.
    timeline->ShowLoading(true);
    holo::Ref<ModelEntity> self = this;
    LoadLocalModelFile::DownLoadZipFile(url, [self, type, id, url](holo::Node* node) {
        ModelEntity* entity = self.Get();
        // The form is looked up again rather than captured, because it may have closed during the
        // download.
        auto* timeline = GameEntry::Framework() ? UIExtension::GetUIForm<TimeLineForm>(GameEntry::UI(), UIFormId::TimeLineForm) : nullptr;
        // A model that arrives for an item that was removed meanwhile is dropped.
        if (!entity || !entity->Available()) {
            if (node) holo::Node::Destroy(node);
            if (timeline) timeline->ShowLoading(false);
            return;
        }
        if (holo::Node* model = entity->Model(); model && node) {
            holo::Quat rotation = holo::IdentityQuat();
            for (const auto& child : model->Children()) {
                // A child already marked for destruction can still be listed and must not pass on
                // its rotation. With several live children the last one's rotation wins; with none
                // the content gets the identity.
                if (child->IsDestroyPending()) continue;
                rotation = child->LocalRotation();
                // The record keyed by this child is removed first, so BillDic keeps no key to a
                // destroyed node.
                AssetBundleUtility::Instance()->BillDic.Remove(child.get());
                holo::Node::Destroy(child.get());
            }
            PlaceContent(*model, *node, rotation);
            if (type == "2" || type == "3" || type == "4") {
                entity->SetModelNode(node);
                AssetBundleUtility::Instance()->AddBill(node, MyMaterial{type, id});
            }
            entity->ContentShown(id, url);
        }
        if (timeline) timeline->ShowLoading(false);
    }, [self, id](LoadLocalModelFile::Failure kind, const std::string& reason) {
        // A package that fails to download, unpack or import uncovers the timeline; an item that
        // has no content yet loses its track (an empty block would stay forever), one that has
        // keeps what it shows. The user hears why: the network notice is already open for a
        // failed download, the package notice opens for the rest.
        spdlog::warn("model package '{}' not loaded: {}", id, reason);
        if (!GameEntry::Framework()) return;
        auto* timeline = UIExtension::GetUIForm<TimeLineForm>(GameEntry::UI(), UIFormId::TimeLineForm);
        if (timeline) timeline->ShowLoading(false);
        ModelEntity* entity = self.Get();
        if (timeline && entity && entity->Available() && !entity->ModelNode()) {
            if (auto* block = entity->BlockLine()) timeline->RemoveLine(block);
        }
        if (kind == LoadLocalModelFile::Failure::Package && !UIExtension::HasUIForm(GameEntry::UI(), UIFormId::HttpErrorToastForm))
            UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::HttpErrorToastForm,
                                    std::any(NoticeText{HttpErrorToastForm::kModelPackageFailedText}));
    });
}

// Takes the current local position as the defaults: (1, 2, 5) gives horizontal 1, vertical 2 and
// depth 5.
void ModelEntity::SetDefaultValue() {
    const holo::Vec3 p = node()->LocalPosition();
    DepthDefaultValue = p.z;
    HorizontalDefaultValue = p.x;
    VerticalDefaultValue = p.y;
}

}  // namespace holostage
