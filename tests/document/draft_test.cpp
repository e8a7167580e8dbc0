// Drafts: the composition is kept on disk within a second of each committed edit, offered when
// the mode starts again, rebuilt on continue and deleted on discard; a draft that cannot be read
// is set aside and never offered, and never takes a good draft's place.
#include <chrono>
#include <fstream>
#include <set>

#include <holo/ui/Button.h>
#include <holo/ui/Text.h>

#include "DocumentFixture.h"
#include "screens/CommonButtonForm.h"
#include "screens/NormalToastForm.h"
#include "timeline/BlockLine.h"
#include "timeline/BlockLineDesign.h"

namespace holostage::test {
namespace {

// Edits the composer through the fixture, then reads the draft file back from disk and compares it
// with what was composed. OnDisk() flushes before it reads and gives an empty optional while there
// is no readable draft, so a test first polls it for a value and then takes its copy. After that a
// test restarts free mode, answers the notice or sends a host command. Aside() is compared between
// two moments, because files set aside earlier stay in the folder.
class DraftKeeping : public ComposerFixture {
protected:
    fs::path Draft() { return Drafts::PathOf("free"); }
    // The reason a draft could not be read is dropped here: an absent file and an unreadable one
    // both look like "no draft yet" to the callers that poll.
    std::optional<CompositionDocument> OnDisk() {
        Drafts::Flush();
        std::string error;
        return CompositionDocument::Read(Draft(), error);
    }
    // Null while the notice is not open, which the tests use both ways: they wait for it when a
    // draft should be offered and expect null when none should.
    NormalToastForm* Notice() {
        return UIExtension::GetUIForm<NormalToastForm>(GameEntry::UI(), UIFormId::NormalToastForm);
    }
    // A small composition of every kind that needs no picture file.
    CompositionDocument Small() {
        CompositionDocument doc = EveryKind();
        // The index counts on EveryKind() listing the picture fourth. Other tests count on the
        // order too: item 1 must have a block and a depth, and the last item must be a sticker.
        doc.items.erase(doc.items.begin() + 3);  // the picture
        return doc;
    }
    std::set<std::string> Aside() {
        std::set<std::string> names;
        std::error_code ec;
        // The error code overload gives an empty set when the folder does not exist yet, where the
        // plain one would throw.
        for (const auto& entry : fs::directory_iterator(Drafts::Folder(), ec))
            if (entry.path().filename().string().find(".damaged-") != std::string::npos)
                names.insert(entry.path().filename().string());
        return names;
    }
};

TEST_F(DraftKeeping, EachCommittedEditIsOnDiskWithinASecond) {
    ASSERT_TRUE(FramesUntil([] { return Drafts::Keeping(); }, 120))
        << "no draft: keeping from the start";
    std::string error;
    ASSERT_TRUE(Apply(Small(), &error)) << error;
    // The clock starts once Apply has returned, so the time spent building the items is not
    // charged to the draft. The 600 frames below are just a limit for the wait; the one-second
    // check is the judge.
    const auto edited = std::chrono::steady_clock::now();
    ASSERT_TRUE(FramesUntil([&] { return fs::exists(Draft()); }, 600));
    Drafts::Flush();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - edited).count();
    EXPECT_LT(seconds, 1.0) << "the draft lagged the edit";
    auto draft = OnDisk();
    ASSERT_TRUE(draft);
    EXPECT_EQ(*draft, Timeless(CaptureComposition()));

    // A block dragged later along its track is an edit of its own.
    TimeLineForm* timeline = Timeline();
    // Block 1 on the timeline is read back below as item 1 of the document, so the two must be in
    // the same order.
    BlockLineDesign* block = timeline->Blocks()[1];
    block->Line()->SetValue(0.5f);
    Frames(40);
    Drafts::Flush();
    FramesUntil([&] { return OnDisk() && OnDisk()->items[1].blockStart > 0; }, 120);
    EXPECT_GT(OnDisk()->items[1].blockStart, 0.0) << "the dragged block was not kept";
}

TEST_F(DraftKeeping, AnEditStillOnItsSheetIsNotKeptUntilConfirmed) {
    std::string error;
    ASSERT_TRUE(Apply(Small(), &error)) << error;
    ASSERT_TRUE(FramesUntil([&] { return OnDisk().has_value(); }, 600));
    // This copy is what the file must still equal while the slider moves, so it is taken before
    // the sheet opens.
    const CompositionDocument kept = *OnDisk();
    EntityObject* lantern = dynamic_cast<EntityObject*>(Timeline()->Blocks()[1]->Target.Get());
    Timeline()->Blocks()[1]->SendSelectEntity();  // a tap on its track
    ASSERT_TRUE(FramesUntil(
        [] { return UIExtension::GetUIForm(GameEntry::UI(), UIFormId::CommonButtonForm); }, 60));
    auto* panel =
        UIExtension::GetUIForm<CommonButtonForm>(GameEntry::UI(), UIFormId::CommonButtonForm);
    panel->PositionBtn();
    lantern->SetDepth(5.0f);  // what the depth slider does while it is dragged
    Frames(60);
    EXPECT_EQ(*OnDisk(), kept) << "a slider still being moved was kept";
    // Confirming is what turns the moved depth into a committed edit; the draft may change from
    // here on.
    panel->node()
        ->Find("Panel/Rec_CommonSlider/line/Button_Confirm")
        ->GetComponent<holo::ui::Button>()
        ->onClick.Invoke();
    ASSERT_TRUE(FramesUntil([&] { return OnDisk()->items[1].position.z == 5.0f; }, 120))
        << "the confirmed depth was not kept";
    panel->CloseBtn();
    Frames(30);
}

TEST_F(DraftKeeping, TheNextStartOffersTheDraftAndContinuingRebuildsIt) {
    std::string error;
    ASSERT_TRUE(Apply(Small(), &error)) << error;
    ASSERT_TRUE(FramesUntil([&] { return OnDisk().has_value(); }, 600));
    const CompositionDocument kept = *OnDisk();
    const holo::Json before = State(CaptureComposition());

    Restart("free");
    ASSERT_TRUE(FramesUntil([&] { return Notice() != nullptr; }, 120))
        << "the draft was not offered";
    EXPECT_FALSE(Drafts::Keeping()) << "nothing is kept while the user is asked";
    auto* text = Notice()->node()->Find("Image_Bg/TMP_ToastText")->GetComponent<holo::ui::Text>();
    EXPECT_EQ(text->text(), "Continue your unfinished composition?");
    Notice()->ConfirmBtn();
    ASSERT_TRUE(FramesUntil([&] { return Drafts::Keeping(); }, 2000));
    EXPECT_EQ(Timeless(CaptureComposition()), kept);
    const holo::Json after = State(CaptureComposition());
    // Entities and the bill are compared rather than the whole state, whose other parts may differ
    // after a restart.
    EXPECT_TRUE(after["entities"] == before["entities"] && after["bill"] == before["bill"])
        << Differences(before, after);
    EXPECT_TRUE(fs::exists(Draft())) << "continuing keeps the draft";
}

TEST_F(DraftKeeping, DiscardingDeletesTheDraftAndTheNextEditStartsANewOne) {
    std::string error;
    ASSERT_TRUE(Apply(Small(), &error)) << error;
    ASSERT_TRUE(FramesUntil([&] { return OnDisk().has_value(); }, 600));
    Restart("free");
    ASSERT_TRUE(FramesUntil([&] { return Notice() != nullptr; }, 120));
    Notice()->CancelBtn();
    Frames(30);
    EXPECT_FALSE(fs::exists(Draft())) << "the discarded draft is gone";
    EXPECT_EQ(Tracks(), 0u);
    CompositionDocument one;
    // One item is enough to tell the new draft from the discarded one, which held several: a size
    // of 1 shows that nothing of the old draft came back.
    one.items = {Small().items.back()};  // a sticker
    ASSERT_TRUE(Apply(one, &error)) << error;
    ASSERT_TRUE(FramesUntil([&] { return OnDisk().has_value(); }, 600));
    EXPECT_EQ(OnDisk()->items.size(), 1u);
}

TEST_F(DraftKeeping, ADraftThatCannotBeReadIsSetAsideAndNeverReplacesAGoodOne) {
    std::string error;
    ASSERT_TRUE(Apply(Small(), &error)) << error;
    ASSERT_TRUE(FramesUntil([&] { return OnDisk().has_value(); }, 600));
    std::string good;
    {
        // The broken cases are made from the bytes of a real draft. The one with the changed
        // version is still valid JSON, so it must be refused for its version and not for its
        // syntax.
        std::ifstream in(Draft());
        good.assign(std::istreambuf_iterator<char>(in), {});
    }
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"cut in half", good.substr(0, good.size() / 2)},
        {"empty", ""},
        {"of a newer version",
         [&] {
             holo::Json j = holo::Json::parse(good);
             j["version"] = 99;
             return j.dump();
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::set<std::string> asideBefore = Aside();
        // The temporary stream closes at the end of this statement, so the broken text is in the
        // file before the mode restarts.
        std::ofstream(Draft(), std::ios::trunc) << c.text;
        Restart("free");
        Frames(30);
        EXPECT_EQ(Notice(), nullptr) << "a draft that cannot be read is not offered";
        EXPECT_FALSE(fs::exists(Draft()));
        std::vector<std::string> added;
        // Earlier passes have left their own files behind, so the names seen before the restart
        // are subtracted and exactly one new one must remain.
        for (const std::string& name : Aside())
            if (!asideBefore.count(name))
                added.push_back(name);
        ASSERT_EQ(added.size(), 1u) << "kept aside under another name";
        EXPECT_TRUE(Drafts::Keeping());
        // What is composed next becomes the draft; the one set aside stays as it was.
        CompositionDocument one;
        one.items = {Small().items.back()};
        ASSERT_TRUE(Apply(one, &error)) << error;
        ASSERT_TRUE(FramesUntil([&] { return OnDisk().has_value(); }, 600));
        // Read after the next draft has been written, to show that writing it left the set-aside
        // file byte for byte as it was.
        std::ifstream aside(Drafts::Folder() / added[0]);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), c.text);
    }
}

TEST_F(DraftKeeping, HostCommandsListOpenAndDeleteDrafts) {
    std::string error;
    ASSERT_TRUE(Apply(Small(), &error)) << error;
    ASSERT_TRUE(FramesUntil([&] { return OnDisk().has_value(); }, 600));
    Restart("free");
    ASSERT_TRUE(FramesUntil([&] { return Notice() != nullptr; }, 120));
    // Cleared so that the last event is the answer to the command and not something the restart or
    // the notice sent.
    events.clear();
    Send(R"({"message":"drafts"})");
    ASSERT_FALSE(events.empty());
    holo::Json listed = holo::Json::parse(events.back());
    ASSERT_EQ(listed["message"], "drafts") << events.back();
    ASSERT_EQ(listed["drafts"].size(), 1u) << events.back();
    EXPECT_EQ(listed["drafts"][0]["mode"], "free");
    EXPECT_EQ(listed["drafts"][0]["items"], Small().items.size());

    Send(R"({"message":"openDraft","mode":"free"})");
    // Opening rebuilds the composition over several frames, so its answer is polled for. The
    // answers to listing, deleting and the refused open are read right after sending.
    ASSERT_TRUE(FramesUntil(
        [&] { return holo::Json::parse(events.back())["message"] == "draftOpened"; }, 2000));
    EXPECT_EQ(holo::Json::parse(events.back())["ok"], true) << events.back();
    EXPECT_EQ(Tracks(), Small().items.size());
    Frames(30);
    EXPECT_EQ(Notice(), nullptr) << "opening by command answers the notice";

    Send(R"({"message":"deleteDraft","mode":"free"})");
    EXPECT_EQ(holo::Json::parse(events.back())["deleted"], true) << events.back();
    EXPECT_FALSE(fs::exists(Draft()));
    Send(R"({"message":"openDraft","mode":"template"})");
    EXPECT_EQ(holo::Json::parse(events.back())["ok"], false) << "template mode is not open";
}

}  // namespace
}  // namespace holostage::test
