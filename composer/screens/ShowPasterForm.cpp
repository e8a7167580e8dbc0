/*
 * Runs the bottom sheet on which the user picks a picture for one sticker entity. OnOpen settles
 * the target and whether it already has a picture, then InitPasterUI fills the grid, sizes the
 * sheet against the timeline and slides it up to the safe area's lower edge. Toggles write
 * straight to the target, so the two buttons only decide what becomes of a change already made,
 * and both leave through HideCommonSlider. The fields mPaster, isReplace and mImageIndex carry the
 * state from opening to cancelling.
 */
#include "screens/ShowPasterForm.h"

#include <algorithm>

#include <holo/anim/Tween.h>
#include <holo/core/Log.h>
#include <holo/core/Time.h>
#include <holo/ui/Button.h>
#include <holo/ui/Canvas.h>
#include <holo/ui/Image.h>
#include <holo/ui/Input.h>
#include <holo/ui/RectTransform.h>
#include <holo/ui/ScrollRect.h>
#include <holo/ui/Text.h>
#include <holo/ui/Toggle.h>
#include <holo/ui/ToggleGroup.h>

#include "bridge/EntityExtension.h"
#include "bridge/GameEntry.h"
#include "bridge/LayoutComponents.h"
#include "bridge/UIExtension.h"
#include "entities/PasterEntity.h"
#include "entities/PasterSprites.h"
#include "timeline/TimeLineForm.h"

namespace holostage {

HOLO_LAYOUT_COMPONENT(ShowPasterForm);

namespace {
// The grid: seven stickers a row, 120-pixel cells.
constexpr int kColumns = 7;
constexpr float kCell = 120.0f;
constexpr float kRowGap = 24.0f;
}  // namespace

void ShowPasterForm::OnInit(const std::any& userData) {
    UGuiForm::OnInit(userData);
    g_pasterscrollview =
        FindControl<holo::ui::ScrollRect>("Panel/Rec_PasterPanel/G_PasterScrollView");
    button_cancel = FindControl<holo::ui::Button>("Panel/Rec_PasterPanel/line/Button_Cancel");
    button_confirm = FindControl<holo::ui::Button>("Panel/Rec_PasterPanel/line/Button_Confirm");
    image_bottom = FindControl<holo::ui::Image>("Image_bottom");
    rec_pasterpanel = FindControl<holo::ui::RectTransform>("Panel/Rec_PasterPanel");
    rec_pastercontent = FindControl<holo::ui::RectTransform>(
        "Panel/Rec_PasterPanel/G_PasterScrollView/Viewport/Rec_PasterContent");
    if (button_cancel)
        button_cancel->onClick.AddListener([this] { CancelBtn(); });
    if (button_confirm)
        button_confirm->onClick.AddListener([this] { ConfirmBtn(); });
}

// The static cast holds because OnOpen, the place that assigns mPaster here, stores nothing but a
// PasterEntity. The result is null when no sticker was ever given or the reference no longer
// resolves.
PasterEntity* ShowPasterForm::Paster() const {
    return static_cast<PasterEntity*>(mPaster.Get());
}

void ShowPasterForm::OnOpen(const std::any& userData) {
    UGuiForm::OnOpen(userData);
    PasterEntity* paster = nullptr;
    // A reference to an entity of another kind gives null from the dynamic cast and is then
    // treated like missing data: mPaster and isReplace stay as they were.
    if (const auto* ref = std::any_cast<holo::Ref<EntityObject>>(&userData))
        paster = dynamic_cast<PasterEntity*>(ref->Get());
    else if (const auto* raw = std::any_cast<PasterEntity*>(&userData))
        paster = *raw;
    if (paster) {
        mPaster = paster;
        isReplace = paster->PasterImage() != nullptr;
    }
    // The sheet is put at its hidden height first, so the slide started by InitPasterUI begins
    // below the screen even if an earlier slide left it elsewhere.
    if (rec_pasterpanel) {
        holo::Vec3 p = rec_pasterpanel->node()->Position();
        rec_pasterpanel->node()->SetPosition({p.x, kHiddenY, p.z});
    }
    InitPasterUI();
}

void ShowPasterForm::InitPasterUI() {
    PasterEntity* paster = Paster();
    // Returning here, or below when the template is missing, leaves the sheet at kHiddenY because
    // SlideTo is not reached.
    if (!rec_pastercontent || !paster)
        return;
    std::any loaded = GameEntry::Resource().LoadAssetNow(kToggleTemplate);
    const auto* tree = std::any_cast<std::shared_ptr<holo::Node>>(&loaded);
    if (!tree || !*tree) {
        spdlog::error("sticker toggle template '{}' is missing", kToggleTemplate);
        return;
    }
    auto* group = rec_pastercontent->node()->GetComponent<holo::ui::ToggleGroup>();
    // The width is read right after a full layout pass; without it the gap could be worked out
    // from a stale size.
    holo::ui::Canvas::LayoutAll();
    const float width = rec_pastercontent->rect().width;
    // Spare width is shared among the six gaps between seven cells. A content width of 960 leaves
    // 960 - 840 = 120, so the gap is 20; sticker 9 then sits in column 2, row 1, at x = 2 * 140 =
    // 280 and y = -144. A narrower content gets gap 0.
    const float gap =
        kColumns > 1 ? std::max(0.0f, (width - kColumns * kCell) / (kColumns - 1)) : 0.0f;
    std::vector<holo::ui::Toggle*> toggles;
    holo::Ref<holo::Component> target = mPaster;
    for (int n = 0; n < PasterSprites::kCount; ++n) {
        holo::Node* item = holo::Node::Instantiate(**tree, rec_pastercontent->node());
        item->SetName("Toggle_Paster" + std::to_string(n));
        item->SetLocalScale({1, 1, 1});
        item->SetLocalPosition({0, 0, 0});
        if (auto* rt = item->GetComponent<holo::ui::RectTransform>())
            rt->SetAnchoredPosition(
                {(n % kColumns) * (kCell + gap), -(n / kColumns) * (kCell + kRowGap)});
        if (holo::Node* picture = item->Find("Image"))
            if (auto* image = picture->GetComponent<holo::ui::Image>())
                image->SetSprite(PasterSprites::Thumbnail(n));
        auto* toggle = item->GetComponent<holo::ui::Toggle>();
        if (!toggle)
            continue;
        if (group)
            toggle->SetGroup(group);
        // n is the toggle's place in the freshly built list.
        toggle->onValueChanged.AddListener([target, n](bool on) {
            if (!on)
                return;
            if (auto* p = static_cast<PasterEntity*>(target.Get()))
                p->SetPasterImage(n);
        });
        toggles.push_back(toggle);
    }
    // The listeners ignore "off", so this pass changes no sticker. Turning one toggle on
    // afterwards goes through its listener, which is how a new sticker gets picture 0.
    for (holo::ui::Toggle* t : toggles) t->SetIsOn(false);
    int index = 0;
    if (isReplace) {
        // A negative sticker number falls back to 0. The number is remembered before the user
        // picks anything, since CancelBtn puts it back.
        index = std::max(0, paster->StickerNumber());
        mImageIndex = index;
    }
    if (index < static_cast<int>(toggles.size()))
        toggles[static_cast<std::size_t>(index)]->SetIsOn(true);
    const float bottom = holo::Screen::SafeArea().yMin();
    FitAboveTracks(bottom);
    SlideTo(bottom);
    if (image_bottom)
        if (auto* rt = image_bottom->node()->GetComponent<holo::ui::RectTransform>())
            rt->SetOffsetMax({0, bottom});
}

void ShowPasterForm::FitAboveTracks(float bottom) {
    auto* timeline = UIExtension::GetUIForm<TimeLineForm>(GameEntry::UI(), UIFormId::TimeLineForm);
    holo::Node* viewport =
        timeline && timeline->g_scrollview ? timeline->g_scrollview->Find("Viewport") : nullptr;
    auto* list = viewport ? viewport->GetComponent<holo::ui::RectTransform>() : nullptr;
    auto* canvas = node()->GetComponentInParent<holo::ui::Canvas>();
    if (!rec_pasterpanel || !list || !canvas)
        return;
    holo::ui::RectTransform::LayoutTree(*timeline->node());
    const auto c = list->GetWorldCorners();
    // The highest of the four corners is taken, so the result does not depend on their order. With
    // the top at 1500, bottom at 60 and a scale factor of 2, the sheet becomes 720 canvas units
    // high. The floor on the scale keeps the division away from zero.
    const float top = std::max({c[0].y, c[1].y, c[2].y, c[3].y});
    const float scale = std::max(canvas->rootCanvas()->scaleFactor(), 1e-3f);
    // A sheet that stopped short of the list's top would cut a track through its middle; the
    // rows it reaches are hidden whole and the ruler above stays in sight.
    const float height = (top - bottom) / scale;
    if (height > 0.0f)
        rec_pasterpanel->SetSizeDelta({rec_pasterpanel->sizeDelta().x, height});
}

void ShowPasterForm::ConfirmBtn() {
    HideCommonSlider();
}

void ShowPasterForm::CancelBtn() {
    // The reference is copied before the form closes, so the rest of the method does not depend on
    // what closing does to mPaster.
    holo::Ref<holo::Component> paster = mPaster;
    HideCommonSlider();
    auto* p = static_cast<PasterEntity*>(paster.Get());
    if (!p)
        return;
    if (isReplace) {
        p->SetPasterImage(mImageIndex);
        return;
    }
    auto* timeline = UIExtension::GetUIForm<TimeLineForm>(GameEntry::UI(), UIFormId::TimeLineForm);
    if (timeline && p->BlockLine()) {
        timeline->RemoveLine(p->BlockLine());
    } else {
        // Cancelled before its track was made: the new sticker goes all the same.
        p->UnLoadModel();
        // The reference is resolved again because unloading the model may already have taken the
        // entity away.
        if (PasterEntity* still = static_cast<PasterEntity*>(paster.Get());
            still && still->Available())
            EntityExtension::HideEntity(GameEntry::Entity(), still);
    }
}

void ShowPasterForm::HideCommonSlider() {
    if (PasterEntity* paster = Paster())
        paster->EnableScaling(false);
    SlideTo(kHiddenY);
    if (rec_pastercontent)
        for (const auto& child : rec_pastercontent->node()->Children())
            holo::Node::Destroy(child.get());
    Close();
}

void ShowPasterForm::SlideTo(float worldY) {
    if (rec_pasterpanel)
        holo::Tweens::MoveY(*rec_pasterpanel->node(), worldY, kSlideSeconds, holo::Ease::InOutQuad);
}

}  // namespace holostage
