// Free mode opened on the real composer (no GPU): the timeline screen beside the free creation
// screen, and small items that fulfil the block contract without being scene entities.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include <holo/core/Node.h>
#include <holo/ui/Input.h>
#include <holo/ui/RectTransform.h>

#include "../support/AppFixture.h"
#include "bridge/GameEntry.h"
#include "bridge/UIExtension.h"
#include "timeline/BlockLine.h"
#include "timeline/BlockLineDesign.h"
#include "timeline/ScaleLineDesign.h"
#include "timeline/TimeLineForm.h"

namespace holostage::test {

// An item with a path animation of `seconds` (none when negative), recording what its block
// told it.
class TestTarget : public holo::Component, public IBlockLineTarget {
    HOLO_COMPONENT(TestTarget)
public:
    float seconds = -1.0f;
    bool excluded = false;
    int initCalls = 0;
    std::vector<float> dragValues;

    bool ExcludedDutation() const override { return excluded; }
    void SetExcludedDutation(bool value) override { excluded = value; }
    BlockLineDesign* BlockLine() const override { return m_block.Get(); }
    void SetBlockLine(BlockLineDesign* block) override { m_block = block; }
    void InitBlcokLineWidth(BlockLineDesign* blockLine, bool) override {
        ++initCalls;
        SetBlockLine(blockLine);
        blockLine->Target = this;
        auto* timeline =
            UIExtension::GetUIForm<TimeLineForm>(GameEntry::UI(), UIFormId::TimeLineForm);
        if (seconds >= 0 && timeline)
            blockLine->SetWidth(timeline->MainTrackWidth() * seconds / TimeLineForm::Duration);
    }
    void OnSliderDrag(float value) override { dragValues.push_back(value); }

private:
    holo::Ref<BlockLineDesign> m_block;
};

class TimelineFixture : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        holo::Input::Reset();
        Send(R"({"message":"unityStartMode","mode":"free"})");
        Frames(4);
        timeline = UIExtension::GetUIForm<TimeLineForm>(GameEntry::UI(), UIFormId::TimeLineForm);
        ASSERT_NE(timeline, nullptr) << "free mode opens the timeline";
        ruler = timeline->GetScaleLineDesign();
        ASSERT_NE(ruler, nullptr);
    }
    void TearDown() override {
        holo::Input::Reset();
        AppFixture::TearDown();
    }

    TestTarget* MakeTarget(float seconds) {
        holo::Node* node = app->GetEngine().CreateNode("Target");
        auto* target = node->AddComponent<TestTarget>();
        target->seconds = seconds;
        return target;
    }
    // Adds the target's track and waits for its template and its end to be worked out.
    BlockLineDesign* AddTrack(TestTarget* target) {
        timeline->AddLine(target);
        Frames(3);
        return target->BlockLine();
    }
    float W() const { return timeline->MainTrackWidth(); }

    // A touch pressed at `from`, moved in `steps` equal frames to `to`, then lifted.
    void Swipe(holo::Vec2 from, holo::Vec2 to, int steps = 4) {
        holo::Input::TouchDown(0, from);
        Frames(1);
        for (int i = 1; i <= steps; ++i) {
            holo::Input::TouchMove(0, from + (to - from) * (static_cast<float>(i) / steps));
            Frames(1);
        }
        holo::Input::TouchUp(0, to);
        Frames(1);
    }
    void Tap(holo::Vec2 at) { Swipe(at, at, 0); }

    // The screen point at fractions (fx, fy) of a rectangle.
    static holo::Vec2 PointIn(const holo::ui::RectTransform& rect, float fx = 0.5f,
                              float fy = 0.5f) {
        const auto corners = rect.GetWorldCorners();
        const holo::Vec3 p = corners[0] + (corners[2] - corners[0]) * holo::Vec3(fx, fy, 0.0f);
        return holo::Vec2(p);
    }

    TimeLineForm* timeline = nullptr;
    ScaleLineDesign* ruler = nullptr;
};

}  // namespace holostage::test
