// One track's block: links the block to the item it drives, turns the playhead position into
// the item's local animation progress, works out where the block ends, and shows whether the
// item is selected. Lives on the root of each track node, beside TrackLine and BlockLine.
//
// Geometry, in the track's pixels: W = width of BlockParent (the whole lane), S = width of the
// block (Slider), H = width of RectHolder (where the block's start moves, W - S), b = the
// block's BlockLine value. The block spans [b H, b H + S]; the playhead at elapsed fraction e
// has passed p = (e W - b H) / S of it. The target is held weakly when it is a scene object.
// Main thread only.
#pragma once

#include <holo/core/Component.h>
#include <holo/core/Object.h>
#include <holo/core/Signal.h>

#include "timeline/IBlockLineTarget.h"

namespace holo::ui {
class Image;
class RectTransform;
}  // namespace holo::ui

namespace holostage {

class BlockLine;
class ScaleLineDesign;
class TimeLineForm;

// A block's target: reads as empty once a target that is a scene object has been destroyed.
class BlockTargetRef {
public:
    BlockTargetRef() = default;
    BlockTargetRef(IBlockLineTarget* target) { *this = target; }
    BlockTargetRef& operator=(IBlockLineTarget* target);
    IBlockLineTarget* Get() const;
    operator IBlockLineTarget*() const { return Get(); }
    IBlockLineTarget* operator->() const { return Get(); }
    explicit operator bool() const { return Get() != nullptr; }

private:
    IBlockLineTarget* m_target = nullptr;
    holo::Ref<holo::Object> m_life;
    bool m_hasLife = false;
};

class BlockLineDesign : public holo::Component {
    HOLO_COMPONENT(BlockLineDesign)
public:
    // Set in the track template.
    holo::Ref<holo::ui::RectTransform> BlockParent;
    holo::Ref<holo::ui::RectTransform> Slider;
    holo::Ref<holo::ui::RectTransform> RectHolder;
    holo::Ref<holo::ui::Image> mSelectImage;

    BlockTargetRef Target;

    BlockLine* Line() const { return _blockLine.Get(); }
    float EndPercent() const { return endPercent; }

    // The block's length in pixels; its end is worked out once the layout has followed.
    void SetWidth(float width);
    void CalculateEndPercent();
    // Before the block is removed: the loop point without it.
    void OnRelease();
    // A tap on the track: selects its item and opens (or retargets) the edit panel.
    void SendSelectEntity();
    void HideSelectSlider();
    void ShowSelectSlider();
    bool Selected() const;

    // The item's local progress at the playhead, and the value its target is told (1 - p).
    float LocalProgress(float rulerValue) const;
    void OnScaleLineDrag(float value);
    void OnSliderDrag(float value);

    // Stops following the playhead (the track is being removed).
    void DetachFromScaleLine();
    // Set while the timeline removes this block, so a removal it causes cannot recurse.
    bool removing = false;

    void Awake() override;
    void OnDestroy() override;
    void OnCloned(const holo::CloneMap& map) override;

private:
    holo::Routine CalculateEndPercentAfterLayout();
    float Width(const holo::Ref<holo::ui::RectTransform>& rect) const;

    holo::Ref<BlockLine> _blockLine;
    holo::Ref<ScaleLineDesign> _scaleLineDesign;
    holo::Ref<TimeLineForm> _timeLineForm;
    float endPercent = 0.0f;
    holo::Signal<float>::Id m_scaleListener = 0;
    holo::Signal<float>::Id m_sliderListener = 0;
};

}  // namespace holostage
