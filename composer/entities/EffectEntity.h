// A visual effect from the host's library: a bundle that runs for the whole timeline.
#pragma once

#include "entities/EntityObject.h"

namespace holostage {

class EffectEntity : public EntityObject {
    HOLO_COMPONENT(EffectEntity)
public:
    void OnInit(const std::any& userData) override;
    void OnShow(const std::any& userData) override;
    void InitBlcokLineWidth(BlockLineDesign* blockLine, bool isResetBlockLine) override;
    void OnSliderDrag(float) override {}
    void ShowModel(const std::string& id, const std::string& url) override { LoadModel("3", id, url); }
    void RemoveEvents() override {}

private:
    std::shared_ptr<EntityEffectData> _effectData;
};

}  // namespace holostage
