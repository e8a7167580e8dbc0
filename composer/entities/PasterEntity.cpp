/*
 * Connects a sticker entity to the forms around it and manages its overlay image. Showing the
 * entity opens the sticker form and adds a timeline line, but no picture exists until
 * SetPasterImage is called with a number. That call creates the image once and afterwards only
 * swaps its sprite, while UnLoadModel destroys it and hides the entity. The other methods go
 * through the mPasterImage handle and do nothing, or return defaults, while it is empty.
 */
#include "entities/PasterEntity.h"

#include <holo/core/Log.h>
#include <holo/ui/Image.h>
#include <holo/ui/RectTransform.h>

#include "bridge/EntityExtension.h"
#include "bridge/GameEntry.h"
#include "bridge/UIExtension.h"
#include "entities/EntityKinds.h"
#include "entities/PasterScaling.h"
#include "entities/PasterSprites.h"
#include "screens/FreeCreateForm.h"
#include "timeline/BlockLineDesign.h"
#include "timeline/TimeLineForm.h"

namespace holostage {

HOLO_ENTITY_KIND(EntityId::PasterEntity, PasterEntity);

namespace {
TimeLineForm* OpenTimeline() {
    return GameEntry::Framework()
               ? UIExtension::GetUIForm<TimeLineForm>(GameEntry::UI(), UIFormId::TimeLineForm)
               : nullptr;
}
}  // namespace

void PasterEntity::OnInit(const std::any& userData) {
    EntityObject::OnInit(userData);
    btnList = {EditButtonType::Replace, EditButtonType::Delete};
    NameIndex = 9;
}

void PasterEntity::OnShow(const std::any& userData) {
    EntityObject::OnShow(userData);
    holo::Node* model = nullptr;
    for (const auto& child : node()->Children())
        if (child->Name() == "Model") {
            model = child.get();
            break;
        }
    // The model stays null when no direct child is called "Model"; the search does not go deeper.
    SetModel(model);
    // Both arguments can be empty because this class's ShowModel ignores them.
    ShowModel({}, {});
}

void PasterEntity::ShowModel(const std::string&, const std::string&) {
    if (!GameEntry::Framework())
        return;
    UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::ShowPasterForm,
                            std::any(holo::Ref<EntityObject>(this)));
    if (TimeLineForm* timeline = OpenTimeline())
        timeline->AddLine(this);
}

void PasterEntity::InitBlcokLineWidth(BlockLineDesign* blockLine, bool) {
    SetBlockLine(blockLine);
    if (!blockLine)
        return;
    // The block line is tied to this entity even when the timeline form is not available; only the
    // width is then left alone.
    blockLine->Target = this;
    if (TimeLineForm* timeline = OpenTimeline())
        blockLine->SetWidth(timeline->MainTrackWidth());
}

void PasterEntity::UnLoadModel() {
    holo::ui::Image* image = mPasterImage.Get();
    if (!image)
        return;  // a sticker that never got an image has nothing to unload
    image->SetSprite(nullptr);
    image->SetEnabled(false);
    holo::Node::Destroy(image->node());
    // With the handle cleared, a second call returns at the check above, and a later
    // SetPasterImage builds a new image.
    mPasterImage = nullptr;
    if (GameEntry::Framework())
        EntityExtension::HideEntity(GameEntry::Entity(), this);
}

void PasterEntity::SetPasterImage(int i) {
    if (!mPasterImage) {
        auto* screen = GameEntry::Framework() ? UIExtension::GetUIForm<FreeCreateForm>(
                                                    GameEntry::UI(), UIFormId::FreeCreateForm)
                                              : nullptr;
        mPasterParent = screen ? screen->rec_pasterpos : nullptr;
        std::any loaded = GameEntry::Resource().LoadAssetNow(kImageTemplate);
        // The pointer form of any_cast yields null instead of throwing when the asset is absent or
        // of another type; the second test catches a stored null pointer.
        const auto* tree = std::any_cast<std::shared_ptr<holo::Node>>(&loaded);
        if (!tree || !*tree) {
            spdlog::error("sticker image template '{}' is missing", kImageTemplate);
            return;
        }
        holo::ui::RectTransform* parent = mPasterParent.Get();
        if (!parent) {
            spdlog::warn("sticker {} shown without the free creation screen's overlay", i);
            return;
        }
        holo::Node* item = holo::Node::Instantiate(**tree, parent->node());
        mPasterImage = item->GetComponent<holo::ui::Image>();
        if (!mPasterImage) {
            spdlog::error("sticker image template '{}' has no image", kImageTemplate);
            // The copy already hangs in the overlay, so it is removed here. The handle stays
            // empty, and the next call tries again.
            holo::Node::Destroy(item);
            return;
        }
    }
    holo::ui::Image* image = mPasterImage.Get();
    image->SetEnabled(true);
    // An unknown number keeps the sprite that was there before, and the image still ends up
    // enabled and scalable.
    if (auto sprite = PasterSprites::Sprite(i))
        image->SetSprite(sprite);
    else
        spdlog::warn("there is no sticker {}", i);
    EnableScaling(true);
}

void PasterEntity::EnableScaling(bool b) {
    holo::ui::Image* image = mPasterImage.Get();
    if (!image)
        return;
    // Disabling the component also ends a running gesture through its OnDisable. The selection
    // frame is expected to be the image's first child.
    if (auto* scaling = image->node()->GetComponent<PasterScaling>())
        scaling->SetEnabled(b);
    if (holo::Node* frame = image->node()->Child(0))
        frame->SetActive(b);
}

VPasterData PasterEntity::GetMyPasterData() const {
    VPasterData data;
    const holo::ui::Image* image = mPasterImage.Get();
    if (!image)
        return data;
    const holo::Node* n = image->node();
    const auto* rect = n->GetComponent<holo::ui::RectTransform>();
    // A width of 200 at a pinch scale of 1.5 gives a Scale of 1.5. Without a rectangle the width,
    // and with it Scale, is 0.
    const float width = rect ? rect->rect().width : 0.0f;
    // The pinch scale is part of the size the user sees.
    data.Scale = width * n->LocalScale().x / 200.0f;
    const holo::Vec3 p = n->LocalPosition();
    // Overlay x and y become x and z with the sign flipped: (100, -40) turns into (-5, 0, 2).
    data.Pos = holo::Vec3(p.x / -20.0f, 0.0f, p.y / -20.0f);
    if (image->sprite)
        data.ImagePath = image->sprite->name;
    return data;
}

int PasterEntity::StickerNumber() const {
    const holo::ui::Image* image = mPasterImage.Get();
    return image && image->sprite ? PasterSprites::NumberOf(image->sprite->name) : -1;
}

}  // namespace holostage
