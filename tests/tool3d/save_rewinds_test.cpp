// Save on the 3D tool's home screen records from the start: whatever style is shown, its clip
// and its videos are rewound before the rendering screen opens.
#include <holo/anim/Animation.h>
#include <holo/anim/VideoPlayer.h>
#include <holo/ui/Toggle.h>

#include "ToolFixture.h"
#include "entities/HologramEntity.h"
#include "entities/SphereEntity.h"
#include "entities/ToolVTextEntity.h"
#include "screens/MainForm.h"

using namespace holostage;
using holostage::test::ToolFixture;

namespace {

// Puts each style on screen, lets its clip and videos run past their start, then saves and reads
// the playback times. Each style is a function that works the chooser and hands back a Playing for
// the test to watch. Those functions reach the fixture through a SaveRewinds reference, for which
// C++ refuses protected members even inside the derived test class, so FramesUntil and Shown are
// made public here.
class SaveRewinds : public ToolFixture {
public:
    using ToolFixture::FramesUntil;
    using ToolFixture::Shown;

protected:
    void SetUp() override {
        Start();
        ASSERT_TRUE(FramesUntil([&] { return !Shown<SphereEntity>().empty(); }, 30));
    }
    void Save() {
        UIExtension::GetUIForm<MainForm>(GameEntry::UI(), UIFormId::MainForm)->SaveBtn();
    }
};

// What a style plays: its clip and its videos.
struct Playing {
    // Borrowed pointers into the shown entity: they are good only until the app is torn down, so
    // the test builds a new Playing for each style.
    holo::AnimationState* clip = nullptr;
    std::vector<holo::VideoPlayer*> videos;
};

}  // namespace

TEST_F(SaveRewinds, EveryStyleStartsItsClipAndVideosAgain) {
    struct Style {
        const char* name;
        std::function<Playing(SaveRewinds&)> show;
    };
    auto hologram = [](int type) {
        // Captures type by value, since the returned function runs after the outer call has ended.
        return [type](SaveRewinds& t) {
            ChooseModuleForm* chooser = ChooseModuleForm::Open();
            chooser->toggle_picture->SetIsOn(true);
            type == 1 ? chooser->Type1Button() : chooser->Type2Button();
            t.FramesUntil([&] { return !t.Shown<HologramEntity>().empty(); }, 30);
            Playing p;
            // The wait's result is not checked here. If it ran out, or two holograms are shown,
            // clip stays null and the test's own assertion on p.clip reports it.
            if (auto shown = t.Shown<HologramEntity>(); shown.size() == 1) {
                p.clip = shown[0]->GetAnimation()
                             ? shown[0]->GetAnimation()->GetState(HologramEntity::kClip)
                             : nullptr;
                p.videos = shown[0]->VideoPlayers();
            }
            return p;
        };
    };
    const Style styles[] = {
        {"picture hologram, type 1", hologram(1)},
        {"picture hologram, type 2", hologram(2)},
        {"3D text",
         [](SaveRewinds& t) {
             ChooseModuleForm::Open()->ShowToolVText();
             t.FramesUntil([&] { return !t.Shown<ToolVTextEntity>().empty(); }, 30);
             Playing p;
             if (auto shown = t.Shown<ToolVTextEntity>(); shown.size() == 1)
                 if (auto* a = shown[0]->node()->GetComponentInChildren<holo::Animation>(true))
                     p.clip = a->GetState(ToolVTextEntity::kClip);
             return p;
         }},
    };
    for (const Style& style : styles) {
        SCOPED_TRACE(style.name);
        Playing p = style.show(*this);
        ASSERT_NE(p.clip, nullptr) << "the style plays a clip";
        Frames(40);
        ASSERT_GT(p.clip->time, 0.3f) << "mid-animation before save";
        // A Playing with no videos, as the 3D text returns, passes this loop and the one after
        // Save without a check.
        for (holo::VideoPlayer* v : p.videos) ASSERT_GT(v->time(), 0.3) << v->url();
        // No frame runs between Save and the two time checks, so the rewind has to happen inside
        // the button's handler; a tick in between could move the times off zero.
        Save();
        EXPECT_FLOAT_EQ(p.clip->time, 0.0f) << "the saved clip starts at its beginning";
        for (holo::VideoPlayer* v : p.videos) EXPECT_DOUBLE_EQ(v->time(), 0.0) << v->url();
        Frames(3);
        EXPECT_TRUE(IsOpen(UIFormId::RenderingForm));
        // A fresh tool for the next style.
        TearDown();
        // The loop ends with a newly started app too, which the test framework's own TearDown then
        // destroys.
        SetUp();
    }
}
