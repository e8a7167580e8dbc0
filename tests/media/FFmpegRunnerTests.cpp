/*
 * Runs ffmpeg as a separate program and checks what the installed handler is told: start first,
 * then success or failure, and finish last, with output lines arriving as progress. Notifications
 * are delivered on the main thread, so the tests pump until a finish is noted or no run is left.
 * All runs share one handler slot, which is read when a notification arrives and not when the
 * command is given. The argument splitter is tested by itself, without starting a program.
 */
#include "holo/media/FFmpegRunner.h"

#include <gtest/gtest.h>

#include "MediaTestSupport.h"
#include "holo/core/Dispatcher.h"

namespace holo {
namespace {

using test::PumpUntil;

// Writes down every notification with the thread it arrived on.
struct Journal : IFFmpegHandler {
    std::vector<std::string> events;
    // Kept apart from events, because the number and wording of ffmpeg's lines vary while the
    // events are compared exactly.
    std::vector<std::string> progress;
    bool allOnMainThread = true;
    bool finished = false;

    void Note(std::string event) {
        // Once false it stays false, so a single notification on another thread is enough to fail
        // the check.
        allOnMainThread = allOnMainThread && Dispatcher::IsMainThread();
        events.push_back(std::move(event));
    }
    void OnStart() override { Note("start"); }
    void OnProgress(const std::string& message) override {
        allOnMainThread = allOnMainThread && Dispatcher::IsMainThread();
        progress.push_back(message);
    }
    void OnFailure(const std::string& message) override { Note("failure: " + message); }
    void OnSuccess(const std::string&) override { Note("success"); }
    void OnFinish() override {
        Note("finish");
        // The wait helpers poll this flag, so it is set only after the event has been written
        // down.
        finished = true;
    }
};

class FFmpegRunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Makes the thread that runs the test the main thread, against which Journal checks each
        // notification.
        Dispatcher::SetMainThread();
        m_dir = test::ScratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        FFmpegRunner::SetHandler(&m_journal);
    }
    // The order matters: runs end first, then queued notifications are delivered, and only then
    // does the journal leave the slot, since it dies with the fixture. The program name is shared
    // by all tests and one of them changes it, so it is set back.
    void TearDown() override {
        PumpUntil([] { return FFmpegRunner::RunningCount() == 0; });
        Dispatcher::Drain();
        FFmpegRunner::ClearHandler(&m_journal);
        FFmpegRunner::SetProgram("ffmpeg");
    }
    bool WaitForFinish() {
        return PumpUntil([&] { return m_journal.finished; });
    }

    std::filesystem::path m_dir;
    Journal m_journal;
};

TEST(FFmpegArguments, SplitAtSpacesDroppingEmptyPieces) {
    struct Case {
        const char* line;
        std::vector<std::string> pieces;
    };
    // Quotes have no special meaning: a quoted argument with a space is cut in two and keeps its
    // quote marks. An argument containing a space therefore cannot be passed in a command line.
    const Case cases[] = {
        {"-y -i in.mp4 out.mp4", {"-y", "-i", "in.mp4", "out.mp4"}},
        {"-i a.jpg -s 512x512 -vcodec x", {"-i", "a.jpg", "-s", "512x512", "-vcodec", "x"}},
        {" -s 512x512 ", {"-s", "512x512"}},
        {"a  b", {"a", "b"}},
        {"", {}},
        {"   ", {}},
        {"'quoted arg' \"x\"", {"'quoted", "arg'", "\"x\""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FFmpegRunner::SplitArguments(c.line), c.pieces) << "line: [" << c.line << "]";
}

TEST_F(FFmpegRunnerTest, SuccessfulRunReportsStartProgressSuccessFinishOnTheMainThread) {
    // The lavfi source generates the picture, so the run needs no input file, and "-frames:v 1"
    // ends it after one frame.
    const auto out = m_dir / "one.png";
    FFmpegRunner::RunCommand("-y -f lavfi -i testsrc=size=64x64:rate=1 -frames:v 1 " +
                             out.string());
    ASSERT_TRUE(WaitForFinish());
    EXPECT_EQ(m_journal.events, (std::vector<std::string>{"start", "success", "finish"}));
    EXPECT_FALSE(m_journal.progress.empty()) << "ffmpeg's output lines should arrive";
    // ffmpeg rewrites its status line with carriage returns, so output has to be cut at both
    // characters and empty pieces dropped.
    for (const auto& line : m_journal.progress) {
        EXPECT_FALSE(line.empty());
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        EXPECT_EQ(line.find('\r'), std::string::npos) << line;
    }
    EXPECT_TRUE(m_journal.allOnMainThread);
    EXPECT_TRUE(std::filesystem::exists(out));
}

TEST_F(FFmpegRunnerTest, FailedRunsReportFailureThenFinish) {
    struct Case {
        const char* what;
        std::string program;
        std::string line;
        std::string message;
    };
    // In the first case ffmpeg starts and exits with code 1; in the second the program cannot be
    // started at all. Both must give the same three events and differ only in the message.
    const Case cases[] = {
        {"missing input", "ffmpeg", "-y -i " + (m_dir / "absent.mp4").string() + " out.mp4",
         "exit code 1"},
        {"missing program", (m_dir / "no-ffmpeg").string(), "-version", "cannot start"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Also resets finished; otherwise the wait in the second round would return at once.
        // Assigning in place keeps the address that the handler slot holds.
        m_journal = Journal{};
        FFmpegRunner::SetProgram(c.program);
        FFmpegRunner::RunCommand(c.line);
        ASSERT_TRUE(WaitForFinish());
        ASSERT_EQ(m_journal.events.size(), 3u);
        EXPECT_EQ(m_journal.events[0], "start");
        // rfind limited to position 0 is a test for the prefix.
        EXPECT_EQ(m_journal.events[1].rfind("failure: ", 0), 0u) << m_journal.events[1];
        EXPECT_NE(m_journal.events[1].find(c.message), std::string::npos) << m_journal.events[1];
        EXPECT_EQ(m_journal.events[2], "finish");
    }
}

TEST_F(FFmpegRunnerTest, ArgumentsReachFfmpegLiterallyWithoutAShell) {
    // Shell syntax inside an argument stays part of the file name.
    const std::string name = "frame$(touch${IFS}pwned);x.png";
    // The name has no space, because the splitter would cut it there; in a shell, ${IFS} would
    // supply one. Had a shell read the line, touch would have left a file named pwned, which the
    // checks below look for in both places.
    FFmpegRunner::RunCommand("-y -f lavfi -i color=c=red:size=16x16 -frames:v 1 " +
                             (m_dir / name).string());
    ASSERT_TRUE(WaitForFinish());
    EXPECT_TRUE(std::filesystem::exists(m_dir / name));
    EXPECT_FALSE(std::filesystem::exists("pwned"));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "pwned"));
}

TEST_F(FFmpegRunnerTest, NotificationsGoToWhoeverHoldsTheSlotWhenTheyArrive) {
    Journal later;
    FFmpegRunner::RunCommand("-version");
    // The slot changes after the command is given but before anything is pumped, so even "start"
    // must go to the new handler.
    FFmpegRunner::SetHandler(&later);
    ASSERT_TRUE(PumpUntil([&] { return later.finished; }));
    EXPECT_TRUE(m_journal.events.empty());
    EXPECT_EQ(later.events.front(), "start");

    // A cleared slot swallows the run; nothing is delivered to a handler that went away.
    {
        Journal gone;
        FFmpegRunner::SetHandler(&gone);
        FFmpegRunner::RunCommand("-version");
        // Empties the slot before gone leaves its scope, so the run that is still going has no
        // dead object to notify.
        FFmpegRunner::ClearHandler(&gone);
    }
    // With no handler left there is no finish to wait for, so the wait is on the number of runs.
    ASSERT_TRUE(PumpUntil([] { return FFmpegRunner::RunningCount() == 0; }));
    EXPECT_EQ(FFmpegRunner::Handler(), nullptr);
    // ClearHandler leaves a different handler in place.
    FFmpegRunner::SetHandler(&later);
    FFmpegRunner::ClearHandler(&m_journal);
    EXPECT_EQ(FFmpegRunner::Handler(), &later);
    // later is a local object, so the fixture's journal takes the slot back before the test
    // returns.
    FFmpegRunner::SetHandler(&m_journal);
}

}  // namespace
}  // namespace holo
