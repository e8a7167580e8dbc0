/*
 * Turns touches into press, click, drag, drop, hover and selection events on UI nodes. In the
 * engine's input phase the most recently enabled system brings the layout up to date, then
 * raycasts each touch and takes it through press, move and drag handling. What a pointer pressed,
 * drags and hovers is kept between frames in one record per display and finger, which is dropped
 * at release. Handlers run in the middle of this and can change the selection or the event data,
 * so the order of steps matters.
 */
#include "holo/ui/EventSystem.h"

#include <algorithm>
#include <exception>

#include "holo/core/Engine.h"
#include "holo/core/Time.h"
#include "holo/ui/Canvas.h"
#include "holo/ui/GraphicRaycaster.h"
#include "holo/ui/Input.h"

namespace holo::ui {

namespace {
// Enabled systems in the order they were enabled; the last is the current one, and disabling it
// hands the role back to the one before.
std::vector<EventSystem*>& Registry() {
    static std::vector<EventSystem*> all;
    return all;
}

// Compares squared lengths, which saves a square root, and a distance equal to the threshold
// counts. With a threshold of 10, a move of (6, 8) gives 100 >= 100 and starts the drag.
bool ShouldStartDrag(Vec2 press, Vec2 current, float threshold, bool useThreshold) {
    if (!useThreshold)
        return true;
    const Vec2 d = current - press;
    return glm::dot(d, d) >= threshold * threshold;
}
}  // namespace

// The hook captures `this`, so it must not outlive the object. OnDisable zeroes `m_hook`, which
// keeps the hook from being removed twice.
EventSystem::~EventSystem() {
    if (m_hook && m_hookEngine)
        m_hookEngine->RemovePhaseHook(m_hook);
    std::erase(Registry(), this);
}

EventSystem* EventSystem::current() {
    return Registry().empty() ? nullptr : Registry().back();
}

// Only enabled systems count, so a scene whose one system is disabled gets a second.
EventSystem* EventSystem::Ensure(Engine& engine) {
    if (EventSystem* es = current())
        return es;
    Node* n = engine.CreateNode("EventSystem");
    return n->AddComponent<EventSystem>();
}

void EventSystem::OnEnable() {
    Registry().push_back(this);
    m_hookEngine = node()->GetEngine();
    if (m_hookEngine)
        m_hook = m_hookEngine->AddPhaseHook(Phase::Input, [this] {
            // Each enabled system has its hook, but only the current one acts, or a touch would be
            // handled several times a frame.
            if (current() == this)
                Process();
        });
}

void EventSystem::OnDisable() {
    if (m_hook && m_hookEngine)
        m_hookEngine->RemovePhaseHook(m_hook);
    m_hook = 0;
    m_hookEngine = nullptr;
    std::erase(Registry(), this);
    // Presses, drags and hovers in progress are forgotten without up, end-drag or exit events.
    m_pointers.clear();
}

std::vector<RaycastResult> EventSystem::RaycastAll(Vec2 screenPosition, int display) const {
    std::vector<RaycastResult> results;
    for (const GraphicRaycaster* r : GraphicRaycaster::All())
        r->Raycast(screenPosition, results, display);
    // Top-most canvas first, then top-most graphic; world-space canvases under screen ones.
    std::stable_sort(results.begin(), results.end(),
                     [](const RaycastResult& a, const RaycastResult& b) {
                         // A hit with a camera is on a world-space canvas and ranks below one
                         // without, whatever the sorting orders: a screen canvas of order 0 beats
                         // a world canvas of order 100. Distance decides only between two
                         // world-space hits of equal order.
                         const bool aw = a.camera != nullptr, bw = b.camera != nullptr;
                         if (aw != bw)
                             return !aw;
                         if (a.sortingOrder != b.sortingOrder)
                             return a.sortingOrder > b.sortingOrder;
                         if (aw && a.distance != b.distance)
                             return a.distance < b.distance;
                         return a.depth > b.depth;
                     });
    return results;
}

// A negative id asks about any pointer. Stored records count only for display 0 and hold the last
// processed hit; the fresh raycasts below also catch touches that have no record yet.
bool EventSystem::IsPointerOverGameObject(int pointerId) const {
    for (const auto& [key, p] : m_pointers)
        if (key.first == 0 && (pointerId < 0 || key.second == pointerId) &&
            p.pointerCurrentRaycast.Valid())
            return true;
    if (pointerId < 0)
        for (const Touch& t : Input::Touches())
            if (!RaycastAll(t.position).empty())
                return true;
    return false;
}

void EventSystem::SetSelectedGameObject(Node* selected) {
    if (m_selected.Get() == selected)
        return;
    Node* old = m_selected.Get();
    // Stored before the events go out, so OnDeselect already sees the new selection. If that
    // handler selects something else, the check below skips OnSelect for the node that lost out.
    m_selected = selected;
    if (old)
        ExecuteEvents::Execute<IDeselectHandler>(old, [](IDeselectHandler& h) { h.OnDeselect(); });
    if (selected && m_selected.Get() == selected)
        ExecuteEvents::Execute<ISelectHandler>(selected, [](ISelectHandler& h) { h.OnSelect(); });
}

// --- Frame processing ---

void EventSystem::Process() {
    // An exception from a handler is logged and ends this frame's UI processing, including the
    // touches still waiting; the engine loop goes on.
    try {
        Input::BeginFrame();
        // Positions of every rectangle must be current before anything is hit.
        Canvas::LayoutAll();
        // Copied, so the loop does not depend on Input's own list while handlers run.
        const std::vector<Touch> touches(Input::AllTouches().begin(), Input::AllTouches().end());
        for (const Touch& t : touches) ProcessTouch(t);
        if (Node* sel = m_selected.Get()) {
            if (!sel->ActiveInHierarchy())
                SetSelectedGameObject(nullptr);
            else
                ExecuteEvents::Execute<IUpdateSelectedHandler>(
                    sel, [](IUpdateSelectedHandler& h) { h.OnUpdateSelected(); });
        }
    } catch (const std::exception& e) {
        spdlog::error("UI events: {}", e.what());
    }
}

void EventSystem::ProcessTouch(const Touch& touch) {
    const bool pressed = touch.phase == TouchPhase::Began;
    const bool released = touch.phase == TouchPhase::Ended || touch.phase == TouchPhase::Canceled;
    const std::pair key(touch.display, touch.fingerId);
    auto [it, created] = m_pointers.try_emplace(key);
    PointerEventData& p = it->second;
    p.pointerId = touch.fingerId;
    p.display = touch.display;
    // A new or freshly pressed pointer has no earlier position to compare with, so its delta is
    // zero and the jump to the touch is not taken for movement.
    if (created || pressed) {
        p.position = touch.position;
        p.delta = Vec2(0.0f);
    } else {
        p.delta = touch.position - p.position;
        p.position = touch.position;
    }
    p.used = false;
    const auto hits = RaycastAll(p.position, touch.display);
    p.pointerCurrentRaycast = hits.empty() ? RaycastResult{} : hits.front();

    // Press handling comes first because it picks the drag target that ProcessDrag uses. On
    // release it has already sent the exits, so hovering must not be updated again.
    ProcessPress(p, pressed, released);
    if (!released) {
        ProcessMove(p);
        ProcessDrag(p);
    } else {
        m_pointers.erase(key);
    }
}

// Only clears the selection and never selects the pressed node. Pressing a child of the selected
// node keeps it, as the handler found is the same.
void EventSystem::DeselectIfSelectionChanged(Node* pressed) {
    // Pressing something that cannot take focus drops the focus.
    Node* handler = ExecuteEvents::GetEventHandler<ISelectHandler>(pressed);
    if (handler != m_selected.Get())
        SetSelectedGameObject(nullptr);
}

// Moving from a button's icon to its label exits the icon and enters the label, while the button
// stays entered. Without a new node, everything in `hovered` gets an exit.
void EventSystem::HandleEnterExit(PointerEventData& p, Node* newEnter) {
    Node* oldEnter = p.pointerEnter.Get();
    if (newEnter == oldEnter)
        return;
    if (!newEnter) {
        for (auto& h : p.hovered)
            if (Node* n = h.Get())
                ExecuteEvents::Execute<IPointerExitHandler>(
                    n, [&](IPointerExitHandler& x) { x.OnPointerExit(p); });
        p.hovered.clear();
        p.pointerEnter = nullptr;
        return;
    }
    // The deepest node both trees share stays entered.
    Node* common = nullptr;
    for (Node* a = oldEnter; a && !common; a = a->Parent())
        for (Node* b = newEnter; b; b = b->Parent())
            if (a == b) {
                common = a;
                // Leaves the inner loop only; the outer one stops because `common` is set.
                // Climbing from the old node upwards makes the first match the deepest.
                break;
            }
    for (Node* n = oldEnter; n && n != common; n = n->Parent()) {
        ExecuteEvents::Execute<IPointerExitHandler>(
            n, [&](IPointerExitHandler& x) { x.OnPointerExit(p); });
        std::erase_if(p.hovered, [n](const Ref<Node>& r) { return r.Get() == n || !r; });
    }
    p.pointerEnter = newEnter;
    for (Node* n = newEnter; n && n != common; n = n->Parent()) {
        ExecuteEvents::Execute<IPointerEnterHandler>(
            n, [&](IPointerEnterHandler& x) { x.OnPointerEnter(p); });
        p.hovered.emplace_back(n);
    }
}

void EventSystem::ProcessPress(PointerEventData& p, bool pressed, bool released) {
    Node* over = p.pointerCurrentRaycast.node.Get();
    if (pressed) {
        p.eligibleForClick = true;
        p.delta = Vec2(0.0f);
        p.dragging = false;
        // Reset before the potential-drag event below, where a handler can turn the threshold off
        // for this press.
        p.useDragThreshold = true;
        p.pressPosition = p.position;
        p.pointerPressRaycast = p.pointerCurrentRaycast;
        p.pressEventCamera = p.pointerCurrentRaycast.camera;
        DeselectIfSelectionChanged(over);
        HandleEnterExit(p, over);

        Node* newPressed = ExecuteEvents::ExecuteHierarchy<IPointerDownHandler>(
            over, [&](IPointerDownHandler& h) { h.OnPointerDown(p); });
        // Nodes that handle clicks but not presses are still remembered, or their click could not
        // be matched at release.
        if (!newPressed)
            newPressed = ExecuteEvents::GetEventHandler<IPointerClickHandler>(over);
        const double now = Time::realtimeSinceStartup();
        if (newPressed && newPressed == p.lastPress.Get() && now - p.clickTime < multiTapTime)
            ++p.clickCount;
        else
            p.clickCount = 1;
        p.clickTime = now;
        p.pointerPress = newPressed;
        p.rawPointerPress = over;
        p.lastPress = newPressed;
        // Looked up separately from the press, so a button inside a scroll view is pressed while
        // the view becomes the drag target.
        p.pointerDrag = ExecuteEvents::GetEventHandler<IDragHandler>(over);
        if (Node* drag = p.pointerDrag.Get())
            ExecuteEvents::Execute<IInitializePotentialDragHandler>(
                drag, [&](IInitializePotentialDragHandler& h) { h.OnInitializePotentialDrag(p); });
    }
    if (released) {
        if (Node* press = p.pointerPress.Get())
            ExecuteEvents::Execute<IPointerUpHandler>(
                press, [&](IPointerUpHandler& h) { h.OnPointerUp(p); });
        // A click needs the release to be over the same click handler that was pressed; sliding
        // off the node first gives none.
        Node* clickHandler = ExecuteEvents::GetEventHandler<IPointerClickHandler>(over);
        Node* press = p.pointerPress.Get();
        if (press && press == clickHandler && p.eligibleForClick) {
            ExecuteEvents::Execute<IPointerClickHandler>(
                press, [&](IPointerClickHandler& h) { h.OnPointerClick(p); });
        } else if (p.pointerDrag && p.dragging) {
            ExecuteEvents::ExecuteHierarchy<IDropHandler>(over,
                                                          [&](IDropHandler& h) { h.OnDrop(p); });
        }
        p.eligibleForClick = false;
        p.pointerPress = nullptr;
        p.rawPointerPress = nullptr;
        // Sent only if the drag really began; `dragging` and `pointerDrag` are still set while the
        // handler runs.
        if (Node* drag = p.pointerDrag.Get(); drag && p.dragging)
            ExecuteEvents::Execute<IEndDragHandler>(drag,
                                                    [&](IEndDragHandler& h) { h.OnEndDrag(p); });
        p.dragging = false;
        p.pointerDrag = nullptr;
        HandleEnterExit(p, nullptr);
    }
}

void EventSystem::ProcessMove(PointerEventData& p) {
    HandleEnterExit(p, p.pointerCurrentRaycast.node.Get());
}

void EventSystem::ProcessDrag(PointerEventData& p) {
    Node* drag = p.pointerDrag.Get();
    // A finger at rest sends no drag events, even in the middle of a drag.
    if (!drag || !p.IsPointerMoving())
        return;
    if (!p.dragging &&
        ShouldStartDrag(p.pressPosition, p.position, static_cast<float>(pixelDragThreshold),
                        p.useDragThreshold)) {
        ExecuteEvents::Execute<IBeginDragHandler>(drag,
                                                  [&](IBeginDragHandler& h) { h.OnBeginDrag(p); });
        p.dragging = true;
    }
    if (!p.dragging)
        return;
    // Dragging something else than what was pressed cancels the press (no click).
    if (Node* press = p.pointerPress.Get(); press && press != drag) {
        ExecuteEvents::Execute<IPointerUpHandler>(press,
                                                  [&](IPointerUpHandler& h) { h.OnPointerUp(p); });
        // Scrolling by a button inside a list thus ends the button's press without a click. Where
        // the pressed node is itself the drag target, the press is kept and gets its up event at
        // release.
        p.eligibleForClick = false;
        p.pointerPress = nullptr;
        p.rawPointerPress = nullptr;
    }
    // Also reached in the frame the drag begins, so OnDrag follows OnBeginDrag at once.
    ExecuteEvents::Execute<IDragHandler>(drag, [&](IDragHandler& h) { h.OnDrag(p); });
}

}  // namespace holo::ui
