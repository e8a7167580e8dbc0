/*
 * Ties one timeline block to the playhead and to the item it drives. Awake subscribes to two
 * signals: the ruler's, which runs through OnScaleLineDrag and LocalProgress to the target, and
 * the block's own BlockLine, which takes the same path and then recomputes where the block ends.
 * The end fractions of the blocks on the ruler's list together give its loop point, so resizing or
 * moving one block can shift the loop for the whole timeline. Selection is a separate path, from
 * SendSelectEntity to the form and its edit panel.
 */
#include "timeline/BlockLineDesign.h"

#include <algorithm>
#include <cmath>

#include <holo/core/Log.h>
#include <holo/core/Node.h>
#include <holo/ui/Image.h>
#include <holo/ui/RectTransform.h>

#include "bridge/GameEntry.h"
#include "bridge/UIExtension.h"
#include "entities/EntityObject.h"
#include "entities/PasterEntity.h"
#include "screens/CommonButtonForm.h"
#include "timeline/BlockLine.h"
#include "timeline/CloneRefs.h"
#include "timeline/ScaleLineDesign.h"
#include "timeline/TimeLineForm.h"

namespace holostage {

// --- Target ---

BlockTargetRef& BlockTargetRef::operator=(IBlockLineTarget* target) {
    m_target = target;
    // The interface itself has no lifetime tracking, so the cast looks for a scene object behind
    // it. A target that is not one is kept as a plain pointer, and its owner must clear it here
    // before destroying it.
    auto* object = dynamic_cast<holo::Object*>(target);
    m_life = object;
    m_hasLife = object != nullptr;
    return *this;
}

// m_hasLife tells a destroyed scene object from a target that never was one; an empty m_life alone
// would look the same for both.
IBlockLineTarget* BlockTargetRef::Get() const {
    if (m_hasLife && !m_life)
        return nullptr;
    return m_target;
}

// --- Life cycle ---

void BlockLineDesign::Awake() {
    _blockLine = node()->GetComponent<BlockLine>();
    if (BlockLine* line = _blockLine.Get()) {
        // The callbacks capture a Ref instead of `this`, so a signal that fires after the block is
        // gone does nothing.
        holo::Ref<BlockLineDesign> self(this);
        m_sliderListener = line->onValueChanged().AddListener([self](float value) {
            if (BlockLineDesign* block = self.Get())
                block->OnSliderDrag(value);
        });
    }
    // A track placed outside the form's subtree falls back to the open form. With neither, the
    // ruler stays empty and the block simply does not follow a playhead.
    TimeLineForm* form = node()->GetComponentInParent<TimeLineForm>();
    if (!form && GameEntry::Framework())
        form = UIExtension::GetUIForm<TimeLineForm>(GameEntry::UI(), UIFormId::TimeLineForm);
    _timeLineForm = form;
    _scaleLineDesign = form ? form->GetScaleLineDesign() : nullptr;
    if (ScaleLineDesign* ruler = _scaleLineDesign.Get()) {
        holo::Ref<BlockLineDesign> self(this);
        m_scaleListener = ruler->onValueChanged().AddListener([self](float value) {
            if (BlockLineDesign* block = self.Get())
                block->OnScaleLineDrag(value);
        });
        ruler->AddBlock(this);
    }
    HideSelectSlider();
}

// Drops both links to the ruler: the listener, and the list entry that would otherwise be left as
// an empty reference.
void BlockLineDesign::OnDestroy() {
    DetachFromScaleLine();
    if (ScaleLineDesign* ruler = _scaleLineDesign.Get())
        ruler->RemoveBlock(this);
}

void BlockLineDesign::DetachFromScaleLine() {
    // Id 0 means not subscribed, so a track that was detached before its removal can pass through
    // here again from OnDestroy.
    if (ScaleLineDesign* ruler = _scaleLineDesign.Get(); ruler && m_scaleListener)
        ruler->onValueChanged().RemoveListener(m_scaleListener);
    m_scaleListener = 0;
}

void BlockLineDesign::OnCloned(const holo::CloneMap& map) {
    BlockParent = timeline::Remap(BlockParent, map);
    Slider = timeline::Remap(Slider, map);
    RectHolder = timeline::Remap(RectHolder, map);
    mSelectImage = timeline::Remap(mSelectImage, map);
    // These belong to the original's context and are looked up by Awake. The listener ids are
    // zeroed as well, because a copied id names the original's subscription and detaching the
    // clone would then cut the original off.
    _blockLine.Reset();
    _scaleLineDesign.Reset();
    _timeLineForm.Reset();
    Target = nullptr;
    endPercent = 0.0f;
    m_scaleListener = m_sliderListener = 0;
    removing = false;
}

// --- Geometry ---

float BlockLineDesign::Width(const holo::Ref<holo::ui::RectTransform>& rect) const {
    const holo::ui::RectTransform* r = rect.Get();
    return r ? r->rect().width : 0.0f;
}

void BlockLineDesign::SetWidth(float width) {
    if (!std::isfinite(width) || width < 0.0f) {
        spdlog::warn("timeline block width {} is not a length; 0 is used", width);
        width = 0.0f;
    }
    if (holo::ui::RectTransform* slider = Slider.Get())
        slider->SetSizeDelta({width, 0.0f});
    // The holder ends one block width short of the lane, which leaves it the range the block's
    // start can move in. In a lane of 1000 with a block of 200 the holder is 800 wide, so value 1
    // puts the block's end exactly at 1000.
    if (holo::ui::RectTransform* holder = RectHolder.Get())
        holder->SetOffsetMax({-width, -10.0f});
    // The rects read by CalculateEndPercent may still hold the old layout, so the work waits for
    // the end of the frame. An inactive block computes at once instead of starting a routine.
    if (IsActiveAndEnabled())
        StartRoutine(CalculateEndPercentAfterLayout());
    else
        CalculateEndPercent();
}

holo::Routine BlockLineDesign::CalculateEndPercentAfterLayout() {
    co_await holo::EndOfFrame();
    CalculateEndPercent();
}

namespace {
bool Excluded(const BlockLineDesign& block) {
    const IBlockLineTarget* target = block.Target.Get();
    return target && target->ExcludedDutation();
}

// The ruler's loop point for content that ends at fraction `end` of the track.
float LoopPointFor(const ScaleLineDesign& ruler, float end) {
    const float m = std::clamp(end, 0.0f, 1.0f);
    return ruler.ValueIsOne2Zero ? 1.0f - m : m;
}
}  // namespace

// Stores this block's end as a fraction of the lane, then sets the ruler's loop point to the
// latest end on its list. With W 1000, S 200, H 800 and b 0.5 the end is (200 + 400) / 1000 = 0.6;
// if no other block ends later, a ruler that counts down loops at 0.4. An excluded block returns
// first and leaves both values as they were.
void BlockLineDesign::CalculateEndPercent() {
    if (Excluded(*this))
        return;
    const float W = Width(BlockParent), S = Width(Slider), H = Width(RectHolder);
    const float b = _blockLine ? _blockLine->value() : 0.0f;
    // A lane without width has no geometry to go by: the block is taken to run to the end.
    endPercent = W > 0.0f ? (S + b * H) / W : 1.0f;
    if (!std::isfinite(endPercent))
        endPercent = 1.0f;
    ScaleLineDesign* ruler = _scaleLineDesign.Get();
    if (!ruler)
        return;
    float m = 0.0f;
    for (BlockLineDesign* block : ruler->OnBlockDraged())
        if (!Excluded(*block))
            m = std::max(m, block->endPercent);
    ruler->SetPercent(LoopPointFor(*ruler, m));
}

void BlockLineDesign::OnRelease() {
    ScaleLineDesign* ruler = _scaleLineDesign.Get();
    if (!ruler)
        return;
    // Kept apart from the maximum, since m = 0 would also result from an empty list and would put
    // the loop point at the start of the timeline.
    bool any = false;
    float m = 0.0f;
    for (BlockLineDesign* block : ruler->OnBlockDraged()) {
        if (block == this || Excluded(*block))
            continue;
        any = true;
        m = std::max(m, block->endPercent);
    }
    // With no content left the loop runs over the whole timeline.
    if (!any) {
        ruler->SetPercent(ruler->ValueIsOne2Zero ? 0.0f : 1.0f);
        return;
    }
    ruler->SetPercent(LoopPointFor(*ruler, m));
}

// Returns how much of the block the playhead has passed, without clamping: negative before the
// block starts and above 1 after its end. With W 1000, S 200, H 800, b 0.5 and a count-down ruler
// at 0.45, e is 0.55 and p = (550 - 400) / 200 = 0.75, so the target is told 0.25.
float BlockLineDesign::LocalProgress(float rulerValue) const {
    const float W = Width(BlockParent), S = Width(Slider), H = Width(RectHolder);
    // A block without length has been passed completely.
    if (!(S > 0.0f))
        return 1.0f;
    const float b = _blockLine ? _blockLine->value() : 0.0f;
    const ScaleLineDesign* ruler = _scaleLineDesign.Get();
    const float e = (!ruler || ruler->ValueIsOne2Zero) ? 1.0f - rulerValue : rulerValue;
    const float p = (e * W - b * H) / S;
    return std::isfinite(p) ? p : 1.0f;
}

void BlockLineDesign::OnScaleLineDrag(float value) {
    if (IBlockLineTarget* target = Target.Get())
        target->OnSliderDrag(1.0f - LocalProgress(value));
}

void BlockLineDesign::OnSliderDrag(float) {
    // The playhead has not moved, but the block has moved under it, so the item's progress is
    // refreshed from the ruler's current value. The signal's own argument is not needed, as the
    // geometry reads the BlockLine directly.
    if (ScaleLineDesign* ruler = _scaleLineDesign.Get())
        OnScaleLineDrag(ruler->Value());
    CalculateEndPercent();
}

// --- Selection ---

void BlockLineDesign::HideSelectSlider() {
    if (holo::ui::Image* mark = mSelectImage.Get()) {
        mark->SetEnabled(false);
        // The hidden mark also stops taking pointer hits, so it cannot catch presses meant for
        // what lies beneath it.
        mark->raycastTarget = false;
    }
}

void BlockLineDesign::ShowSelectSlider() {
    if (holo::ui::Image* mark = mSelectImage.Get()) {
        mark->SetEnabled(true);
        mark->raycastTarget = true;
    }
}

// The mark's enabled state is the record of the selection on the block; there is no second flag to
// keep in step.
bool BlockLineDesign::Selected() const {
    const holo::ui::Image* mark = mSelectImage.Get();
    return mark && mark->Enabled();
}

void BlockLineDesign::SendSelectEntity() {
    TimeLineForm* form = _timeLineForm.Get();
    if (!form)
        return;
    auto* entity = dynamic_cast<EntityObject*>(Target.Get());
    // Also covers a target that is no entity while nothing is selected, as both sides are then
    // null.
    if (form->SelectEntity() == entity)
        return;
    if (!entity) {
        form->CancelSelectEntity();
        return;
    }
    form->mSelectEntity = entity;
    entity->SetBlockLine(this);
    if (ScaleLineDesign* ruler = _scaleLineDesign.Get())
        for (BlockLineDesign* block : ruler->OnBlockDraged()) {
            // This block's own mark is hidden here too, so ShowSelectSlider has to come after the
            // loop.
            block->HideSelectSlider();
            if (auto* paster = dynamic_cast<PasterEntity*>(block->Target.Get()))
                paster->EnableScaling(false);
        }
    ShowSelectSlider();
    if (!GameEntry::Framework())
        return;
    // The panel gets a Ref<EntityObject> inside the any; std::any_cast needs exactly that type to
    // read it back.
    const std::any userData{holo::Ref<EntityObject>(entity)};
    if (auto* panel =
            UIExtension::GetUIForm<CommonButtonForm>(GameEntry::UI(), UIFormId::CommonButtonForm))
        panel->UpdateUI(userData);
    else
        UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::CommonButtonForm, userData);
}

}  // namespace holostage

// --- Layout ---

#include <holo/ui/Layout.h>

namespace holostage {
// {"type": "BlockLineDesign", "BlockParent": "BlockParent", "Slider":
// "BlockParent/RectHolder/Slider",
//  "RectHolder": "BlockParent/RectHolder", "mSelectImage":
//  "BlockParent/RectHolder/Slider/Image_Select"}
static const bool s_layoutBlockLineDesign = [] {
    holo::ui::RegisterLayoutComponent("BlockLineDesign", [](holo::Node& node,
                                                            const holo::Json& desc,
                                                            holo::ui::LayoutContext& ctx) {
        auto* block = node.AddComponent<BlockLineDesign>();
        timeline::BindLayoutRef(node, desc, "BlockParent", ctx, block,
                                &BlockLineDesign::BlockParent);
        timeline::BindLayoutRef(node, desc, "Slider", ctx, block, &BlockLineDesign::Slider);
        timeline::BindLayoutRef(node, desc, "RectHolder", ctx, block, &BlockLineDesign::RectHolder);
        timeline::BindLayoutRef(node, desc, "mSelectImage", ctx, block,
                                &BlockLineDesign::mSelectImage);
    });
    // The value is unused; initializing the static is what runs the registration before the layout
    // name is needed.
    return true;
}();
}  // namespace holostage
