// The track list's scroll view, routing touches: a tap selects the track under the finger, a
// mostly horizontal drag (between 45 and 135 degrees from vertical, exclusive) scrubs the
// playhead instead of scrolling, and every other drag scrolls the list. Once a drag has been
// handed to the playhead the list stays still until the finger lifts. Main thread only.
#pragma once

#include <vector>

#include <holo/ui/ScrollRect.h>

namespace holostage {

class BlockLine;

class ScrollRectEx : public holo::ui::ScrollRect,
                     public holo::ui::IPointerDownHandler,
                     public holo::ui::IPointerUpHandler {
    HOLO_COMPONENT(ScrollRectEx)
public:
    // From the layout; the track list scrolls vertically.
    bool isHorizontal = false;

    BlockLine* MainBlockLine() const { return mainBlockLine.Get(); }
    // Whether a drag with this movement goes to the playhead.
    static bool IsPlayheadDrag(holo::Vec2 delta);

    void OnPointerDown(holo::ui::PointerEventData& eventData) override;
    void OnPointerUp(holo::ui::PointerEventData& eventData) override;
    void OnBeginDrag(holo::ui::PointerEventData& eventData) override;
    void OnDrag(holo::ui::PointerEventData& eventData) override;
    void OnEndDrag(holo::ui::PointerEventData& eventData) override;

    void Awake() override;
    void OnCloned(const holo::CloneMap& map) override;

private:
    holo::Ref<BlockLine> mainBlockLine;
    holo::Ref<holo::Node> mBlockParent;
    std::vector<holo::Ref<BlockLine>> mBlockLineList;
    bool isPointClick = false;
    // The list follows drags; off while a drag belongs to the playhead.
    bool m_scrollEnabled = true;
};

}  // namespace holostage
