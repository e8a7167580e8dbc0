/*
 * Keeps the composition being edited as one draft file per mode, offers it again when the mode
 * starts, and supplies the earlier states for undo. ModeStarted resets the shared Keeper and hooks
 * Check into the engine's update; Check captures the screen, compares it with the last text seen,
 * and hands the older document to EditHistory and the newer one to the Writer thread. Check does
 * nothing while `keeping` is false, which holds while a draft is on offer or a rebuild runs.
 * Continue, Discard and Rebuild each take the resulting screen as the new baseline, so their own
 * changes do not count as edits.
 */
#include "document/Drafts.h"

#include <pthread.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <holo/core/Engine.h>
#include <holo/core/Log.h>
#include <holo/core/Routine.h>
#include <holo/ui/Input.h>

#include "bridge/AcceptMobileCommand.h"
#include "bridge/AppConst.h"
#include "bridge/GameEntry.h"
#include "bridge/MobileMessage.h"
#include "bridge/UIExtension.h"
#include "document/Composition.h"
#include "document/EditHistory.h"
#include "localization/LocalizationDatabase.h"
#include "screens/CommonButtonForm.h"
#include "screens/ToastData.h"
#include "timeline/TimeLineForm.h"

namespace holostage {

namespace fs = std::filesystem;

namespace {

// Keys for Lookup; the English text passed beside each is used when the table has no entry.
constexpr const char* kNoticeText = "270";
constexpr const char* kContinueCaption = "271";
constexpr const char* kDiscardCaption = "272";
// How often the composition is compared with the draft: well inside the second a draft may lag.
constexpr auto kCheckEvery = std::chrono::milliseconds(250);

// --- The writer thread: the latest document per path wins ---

class Writer {
public:
    Writer() : m_thread([this] { Run(); }) {}
    // Stopping does not drop work: Run returns only when the slot is empty, so a document still
    // waiting is written before the join ends.
    ~Writer() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }
    // There is a single slot, whatever the path. If A is being written and B waits, putting C
    // replaces B, and only A and C reach the disk. ModeStarted flushes before switching, so the
    // next mode cannot push out the last document of the one before.
    void Put(CompositionDocument doc, fs::path path) {
        {
            std::lock_guard lock(m_mutex);
            m_pending = {std::move(doc), std::move(path)};
        }
        m_cv.notify_all();
    }
    // Drops a write not yet begun for `path` and waits for one under way.
    void Cancel(const fs::path& path) {
        std::unique_lock lock(m_mutex);
        if (m_pending && m_pending->second == path)
            m_pending.reset();
        // Waits for a write to any path. Callers delete the file right after this, and a write
        // still running would bring it back with its rename.
        m_cv.wait(lock, [&] { return !m_busy; });
    }
    void Flush() {
        std::unique_lock lock(m_mutex);
        // Both tests are needed, because the slot is already empty while its document is still
        // being written.
        m_cv.wait(lock, [&] { return !m_pending && !m_busy; });
    }

private:
    void Run() {
        pthread_setname_np(pthread_self(), "draft-writer");
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_cv.wait(lock, [&] { return m_pending || m_stop; });
            // Reached with an empty slot only on a stop; a pending document goes first.
            if (!m_pending)
                return;
            auto job = std::move(*m_pending);
            m_pending.reset();
            // Set under the same lock that empties the slot. With a gap between the two, Flush
            // could see neither and return before the write.
            m_busy = true;
            // The disk work runs unlocked so that Put on the main thread does not wait for it.
            lock.unlock();
            std::string error;
            if (!job.first.Write(job.second, error))
                spdlog::error("draft not kept: {}", error);
            lock.lock();
            m_busy = false;
            // Wakes Cancel and Flush, which wait on the same condition variable as this loop.
            m_cv.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::optional<std::pair<CompositionDocument, fs::path>> m_pending;
    bool m_busy = false;
    bool m_stop = false;
    // Declared last so that the mutex, condition and flags exist before the thread starts using
    // them.
    std::thread m_thread;
};

Writer& TheWriter() {
    static Writer writer;
    return writer;
}

// --- What the keeper knows (main thread) ---

struct Keeper {
    // Governs the draft file only; with it off, edits are still followed for undo.
    bool enabled = true;
    // The mode given to the last ModeStarted. Delayed work compares its own copy with this to find
    // out that it is out of date.
    std::string mode;
    bool keeping = false;
    // The JSON of `last`. Empty means that nothing has been seen since ModeStarted; a document's
    // text has at least its header, so the two cannot be confused.
    std::string lastText;
    CompositionDocument last;
    std::chrono::steady_clock::time_point nextCheck{};
    // The receiver of this engine: once it is gone, so is the engine and its hook.
    holo::Ref<AcceptMobileCommand> anchor;
    holo::Engine::HookId hook = 0;
};

Keeper& State() {
    static Keeper keeper;
    return keeper;
}

// Null when the form is not open or the framework is not up; the second is tested first so that
// the UI is not asked for without it.
template <class T = UGuiForm>
T* Form(UIFormId id) {
    return GameEntry::Framework() ? UIExtension::GetUIForm<T>(GameEntry::UI(), id) : nullptr;
}

// The document as a draft keeps it: without the clocks, which change every frame.
CompositionDocument Timeless(CompositionDocument doc) {
    // Left in, the clocks of a playing effect would make each check see a change, giving an undo
    // step and a write up to four times a second.
    for (CompositionItem& item : doc.items) item.clock.clear();
    return doc;
}

// A chosen template counts as content even before any of its items is edited.
bool Empty(const CompositionDocument& doc) {
    return doc.mode == "template" ? doc.templateUrl.empty() : doc.items.empty();
}

// An edit is under way while one of the sheets that change an item is up, a finger is down, or
// the notice asks.
bool EditUnderWay() {
    if (ApplyingComposition())
        return true;
    // A finger on the screen may be dragging a block or a sticker: the gesture ends as it lifts.
    if (!holo::Input::Touches().empty())
        return true;
    if (auto* panel = Form<CommonButtonForm>(UIFormId::CommonButtonForm);
        panel && panel->SliderShown())
        return true;
    for (UIFormId id : {UIFormId::CommonEditForm, UIFormId::LabelEditForm, UIFormId::ShowPasterForm,
                        UIFormId::NormalToastForm})
        if (Form(id))
            return true;
    return false;
}

// Change is judged on this text, so a field that ToJson leaves out for an item's kind is not an
// edit.
std::string Text(const CompositionDocument& doc) {
    return holo::DumpJson(Timeless(doc).ToJson());
}

// Makes what is on screen the baseline, without an undo step or a write.
void SeeShown(Keeper& k) {
    k.last = Timeless(CaptureComposition());
    k.lastText = Text(k.last);
}

void Check() {
    Keeper& k = State();
    // The app's mode can change before ModeStarted is called for it; the screen then no longer
    // belongs to k.mode.
    if (!k.keeping || AppConst::Mode != k.mode)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now < k.nextCheck)
        return;
    // Set before the edit test, so a long drag is looked at every 250 ms but captured only after
    // it ends. The whole drag thus becomes one undo step.
    k.nextCheck = now + kCheckEvery;
    if (EditUnderWay())
        return;
    CompositionDocument doc = Timeless(CaptureComposition());
    if (doc.mode != k.mode)
        return;
    std::string text = Text(doc);
    if (text == k.lastText)
        return;
    // History gets the state before the edit: going from A to B commits A. With no text seen yet
    // there is no earlier state to commit.
    if (!k.lastText.empty())
        EditHistory::Committed(std::move(k.last));
    k.lastText = std::move(text);
    k.last = doc;
    // Comes after the history step on purpose, so that undo works with drafts switched off.
    if (!k.enabled)
        return;
    const fs::path file = Drafts::PathOf(k.mode);
    if (Empty(doc)) {
        // Everything was taken away: there is nothing left to continue.
        TheWriter().Cancel(file);
        std::error_code ec;
        fs::remove(file, ec);
        return;
    }
    TheWriter().Put(std::move(doc), file);
}

void EnsureHook() {
    Keeper& k = State();
    AcceptMobileCommand* receiver = AcceptMobileCommand::Instance();
    // The same receiver means the hook is already in this engine; a second one would run Check
    // twice a frame.
    if (k.anchor && k.anchor.Get() == receiver)
        return;
    holo::Engine* engine = holo::Engine::Current();
    // The anchor stays as it was, so a later ModeStarted tries again.
    if (!engine)
        return;
    k.anchor = receiver;
    k.hook = engine->AddPhaseHook(holo::Phase::Update, [] { Check(); });
}

void Tell(holo::Json event) {
    MobileMessage::CallMobileEvent(MobileMessage::kMethod, holo::DumpJson(event));
}

std::string Lookup(const char* id, const char* fallback) {
    if (LocalizationDatabase* db = LocalizationDatabase::Instance())
        if (auto text = db->Lookup(id))
            return *text;
    return fallback;
}

// UTC time of the last write, or an empty string if the file cannot be examined. The format gives
// 20 characters, which fit the buffer with their terminator.
std::string Modified(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        return {};
    std::tm utc{};
    gmtime_r(&st.st_mtime, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// Once the mode's screen is up: offer the draft, or start keeping at once.
holo::Routine Offer(std::string mode) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Only free mode waits for its form. After ten seconds the routine goes on even without it.
    while (mode == "free" && !Form(UIFormId::FreeCreateForm) &&
           std::chrono::steady_clock::now() < deadline)
        co_await holo::NextFrame();
    co_await holo::NextFrame();
    Keeper& k = State();
    // The user may have left the mode during the wait; the routine then ends and leaves the Keeper
    // to the mode that is now open.
    if (k.mode != mode || AppConst::Mode != mode)
        co_return;
    const fs::path file = Drafts::PathOf(mode);
    std::error_code ec;
    std::optional<CompositionDocument> draft;
    if (fs::exists(file, ec)) {
        std::string error;
        draft = Drafts::ReadOrSetAside(file, error, nullptr);
        // A readable draft that is empty or of another mode has nothing to offer here and is
        // deleted, unlike an unreadable one, which is set aside.
        if (draft && (draft->mode != mode || Empty(*draft))) {
            fs::remove(file, ec);
            draft.reset();
        }
    }
    if (!draft) {
        k.keeping = true;
        SeeShown(k);
        co_return;
    }
    // `keeping` stays false until the notice is answered; otherwise Check could take the still
    // empty screen for an emptied composition and delete the draft on offer.
    ToastData notice;
    notice.content = Lookup(kNoticeText, "Continue your unfinished composition?");
    notice.confirmCaption = Lookup(kContinueCaption, "Continue");
    notice.cancelCaption = Lookup(kDiscardCaption, "Discard");
    notice.destructive = false;
    // Captures the mode by value because the routine has ended by the time a button is pressed.
    notice.confirmAction = [mode] {
        Drafts::Continue(mode);
    };
    notice.cancelAction = [mode] {
        Drafts::Discard(mode);
    };
    UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::NormalToastForm, std::any(notice));
}

}  // namespace

fs::path Drafts::Folder() {
    return fs::path(AppConst::ResourcePath) / "drafts";
}

fs::path Drafts::PathOf(const std::string& mode) {
    return Folder() / (mode + ".json");
}

bool Drafts::Keeping() {
    return State().keeping;
}

// Only sets the flag: a draft already on disk stays, and the next Check or ModeStarted acts on the
// new value.
void Drafts::SetEnabled(bool enabled) {
    State().enabled = enabled;
}

// Gives the last settled state, which during an edit lags behind the screen. Before anything has
// been seen it captures the screen instead.
CompositionDocument Drafts::Shown() {
    Keeper& k = State();
    return k.lastText.empty() ? Timeless(CaptureComposition()) : k.last;
}

void Drafts::Rebuild(const CompositionDocument& doc) {
    Keeper& k = State();
    // Remembered and restored by the callback, so a rebuild does not switch on tracking that was
    // off.
    const bool keeping = k.keeping;
    k.keeping = false;
    // ApplyComposition expects an empty screen, so the old items go first.
    if (TimeLineForm* timeline = Form<TimeLineForm>(UIFormId::TimeLineForm))
        timeline->Clear();
    const std::string mode = k.mode;
    ApplyComposition(doc, [mode, keeping](bool ok, const std::string& why) {
        Keeper& keeper = State();
        // Another mode started during the rebuild; its ModeStarted has already reset the Keeper,
        // which must not be overwritten from here.
        if (keeper.mode != mode)
            return;
        keeper.keeping = keeping;
        // What is shown is the step itself: seen, not a new edit; the draft follows it.
        keeper.last = Timeless(CaptureComposition());
        const std::string text = Text(keeper.last);
        // The draft has to be written here: lastText takes the new text just below, so Check will
        // find no difference and would leave the older draft on disk.
        if (keeper.enabled && text != keeper.lastText) {
            if (Empty(keeper.last)) {
                TheWriter().Cancel(Drafts::PathOf(mode));
                std::error_code ec;
                fs::remove(Drafts::PathOf(mode), ec);
            } else {
                TheWriter().Put(keeper.last, Drafts::PathOf(mode));
            }
        }
        keeper.lastText = text;
        if (!ok)
            spdlog::warn("undo or redo rebuilt the composition without: {}", why);
    });
}

void Drafts::Flush() {
    TheWriter().Flush();
}

// Any failed read, a document of a newer version included, moves the file out of the way by
// renaming it. The draft's own name is then free, and the next write does not replace the
// unreadable content.
std::optional<CompositionDocument> Drafts::ReadOrSetAside(const fs::path& file, std::string& error,
                                                          fs::path* asideTo) {
    auto doc = CompositionDocument::Read(file, error);
    if (doc)
        return doc;
    const std::time_t now = std::time(nullptr);
    fs::path aside =
        file.parent_path() / fmt::format("{}.damaged-{}.json", file.stem().string(), now);
    // Two files set aside within one second would share a name, so the second gets "-2" after the
    // time, the third "-3", and so on.
    for (int n = 2; fs::exists(aside); ++n)
        aside =
            file.parent_path() / fmt::format("{}.damaged-{}-{}.json", file.stem().string(), now, n);
    std::error_code ec;
    fs::rename(file, aside, ec);
    spdlog::warn("draft {} cannot be read ({}); kept aside as {}", file.string(), error,
                 ec ? "nothing (" + ec.message() + ")" : aside.string());
    // An empty path tells the caller that the rename failed and the file is still where it was.
    if (asideTo)
        *asideTo = ec ? fs::path() : aside;
    return std::nullopt;
}

void Drafts::ModeStarted(const std::string& mode) {
    Keeper& k = State();
    // Comes first so that the last draft of the mode being left reaches the disk, and so that
    // Offer reads a finished file.
    TheWriter().Flush();
    k.mode = mode;
    k.keeping = false;
    k.lastText.clear();
    // Steps of the previous mode must not be undone into this one's screen.
    EditHistory::Reset();
    // Other modes are recorded but not followed: `keeping` is false by now, so Check returns
    // early.
    if (mode != AppConst::ModeName::Free && mode != AppConst::ModeName::Template)
        return;
    if (!GameEntry::Framework() || !holo::Engine::Current())
        return;
    EnsureHook();
    if (!k.enabled) {
        // No draft to offer; edits are still followed for undo.
        k.keeping = true;
        SeeShown(k);
        return;
    }
    // Temporary files of a write that was cut off never became a draft.
    std::error_code ec;
    // The rfind from position 0 tests for a prefix. The Flush above has ended this process's own
    // writes, so none of these files is in use by the Writer. A missing folder gives an empty
    // loop.
    for (const auto& entry : fs::directory_iterator(Folder(), ec))
        if (entry.path().filename().string().rfind(mode + ".json.tmp-", 0) == 0)
            fs::remove(entry.path(), ec);
    holo::Engine::Current()->StartRoutine(Offer(mode));
}

// True means that the rebuild has started, not that it succeeded; the outcome follows in the
// "draftOpened" message.
bool Drafts::Continue(const std::string& mode) {
    Keeper& k = State();
    std::string error;
    auto doc = ReadOrSetAside(PathOf(mode), error, nullptr);
    if (!doc || doc->mode != mode || AppConst::Mode != mode) {
        // Tracking resumes after a failure only if the asked mode is the open one, so a failed
        // request does not leave later edits unfollowed.
        k.keeping = AppConst::Mode == mode;
        Tell({{"message", "draftOpened"},
              {"mode", mode},
              {"ok", false},
              {"error", doc ? "the draft is of another mode" : error}});
        return false;
    }
    k.keeping = false;
    if (TimeLineForm* timeline = Form<TimeLineForm>(UIFormId::TimeLineForm))
        timeline->Clear();
    ApplyComposition(*doc, [mode](bool ok, const std::string& why) {
        Keeper& keeper = State();
        // Even a partial rebuild becomes the baseline. If the mode has changed meanwhile the
        // Keeper is left alone, but the host still gets its answer below.
        if (keeper.mode == mode) {
            keeper.keeping = true;
            SeeShown(keeper);
        }
        if (!ok)
            spdlog::warn("draft of {} mode continued without: {}", mode, why);
        Tell({{"message", "draftOpened"}, {"mode", mode}, {"ok", ok}, {"error", why}});
    });
    return true;
}

bool Drafts::Discard(const std::string& mode) {
    Keeper& k = State();
    const fs::path file = PathOf(mode);
    TheWriter().Cancel(file);
    std::error_code ec;
    const bool removed = fs::remove(file, ec);
    // Deleting the draft of a mode that is not open leaves tracking as it is. For the open mode,
    // the screen becomes the baseline and no file is written again until the next edit.
    if (k.mode == mode && AppConst::Mode == mode) {
        k.keeping = true;
        SeeShown(k);
    }
    return removed;
}

// True means that the message was one of the three handled here, even if the request was refused;
// the refusal goes out through Tell.
bool Drafts::HandleCommand(const std::string& message, const holo::Json& command) {
    // A missing or non-text mode comes back empty, which both openDraft and deleteDraft refuse.
    auto modeOf = [&]() -> std::string {
        auto it = command.find("mode");
        return it != command.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    if (message == "drafts") {
        holo::Json drafts = holo::Json::array();
        holo::Json damaged = holo::Json::array();
        for (const char* mode : {AppConst::ModeName::Free, AppConst::ModeName::Template}) {
            const fs::path file = PathOf(mode);
            std::error_code ec;
            if (!fs::exists(file, ec))
                continue;
            std::string error;
            fs::path aside;
            // Listing can change the disk: an unreadable draft is renamed here and, once moved, is
            // no longer found under its mode by the next listing.
            if (auto doc = ReadOrSetAside(file, error, &aside)) {
                drafts.push_back({{"mode", mode},
                                  {"items", doc->mode == "template" ? doc->replacements.size()
                                                                    : doc->items.size()},
                                  {"title", doc->title},
                                  {"modified", Modified(file)}});
            } else {
                damaged.push_back(
                    {{"mode", mode}, {"error", error}, {"keptAs", aside.filename().string()}});
            }
        }
        Tell({{"message", "drafts"},
              {"drafts", std::move(drafts)},
              {"damaged", std::move(damaged)}});
        return true;
    }
    if (message == "openDraft") {
        const std::string mode = modeOf();
        if (mode.empty() || mode != AppConst::Mode) {
            Tell({{"message", "draftOpened"},
                  {"mode", mode},
                  {"ok", false},
                  {"error", "\"mode\" must be the mode that is open"}});
            return true;
        }
        // The notice goes first, so that it cannot be answered for a draft that is already being
        // opened.
        if (UGuiForm* notice = Form(UIFormId::NormalToastForm))
            notice->Close(true);
        // The result is not needed, since Continue sends its own reply on success and on failure.
        Continue(mode);
        return true;
    }
    if (message == "deleteDraft") {
        const std::string mode = modeOf();
        // PathOf builds a file name from whatever text it gets and Discard deletes that file, so
        // only the two modes that have drafts go further.
        if (mode != AppConst::ModeName::Free && mode != AppConst::ModeName::Template) {
            Tell({{"message", "draftDeleted"}, {"mode", mode}, {"deleted", false}});
            return true;
        }
        // The notice asks about the current mode's draft, so it stays up when the other mode's
        // draft is deleted.
        if (UGuiForm* notice = Form(UIFormId::NormalToastForm); notice && State().mode == mode)
            notice->Close(true);
        Tell({{"message", "draftDeleted"}, {"mode", mode}, {"deleted", Discard(mode)}});
        return true;
    }
    return false;
}

}  // namespace holostage
