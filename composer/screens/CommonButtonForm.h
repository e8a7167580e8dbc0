// The edit panel for the item selected on the timeline: up to six action buttons chosen by the
// item's own list, and a slide-in panel with up to three sliders (position, thickness) or a
// list of motion paths. Changes apply live; confirm keeps them, cancel restores the values
// the item had when the panel opened.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <holo/core/Object.h>

#include "bridge/UGuiForm.h"
#include "entities/EntityObject.h"

namespace holo {
class AssetBundle;
}
namespace holo::ui {
class Button;
class Slider;
class Text;
class RectTransform;
class ToggleGroup;
}  // namespace holo::ui

namespace holostage {

class TextElement;

enum class SliderType { Position = 0, Depth = 1, Horizontal = 2, Vertical = 3, Thickness = 4, Path = 5 };

struct CommonSliderData {
    SliderType type = SliderType::Depth;
    int sliderName = 0;
    float sliderDefaultValue = 0;
    int minValue = 0;
    int maxValue = 0;
    std::function<void(float)> OnValueChanged;
    float depth = 0, horizontal = 0, vertical = 0, thickness = 0;
};

class CommonButtonForm : public UGuiForm {
    HOLO_COMPONENT(CommonButtonForm)
public:
    holo::Ref<EntityObject> mEntity;
    std::vector<EditButtonType> mBtnList;
    std::vector<EditButtonType> mAllBtnList;

    void OnInit(const std::any& userData) override;
    void OnOpen(const std::any& userData) override;
    void OnClose(bool isShutdown, const std::any& userData) override;
    void OnUpdate(float elapseSeconds, float realElapseSeconds) override;

    // User data: a holo::Ref<EntityObject> (or EntityObject*); empty keeps the current entity.
    void UpdateUI(const std::any& userData);
    void ShowCommonSlider(const CommonSliderData& slider, bool isSlider, const std::optional<CommonSliderData>& slider1,
                          const std::optional<CommonSliderData>& slider2);
    void HideCommonSlider();
    bool SliderShown() const { return m_shown.has_value(); }

    // Button handlers (public so tests and scripts can reason about them by name).
    void PositionBtn();
    void ThicknessBtn();
    void ShowPath();
    void EditorBtn();
    void ReplaceBtn();
    void DeleteBtn();
    void CloseBtn();

private:
    void FindComponent();
    void SetUpButtonFunction();
    void ShowButton();
    void ConfigureSlider(holo::ui::Slider* slider, holo::ui::Text* minText, holo::ui::Text* maxText,
                         holo::ui::Text* valueText, const CommonSliderData& data);
    void LayOutSheet(bool threeSliders, bool isSlider);
    void DockTimeline();
    void CancelHandler();
    void ConfirmHandler();
    void ApplyPath(const std::string& fileName);
    void SlideTo(float worldY);

    holo::Node* g_settinggroup = nullptr;
    holo::Node* g_slider_up = nullptr;
    holo::Node* g_pathscrollview = nullptr;
    holo::ui::Button* button_replace = nullptr;
    holo::ui::Button* button_editor = nullptr;
    holo::ui::Button* button_path = nullptr;
    holo::ui::Button* button_depth = nullptr;
    holo::ui::Button* button_thickness = nullptr;
    holo::ui::Button* button_delete = nullptr;
    holo::ui::Button* button_close = nullptr;
    holo::ui::Button* button_cancel = nullptr;
    holo::ui::Button* button_confirm = nullptr;
    holo::ui::Text* text_up_minvalue = nullptr;
    holo::ui::Text* text_up_maxvalue = nullptr;
    holo::ui::Text* text_mid_minvalue = nullptr;
    holo::ui::Text* text_mid_maxvalue = nullptr;
    holo::ui::Text* text_minvalue = nullptr;
    holo::ui::Text* text_maxvalue = nullptr;
    holo::ui::Text* text_up_value = nullptr;
    holo::ui::Text* text_mid_value = nullptr;
    holo::ui::Text* text_value = nullptr;
    TextElement* tmp_up_name = nullptr;
    TextElement* tmp_mid_name = nullptr;
    TextElement* tmp_down_name = nullptr;
    TextElement* tmp_name = nullptr;
    holo::ui::Slider* slider_up = nullptr;
    holo::ui::Slider* slider_mid = nullptr;
    holo::ui::Slider* slider_s = nullptr;
    holo::ui::RectTransform* rec_commonslider = nullptr;
    holo::ui::RectTransform* rec_pathcontent = nullptr;

    // What the open slider panel was shown with (cancel and confirm read it).
    struct Shown {
        CommonSliderData slider;
        bool isSlider = true;
        std::optional<CommonSliderData> slider1, slider2;
    };
    std::optional<Shown> m_shown;
    std::shared_ptr<holo::AssetBundle> m_pathBundle;
    const holo::Node* pathDefault = nullptr;
    holo::Animation* _animation = nullptr;
    float m_sheetHeight = 0;
    float m_dock = 0;
};

}  // namespace holostage
