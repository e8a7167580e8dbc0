// The label editor: words, colour and font of one LabelEntity, plus its design, picked from
// the label design bundle's list (built once, kept for later openings). The label installs
// its own receivers whenever a design is bound. Confirm places a new label on its path and
// timeline; cancel discards a new label, and keeps an existing one with its live changes.
#pragma once

#include <memory>
#include <vector>

#include "entities/LabelEntity.h"
#include "screens/TextEditForm.h"

namespace holostage {

class LabelEditForm : public TextEditForm {
    HOLO_COMPONENT(LabelEditForm)
public:
    static constexpr const char* kToggleTemplate = "ui/LabelToggle/G_LabelToggle.json";
    // Built-in sprite name of a design's thumbnail.
    static std::string ThumbName(const std::string& design) {
        return "PriceTagThumb/" + design + "_cover";
    }

    holo::Ref<LabelEntity> mEntity;
    std::function<void(const std::string&)> LabelOnContentChanged;
    std::function<void(const holo::Color&)> LabelOnColorChanged;
    std::function<void(int)> LabelOnFontChanged;

    holo::ui::ScrollRect* g_labelscrollview = nullptr;
    holo::ui::Button* button_cancel = nullptr;
    holo::ui::Toggle* toggle_label = nullptr;
    holo::ui::RectTransform* rec_labeltogglecontent = nullptr;

    void OnInit(const std::any& userData) override;
    // User data: the LabelEntity (as holo::Ref<EntityObject> or a pointer); anything else is
    // ignored.
    void OnOpen(const std::any& userData) override;

    void SetUpLabel() { PushWorkingValues(); }
    void LabelOnToggle(bool on) { ShowScroll(g_labelscrollview, on); }
    void ConfirmBtn();
    void CancelBtn();
    // Design names in bundle order, once the bundle has arrived.
    const std::vector<std::string>& Keys() const { return m_keys; }

protected:
    void CallContent(const std::string& text) override {
        if (LabelOnContentChanged)
            LabelOnContentChanged(text);
    }
    void CallColor(const holo::Color& colour) override {
        if (LabelOnColorChanged)
            LabelOnColorChanged(colour);
    }
    void CallFont(int index) override {
        if (LabelOnFontChanged)
            LabelOnFontChanged(index);
    }

private:
    void InitComponent();
    void InitLabelToggle();
    void ClearCallbacks();

    std::vector<std::string> m_keys;
};

}  // namespace holostage
