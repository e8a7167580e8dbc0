#include "screens/CommonButtonForm.h"

#include <algorithm>
#include <cctype>

#include <holo/assets/AssetBundle.h>
#include <holo/core/Log.h>
#include <holo/core/Time.h>
#include <holo/ui/Button.h>
#include <holo/ui/Input.h>
#include <holo/ui/RectTransform.h>
#include <holo/ui/Slider.h>
#include <holo/ui/Text.h>
#include <holo/ui/Toggle.h>
#include <holo/ui/ToggleGroup.h>

#include "bridge/GameEntry.h"
#include "bridge/LayoutComponents.h"
#include "bridge/MobileMessage.h"
#include "bridge/MyUtilities.h"
#include "bridge/UIExtension.h"
#include "content/AssetBundleUtility.h"
#include "entities/EffectEntity.h"
#include "entities/EntityAnimation.h"
#include "entities/LoadEntityManager.h"
#include "entities/ModelEntity.h"
#include "entities/PasterEntity.h"
#include "localization/TextElement.h"
#include "timeline/ScaleLineDesign.h"
#include "timeline/TimeLineForm.h"

namespace holostage {

HOLO_LAYOUT_COMPONENT(CommonButtonForm);

namespace {
constexpr float kHiddenY = -1100.0f;
constexpr float kSlideSeconds = 0.3f;


TimeLineForm* Timeline() { return UIExtension::GetUIForm<TimeLineForm>(GameEntry::UI(), UIFormId::TimeLineForm); }

int KindOf(const EntityObject* e) {
    return e && e->GetEntityData() ? e->GetEntityData()->TypeId() : 0;
}

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::string PathBundleOf(const EntityObject* e) {
    switch (static_cast<EntityId>(KindOf(e))) {
        case EntityId::ModelEntity:
        case EntityId::PictureEntity: return URL::Value(URL::Index::MODELPATH);
        case EntityId::VTextEntity: return URL::Value(URL::Index::CHARACTERPATH);
        case EntityId::LabelEntity: return URL::Value(URL::Index::PRICETAGPATH);
        default: return {};
    }
}

float EaseInOut(float t) { return t < 0.5f ? 2 * t * t : 1 - (-2 * t + 2) * (-2 * t + 2) / 2; }
}  // namespace

// --- Life cycle ---

void CommonButtonForm::OnInit(const std::any& userData) {
    UGuiForm::OnInit(userData);
    FindComponent();
    SetUpButtonFunction();
}

void CommonButtonForm::FindComponent() {
    holo::Node* root = node();
    g_settinggroup = root->Find("Panel/Image/G_SettingGroup");
    g_slider_up = root->Find("Panel/Rec_CommonSlider/G_Slider_Up");
    g_pathscrollview = root->Find("Panel/Rec_CommonSlider/G_PathScrollView");
    using holo::ui::Button;
    button_replace = FindControl<Button>("Panel/Image/G_SettingGroup/Button_Replace");
    button_editor = FindControl<Button>("Panel/Image/G_SettingGroup/Button_Editor");
    button_path = FindControl<Button>("Panel/Image/G_SettingGroup/Button_Path");
    button_depth = FindControl<Button>("Panel/Image/G_SettingGroup/Button_Depth");
    button_thickness = FindControl<Button>("Panel/Image/G_SettingGroup/Button_Thickness");
    button_delete = FindControl<Button>("Panel/Image/G_SettingGroup/Button_Delete");
    button_close = FindControl<Button>("Panel/Image/Button_Close");
    button_cancel = FindControl<Button>("Panel/Rec_CommonSlider/line/Button_Cancel");
    button_confirm = FindControl<Button>("Panel/Rec_CommonSlider/line/Button_Confirm");
    using holo::ui::Text;
    text_up_minvalue = FindControl<Text>("Panel/Rec_CommonSlider/G_Slider_Up/Slider_Up/Text_Up_MinValue");
    text_up_maxvalue = FindControl<Text>("Panel/Rec_CommonSlider/G_Slider_Up/Slider_Up/Text_Up_MaxValue");
    text_mid_minvalue = FindControl<Text>("Panel/Rec_CommonSlider/G_Slider_Up/Slider_Mid/Text_Mid_MinValue");
    text_mid_maxvalue = FindControl<Text>("Panel/Rec_CommonSlider/G_Slider_Up/Slider_Mid/Text_Mid_MaxValue");
    text_minvalue = FindControl<Text>("Panel/Rec_CommonSlider/Slider_S/Text_MinValue");
    text_maxvalue = FindControl<Text>("Panel/Rec_CommonSlider/Slider_S/Text_MaxValue");
    tmp_up_name = FindControl<TextElement>("Panel/Rec_CommonSlider/G_Slider_Up/Slider_Up/TMP_Up_Name");
    tmp_mid_name = FindControl<TextElement>("Panel/Rec_CommonSlider/G_Slider_Up/Slider_Mid/TMP_Mid_Name");
    tmp_down_name = FindControl<TextElement>("Panel/Rec_CommonSlider/Slider_S/TMP_Down_Name");
    tmp_name = FindControl<TextElement>("Panel/Rec_CommonSlider/line/TMP_Name");
    using holo::ui::Slider;
    slider_up = FindControl<Slider>("Panel/Rec_CommonSlider/G_Slider_Up/Slider_Up");
    slider_mid = FindControl<Slider>("Panel/Rec_CommonSlider/G_Slider_Up/Slider_Mid");
    slider_s = FindControl<Slider>("Panel/Rec_CommonSlider/Slider_S");
    rec_commonslider = FindControl<holo::ui::RectTransform>("Panel/Rec_CommonSlider");
    rec_pathcontent = FindControl<holo::ui::RectTransform>("Panel/Rec_CommonSlider/G_PathScrollView/Viewport/Rec_PathContent");
}

void CommonButtonForm::SetUpButtonFunction() {
    auto bind = [this](holo::ui::Button* button, void (CommonButtonForm::*handler)()) {
        if (button) button->onClick.AddListener([this, handler] { (this->*handler)(); });
    };
    bind(button_close, &CommonButtonForm::CloseBtn);
    bind(button_depth, &CommonButtonForm::PositionBtn);
    bind(button_thickness, &CommonButtonForm::ThicknessBtn);
    bind(button_path, &CommonButtonForm::ShowPath);
    bind(button_editor, &CommonButtonForm::EditorBtn);
    bind(button_delete, &CommonButtonForm::DeleteBtn);
    bind(button_replace, &CommonButtonForm::ReplaceBtn);
    mAllBtnList = {EditButtonType::Replace, EditButtonType::Editor, EditButtonType::Path,
                   EditButtonType::Depth,   EditButtonType::Thickness, EditButtonType::Delete};
}

void CommonButtonForm::OnOpen(const std::any& userData) {
    UGuiForm::OnOpen(userData);
    if (rec_commonslider) {
        holo::Vec3 p = rec_commonslider->node()->Position();
        rec_commonslider->node()->SetPosition({p.x, kHiddenY, p.z});
    }
    UpdateUI(userData);
}

void CommonButtonForm::OnClose(bool isShutdown, const std::any& userData) {
    if (m_shown) HideCommonSlider();
    UGuiForm::OnClose(isShutdown, userData);
}

void CommonButtonForm::UpdateUI(const std::any& userData) {
    if (userData.has_value()) {
        EntityObject* entity = nullptr;
        if (const auto* ref = std::any_cast<holo::Ref<EntityObject>>(&userData))
            entity = ref->Get();
        else if (const auto* raw = std::any_cast<EntityObject*>(&userData))
            entity = *raw;
        mEntity = entity;
        if (entity) mBtnList = entity->btnList;
        if (auto* paster = dynamic_cast<PasterEntity*>(entity))
            paster->EnableScaling(true);
    }
    ShowButton();
}

void CommonButtonForm::ShowButton() {
    holo::ui::Button* buttons[] = {button_replace, button_editor, button_path, button_depth, button_thickness, button_delete};
    for (std::size_t i = 0; i < mAllBtnList.size(); ++i) {
        if (!buttons[i]) continue;
        const bool shown = std::find(mBtnList.begin(), mBtnList.end(), mAllBtnList[i]) != mBtnList.end();
        buttons[i]->node()->SetActive(shown);
    }
}

// --- Buttons ---

void CommonButtonForm::PositionBtn() {
    EntityObject* e = mEntity.Get();
    if (!e) return;
    holo::Ref<EntityObject> ref = e;
    auto call = [ref](void (EntityObject::*op)(float)) {
        return [ref, op](float v) {
            if (EntityObject* target = ref.Get()) (target->*op)(v);
        };
    };
    CommonSliderData depth{SliderType::Depth, 16, e->DepthDefaultValue, -10, 10, call(&EntityObject::SetDepth)};
    CommonSliderData horizontal{SliderType::Horizontal, 30, e->HorizontalDefaultValue, -10, 10, call(&EntityObject::SetHorizontal)};
    CommonSliderData vertical{SliderType::Vertical, 37, e->VerticalDefaultValue, -10, 10, call(&EntityObject::SetVertical)};
    ShowCommonSlider(depth, true, horizontal, vertical);
}

void CommonButtonForm::ThicknessBtn() {
    EntityObject* e = mEntity.Get();
    if (!e) return;
    const auto kind = static_cast<EntityId>(KindOf(e));
    const int min = kind == EntityId::PictureEntity || kind == EntityId::LabelEntity || kind == EntityId::VTextEntity ? 1 : 0;
    holo::Ref<EntityObject> ref = e;
    CommonSliderData thickness{SliderType::Thickness, 17, e->ThicknessDefaultValue, min, 10, [ref](float v) {
                                   if (EntityObject* target = ref.Get()) target->SetThickness(v);
                               }};
    ShowCommonSlider(thickness, true, std::nullopt, std::nullopt);
}

void CommonButtonForm::ShowPath() {
    EntityObject* e = mEntity.Get();
    if (!e) return;
    e->SetDefaultValue();
    CommonSliderData path;
    path.type = SliderType::Path;
    path.sliderName = 15;
    path.depth = e->DepthDefaultValue;
    path.horizontal = e->HorizontalDefaultValue;
    path.vertical = e->VerticalDefaultValue;
    path.thickness = e->ThicknessDefaultValue;
    ShowCommonSlider(path, false, std::nullopt, std::nullopt);

    const std::string url = PathBundleOf(e);
    if (url.empty()) return;
    holo::Ref<CommonButtonForm> self = this;
    AssetBundleUtility::Instance()->GetAssetBundle(url, [self](const std::shared_ptr<holo::AssetBundle>& bundle) {
        CommonButtonForm* form = self.Get();
        if (!form || !bundle || !form->m_shown || form->m_shown->isSlider || !form->rec_pathcontent) return;
        EntityObject* entity = form->mEntity.Get();
        if (!entity) return;
        form->m_pathBundle = bundle;
        std::any loaded = GameEntry::Resource().LoadAssetNow("ui/PathToggle/Toggle_Path.json");
        const auto* toggleTemplate = std::any_cast<std::shared_ptr<holo::Node>>(&loaded);
        if (!toggleTemplate || !*toggleTemplate) return;
        auto* group = form->rec_pathcontent->node()->GetComponent<holo::ui::ToggleGroup>();
        const std::string current = entity->Path() ? Lower(entity->Path()->Name()) : std::string();
        holo::ui::Toggle* currentToggle = nullptr;
        form->pathDefault = nullptr;
        for (const std::string& name : bundle->GetAllAssetNames()) {
            const std::string key = holo::AssetBundle::AssetFileName(name);
            holo::Node* item = holo::Node::Instantiate(**toggleTemplate, form->rec_pathcontent->node());
            item->SetLocalScale({1, 1, 1});
            item->SetLocalPosition({0, 0, 0});
            auto* toggle = item->GetComponent<holo::ui::Toggle>();
            if (!toggle) continue;
            if (group) toggle->SetGroup(group);
            if (auto* label = item->GetComponentInChildren<holo::ui::Text>(true))
                label->SetText("PATH" + std::to_string(form->rec_pathcontent->node()->ChildCount()));
            toggle->onValueChanged.AddListener([self, key](bool on) {
                if (on && self) self->ApplyPath(key);
            });
            if (Lower(key) == current) {
                currentToggle = toggle;
                form->pathDefault = bundle->LoadAsset(name);
            }
        }
        if (group) group->SetAllTogglesOff(true);
        // Without the current path in the bundle nothing is on, and cancel keeps the path.
        if (!form->pathDefault) form->pathDefault = entity->PathAsset();
        if (currentToggle) currentToggle->SetIsOn(true);
    });
}

void CommonButtonForm::ApplyPath(const std::string& fileName) {
    EntityObject* e = mEntity.Get();
    if (!e || !m_pathBundle || !m_shown) return;
    const holo::Node* asset = nullptr;
    for (const std::string& name : m_pathBundle->GetAllAssetNames())
        if (holo::AssetBundle::AssetFileName(name) == fileName) asset = m_pathBundle->LoadAsset(name);
    if (!asset) return;
    EntityObject* entity = e->ObjectSetPath(e, asset);
    const CommonSliderData& snapshot = m_shown->slider;
    if (entity->HasDepth) {
        entity->SetDepth(snapshot.depth);
        entity->SetHorizontal(snapshot.horizontal);
        entity->SetVertical(snapshot.vertical);
    }
    if (entity->HasThickness) entity->SetThickness(snapshot.thickness);
    entity->SetDefaultValue();
    holo::Animation* animation = nullptr;
    MyUtilities::CheckParentComponent(entity->Model(), animation);
    _animation = animation;
    if (animation) EntityAnimation::SetLooping(*animation);
}

void CommonButtonForm::EditorBtn() {
    EntityObject* e = mEntity.Get();
    if (!e) return;
    // The text kinds mark themselves as being edited when their editor opens them.
    switch (static_cast<EntityId>(KindOf(e))) {
        case EntityId::LabelEntity:
            UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::LabelEditForm, std::any(holo::Ref<EntityObject>(e)));
            break;
        case EntityId::VTextEntity:
            UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::CommonEditForm, std::any(holo::Ref<EntityObject>(e)));
            break;
        default: break;
    }
}

void CommonButtonForm::ReplaceBtn() {
    EntityObject* e = mEntity.Get();
    LoadEntityManager::Instance()->ReplaceEntity(e);
    std::string payload;
    switch (static_cast<EntityId>(KindOf(e))) {
        case EntityId::EffectEntity: payload = MobileMessage::SelectMaterial("3", "free"); break;
        case EntityId::ModelEntity: payload = MobileMessage::SelectMaterial("2", "free"); break;
        case EntityId::PictureEntity: payload = MobileMessage::SelectFile("image"); break;
        case EntityId::PasterEntity:
            UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::ShowPasterForm, std::any(holo::Ref<EntityObject>(e)));
            break;
        default: break;
    }
    MobileMessage::CallMobileEvent(MobileMessage::kMethod, payload);
}

void CommonButtonForm::DeleteBtn() {
    EntityObject* e = mEntity.Get();
    if (!e) return;
    if (TimeLineForm* timeline = Timeline()) timeline->RemoveLine(e->BlockLine());
    Close();
}

void CommonButtonForm::CloseBtn() {
    if (auto* paster = dynamic_cast<PasterEntity*>(mEntity.Get()))
        paster->EnableScaling(false);
    if (TimeLineForm* timeline = Timeline()) timeline->CancelSelectEntity();
    Close(true);
}

// --- Slider panel ---

void CommonButtonForm::ConfigureSlider(holo::ui::Slider* slider, holo::ui::Text* minText, holo::ui::Text* maxText,
                                       const CommonSliderData& data) {
    if (!slider) return;
    slider->SetMinValue(static_cast<float>(data.minValue));
    slider->SetMaxValue(static_cast<float>(data.maxValue));
    // The value is set before the listener, so opening the panel never moves the item.
    slider->SetValueWithoutNotify(data.sliderDefaultValue);
    if (data.OnValueChanged) slider->onValueChanged.AddListener(data.OnValueChanged);
    if (minText) minText->SetText(std::to_string(data.minValue));
    if (maxText) maxText->SetText(std::to_string(data.maxValue));
}

void CommonButtonForm::ShowCommonSlider(const CommonSliderData& slider, bool isSlider,
                                        const std::optional<CommonSliderData>& slider1,
                                        const std::optional<CommonSliderData>& slider2) {
    // A new set replaces the previous one's listeners.
    for (holo::ui::Slider* s : {slider_up, slider_mid, slider_s})
        if (s) s->onValueChanged.RemoveAllListeners();
    for (holo::ui::Button* b : {button_cancel, button_confirm})
        if (b) b->onClick.RemoveAllListeners();
    if (m_shown && !m_shown->isSlider && rec_pathcontent)
        for (const auto& child : rec_pathcontent->node()->Children()) holo::Node::Destroy(child.get());

    m_shown = Shown{slider, isSlider, slider1, slider2};
    if (g_pathscrollview) g_pathscrollview->SetActive(!isSlider);
    if (slider1) {
        if (g_slider_up) g_slider_up->SetActive(true);
        ConfigureSlider(slider_s, text_minvalue, text_maxvalue, slider);
        if (tmp_down_name) {
            tmp_down_name->SetIndex(slider.sliderName);
            tmp_down_name->node()->SetActive(true);
        }
        ConfigureSlider(slider_up, text_up_minvalue, text_up_maxvalue, *slider1);
        if (tmp_up_name) {
            tmp_up_name->SetIndex(slider1->sliderName);
            tmp_up_name->node()->SetActive(true);
        }
        if (slider2) {
            ConfigureSlider(slider_mid, text_mid_minvalue, text_mid_maxvalue, *slider2);
            if (tmp_mid_name) {
                tmp_mid_name->SetIndex(slider2->sliderName);
                tmp_mid_name->node()->SetActive(true);
            }
        }
        if (tmp_name) tmp_name->SetIndex(29);
    } else {
        if (g_slider_up) g_slider_up->SetActive(false);
        if (slider_s) slider_s->node()->SetActive(isSlider);
        if (isSlider) ConfigureSlider(slider_s, text_minvalue, text_maxvalue, slider);
        if (tmp_down_name) tmp_down_name->node()->SetActive(false);
        if (tmp_up_name) tmp_up_name->node()->SetActive(false);
        if (tmp_name) tmp_name->SetIndex(slider.sliderName);
    }
    if (slider1 && slider_s) slider_s->node()->SetActive(true);
    if (button_cancel) button_cancel->onClick.AddListener([this] { CancelHandler(); });
    if (button_confirm) button_confirm->onClick.AddListener([this] { ConfirmHandler(); });
    SlideTo(holo::Screen::SafeArea().yMin());
}

void CommonButtonForm::CancelHandler() {
    EntityObject* e = mEntity.Get();
    if (!m_shown) return;
    if (e) {
        const CommonSliderData& s = m_shown->slider;
        if (m_shown->slider1) {
            e->SetDepth(e->DepthDefaultValue);
            e->SetHorizontal(e->HorizontalDefaultValue);
            e->SetVertical(e->VerticalDefaultValue);
        } else if (s.type == SliderType::Thickness) {
            e->SetThickness(e->ThicknessDefaultValue);
        } else if (s.type == SliderType::Path && pathDefault) {
            EntityObject* entity = e->ObjectSetPath(e, pathDefault);
            TimeLineForm* timeline = Timeline();
            const float ruler = timeline && timeline->GetScaleLineDesign() ? timeline->GetScaleLineDesign()->Value() : 1.0f;
            entity->ResetAnimationClip(ruler);
            if (entity->HasDepth) {
                entity->SetDepth(s.depth);
                entity->SetHorizontal(s.horizontal);
                entity->SetVertical(s.vertical);
            }
            if (entity->HasThickness) entity->SetThickness(s.thickness);
            entity->SetDefaultValue();
        }
    }
    HideCommonSlider();
}

void CommonButtonForm::ConfirmHandler() {
    if (m_shown && m_shown->isSlider)
        if (EntityObject* e = mEntity.Get()) e->SetDefaultValue();
    HideCommonSlider();
}

void CommonButtonForm::HideCommonSlider() {
    SlideTo(kHiddenY);
    for (holo::ui::Slider* s : {slider_up, slider_mid, slider_s})
        if (s) s->onValueChanged.RemoveAllListeners();
    for (holo::ui::Button* b : {button_cancel, button_confirm})
        if (b) b->onClick.RemoveAllListeners();
    if (m_shown && !m_shown->isSlider) {
        if (EntityObject* e = mEntity.Get()) e->InitBlcokLineWidth(e->BlockLine(), true);
        if (rec_pathcontent)
            for (const auto& child : rec_pathcontent->node()->Children()) holo::Node::Destroy(child.get());
    }
    m_shown.reset();
}

void CommonButtonForm::SlideTo(float worldY) {
    if (!rec_commonslider) return;
    if (m_slide) StopRoutine(m_slide);
    m_slide = node()->ActiveInHierarchy() ? StartRoutine(Slide(worldY, kSlideSeconds)) : 0;
}

holo::Routine CommonButtonForm::Slide(float worldY, float duration) {
    holo::Ref<holo::Node> panel = rec_commonslider->node();
    const float startY = panel->Position().y;
    float t = 0;
    while (t < duration && panel) {
        t += holo::Time::deltaTime;
        holo::Vec3 p = panel->Position();
        p.y = startY + (worldY - startY) * EaseInOut(holo::Clamp01(t / duration));
        panel->SetPosition(p);
        co_await holo::NextFrame();
    }
    if (panel) {
        holo::Vec3 p = panel->Position();
        p.y = worldY;
        panel->SetPosition(p);
    }
}

}  // namespace holostage
