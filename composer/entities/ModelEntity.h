// A 3D model from the host's library: moves along a motion path, has a timeline track, and
// shows the imported model scaled so its largest half-extent is 1.5 units.
#pragma once

#include "bridge/AppConst.h"
#include "entities/EntityObject.h"

namespace holostage {

class ModelEntity : public EntityObject {
    HOLO_COMPONENT(ModelEntity)
public:
    // The model's scale for content whose largest half-extent is `halfSize` (1 without meshes).
    static float FitScale(const holo::Bounds& bounds);
    // Hangs imported `content` below `model` with the item's fit (scale by its drawn bounds,
    // at the origin, turned by `rotation`), set on the content's root: above the model's own
    // transform, which the importer keeps below that root.
    static void PlaceContent(holo::Node& model, holo::Node& content, const holo::Quat& rotation);

    void OnInit(const std::any& userData) override;
    void OnShow(const std::any& userData) override;
    void InitBlcokLineWidth(BlockLineDesign* blockLine, bool isResetBlockLine) override;
    void OnSliderDrag(float value) override { PathOnSliderDrag(value); }
    void LoadModel(const std::string& type, const std::string& id, const std::string& url) override;
    EntityObject* SetPath(EntityObject* objectBase) override { return EntityObject::SetPath(objectBase); }
    void ResetAnimationClip(float value) override { PathResetAnimationClip(value); }
    void ShowModel(const std::string& id, const std::string& url) override { LoadModel("2", id, url); }
    void SetDefaultValue() override;

protected:
    std::string PathBundleUrl() const override { return URL::Value(URL::Index::MODELPATH); }

private:
    std::shared_ptr<EntityModelData> _modelData;
};

}  // namespace holostage
