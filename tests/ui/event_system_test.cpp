// What a touch hits and who hears about it: the top-most target through canvas order,
// targets that let rays through, the drag threshold and the controls that switch it off, and
// the frame-by-frame touch phases the host feeds.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "holo/render/Camera.h"
#include "holo/render/Texture.h"
#include "holo/ui/Button.h"
#include "holo/ui/CanvasGroup.h"
#include "holo/ui/Controls.h"
#include "holo/ui/Image.h"
#include "holo/ui/Slider.h"
#include "ui_fixture.h"

namespace holo::ui::test {
namespace {

// Records the pointer events it gets, by name.
class Recorder : public Component,
                 public IPointerDownHandler,
                 public IPointerUpHandler,
                 public IPointerClickHandler,
                 public IInitializePotentialDragHandler,
                 public IBeginDragHandler,
                 public IDragHandler,
                 public IEndDragHandler {
    HOLO_COMPONENT(Recorder)
public:
    std::vector<std::string> events;
    // Sum of all drag deltas, so a test can tell whether any part of the finger's path was lost
    // before the drag began.
    Vec2 dragged{0.0f};
    bool noThreshold = false;
    void OnPointerDown(PointerEventData&) override { events.push_back("down"); }
    void OnPointerUp(PointerEventData&) override { events.push_back("up"); }
    void OnPointerClick(PointerEventData&) override { events.push_back("click"); }
    // Runs before the drag begins, which is the moment to switch the threshold off for this press.
    // It records nothing, so the expected event lists below do not mention it.
    void OnInitializePotentialDrag(PointerEventData& e) override {
        if (noThreshold)
            e.useDragThreshold = false;
    }
    void OnBeginDrag(PointerEventData&) override { events.push_back("begin"); }
    void OnDrag(PointerEventData& e) override {
        events.push_back("drag");
        dragged += e.delta;
    }
    void OnEndDrag(PointerEventData&) override { events.push_back("end"); }
};

class EventSystemTest : public UiFixture {
protected:
    Image* AddImage(const std::string& name, Vec2 pos, Vec2 size, Node* parent = nullptr) {
        return AddRect(name, pos, size, parent)->AddComponent<Image>();
    }
    // Name of the top-most node at a point, or an empty string when nothing is hit. No frame runs
    // between setup and query here, so all canvases are laid out by hand first; otherwise fresh
    // rectangles would be tested in stale places.
    std::string TopName(Vec2 p) {
        canvas->UpdateLayout();
        for (Canvas* c : Canvas::All()) c->UpdateLayout();
        const auto hits = events->RaycastAll(p);
        return hits.empty() ? "" : hits.front().node->Name();
    }
};

TEST_F(EventSystemTest, TheTopMostTargetIsHit) {
    AddImage("Back", {540, 960}, {600, 600});
    Node* panel = AddRect("Panel", {540, 960}, {400, 400});
    panel->AddComponent<Image>();
    // A child's position counts from its parent's corner: the panel starts at (340, 760), so (200,
    // 200) puts Inner's centre at (540, 960), the middle of the panel.
    AddImage("Inner", {200, 200}, {100, 100}, panel);
    // A second canvas drawn above the first.
    Node* top = engine->CreateNode("Dialog");
    auto* dialog = top->AddComponent<Canvas>();
    top->AddComponent<GraphicRaycaster>();
    dialog->SetSortingOrder(10);
    Node* card = top->CreateChild("Card");
    auto* crt = card->AddComponent<RectTransform>();
    // Both anchors in the corner make the position count from there, so the card covers x 200 to
    // 400 and y 600 to 800.
    crt->SetAnchors({0, 0}, {0, 0});
    crt->SetSizeDelta({200, 200});
    crt->SetAnchoredPosition({300, 700});
    card->AddComponent<Image>();

    struct Case {
        Vec2 point;
        const char* expect;
    };
    // Along y = 960, Inner covers x 490 to 590, Panel 340 to 740 and Back 240 to 840, so 400
    // misses only Inner and 280 misses Panel as well. The point (300, 700) lies on both Back and
    // Card.
    const Case cases[] = {
        {{540, 960}, "Inner"},  // the child draws after its parent
        {{400, 960}, "Panel"}, {{280, 960}, "Back"},
        {{300, 700}, "Card"},  // the higher canvas wins over what lies under it
        {{100, 100}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TopName(c.point), c.expect) << c.point.x << "," << c.point.y;

    // Only the order changes, so the same point now falls to Back although the card has not moved.
    dialog->SetSortingOrder(-5);
    EXPECT_EQ(TopName({300, 700}), "Back") << "a lower canvas lies under the first";
}

TEST_F(EventSystemTest, TargetsThatLetRaysThrough) {
    AddImage("Back", {540, 960}, {600, 600});
    Image* glass = AddImage("Glass", {540, 960}, {300, 300});
    EXPECT_EQ(TopName({540, 960}), "Glass");
    glass->raycastTarget = false;
    EXPECT_EQ(TopName({540, 960}), "Back") << "raycast target off";
    // Each switch is put back before the next one is tried, so only one cause is at work in each
    // check.
    glass->raycastTarget = true;
    auto* group = glass->node()->AddComponent<CanvasGroup>();
    group->blocksRaycasts = false;
    EXPECT_EQ(TopName({540, 960}), "Back") << "a group that does not block";
    group->blocksRaycasts = true;
    // Blocking is decided by blocksRaycasts alone; fading a group out does not let touches through
    // to what lies beneath.
    group->alpha = 0;
    EXPECT_EQ(TopName({540, 960}), "Glass") << "an invisible group still blocks";
    glass->node()->SetActive(false);
    EXPECT_EQ(TopName({540, 960}), "Back");
}

TEST_F(EventSystemTest, AClickNeedsDownAndUpOnTheSameControl) {
    Node* a = AddRect("A", {300, 960}, {200, 200});
    a->AddComponent<Image>();
    auto* rec = a->AddComponent<Recorder>();
    AddImage("B", {800, 960}, {200, 200});

    Tap({300, 960});
    // The release is reported before the click, and the click comes only once the finger has
    // lifted.
    EXPECT_EQ(rec->events, (std::vector<std::string>{"down", "up", "click"}));

    rec->events.clear();
    Input::TouchDown(0, {300, 960});
    engine->Tick();
    Input::TouchUp(0, {800, 960});  // lifted over another control
    engine->Tick();
    // The release goes to the control that was pressed, not to the one under the finger, so a
    // pressed control always hears the end of its press here even without a click.
    EXPECT_EQ(rec->events, (std::vector<std::string>{"down", "up"}));
}

TEST_F(EventSystemTest, DragsWaitForTheThresholdUnlessTheControlSwitchesItOff) {
    Node* n = AddRect("Pad", {540, 960}, {600, 600});
    n->AddComponent<Image>();
    auto* rec = n->AddComponent<Recorder>();
    // Set explicitly, because the step sizes below are chosen around this value.
    events->pixelDragThreshold = 10;

    // Six pixels in three steps of two never reach 10, so neither a begin nor an end is sent.
    Drag({540, 960}, {6, 0}, 3);  // under the threshold: a tap, no drag
    EXPECT_EQ(rec->events, (std::vector<std::string>{"down", "up", "click"}));

    rec->events.clear();
    Drag({540, 960}, {30, 0}, 3);
    // The first 10-pixel step starts the drag and is its first delta. The pressed control is
    // its own drag handler, so the release still clicks it (a parent scroll view's drag would
    // take the click away).
    EXPECT_EQ(rec->events, (std::vector<std::string>{"down", "begin", "drag", "drag", "drag", "up",
                                                     "click", "end"}));
    // The drag starts on reaching 10, not on passing it, and three deltas of 10 add up to the full
    // 30: the step that crossed the threshold is not lost.
    EXPECT_NEAR(rec->dragged.x, 30, 1e-3);

    rec->events.clear();
    // The sum runs on from drag to drag, so it is cleared along with the event list.
    rec->dragged = Vec2(0.0f);
    rec->noThreshold = true;
    Drag({540, 960}, {6, 0}, 3);
    EXPECT_EQ(rec->events, (std::vector<std::string>{"down", "begin", "drag", "drag", "drag", "up",
                                                     "click", "end"}))
        << "without a threshold the first 2-pixel step drags";
    EXPECT_NEAR(rec->dragged.x, 6, 1e-3);
}

TEST_F(EventSystemTest, ASliderFollowsTheSmallestMove) {
    Node* n = AddRect("Slider", {540, 960}, {856, 88});
    Slider* s = controls::MakeSlider(*n, 0, 800, 400, false, Look::Dark);
    // A frame has to run first, so that the slider is laid out before a value is turned into a
    // screen point.
    engine->Tick();
    const Vec2 at = s->ScreenPointForValue(400);
    // Four pixels in two steps must move the value by 4, from 400 to 404. The range of 800
    // therefore spans 800 pixels of travel, less than the full width of 856. Had a threshold held
    // the drag back, the value would lag behind the finger.
    Drag(at, {4, 0}, 2);
    EXPECT_NEAR(s->value(), 404, 1e-2) << "no drag threshold on a slider";
}

TEST_F(EventSystemTest, DisabledGroupsAndButtonsDoNotClick) {
    Node* n = AddRect("Button_Ok", {540, 960}, {300, 120});
    Button* b = controls::MakeButton(*n, "OK", Look::Dark);
    int clicks = 0;
    b->onClick.AddListener([&] { ++clicks; });
    Tap({540, 960});
    EXPECT_EQ(clicks, 1);
    // The group sits on the canvas node, above the button, so the check covers a switch inherited
    // from an ancestor.
    auto* group = canvasNode->AddComponent<CanvasGroup>();
    group->interactable = false;
    Tap({540, 960});
    EXPECT_EQ(clicks, 1) << "a group switched off disables what is inside";
    // The group is switched on again so that the last tap is stopped by the button's own flag and
    // nothing else.
    group->interactable = true;
    b->SetInteractable(false);
    Tap({540, 960});
    EXPECT_EQ(clicks, 1);
}

TEST_F(EventSystemTest, AHandlerThatThrowsDoesNotStopTheFrame) {
    Node* n = AddRect("Button_Bad", {540, 960}, {300, 120});
    Button* b = controls::MakeButton(*n, "Bad", Look::Dark);
    int calls = 0;
    b->onClick.AddListener([&] {
        // The count goes up before the throw, so the failed call is included: one that throws and
        // one that returns make 2.
        if (++calls == 1)
            throw std::runtime_error("bad handler");
    });
    EXPECT_NO_THROW(Tap({540, 960}));
    Tap({540, 960});
    EXPECT_EQ(calls, 2) << "the next tap is handled as usual";
}

TEST_F(EventSystemTest, WorldSpaceCanvasesAreHitThroughTheirCamera) {
    Node* camNode = engine->CreateNode("Camera");
    auto* cam = camNode->AddComponent<Camera>();
    // With the target as large as the screen, the points the camera returns can be used directly
    // as touch positions.
    cam->SetTargetTexture(RenderTexture::Create(1080, 1920));  // the size of the screen
    Node* board = engine->CreateNode("Board");
    board->SetLocalPosition(Vec3(0, 0, 10));
    // At a scale of 0.01 the 300 x 200 rectangle becomes 3 x 2 world units, centred 10 units along
    // the z axis.
    board->SetLocalScale(Vec3(0.01f));
    board->AddComponent<RectTransform>()->SetSizeDelta({300, 200});
    auto* c = board->AddComponent<Canvas>();
    c->renderMode = RenderMode::WorldSpace;
    c->worldCamera = cam;
    board->AddComponent<GraphicRaycaster>();
    board->AddComponent<Image>();
    auto* rec = board->AddComponent<Recorder>();
    engine->Tick();

    const Vec2 centre = Vec2(cam->WorldToScreenPoint(Vec3(0, 0, 10)));
    Tap(centre);
    EXPECT_EQ(rec->events, (std::vector<std::string>{"down", "up", "click"}));
    // The board reaches 1.5 units to each side of its centre, so x = 2 is just outside it.
    const Vec2 beside = Vec2(cam->WorldToScreenPoint(Vec3(2, 0, 10)));
    rec->events.clear();
    Tap(beside);
    EXPECT_TRUE(rec->events.empty()) << "outside the board's 3 x 2 units";

    // Turned away from the camera, the board is not hit.
    board->SetLocalEulerAngles(Vec3(0, 180, 0));
    // Turning about its own centre leaves the board under the same screen point, so only the way
    // it faces can explain the miss.
    Tap(centre);
    EXPECT_TRUE(rec->events.empty());
}

// --- Touch input ---

TEST(InputTest, TouchesGoThroughTheirPhasesOneFrameAtATime) {
    // Input state is shared by all tests, so touches left by an earlier one have to be dropped
    // first.
    Input::Reset();
    Input::TouchDown(3, {10, 10});
    Input::TouchUp(3, {12, 10});  // lifted in the same frame it landed
    Input::BeginFrame();
    ASSERT_EQ(Input::TouchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began) << "the press is seen first";
    EXPECT_EQ(Input::GetTouch(0).fingerId, 3);
    // The lift was held back for a frame of its own; merged with the press, the touch would never
    // be seen as begun. GetTouch takes an index, 0 here, while the finger keeps its own id 3.
    Input::BeginFrame();
    ASSERT_EQ(Input::TouchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
    EXPECT_EQ(Input::GetTouch(0).position, Vec2(12, 10));
    // An ended touch is reported for exactly one frame and then leaves the list.
    Input::BeginFrame();
    EXPECT_EQ(Input::TouchCount(), 0);
}

TEST(InputTest, PointsPerFrameBeginMoveAndLift) {
    Input::Reset();
    const Vec2 two[] = {{100, 100}, {300, 300}};
    Input::SetTouchPoints(two);
    Input::BeginFrame();
    ASSERT_EQ(Input::TouchCount(), 2);
    EXPECT_EQ(Input::GetTouch(1).phase, TouchPhase::Began);

    // Each call gives the complete set of fingers now down. The single point is taken as the first
    // finger moved by (10, 0), and the second, missing from the set, is lifted.
    const Vec2 moved[] = {{110, 100}};
    Input::SetTouchPoints(moved);
    Input::BeginFrame();
    ASSERT_EQ(Input::TouchCount(), 2);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Moved);
    EXPECT_EQ(Input::GetTouch(0).deltaPosition, Vec2(10, 0));
    EXPECT_EQ(Input::GetTouch(1).phase, TouchPhase::Ended) << "a finger left out lifts";

    // No new points were given, so the last set still holds: the finger counts as resting, not as
    // lifted. Lifting it takes an explicit empty set, as below.
    Input::BeginFrame();
    ASSERT_EQ(Input::TouchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Stationary);

    Input::SetTouchPoints({});
    Input::BeginFrame();
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
    Input::BeginFrame();
    EXPECT_EQ(Input::TouchCount(), 0);
}

TEST(InputTest, SafeAreaFromInsets) {
    Screen::SetSize(1080, 1920);
    // The second and fourth insets both shorten the height, 1920 - 100 - 60 = 1760, while the
    // fourth alone becomes the area's y.
    Screen::SetSafeAreaInsets(0, 100, 0, 60);
    const Rect safe = Screen::SafeArea();
    EXPECT_EQ(safe.y, 60);
    EXPECT_EQ(safe.height, 1920 - 160);
    // An all-zero rectangle stands for "not set" rather than for an empty area, and it also clears
    // the insets given above.
    Screen::SetSafeArea(Rect{});
    EXPECT_EQ(Screen::SafeArea().height, 1920) << "no area set: the whole screen";
}

}  // namespace
}  // namespace holo::ui::test
