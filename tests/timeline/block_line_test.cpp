// The slider control under the ruler and every block: values, notifications, the handle, and
// relative drags.
#include <gtest/gtest.h>

#include <holo/core/Node.h>
#include <holo/ui/EventSystem.h>
#include <holo/ui/RectTransform.h>

#include "../support/AppFixture.h"
#include "timeline/BlockLine.h"

using namespace holostage;
using holo::Vec2;

namespace {

// Exercises a BlockLine on its own, on nodes built by hand and with pointer events passed straight
// to it instead of simulated touches. SetUp nests the handle in a container inside the control's
// node, and `told` collects the values the control announces. Tests then set a value or feed it an
// event from Drag, and read back the value or the handle's anchors. Drags are relative, so drag
// tests first seed a value silently.
class BlockLineTest : public holostage::test::AppFixture {
protected:
    // A control whose handle moves in a 400 x 40 container at the screen's lower left.
    void SetUp() override {
        AppFixture::SetUp();
        holo::Node* root = app->GetEngine().CreateNode("Line");
        auto* rootRect = root->AddComponent<holo::ui::RectTransform>();
        // Anchors and pivot share the lower left corner, so the control covers x 0 to 400 and y 0
        // to 40 on the screen and event positions can be written as plain numbers.
        rootRect->SetAnchors({0, 0}, {0, 0});
        rootRect->SetPivot({0, 0});
        rootRect->SetSizeDelta({400, 40});
        holo::Node* area = root->CreateChild("Area");
        container = area->AddComponent<holo::ui::RectTransform>();
        // Filling the root gives the container the width of 400 that drags are measured against:
        // 100 pixels are a quarter of the range.
        container->Stretch();
        holo::Node* handleNode = area->CreateChild("Handle");
        handle = handleNode->AddComponent<holo::ui::RectTransform>();
        handle->SetSizeDelta({10, 0});
        line = root->AddComponent<BlockLine>();
        line->SetHandleRect(handle);
        line->onValueChanged().AddListener([this](float v) { told.push_back(v); });
    }

    // The finger starts at the container's middle; `position` is where the step ends and `delta`
    // is the step itself.
    holo::ui::PointerEventData Drag(float dx) const {
        holo::ui::PointerEventData e;
        e.position = Vec2(200 + dx, 20);
        e.delta = Vec2(dx, 0);
        return e;
    }

    BlockLine* line = nullptr;
    holo::ui::RectTransform* container = nullptr;
    holo::ui::RectTransform* handle = nullptr;
    std::vector<float> told;
};

TEST_F(BlockLineTest, SetClampsToTheRangeAndTellsOnlyRealChanges) {
    struct Case {
        float start, input;
        bool notify;
        float stored;
        bool told;
    } cases[] = {
        {0.5f, 0.5f, true, 0.5f, false},  // unchanged: nobody is told
        {0.5f, 0.7f, true, 0.7f, true},  {0.5f, 0.7f, false, 0.7f, false},  // silent set
        {0.5f, 1.8f, true, 1.0f, true},                                     // clamped to max
        {0.5f, -3.0f, true, 0.0f, true},                                    // clamped to min
        {1.0f, 4.0f, true, 1.0f, false},  // clamps onto the current value
    };
    for (const Case& c : cases) {
        // The start value is set silently and `told` emptied, so only the second Set can leave a
        // record.
        line->Set(c.start, false);
        told.clear();
        line->Set(c.input, c.notify);
        EXPECT_FLOAT_EQ(line->value(), c.stored) << c.start << " -> " << c.input;
        EXPECT_EQ(!told.empty(), c.told) << c.start << " -> " << c.input;
        if (c.told) {
            EXPECT_FLOAT_EQ(told.back(), c.stored);
        }
    }
}

TEST_F(BlockLineTest, NormalizedValueIsZeroWhenMinEqualsMax) {
    line->SetMinValue(0.3f);
    line->SetMaxValue(0.3f);
    // No value was set: moving the limits alone pulls it to 0.3. Its fraction would be 0 / 0,
    // hence the fixed 0.
    EXPECT_FLOAT_EQ(line->value(), 0.3f);
    EXPECT_EQ(line->normalizedValue(), 0.0f);
}

TEST_F(BlockLineTest, NormalizedValueMapsTheRange) {
    line->SetMinValue(2.0f);
    line->SetMaxValue(6.0f);
    line->SetNormalizedValue(0.25f);
    // 2 + 0.25 * (6 - 2) = 3. Without the clamp, 1.7 below would give 8.8.
    EXPECT_FLOAT_EQ(line->value(), 3.0f);
    EXPECT_FLOAT_EQ(line->normalizedValue(), 0.25f);
    line->SetNormalizedValue(1.7f);
    EXPECT_FLOAT_EQ(line->value(), 6.0f) << "normalised input is clamped";
}

TEST_F(BlockLineTest, HandleSpansTheContainerHeightAtTheValuesFraction) {
    line->SetValue(0.25f);
    // Equal x anchors leave the handle's width to its size delta; y from 0 to 1 stretches it over
    // the height.
    EXPECT_EQ(handle->anchorMin(), Vec2(0.25f, 0.0f));
    EXPECT_EQ(handle->anchorMax(), Vec2(0.25f, 1.0f));
}

TEST_F(BlockLineTest, DragMovesTheValueByTheFingersShareOfTheContainer) {
    line->Set(0.5f, false);
    // The steps build on each other: 0.5 + 100/400 = 0.75, then 0.75 - 40/400 = 0.65.
    for (auto [dx, expected] : {std::pair{100.0f, 0.75f}, {-40.0f, 0.65f}}) {
        auto e = Drag(dx);
        line->OnDrag(e);
        EXPECT_NEAR(line->value(), expected, 1e-5f) << "dx " << dx;
    }
    auto far = Drag(-4000);
    line->OnDrag(far);
    EXPECT_EQ(line->value(), 0.0f) << "a step is at most the whole container";
}

TEST_F(BlockLineTest, DragInAMirroredContainerStillFollowsTheFinger) {
    // The ruler's handle area is mirrored so that value 1 sits at the left: moving right must
    // still move the handle right, i.e. lower the value.
    container->node()->SetLocalScale({-1, 1, 1});
    line->Set(0.5f, false);
    auto e = Drag(100);
    line->OnDrag(e);
    // 100/400 is taken off instead of added: 0.5 - 0.25 = 0.25.
    EXPECT_NEAR(line->value(), 0.25f, 1e-5f);
}

TEST_F(BlockLineTest, DragIsIgnoredWithoutRoomOrWhenNotInteractable) {
    line->Set(0.5f, false);
    line->SetInteractable(false);
    auto e = Drag(100);
    line->OnDrag(e);
    EXPECT_EQ(line->value(), 0.5f) << "not interactable";
    // Made interactable again first, so that only the missing width can stop the second drag.
    line->SetInteractable(true);
    container->SetOffsetMax({-400, 0});  // no width left to move in
    line->OnDrag(e);
    EXPECT_EQ(line->value(), 0.5f) << "container without width";
}

TEST_F(BlockLineTest, PointerInRectUsesTheScreenPosition) {
    holo::ui::PointerEventData e;
    e.position = Vec2(399, 39);
    EXPECT_TRUE(BlockLine::OnPointerInRect(*container, e));
    e.position = Vec2(401, 20);
    EXPECT_FALSE(BlockLine::OnPointerInRect(*container, e));
}

TEST_F(BlockLineTest, PotentialDragSwitchesTheThresholdOff) {
    holo::ui::PointerEventData e;
    // With the flag off, a drag need not first cover a minimum distance.
    line->OnInitializePotentialDrag(e);
    EXPECT_FALSE(e.useDragThreshold);
}

}  // namespace
