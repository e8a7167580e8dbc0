/*
 * Shows the action row for a selected item and, above it, a sheet that slides up with one slider,
 * three sliders or a list of path cards. UpdateUI takes the item and its list of permitted
 * buttons; a button handler then describes its values in CommonSliderData and passes them to
 * ShowCommonSlider, which records them in m_shown, wires the controls and starts the slide. Moves
 * and path choices act on the item at once, so confirming only has to settle the values, while
 * cancelling puts the earlier ones back. Both end in HideCommonSlider, which clears m_shown; path
 * bundles that arrive late check that member before touching the form. Every update also measures
 * the moving sheet and lifts the timeline and the live view to match.
 */
#include "screens/CommonButtonForm.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include <holo/anim/Tween.h>
#include <holo/assets/AssetBundle.h>
#include <holo/core/Log.h>
#include <holo/core/Time.h>
#include <holo/render/Texture.h>
#include <holo/ui/Button.h>
#include <holo/ui/Canvas.h>
#include <holo/ui/Input.h>
#include <holo/ui/RawImage.h>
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
#include "entities/EditFocus.h"
#include "entities/EffectEntity.h"
#include "entities/EntityAnimation.h"
#include "entities/LabelEntity.h"
#include "entities/LoadEntityManager.h"
#include "entities/ModelEntity.h"
#include "entities/PasterEntity.h"
#include "entities/VTextEntity.h"
#include "localization/TextElement.h"
#include "screens/FreeCreateForm.h"
#include "screens/PathPreview.h"
#include "timeline/ScaleLineDesign.h"
#include "timeline/TimeLineForm.h"

namespace holostage {

HOLO_LAYOUT_COMPONENT(CommonButtonForm);

namespace {
// Where the sheet is parked below the screen, in the world units SlideTo takes.
constexpr float kHiddenY = -1100.0f;
constexpr float kSlideSeconds = 0.3f;
// The action row covers the add buttons' bar, which is this tall.
constexpr float kActionRowHeight = 216.0f;


// Null while the timeline is not open; the callers check.
TimeLineForm* Timeline() { return UIExtension::GetUIForm<TimeLineForm>(GameEntry::UI(), UIFormId::TimeLineForm); }

// 0 stands for no item, or an item that has no data.
int KindOf(const EntityObject* e) {
    return e && e->GetEntityData() ? e->GetEntityData()->TypeId() : 0;
}

std::string Lower(std::string s) {
    // Taken as unsigned char because tolower is undefined for negative values, which plain char
    // can hold for non-ASCII bytes.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Chooses the bundle that holds the paths for this kind of item; models and pictures share one. An
// empty answer means the kind has no path list, and ShowPath then adds no cards.
std::string PathBundleOf(const EntityObject* e) {
    switch (static_cast<EntityId>(KindOf(e))) {
        case EntityId::ModelEntity:
        case EntityId::PictureEntity: return URL::Value(URL::Index::MODELPATH);
        case EntityId::VTextEntity: return URL::Value(URL::Index::CHARACTERPATH);
        case EntityId::LabelEntity: return URL::Value(URL::Index::PRICETAGPATH);
        default: return {};
    }
}

// One decimal, and never "-0.0".
std::string SliderValueText(float v) {
    // Rounded before printing, so the zero test sees the value that will be shown: 2.36 gives
    // "2.4", while -0.04 rounds to minus zero, compares equal to 0 and is printed as "0.0".
    char text[32];
    const float shown = std::round(v * 10.0f) / 10.0f;
    std::snprintf(text, sizeof text, "%.1f", shown == 0.0f ? 0.0f : shown);
    return text;
}

// A path card: its route above the name, its length in seconds below.
void DecoratePathCard(holo::Node& card, const holo::Node& pathAsset) {
    constexpr holo::Color kRouteInk{1.0f, 1.0f, 1.0f, 0.9f};
    if (holo::Node* label = card.Find("Label"))
        if (auto* rt = label->GetComponent<holo::ui::RectTransform>()) {
            // Narrows the name's area to leave 60 units below it for the length and 136 above it
            // for the route.
            rt->SetOffsetMin({16, 60});
            rt->SetOffsetMax({-16, -136});
        }
    const PathPreview preview = MakePathPreview(pathAsset, 176, 112, kRouteInk);
    if (holo::Node* route = card.Find("RawImage_Route"))
        if (auto* raw = route->GetComponent<holo::ui::RawImage>()) {
            raw->SetTexture(preview.route);
            // Without a route picture the image is switched off, so no blank rectangle is drawn.
            raw->SetEnabled(preview.route != nullptr);
        }
    if (holo::Node* length = card.Find("Text_Length"))
        if (auto* text = length->GetComponent<holo::ui::Text>()) {
            char seconds[16];
            // Whole seconds, so 2.6 reads "3 s"; a length of zero or less leaves the text empty.
            std::snprintf(seconds, sizeof seconds, "%.0f s", std::round(preview.seconds));
            text->SetText(preview.seconds > 0 ? seconds : "");
            // On the accent fill of the chosen card the grey would not read: white there.
            if (auto* toggle = card.GetComponent<holo::ui::Toggle>()) {
                // The layout's own colour is read before the first tint, so the card can return to
                // it when it is switched off.
                const holo::Color secondary = text->GetColor();
                holo::Ref<holo::ui::Text> ref = text;
                auto tint = [ref, secondary](bool on) {
                    if (holo::ui::Text* t = ref.Get())
                        t->SetColor(on ? holo::Color(1.0f) : secondary);
                };
                tint(toggle->isOn());
                toggle->onValueChanged.AddListener(tint);
            }
        }
}

// The list scrolls sideways over exactly its cards, so the last one can be brought fully in.
void FitPathContent(holo::ui::RectTransform& content) {
    // Adds up the card widths plus one gap between neighbours: three cards 200 wide need 3 * 200 +
    // 2 * 24 = 648.
    float width = 0;
    std::size_t cards = 0;
    for (const auto& child : content.node()->Children()) {
        // Cards of an earlier sheet may still be children while they wait to be destroyed;
        // counting them would make the list too wide.
        if (child->IsDestroyPending())
            continue;
        if (auto* rt = child->GetComponent<holo::ui::RectTransform>())
            width += rt->sizeDelta().x;
        ++cards;
    }
    // Has to equal the gap the layout puts between the cards.
    constexpr float kSpacing = 24.0f;
    if (cards > 1)
        width += kSpacing * static_cast<float>(cards - 1);
    content.SetSizeWithCurrentAnchors(0, width);
}

}  // namespace

// --- Life cycle ---

void CommonButtonForm::OnInit(const std::any& userData) {
    UGuiForm::OnInit(userData);
    // Has to come before the binding, which skips buttons that were not found.
    FindComponent();
    SetUpButtonFunction();
}

void CommonButtonForm::FindComponent() {
    // The paths below have to match the node names in the layout. Missing controls are tolerated,
    // because the code checks these pointers before using them.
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
    text_up_value = FindControl<Text>("Panel/Rec_CommonSlider/G_Slider_Up/Slider_Up/Text_Up_Value");
    text_mid_value = FindControl<Text>("Panel/Rec_CommonSlider/G_Slider_Up/Slider_Mid/Text_Mid_Value");
    text_value = FindControl<Text>("Panel/Rec_CommonSlider/Slider_S/Text_Value");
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
    // Binds the buttons that stay the same for the life of the form. Cancel and confirm are not
    // among them: ShowCommonSlider binds those anew for each sheet.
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
    // The order has to match the button array in ShowButton, which pairs the two by index.
    mAllBtnList = {EditButtonType::Replace, EditButtonType::Editor, EditButtonType::Path,
                   EditButtonType::Depth,   EditButtonType::Thickness, EditButtonType::Delete};
}

void CommonButtonForm::OnOpen(const std::any& userData) {
    UGuiForm::OnOpen(userData);
    // Starts with the sheet parked, so the first slide comes up from below; x and z stay as the
    // layout set them.
    if (rec_commonslider) {
        holo::Vec3 p = rec_commonslider->node()->Position();
        rec_commonslider->node()->SetPosition({p.x, kHiddenY, p.z});
    }
    UpdateUI(userData);
}

void CommonButtonForm::OnClose(bool isShutdown, const std::any& userData) {
    // This starts a slide down, so it has to come before the tween is killed and the sheet is put
    // in its parked place directly.
    if (m_shown) HideCommonSlider();
    if (rec_commonslider) holo::Tweens::Kill(*rec_commonslider->node());
    if (rec_commonslider) {
        holo::Vec3 p = rec_commonslider->node()->Position();
        rec_commonslider->node()->SetPosition({p.x, kHiddenY, p.z});
    }
    // Measured once more with the sheet parked, so the timeline and live view come down without
    // waiting for another update.
    DockTimeline();
    EditFocus::Release(this);
    UGuiForm::OnClose(isShutdown, userData);
}

void CommonButtonForm::UpdateUI(const std::any& userData) {
    // Without user data the current item stays and only the buttons are refreshed.
    if (userData.has_value()) {
        EntityObject* entity = nullptr;
        // Callers may pass the item as a Ref or as a plain pointer; anything else leaves no item
        // selected.
        if (const auto* ref = std::any_cast<holo::Ref<EntityObject>>(&userData))
            entity = ref->Get();
        else if (const auto* raw = std::any_cast<EntityObject*>(&userData))
            entity = *raw;
        mEntity = entity;
        // The row and its sheets show the item where it stands: brought forward, not framed,
        // so a slider's move reads true.
        EditFocus::Show(this, entity, false);
        if (entity) mBtnList = entity->btnList;
        // Scaling stays enabled while the row serves this item; CloseBtn turns it off again.
        if (auto* paster = dynamic_cast<PasterEntity*>(entity))
            paster->EnableScaling(true);
    }
    ShowButton();
}

void CommonButtonForm::ShowButton() {
    // Entry i belongs to mAllBtnList[i]. An item whose list holds only Replace and Delete keeps
    // the first and last of these buttons and hides the four between.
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
    // The sliders outlive this call and the item may be removed meanwhile, so each move looks the
    // item up again.
    holo::Ref<EntityObject> ref = e;
    // Turns a setter of EntityObject into a slider callback, so the three rows share one lookup of
    // the item.
    auto call = [ref](void (EntityObject::*op)(float)) {
        return [ref, op](float v) {
            if (EntityObject* target = ref.Get()) (target->*op)(v);
        };
    };
    // Each slider starts at the item's default value, which is also what cancelling sets again.
    // Depth is passed as the main slider and so takes the bottom row, with horizontal at the top
    // and vertical between.
    CommonSliderData depth{SliderType::Depth, 16, e->DepthDefaultValue, -10, 10, call(&EntityObject::SetDepth)};
    CommonSliderData horizontal{SliderType::Horizontal, 30, e->HorizontalDefaultValue, -10, 10, call(&EntityObject::SetHorizontal)};
    CommonSliderData vertical{SliderType::Vertical, 37, e->VerticalDefaultValue, -10, 10, call(&EntityObject::SetVertical)};
    ShowCommonSlider(depth, true, horizontal, vertical);
}

void CommonButtonForm::ThicknessBtn() {
    EntityObject* e = mEntity.Get();
    if (!e) return;
    const auto kind = static_cast<EntityId>(KindOf(e));
    // Pictures, labels and texts cannot go below a thickness of 1; other kinds may go down to 0.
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
    // Called before the four values are copied below. That copy is the snapshot ApplyPath and
    // CancelHandler write back after they change the path.
    e->SetDefaultValue();
    CommonSliderData path;
    path.type = SliderType::Path;
    path.sliderName = 15;
    path.depth = e->DepthDefaultValue;
    path.horizontal = e->HorizontalDefaultValue;
    path.vertical = e->VerticalDefaultValue;
    path.thickness = e->ThicknessDefaultValue;
    // The sheet opens at once and its cards follow when the bundle is there. It has to be shown
    // first, because the callback gives up if m_shown is not set to a path sheet.
    ShowCommonSlider(path, false, std::nullopt, std::nullopt);

    const std::string url = PathBundleOf(e);
    if (url.empty()) return;
    holo::Ref<CommonButtonForm> self = this;
    AssetBundleUtility::Instance()->GetAssetBundle(url, [self](const std::shared_ptr<holo::AssetBundle>& bundle) {
        CommonButtonForm* form = self.Get();
        // By now the form may be gone, the sheet closed or a slider sheet opened in its place; in
        // each case no cards are built.
        if (!form || !bundle || !form->m_shown || form->m_shown->isSlider || !form->rec_pathcontent) return;
        EntityObject* entity = form->mEntity.Get();
        if (!entity) return;
        // Kept for ApplyPath, which finds the chosen card's asset in it.
        form->m_pathBundle = bundle;
        std::any loaded = GameEntry::Resource().LoadAssetNow("ui/PathToggle/Toggle_Path.json");
        const auto* toggleTemplate = std::any_cast<std::shared_ptr<holo::Node>>(&loaded);
        if (!toggleTemplate || !*toggleTemplate) return;
        auto* group = form->rec_pathcontent->node()->GetComponent<holo::ui::ToggleGroup>();
        // Both names are lowered before the comparison, so a difference in case does not hide the
        // current path. An item without a path gives an empty name.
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
            // The card is already a child when it is counted, so in an empty list the first one
            // reads "PATH1".
            if (auto* label = item->GetComponentInChildren<holo::ui::Text>(true))
                label->SetText("PATH" + std::to_string(form->rec_pathcontent->node()->ChildCount()));
            if (const holo::Node* asset = bundle->LoadAsset(name)) DecoratePathCard(*item, *asset);
            // Choosing a card also switches the previous one off; only the "on" event applies a
            // path. The key is copied into the listener because the loop variable does not last.
            toggle->onValueChanged.AddListener([self, key](bool on) {
                if (on && self) self->ApplyPath(key);
            });
            if (Lower(key) == current) {
                currentToggle = toggle;
                form->pathDefault = bundle->LoadAsset(name);
            }
        }
        FitPathContent(*form->rec_pathcontent);
        if (group) group->SetAllTogglesOff(true);
        // Without the current path in the bundle nothing is on, and cancel keeps the path.
        if (!form->pathDefault) form->pathDefault = entity->PathAsset();
        // Comes last, once every card has its group and listener and the others have been switched
        // off.
        if (currentToggle) currentToggle->SetIsOn(true);
    });
}

void CommonButtonForm::ApplyPath(const std::string& fileName) {
    EntityObject* e = mEntity.Get();
    if (!e || !m_pathBundle || !m_shown) return;
    const holo::Node* asset = nullptr;
    // Cards carry only the file name, so the full asset name is searched for again. An unknown
    // name leaves the item unchanged.
    for (const std::string& name : m_pathBundle->GetAllAssetNames())
        if (holo::AssetBundle::AssetFileName(name) == fileName) asset = m_pathBundle->LoadAsset(name);
    if (!asset) return;
    // Everything after this works on the entity that ObjectSetPath returns, not on the one passed
    // in.
    EntityObject* entity = e->ObjectSetPath(e, asset);
    // The values from the moment the sheet was opened, so trying several paths in turn does not
    // add up shifts in position or thickness.
    const CommonSliderData& snapshot = m_shown->slider;
    if (entity->HasDepth) {
        entity->SetDepth(snapshot.depth);
        entity->SetHorizontal(snapshot.horizontal);
        entity->SetVertical(snapshot.vertical);
    }
    if (entity->HasThickness) entity->SetThickness(snapshot.thickness);
    entity->SetDefaultValue();
    holo::Animation* animation = nullptr;
    // The animation pointer may stay null, in which case nothing is set to loop.
    MyUtilities::CheckParentComponent(entity->Model(), animation);
    _animation = animation;
    if (animation) EntityAnimation::SetLooping(*animation);
}

void CommonButtonForm::EditorBtn() {
    EntityObject* e = mEntity.Get();
    if (!e) return;
    // The editor edits an item that already has its path: IsEditor tells it so.
    switch (static_cast<EntityId>(KindOf(e))) {
        // The flag is set before the form is opened, so it already holds while the form starts up.
        // Kinds other than labels and texts have no editor here.
        case EntityId::LabelEntity:
            if (auto* label = dynamic_cast<LabelEntity*>(e)) label->IsEditor = true;
            UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::LabelEditForm, std::any(holo::Ref<EntityObject>(e)));
            break;
        case EntityId::VTextEntity:
            if (auto* text = dynamic_cast<VTextEntity*>(e)) text->IsEditor = true;
            UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::CommonEditForm, std::any(holo::Ref<EntityObject>(e)));
            break;
        default: break;
    }
}

void CommonButtonForm::ReplaceBtn() {
    EntityObject* e = mEntity.Get();
    // The item to replace is named before anything is requested, so it is known whenever the new
    // choice comes back.
    LoadEntityManager::Instance()->ReplaceEntity(e);
    std::string payload;
    switch (static_cast<EntityId>(KindOf(e))) {
        // Effects and models are picked from the host's materials and pictures from its files,
        // while a PasterEntity gets its replacement through a form of this program.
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
    // The item is removed by way of its line on the timeline; the row closes even when no timeline
    // is open.
    if (TimeLineForm* timeline = Timeline()) timeline->RemoveLine(e->BlockLine());
    Close();
}

void CommonButtonForm::CloseBtn() {
    // Undoes the scaling that UpdateUI enabled for this kind of item.
    if (auto* paster = dynamic_cast<PasterEntity*>(mEntity.Get()))
        paster->EnableScaling(false);
    if (TimeLineForm* timeline = Timeline()) timeline->CancelSelectEntity();
    Close(true);
}

// --- Slider panel ---

void CommonButtonForm::ConfigureSlider(holo::ui::Slider* slider, holo::ui::Text* minText,
                                       holo::ui::Text* maxText, holo::ui::Text* valueText,
                                       const CommonSliderData& data) {
    if (!slider)
        return;
    // The range is set before the value, so the value is held against the new limits and not those
    // of the previous sheet. ShowCommonSlider has already removed the old listeners, so none of
    // these steps reaches an item.
    slider->SetMinValue(static_cast<float>(data.minValue));
    slider->SetMaxValue(static_cast<float>(data.maxValue));
    // The value is set before the listener, so opening the panel never moves the item.
    slider->SetValueWithoutNotify(data.sliderDefaultValue);
    if (data.OnValueChanged)
        slider->onValueChanged.AddListener(data.OnValueChanged);
    if (minText)
        minText->SetText(std::to_string(data.minValue));
    if (maxText)
        maxText->SetText(std::to_string(data.maxValue));
    if (valueText) {
        holo::Ref<holo::ui::Text> label = valueText;
        // Shows what the slider really holds after its limits were applied, not the value asked
        // for.
        label->SetText(SliderValueText(slider->value()));
        // A second listener beside the one that moves the item, so the number follows the knob.
        slider->onValueChanged.AddListener([label](float v) {
            if (label)
                label->SetText(SliderValueText(v));
        });
    }
    // A tick under the track marks 0 when it lies inside the range.
    if (holo::Node* zero = slider->node()->Find("Image_Zero")) {
        const float span = static_cast<float>(data.maxValue - data.minValue);
        // The place of 0 as a fraction of the range. For -10 to 10 it is 10 / 20 = 0.5 and the
        // tick shows; for 0 to 10 it is 0 and for 1 to 10 it is negative, so the tick is hidden.
        const float at = span > 0 ? -static_cast<float>(data.minValue) / span : 0.0f;
        const bool inside = at > 0.0f && at < 1.0f;
        zero->SetActive(inside);
        auto* rt = zero->GetComponent<holo::ui::RectTransform>();
        auto* track = slider->node()->GetComponent<holo::ui::RectTransform>();
        if (inside && rt && track) {
            // The knob travels between the track's insets; the tick sits where its centre shows 0.
            constexpr float kKnobInset = 28.0f;
            const float width = track->Size().x;
            const float x =
                width > 2 * kKnobInset ? (kKnobInset + at * (width - 2 * kKnobInset)) / width : at;
            // The anchor is a fraction of the full track width. With 0 at 0.25 on a track 856
            // wide, the knob travels 800, so the tick goes to (28 + 200) / 856, about 0.27. A
            // track no wider than both insets uses the plain fraction.
            rt->SetAnchors({x, 0}, {x, 0});
        }
    }
}

// Opens one of three sheets: with slider1 a set of rows, otherwise a single slider or, when
// isSlider is false, the path list. It can be called while another sheet is open and then takes
// its place without sliding down first.
void CommonButtonForm::ShowCommonSlider(const CommonSliderData& slider, bool isSlider,
                                        const std::optional<CommonSliderData>& slider1,
                                        const std::optional<CommonSliderData>& slider2) {
    // A new set replaces the previous one's listeners.
    for (holo::ui::Slider* s : {slider_up, slider_mid, slider_s})
        if (s) s->onValueChanged.RemoveAllListeners();
    for (holo::ui::Button* b : {button_cancel, button_confirm})
        if (b) b->onClick.RemoveAllListeners();
    // The old m_shown has to be read before it is overwritten below, since it tells whether there
    // are path cards to remove.
    if (m_shown && !m_shown->isSlider && rec_pathcontent)
        for (const auto& child : rec_pathcontent->node()->Children()) holo::Node::Destroy(child.get());

    m_shown = Shown{slider, isSlider, slider1, slider2};
    if (g_pathscrollview) g_pathscrollview->SetActive(!isSlider);
    if (slider1) {
        if (g_slider_up) g_slider_up->SetActive(true);
        // The main data goes to the bottom slider; slider1 takes the top row and slider2, if
        // given, the middle.
        ConfigureSlider(slider_s, text_minvalue, text_maxvalue, text_value, slider);
        if (tmp_down_name) {
            tmp_down_name->SetIndex(slider.sliderName);
            tmp_down_name->node()->SetActive(true);
        }
        ConfigureSlider(slider_up, text_up_minvalue, text_up_maxvalue, text_up_value, *slider1);
        if (tmp_up_name) {
            tmp_up_name->SetIndex(slider1->sliderName);
            tmp_up_name->node()->SetActive(true);
        }
        if (slider2) {
            ConfigureSlider(slider_mid, text_mid_minvalue, text_mid_maxvalue, text_mid_value, *slider2);
            if (tmp_mid_name) {
                tmp_mid_name->SetIndex(slider2->sliderName);
                tmp_mid_name->node()->SetActive(true);
            }
        }
        // With several rows each has its own name and the title is a common one. A single sheet
        // instead uses its slider's name as the title and hides the row names.
        if (tmp_name) tmp_name->SetIndex(29);
    } else {
        if (g_slider_up) g_slider_up->SetActive(false);
        if (slider_s) slider_s->node()->SetActive(isSlider);
        if (isSlider) ConfigureSlider(slider_s, text_minvalue, text_maxvalue, text_value, slider);
        if (tmp_down_name) tmp_down_name->node()->SetActive(false);
        if (tmp_up_name) tmp_up_name->node()->SetActive(false);
        if (tmp_name) tmp_name->SetIndex(slider.sliderName);
    }
    // An earlier path sheet may have switched this slider off.
    if (slider1 && slider_s) slider_s->node()->SetActive(true);
    LayOutSheet(slider1.has_value(), isSlider);
    // Bound for this sheet only; HideCommonSlider removes them, so taps during the slide down do
    // nothing.
    if (button_cancel) button_cancel->onClick.AddListener([this] { CancelHandler(); });
    if (button_confirm) button_confirm->onClick.AddListener([this] { ConfirmHandler(); });
    // Stops at the lower edge of the safe area, clear of any inset at the bottom of the screen.
    SlideTo(holo::Screen::SafeArea().yMin());
}

void CommonButtonForm::CancelHandler() {
    EntityObject* e = mEntity.Get();
    if (!m_shown) return;
    // When the item is gone there is nothing to restore and the sheet is simply closed.
    if (e) {
        const CommonSliderData& s = m_shown->slider;
        // A set of rows is the position sheet, so all three position values return to their
        // defaults, moved or not.
        if (m_shown->slider1) {
            e->SetDepth(e->DepthDefaultValue);
            e->SetHorizontal(e->HorizontalDefaultValue);
            e->SetVertical(e->VerticalDefaultValue);
        } else if (s.type == SliderType::Thickness) {
            e->SetThickness(e->ThicknessDefaultValue);
        } else if (s.type == SliderType::Path && pathDefault) {
            // pathDefault is the path the item had when the cards were built. After setting it,
            // the code uses the returned entity, as ApplyPath does.
            EntityObject* entity = e->ObjectSetPath(e, pathDefault);
            TimeLineForm* timeline = Timeline();
            // Without an open timeline or its scale line, a factor of 1 is used.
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
    // Has to be last: it resets m_shown, which `s` above refers to.
    HideCommonSlider();
}

void CommonButtonForm::ConfirmHandler() {
    // A path sheet needs nothing here, because ApplyPath has called SetDefaultValue after each
    // choice.
    if (m_shown && m_shown->isSlider)
        if (EntityObject* e = mEntity.Get()) e->SetDefaultValue();
    HideCommonSlider();
}

void CommonButtonForm::HideCommonSlider() {
    SlideTo(kHiddenY);
    // Cut off at once, though the sheet is still sliding, so a late drag cannot change the item.
    for (holo::ui::Slider* s : {slider_up, slider_mid, slider_s})
        if (s) s->onValueChanged.RemoveAllListeners();
    for (holo::ui::Button* b : {button_cancel, button_confirm})
        if (b) b->onClick.RemoveAllListeners();
    if (m_shown && !m_shown->isSlider) {
        if (EntityObject* e = mEntity.Get()) e->InitBlcokLineWidth(e->BlockLine(), true);
        if (rec_pathcontent)
            for (const auto& child : rec_pathcontent->node()->Children()) holo::Node::Destroy(child.get());
    }
    // Marks that no sheet is open. From here on ApplyPath returns early, and a path bundle still
    // loading is dropped when it arrives.
    m_shown.reset();
}

// --- Sheet layout and docking ---

void CommonButtonForm::LayOutSheet(bool threeSliders, bool isSlider) {
    // Title line 128, then one 140-pixel row per slider or one row of path cards.
    constexpr float kTitle = 128, kRow = 140, kPad = 56, kPathRow = 232;
    // The heights come to 128 + 3 * 140 + 56 = 604 for three sliders, 128 + 140 + 56 = 324 for one
    // and 128 + 232 + 112 = 472 for paths. DockTimeline uses the result, so it has to be set
    // before the sheet moves.
    m_sheetHeight = threeSliders ? kTitle + 3 * kRow + kPad
                    : isSlider   ? kTitle + kRow + kPad
                                 : kTitle + kPathRow + 2 * kPad;
    if (rec_commonslider)
        rec_commonslider->SetSizeDelta({0, m_sheetHeight});
    if (auto* rt = slider_s ? slider_s->node()->GetComponent<holo::ui::RectTransform>() : nullptr) {
        // The single slider takes the first row; with three it is the last. The whole 120-pixel
        // height takes the finger; the track runs through its middle.
        const float top = threeSliders ? -452.0f : -172.0f;
        // A single slider starts 172 below the sheet's top, 44 under the title line; as the last
        // of three it sits two rows of 140 lower, at 452. It reaches 120 further down in both
        // cases.
        rt->SetOffsetMin({rt->offsetMin().x, top - 120});
        rt->SetOffsetMax({rt->offsetMax().x, top});
    }
    if (auto* rt = g_pathscrollview ? g_pathscrollview->GetComponent<holo::ui::RectTransform>()
                                    : nullptr) {
        // Insets of 56 at the bottom and 128 + 28 = 156 at the top leave 260 of the sheet's 472
        // for the cards.
        rt->SetOffsetMin({48, kPad});
        rt->SetOffsetMax({-48, -(kTitle + kPad / 2)});
    }
}

void CommonButtonForm::OnUpdate(float elapseSeconds, float realElapseSeconds) {
    UGuiForm::OnUpdate(elapseSeconds, realElapseSeconds);
    // Measured on every update because a tween moves the sheet, and the timeline has to follow it
    // on the way up and down.
    DockTimeline();
}

void CommonButtonForm::DockTimeline() {
    // The timeline rides on top of the sheet: it rises by however much of the sheet stands
    // above the action row, and the live view gives up that height.
    float raise = 0;
    // A hidden or unavailable form counts as no sheet, and the raise stays 0.
    if (rec_commonslider && node()->ActiveInHierarchy() && Available()) {
        auto* canvas = node()->GetComponentInParent<holo::ui::Canvas>();
        // World positions are divided by this factor to get canvas units, in which the sheet and
        // row heights are given; without a usable canvas it is 1.
        const float scale = canvas && canvas->scaleFactor() > 0 ? canvas->scaleFactor() : 1.0f;
        const auto* panel = node()->Find("Panel")
                                ? node()->Find("Panel")->GetComponent<holo::ui::RectTransform>()
                                : nullptr;
        const float barTop = (panel ? panel->offsetMin().y : 0.0f) + kActionRowHeight;
        const float sheetBottom = rec_commonslider->node()->Position().y / scale;
        // With the panel at 0, a sheet 324 high standing at 0 raises by 324 - 216 = 108. While its
        // top is still below the row the result is negative and becomes 0.
        raise = std::max(0.0f, std::round(sheetBottom + m_sheetHeight - barTop));
    }
    // Rounding to whole units makes this exact comparison dependable, so a resting sheet causes no
    // further calls to the other forms.
    if (raise == m_dock)
        return;
    m_dock = raise;
    if (TimeLineForm* timeline = Timeline())
        timeline->SetRaise(raise);
    if (auto* free =
            UIExtension::GetUIForm<FreeCreateForm>(GameEntry::UI(), UIFormId::FreeCreateForm))
        free->SetViewRaise(raise);
}

void CommonButtonForm::SlideTo(float worldY) {
    // Only starts the movement; DockTimeline reads the position it has reached on each update.
    if (rec_commonslider) holo::Tweens::MoveY(*rec_commonslider->node(), worldY, kSlideSeconds, holo::Ease::InOutQuad);
}


}  // namespace holostage
