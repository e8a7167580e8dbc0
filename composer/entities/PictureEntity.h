// A picture the user picked on the host, shown as a 3D relief: the opaque area of the picture
// extruded into a solid whose front shows the picture, 4 units tall and keeping its aspect.
// It moves along a motion path, has a timeline track and a thickness; its content is a local
// picture file. A replacement keeps the path and the rotation the user gave the content.
#pragma once

#include <memory>

#include <holo/render/Texture.h>

#include "bridge/AppConst.h"
#include "entities/EntityObject.h"

namespace holostage {

class PictureEntity : public EntityObject {
    HOLO_COMPONENT(PictureEntity)
public:
    static constexpr const char* kReliefTemplate = "reliefForge";
    static constexpr float kHeight = 4.0f;
    static constexpr float kMergeDistance = 20.0f;
    // The largest side of a readable copy that still gets mipmaps.
    static constexpr int kMipmapLimit = 2048;

    void OnInit(const std::any& userData) override;
    void OnShow(const std::any& userData) override;
    void InitBlcokLineWidth(BlockLineDesign* blockLine, bool isResetBlockLine) override;
    void OnSliderDrag(float value) override { PathOnSliderDrag(value); }
    void LoadModel(const std::string& type, const std::string& id, const std::string& url) override;
    void SetThickness(float value) override;
    EntityObject* SetPath(EntityObject* objectBase) override {
        return EntityObject::SetPath(objectBase);
    }
    void ResetAnimationClip(float value) override { PathResetAnimationClip(value); }
    void ShowModel(const std::string& id, const std::string& url) override {
        LoadModel("image", "", url);
    }
    void SetDefaultValue() override;

    // The relief of picture P as a node at the scene root ("reliefForge", scaled
    // (4 x W / H, 4, 4)); nullptr, with nothing left behind, when P has no opaque area.
    static holo::Node* BuildRelief(const std::shared_ptr<holo::Texture2D>& picture);
    // A readable W x H copy of the picture, made smaller (aspect kept) when a side exceeds
    // `maxSize`; 0 takes the current graphics device's limit (no limit without a device).
    static std::shared_ptr<holo::Texture2D> DuplicateTexture(
        const std::shared_ptr<holo::Texture2D>& picture, int maxSize = 0);
    // The size a W x H picture is read at under a limit on its sides.
    static holo::IVec2 ReadableSize(int width, int height, int maxSize);

protected:
    std::string PathBundleUrl() const override { return URL::Value(URL::Index::MODELPATH); }

private:
    void ShowPicture(const std::shared_ptr<holo::Texture2D>& picture);
    std::shared_ptr<EntityPictureData> _pictureData;
};

}  // namespace holostage
