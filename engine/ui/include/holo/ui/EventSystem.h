// Pointer events for the UI: what a touch hits, and who is told.
//
// Each frame, in the engine's Input phase, the event system reads the touches of the frame
// (holo::Input), casts a ray at each through every GraphicRaycaster (top-most canvas and
// graphic first) and sends, to the nearest handler on the hit node or above it:
//   pointer enter / exit, pointer down, pointer up, click (down and up on the same handler
//   with no drag between), initialise-potential-drag, begin drag (once the finger moved past
//   pixelDragThreshold, unless the handler switched the threshold off), drag (with delta),
//   end drag, drop; select / deselect and update-selected for the focused control.
// Handlers are components that implement the interfaces below. Everything runs on the main
// thread; no exception from a handler escapes (it is logged and the frame goes on).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "holo/core/Component.h"
#include "holo/core/Math.h"
#include "holo/core/Object.h"

namespace holo {
struct Touch;
class Camera;
class Engine;
class Node;
}  // namespace holo

namespace holo::ui {

class Canvas;
class Graphic;

struct RaycastResult {
    Ref<Node> node;
    Ref<Graphic> graphic;
    Ref<Canvas> canvas;
    const Camera* camera = nullptr;  // event camera of a world-space canvas
    int sortingOrder = 0;
    int depth = 0;  // draw index inside its canvas; higher is on top
    float distance = 0.0f;
    Vec2 screenPosition{0.0f};
    bool Valid() const { return static_cast<bool>(node); }
};

struct PointerEventData {
    int pointerId = 0;
    int display = 0;  // positions are this display's pixels
    Vec2 position{0.0f};
    Vec2 delta{0.0f};
    Vec2 pressPosition{0.0f};
    RaycastResult pointerCurrentRaycast;
    RaycastResult pointerPressRaycast;
    Ref<Node> pointerEnter;
    Ref<Node> pointerPress;     // the node that took pointer down (or the click handler)
    Ref<Node> rawPointerPress;  // the node hit at press time
    Ref<Node> pointerDrag;      // the drag handler found at press time
    Ref<Node> lastPress;
    std::vector<Ref<Node>> hovered;
    const Camera* pressEventCamera = nullptr;
    const Camera* enterEventCamera = nullptr;
    bool eligibleForClick = false;
    bool dragging = false;
    // A drag handler may switch this off in OnInitializePotentialDrag: drags then start on
    // the first movement.
    bool useDragThreshold = true;
    int clickCount = 0;
    double clickTime = 0.0;
    bool used = false;
    void Use() { used = true; }
    bool IsPointerMoving() const { return delta.x != 0.0f || delta.y != 0.0f; }
};

// --- Handler interfaces (implemented by components) ---
struct IPointerEnterHandler {
    virtual ~IPointerEnterHandler() = default;
    virtual void OnPointerEnter(PointerEventData&) = 0;
};
struct IPointerExitHandler {
    virtual ~IPointerExitHandler() = default;
    virtual void OnPointerExit(PointerEventData&) = 0;
};
struct IPointerDownHandler {
    virtual ~IPointerDownHandler() = default;
    virtual void OnPointerDown(PointerEventData&) = 0;
};
struct IPointerUpHandler {
    virtual ~IPointerUpHandler() = default;
    virtual void OnPointerUp(PointerEventData&) = 0;
};
struct IPointerClickHandler {
    virtual ~IPointerClickHandler() = default;
    virtual void OnPointerClick(PointerEventData&) = 0;
};
struct IInitializePotentialDragHandler {
    virtual ~IInitializePotentialDragHandler() = default;
    virtual void OnInitializePotentialDrag(PointerEventData&) = 0;
};
struct IBeginDragHandler {
    virtual ~IBeginDragHandler() = default;
    virtual void OnBeginDrag(PointerEventData&) = 0;
};
struct IDragHandler {
    virtual ~IDragHandler() = default;
    virtual void OnDrag(PointerEventData&) = 0;
};
struct IEndDragHandler {
    virtual ~IEndDragHandler() = default;
    virtual void OnEndDrag(PointerEventData&) = 0;
};
struct IDropHandler {
    virtual ~IDropHandler() = default;
    virtual void OnDrop(PointerEventData&) = 0;
};
// Focus: the event system's selected node.
struct ISelectHandler {
    virtual ~ISelectHandler() = default;
    virtual void OnSelect() = 0;
};
struct IDeselectHandler {
    virtual ~IDeselectHandler() = default;
    virtual void OnDeselect() = 0;
};
// Called every frame on the selected node (key input for text fields).
struct IUpdateSelectedHandler {
    virtual ~IUpdateSelectedHandler() = default;
    virtual void OnUpdateSelected() = 0;
};

namespace ExecuteEvents {
// The nearest node, from `node` up, with an enabled component implementing H.
template <class H>
Node* GetEventHandler(Node* node);
// Tells every enabled H on `node`; true when there was one.
template <class H>
bool Execute(Node* node, const std::function<void(H&)>& call);
// Execute on GetEventHandler<H>(node); returns that node or nullptr.
template <class H>
Node* ExecuteHierarchy(Node* node, const std::function<void(H&)>& call);
}  // namespace ExecuteEvents

class EventSystem : public Component {
    HOLO_COMPONENT_NOCOPY(EventSystem)
public:
    EventSystem() = default;
    ~EventSystem() override;

    // The enabled event system (the last one enabled), or nullptr.
    static EventSystem* current();
    // The current one, or a new node "EventSystem" in the engine's scene.
    static EventSystem* Ensure(Engine& engine);

    // Pixels a finger must move before a drag begins.
    int pixelDragThreshold = 10;
    // Seconds between taps that still count as one multi-tap.
    float multiTapTime = 0.3f;

    // Every hit under a point of a display (0: the screen), top-most first.
    std::vector<RaycastResult> RaycastAll(Vec2 screenPosition, int display = 0) const;
    // Whether a finger (pointerId) of the screen is over a UI raycast target now; -1: any.
    bool IsPointerOverGameObject(int pointerId = -1) const;

    Node* currentSelectedGameObject() const { return m_selected.Get(); }
    // Moves the focus, telling the old node deselect and the new one select.
    void SetSelectedGameObject(Node* node);

    // Reads Input and sends this frame's events (the Input phase hook calls it).
    void Process();

    void OnEnable() override;
    void OnDisable() override;

private:
    void ProcessTouch(const holo::Touch& touch);
    void ProcessPress(PointerEventData& p, bool pressed, bool released);
    void ProcessMove(PointerEventData& p);
    void ProcessDrag(PointerEventData& p);
    void HandleEnterExit(PointerEventData& p, Node* newEnter);
    void DeselectIfSelectionChanged(Node* pressed);

    std::map<std::pair<int, int>, PointerEventData> m_pointers;  // by (display, finger)
    Ref<Node> m_selected;
    std::uint64_t m_hook = 0;
    Engine* m_hookEngine = nullptr;
};

}  // namespace holo::ui

#include "holo/ui/ExecuteEvents.inl"
