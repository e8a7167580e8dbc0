// The ruler: owns the playhead value (1 at 00:00 down to 0 at 00:30 when ValueIsOne2Zero),
// advances it while playing, loops it at the end of the content, writes the time read-out, and
// keeps the list of every track's block. Lives on the timeline's main rectangle beside the
// ruler's BlockLine. Blocks are held weakly; main thread only.
#pragma once

#include <vector>

#include <holo/core/Component.h>

#include "timeline/BlockLine.h"

namespace holo::ui {
class Text;
}

namespace holostage {

class BlockLineDesign;

class ScaleLineDesign : public holo::Component {
    HOLO_COMPONENT(ScaleLineDesign)
public:
    bool ValueIsOne2Zero = true;

    BlockLine* Line() const { return _blockLine.Get(); }
    // Listeners of the playhead (empty signal when the ruler has no BlockLine).
    DragDotEvent& onValueChanged();

    // The playhead's ruler value, and setting it through the ruler's notifying setter.
    float Value() const;
    void SetValue(float value);
    // Tells the ruler's listeners its current value without changing it.
    void InvokeWithCurrentValue();

    // The loop point in ruler value units, clamped to [0, 1].
    float Percent() const { return percent; }
    void SetPercent(float value);

    void Play(bool run) { _run = run; }
    bool Running() const { return _run; }

    // Every track's block, in creation order (blocks already gone are skipped).
    std::vector<BlockLineDesign*> OnBlockDraged() const;
    void AddBlock(BlockLineDesign* block);
    void RemoveBlock(const BlockLineDesign* block);

    // Where the read-out "00:ss/00:30" is written each frame.
    void SetReadOut(holo::ui::Text* text);
    static std::string FormatTime(float rulerValue, bool valueIsOne2Zero = true);

    void Awake() override;
    void Update() override;
    void OnCloned(const holo::CloneMap& map) override;

private:
    holo::Ref<BlockLine> _blockLine;
    std::vector<holo::Ref<BlockLineDesign>> m_blocks;
    float percent = 0.0f;
    bool _run = false;
    holo::Ref<holo::ui::Text> m_readOut;
    DragDotEvent m_noListeners;
};

}  // namespace holostage
