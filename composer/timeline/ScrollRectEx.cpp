/*
 * Sorts the pointer input on the track list into three uses: a tap selects the track under it, a
 * mostly horizontal drag moves the playhead, and any other drag scrolls the list. OnPointerDown
 * assumes a tap, OnDrag withdraws that, and OnPointerUp acts on what is left. Once a drag has
 * moved the playhead with `isHorizontal` off, scrolling stays locked until OnEndDrag releases it.
 */
#include "timeline/ScrollRectEx.h"

#include <cmath>

#include <holo/core/Node.h>
#include <holo/ui/RectTransform.h>

#include "timeline/BlockLine.h"
#include "timeline/BlockLineDesign.h"
#include "timeline/CloneRefs.h"

namespace holostage {

using holo::ui::PointerEventData;

void ScrollRectEx::Awake() {
    // The ruler's BlockLine is expected exactly two levels up. If the hierarchy changes and it is
    // not found there, horizontal movement falls through to ordinary scrolling.
    holo::Node* parent = node()->Parent();
    holo::Node* grandParent = parent ? parent->Parent() : nullptr;
    mainBlockLine = grandParent ? grandParent->GetComponent<BlockLine>() : nullptr;
    mBlockParent = content ? content->node() : nullptr;
}

void ScrollRectEx::OnCloned(const holo::CloneMap& map) {
    ScrollRect::OnCloned(map);
    mainBlockLine = timeline::Remap(mainBlockLine, map);
    // This reference is to a node, not a component, so it goes through the map directly instead of
    // through Remap.
    mBlockParent = mBlockParent ? holo::Ref<holo::Node>(map.Map(mBlockParent.Get())) : mBlockParent;
    mBlockLineList.clear();
    isPointClick = false;
    m_scrollEnabled = true;
}

// A movement of (5, 3) drags the playhead, while (4, 4) and (0, 0) do not and are left to
// scrolling.
bool ScrollRectEx::IsPlayheadDrag(holo::Vec2 delta) {
    // The angle to the up direction lies strictly between 45 and 135 degrees exactly when the
    // movement is more horizontal than vertical; compared directly, 45 degrees stays exact.
    return std::abs(delta.x) > std::abs(delta.y);
}

void ScrollRectEx::OnPointerDown(PointerEventData&) {
    isPointClick = true;
}

void ScrollRectEx::OnPointerUp(PointerEventData& eventData) {
    if (!isPointClick)
        return;
    isPointClick = false;
    // Rebuilt on each tap from the content's current children, so no one has to report tracks that
    // were added or removed. Tracks already waiting for destruction are left out.
    mBlockLineList.clear();
    if (holo::Node* parent = mBlockParent.Get())
        for (const auto& child : parent->Children())
            if (!child->IsDestroyPending())
                if (BlockLine* line = child->GetComponent<BlockLine>())
                    mBlockLineList.emplace_back(line);
    // Copied first: selecting opens the edit panel, which may change the list.
    const auto lines = mBlockLineList;
    for (const auto& ref : lines) {
        // Checked again for each entry, because selecting an earlier one may have destroyed this
        // track.
        BlockLine* line = ref.Get();
        auto* rect = line ? line->node()->GetComponent<holo::ui::RectTransform>() : nullptr;
        if (!rect || !BlockLine::OnPointerInRect(*rect, eventData))
            continue;
        if (auto* block = line->node()->GetComponent<BlockLineDesign>())
            block->SendSelectEntity();
    }
}

void ScrollRectEx::OnBeginDrag(PointerEventData& eventData) {
    ScrollRect::OnBeginDrag(eventData);
}

void ScrollRectEx::OnDrag(PointerEventData& eventData) {
    isPointClick = false;
    BlockLine* ruler = mainBlockLine.Get();
    // The direction is judged from this event's movement alone, not from the whole drag, so a drag
    // that began as a scroll can still turn into a playhead drag.
    if (ruler && IsPlayheadDrag(eventData.delta)) {
        // With `isHorizontal` off the ruler is enabled and the list locked, so a later vertical
        // wobble in the same drag does not scroll. With it on, the ruler is disabled and scrolling
        // stays available.
        ruler->SetEnabled(!isHorizontal);
        m_scrollEnabled = isHorizontal;
        // Works on a copy, so the vertical movement is removed for the ruler without altering the
        // event that the caller owns.
        PointerEventData horizontal = eventData;
        horizontal.delta.y = 0.0f;
        ruler->OnDrag(horizontal);
        return;
    }
    if (m_scrollEnabled)
        ScrollRect::OnDrag(eventData);
}

void ScrollRectEx::OnEndDrag(PointerEventData& eventData) {
    // Lifts the lock for the next drag; without this the list would stay unscrollable after a
    // playhead drag.
    m_scrollEnabled = true;
    ScrollRect::OnEndDrag(eventData);
}

}  // namespace holostage

// --- Layout ---

#include <holo/ui/Layout.h>

namespace holostage {
// {"type": "ScrollRectEx", "content": "Viewport/Content", "viewport": "Viewport",
//  "horizontal": false, "vertical": true, "isHorizontal": false}
static const bool s_layoutScrollRectEx = [] {
    holo::ui::RegisterLayoutComponent(
        "ScrollRectEx", [](holo::Node& node, const holo::Json& desc, holo::ui::LayoutContext& ctx) {
            auto* scroll = node.AddComponent<ScrollRectEx>();
            // A missing or non-boolean key leaves the component's own default in place.
            auto flag = [&desc](const char* key, bool& out) {
                if (auto it = desc.find(key); it != desc.end() && it->is_boolean())
                    out = it->get<bool>();
            };
            flag("horizontal", scroll->horizontal);
            flag("vertical", scroll->vertical);
            flag("inertia", scroll->inertia);
            flag("isHorizontal", scroll->isHorizontal);
            if (auto it = desc.find("elasticity"); it != desc.end() && it->is_number())
                scroll->elasticity = it->get<float>();
            if (auto it = desc.find("movementType"); it != desc.end() && it->is_string()) {
                const std::string m = it->get<std::string>();
                // A string that matches neither name gives Elastic, whereas a missing key does not
                // touch the component's setting.
                scroll->movementType = m == "clamped" ? holo::ui::ScrollRect::MovementType::Clamped
                                       : m == "unrestricted"
                                           ? holo::ui::ScrollRect::MovementType::Unrestricted
                                           : holo::ui::ScrollRect::MovementType::Elastic;
            }
            // The path callbacks hold a Ref and look the component up again, so one that has gone
            // by the time a path resolves is skipped.
            holo::Ref<ScrollRectEx> self(scroll);
            for (const char* key : {"content", "viewport"}) {
                auto it = desc.find(key);
                if (it == desc.end() || !it->is_string())
                    continue;
                // Worked out now and captured as a bool, so one callback can serve both keys.
                const bool isContent = std::string(key) == "content";
                ctx.Resolve(node, it->get<std::string>(), [self, isContent](holo::Node* target) {
                    ScrollRectEx* s = self.Get();
                    if (!s)
                        return;
                    auto* rect = target->GetComponent<holo::ui::RectTransform>();
                    if (isContent)
                        s->content = rect;
                    else
                        s->viewport = rect;
                });
            }
        });
    return true;
}();
}  // namespace holostage
