// What a recording shows follows from the composition alone: content that plays by itself
// starts over with the replayed timeline, however long the user took to compose.
#include "DocumentFixture.h"

#include "bridge/Application.h"
#include "timeline/BlockLineDesign.h"

namespace holostage::test {
namespace {

class RecordingStart : public ComposerFixture {
protected:
    void SetUp() override {
        Drafts::SetEnabled(false);
        ComposerFixture::SetUp();
    }
    void TearDown() override {
        ComposerFixture::TearDown();
        Drafts::SetEnabled(true);
    }
};

TEST_F(RecordingStart, AnEffectPlaysFromTheSamePhaseWhateverTheWaitBeforeTheOutput) {
    CompositionDocument doc = EveryKind();
    doc.items = {doc.items[2]};  // the halo, whose rings turn on their own clock
    std::string error;
    ASSERT_TRUE(Apply(doc, &error)) << error;
    ASSERT_EQ(Timeline()->Blocks().size(), 1u);
    auto* halo = dynamic_cast<EntityObject*>(Timeline()->Blocks()[0]->Target.Get());
    ASSERT_TRUE(halo && halo->ModelNode());
    // The output's replay a short and a long wait after composing, and a few frames into it.
    auto replayedAfter = [&](int waitFrames) {
        Frames(waitFrames);
        Timeline()->RePlay();
        Frames(4);
        return Application::DumpNode(*halo->ModelNode());
    };
    const holo::Json soon = replayedAfter(13);
    const holo::Json late = replayedAfter(71);
    EXPECT_TRUE(soon == late) << "the rings turned on from where composing left them:"
                              << Differences(soon, late);
}

}  // namespace
}  // namespace holostage::test
