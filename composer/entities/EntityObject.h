// Base of every editable scene item: the edit buttons it offers, placement by depth and
// offsets, a thickness scale, downloaded content under its "Model" holder, motion along a
// downloaded path animation, and the link to its timeline block.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <holo/core/Signal.h>

#include "bridge/Entity.h"
#include "timeline/IBlockLineTarget.h"

namespace holo {
class Animation;
class AssetBundle;
}  // namespace holo

namespace holostage {

enum class EditButtonType { Replace = 0, Editor = 1, Path = 2, Depth = 3, Thickness = 4, Delete = 5 };

class EntityObject : public Entity, public IBlockLineTarget {
public:
    holo::Signal<EntityObject*> OnEntityHide;
    holo::Signal<EntityObject*> OnEntityHighLight;

    std::vector<EditButtonType> btnList;
    bool HasDepth = true;
    bool HasThickness = true;
    float DepthDefaultValue = 0;
    float HorizontalDefaultValue = 0;
    float VerticalDefaultValue = 0;
    float ThicknessDefaultValue = 0;

    holo::Node* Path() const { return m_Path.Get(); }
    void SetPathNode(holo::Node* node) { m_Path = node; }
    holo::Node* Model() const { return m_Model.Get(); }
    void SetModel(holo::Node* node) { m_Model = node; }
    holo::Node* ModelNode() const { return m_ModelNode.Get(); }
    void SetModelNode(holo::Node* node) { m_ModelNode = node; }
    int NameIndex = 0;

    // --- IBlockLineTarget ---
    bool ExcludedDutation() const override { return m_ExcludedDutation; }
    void SetExcludedDutation(bool value) override { m_ExcludedDutation = value; }
    BlockLineDesign* BlockLine() const override;
    void SetBlockLine(BlockLineDesign* block) override;
    void InitBlcokLineWidth(BlockLineDesign* blockLine, bool isResetBlockLine) override;
    void OnSliderDrag(float value) override;

    // --- Item operations (kinds override what they offer) ---
    virtual void RegisterFun(bool isReplace) {}
    // Content from a bundle under Model; "2", "3" and "4" enter the bill.
    virtual void LoadModel(const std::string& type, const std::string& id, const std::string& url);
    virtual void UnLoadModel();
    virtual void SetDepth(float value);
    virtual void SetHorizontal(float value);
    virtual void SetVertical(float value);
    virtual void SetThickness(float value);
    virtual EntityObject* SetPath(EntityObject* objectBase);
    virtual holo::Node* SetPathAsParent(EntityObject* objectBase);
    virtual void ResetAnimationClip(float value) {}
    virtual void ShowModel(const std::string& id, const std::string& url) {}
    virtual void AddEvents() {}
    virtual void RemoveEvents() {}
    virtual void SetDefaultValue() {}
    virtual void PushDetailItem() {}

    // The content now shown came from this material or picture (a replacement included): the
    // item's record names it, so a composition document names what is on screen.
    void ContentShown(const std::string& id, const std::string& url);

    // Replaces the path instance by one of `pathAsset` (a template) and re-hangs Model on it.
    EntityObject* ObjectSetPath(EntityObject* objectBase, const holo::Node* pathAsset);
    // The template the current path instance was made from, if any.
    const holo::Node* PathAsset() const { return m_pathAsset; }

    void OnInit(const std::any& userData) override;
    void OnShow(const std::any& userData) override;
    void OnHide(bool isShutdown, const std::any& userData) override;

protected:
    // The path bundle of this kind's motion paths; empty for kinds without a path.
    virtual std::string PathBundleUrl() const { return {}; }
    // Path family helpers shared by the kinds that move along a path.
    void PathInitBlockLineWidth(BlockLineDesign* blockLine, bool isResetBlockLine, bool showContent);
    void PathOnSliderDrag(float value);
    void PathResetAnimationClip(float value);
    // Puts the model back under the item as it was before it had a path, and drops the path.
    void PathDestroy();

    holo::Vec3 lastLocalPos{0.0f};
    holo::Quat lastLocalRotate = holo::IdentityQuat();
    holo::Ref<holo::Node> pathParent;
    holo::Animation* _animation = nullptr;
    std::string _animationClip;

private:
    holo::Ref<holo::Node> m_Path;
    holo::Ref<holo::Node> m_Model;
    holo::Ref<holo::Node> m_ModelNode;
    holo::Ref<holo::Component> m_BlockLine;
    bool m_ExcludedDutation = false;
    const holo::Node* m_pathAsset = nullptr;
    // The bundle that owns the current path's template (kept alive for cancel and re-use).
    std::shared_ptr<holo::AssetBundle> m_pathBundle;
};

}  // namespace holostage
