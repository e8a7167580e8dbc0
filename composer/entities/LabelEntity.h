// A free-mode label: a downloaded label design (a board with a world-space text) whose words,
// colour and font the label editor sets live; it then moves along a label path with a
// timeline track.
//
// Node template: the entity node holds "Model" (the content holder that hangs on the path);
// the chosen design is Model's only child. Main thread only.
#pragma once

#include <string>

#include <holo/core/Math.h>

#include "bridge/AppConst.h"
#include "entities/EntityObject.h"

namespace holo::ui {
class Text;
}

namespace holostage {

class LabelEditForm;

class LabelEntity : public EntityObject {
    HOLO_COMPONENT(LabelEntity)
public:
    static constexpr const char* kPlaceholder = "请输入文本";
    // The smallest size words shrink to inside a tag (pixels of its canvas).
    static constexpr int kMinTextSize = 8;
    // "Fonts/font{index}".
    static std::string FontResource(int index);

    const std::string& Content() const { return mContent; }
    const holo::Color& Color() const { return mColor; }
    int Font() const { return mFont; }
    // The text element of the current design, if one is shown.
    holo::ui::Text* LabelText() const;
    // The design node under Model, if one is shown.
    holo::Node* Design() const;

    // True while the label editor edits a label that already has its path.
    bool IsEditor = false;

    // --- Receivers of the label editor ---
    void ChangeContent(const std::string& text);
    void ChangeColor(const holo::Color& colour);
    void ChangeFont(int index);

    void OnInit(const std::any& userData) override;
    void OnShow(const std::any& userData) override;
    void InitBlcokLineWidth(BlockLineDesign* blockLine, bool isResetBlockLine) override;
    void OnSliderDrag(float value) override { PathOnSliderDrag(value); }
    // Shows the design `name` of the label design bundle (type "label", id unused).
    void LoadModel(const std::string& type, const std::string& id,
                   const std::string& name) override;
    void UnLoadModel() override;
    void SetThickness(float value) override;
    EntityObject* SetPath(EntityObject* objectBase) override {
        return EntityObject::SetPath(objectBase);
    }
    void ResetAnimationClip(float value) override { PathResetAnimationClip(value); }
    void ShowModel(const std::string& id, const std::string& url) override { SetPath(this); }
    void SetDefaultValue() override;

protected:
    std::string PathBundleUrl() const override { return URL::Value(URL::Index::PRICETAGPATH); }

private:
    void BindDesign(holo::Node* design);

    holo::Ref<holo::Component> _editForm;
    holo::Ref<holo::Component> mLabelText;
    std::string mContent = kPlaceholder;
    holo::Color mColor{1.0f, 1.0f, 1.0f, 1.0f};
    int mFont = 0;
};

}  // namespace holostage
