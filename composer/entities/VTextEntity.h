// A free-mode volumetric text: solid 3D letters built from the text-mesh generator, always
// 7 units wide inside their "Container", coloured and set in one of the indexed fonts by the
// text editor, then moved along a character path with a timeline track.
//
// Node template: the entity node holds "Model" (the content holder that hangs on the path),
// which holds "Container" (the scale that fits the text), which holds the built letters.
// Main thread only.
#pragma once

#include <string>

#include <holo/core/Math.h>

#include "bridge/AppConst.h"
#include "entities/EntityObject.h"
#include "entities/OncePerFrame.h"

namespace holostage {

class VTextEntity : public EntityObject {
    HOLO_COMPONENT(VTextEntity)
public:
    static constexpr const char* kPlaceholder = "请输入文字";

    // The uniform scale that makes letters of box `bounds` 7 units wide; 1 when the box has no
    // width (a text of spaces only).
    static float ContainerScale(const holo::Bounds& bounds);
    // The largest scale at which letters of box `letters` under `container` stay inside the
    // square the main camera records; infinite without a camera in front.
    static float ViewScaleLimit(const holo::Node& container, const holo::Bounds& letters);
    static constexpr float kViewFill = 1.0f;

    holo::Node* Container() const { return m_Container.Get(); }
    holo::Node* VText() const { return m_VText.Get(); }
    const holo::Bounds& TextBounds() const { return bounds; }
    const std::string& Content() const { return mContent; }
    const holo::Color& Color() const { return mColor; }
    int FontIndex() const { return mFontIndex; }

    // True while the text editor edits an item that already has its path.
    bool IsEditor = false;

    // --- Receivers of the text editor ---
    void SetTextContent(const std::string& content);
    void SetTextColor(const holo::Color& colour);
    void SetTextFont(int index);

    void OnInit(const std::any& userData) override;
    void OnShow(const std::any& userData) override;
    void InitBlcokLineWidth(BlockLineDesign* blockLine, bool isResetBlockLine) override;
    void OnSliderDrag(float value) override { PathOnSliderDrag(value); }
    void UnLoadModel() override;
    void SetThickness(float value) override;
    EntityObject* SetPath(EntityObject* objectBase) override {
        return EntityObject::SetPath(objectBase);
    }
    void ResetAnimationClip(float value) override { PathResetAnimationClip(value); }
    void ShowModel(const std::string& id, const std::string& url) override { SetPath(this); }
    void SetDefaultValue() override;

protected:
    std::string PathBundleUrl() const override { return URL::Value(URL::Index::CHARACTERPATH); }

private:
    void BuildLetters(const std::string& text);

    holo::Ref<holo::Node> m_Container;
    holo::Ref<holo::Node> m_VText;
    OncePerFrame m_rebuild;
    holo::Bounds bounds;
    std::string mContent = kPlaceholder;
    holo::Color mColor{1.0f, 1.0f, 1.0f, 1.0f};
    int mFontIndex = 0;
};

}  // namespace holostage
