/*
 * Gives effect items their place on the timeline: showing one adds a line for it if the timeline
 * form is open, and binding it to a block sets the block as wide as the whole main track.
 */
#include "entities/EffectEntity.h"

#include "bridge/GameEntry.h"
#include "bridge/UIExtension.h"
#include "entities/EntityKinds.h"
#include "timeline/BlockLineDesign.h"
#include "timeline/TimeLineForm.h"

namespace holostage {

HOLO_ENTITY_KIND(EntityId::EffectEntity, EffectEntity);

namespace {
}  // namespace

void EffectEntity::OnInit(const std::any& userData) {
    EntityObject::OnInit(userData);
    btnList = {EditButtonType::Replace, EditButtonType::Delete};
    NameIndex = 7;
}

void EffectEntity::OnShow(const std::any& userData) {
    EntityObject::OnShow(userData);
    SetModel(node()->FindDeep("Model"));
    if (auto data = std::dynamic_pointer_cast<EntityEffectData>(m_EntityData)) {
        _effectData = data;
        if (auto* timeline = UIExtension::GetUIForm<TimeLineForm>(GameEntry::UI(), UIFormId::TimeLineForm))
            timeline->AddLine(this);
    }
}

void EffectEntity::InitBlcokLineWidth(BlockLineDesign* blockLine, bool isResetBlockLine) {
    SetBlockLine(blockLine);
    if (!blockLine) return;
    blockLine->Target = this;
    if (auto* timeline = UIExtension::GetUIForm<TimeLineForm>(GameEntry::UI(), UIFormId::TimeLineForm))
        blockLine->SetWidth(timeline->MainTrackWidth());
    // A reset only rebinds the block and keeps the content already shown; otherwise the effect's
    // bundle is requested through LoadModel.
    if (!isResetBlockLine && m_EntityData) ShowModel(m_EntityData->MId(), m_EntityData->MUrl());
}

}  // namespace holostage
