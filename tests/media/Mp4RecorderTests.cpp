/*
 * Records short synthetic clips with Mp4Recorder and checks the files from outside, by probing or
 * decoding them. Most tests build settings with Settings(), commit frames stamped by a
 * FixedIntervalClock and then call Finish(), which pumps the main-thread queue until the result
 * arrives. A recorder has to stay alive until that result is in, since destroying an unfinished
 * one removes its file. The digest file and the default output directory are static settings of
 * the recorder, so the tests that set them also unset them. The last two tests check the clock's
 * rounding by itself.
 */
#include "holo/media/Mp4Recorder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>

#include "MediaTestSupport.h"
#include "holo/core/Dispatcher.h"
#include "holo/io/Hash.h"
#include "holo/media/FixedIntervalClock.h"

namespace holo {
namespace {

using test::AnimatedFrame;
using test::ProbeVideo;
using test::PumpUntil;

class Mp4RecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Results are delivered through the main thread's queue, so the test thread has to be
        // registered as that thread before a recorder is used.
        Dispatcher::SetMainThread();
        // The folder is named after the running test, so tests that use the same file name do not
        // meet.
        m_dir = test::ScratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    // Valid settings for a video without sound: the audio fields keep their defaults. A key-frame
    // interval of 1 second at 30 fps puts a key frame on every 30th frame.
    Mp4Settings Settings(int w, int h, const std::string& name) const {
        Mp4Settings s;
        s.width = w;
        s.height = h;
        s.frameRate = 30;
        s.videoBitRate = 2'000'000;
        s.keyframeInterval = 1;
        s.outputPath = m_dir / name;
        return s;
    }

    // Records `frames` animated frames stamped by a 30 fps clock and waits for the result.
    RecordingResult Record(const Mp4Settings& settings, int frames) {
        Mp4Recorder recorder(settings);
        // The clock runs at the recording's own rate and moves on with each read, so frame i is
        // stamped i / frameRate.
        FixedIntervalClock clock(settings.frameRate);
        for (int i = 0; i < frames; ++i)
            recorder.CommitFrame(AnimatedFrame(settings.width, settings.height, i),
                                 clock.Timestamp());
        return Finish(recorder);
    }

    // Turns the asynchronous finish into a blocking call. The callback writes to a local variable,
    // which is filled while PumpUntil drains the queue on this thread. On a timeout the caller
    // gets a result carrying an error, so its own Ok() check fails too. EXPECT is used because
    // gtest's ASSERT cannot return from a function that has a return value.
    static RecordingResult Finish(Mp4Recorder& recorder) {
        std::optional<RecordingResult> result;
        recorder.FinishWriting([&](RecordingResult r) { result = std::move(r); });
        EXPECT_TRUE(PumpUntil([&] { return result.has_value(); })) << "finish never reported";
        return result.value_or(RecordingResult{"", "timed out"});
    }

    std::filesystem::path m_dir;
};

TEST_F(Mp4RecorderTest, RejectsSettingsThatCannotMakeAValidFile) {
    struct Case {
        const char* what;
        Mp4Settings settings;
        // Part of the expected exception text, not the whole of it.
        const char* message;
    };
    // A valid starting point. Each case changes one field, so the rejection can be put down to
    // that field.
    auto base = [&] {
        return Settings(64, 64, "bad.mp4");
    };
    std::vector<Case> cases;
    auto add = [&](const char* what, auto change, const char* message) {
        Mp4Settings s = base();
        change(s);
        cases.push_back({what, s, message});
    };
    add(
        "odd width", [](Mp4Settings& s) { s.width = 721; }, "positive and even, got 721x64");
    add(
        "odd height", [](Mp4Settings& s) { s.height = 63; }, "positive and even, got 64x63");
    add(
        "zero size", [](Mp4Settings& s) { s.width = 0; }, "positive and even");
    add(
        "negative size", [](Mp4Settings& s) { s.height = -2; }, "positive and even");
    add(
        "zero frame rate", [](Mp4Settings& s) { s.frameRate = 0; }, "frame rate");
    add(
        "zero bit rate", [](Mp4Settings& s) { s.videoBitRate = 0; }, "bit rate");
    add(
        "zero key-frame interval", [](Mp4Settings& s) { s.keyframeInterval = 0; }, "key-frame");
    // Sound needs both a channel count and a sample rate. This case and the next one give one
    // without the other, and both are refused.
    add(
        "channels without a rate", [](Mp4Settings& s) { s.channelCount = 2; }, "audio");
    add(
        "rate without channels", [](Mp4Settings& s) { s.sampleRate = 44100; }, "audio");
    // /proc is the Linux kernel's virtual file system, where no ordinary folder can be made, so
    // creation fails even for root.
    add(
        "unwritable folder", [](Mp4Settings& s) { s.outputPath = "/proc/holo/out.mp4"; },
        "cannot create /proc/holo/out.mp4");

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            // The constructor itself has to throw, and reaching the next line is the failure.
            Mp4Recorder recorder(c.settings);
            ADD_FAILURE() << "accepted";
        } catch (const MediaError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        // A refused recording must not leave an empty or partial file behind.
        EXPECT_FALSE(std::filesystem::exists(c.settings.outputPath));
    }
}

TEST_F(Mp4RecorderTest, WritesH264WithEveryFrameAndKeyFramesOnTheInterval) {
    // At 30 fps, 75 frames last 2.5 s, and the 1 s interval puts key frames at 0, 30 and 60.
    const auto result = Record(Settings(96, 64, "clip.mp4"), 75);
    ASSERT_TRUE(result.Ok()) << result.error;
    EXPECT_EQ(result.path, (m_dir / "clip.mp4").string());

    const auto probe = ProbeVideo(result.path);
    ASSERT_TRUE(probe.ok) << probe.error;
    EXPECT_EQ(probe.codec, "h264");
    EXPECT_EQ(probe.width, 96);
    EXPECT_EQ(probe.height, 64);
    EXPECT_EQ(probe.frames, 75);
    EXPECT_NEAR(probe.duration, 2.5, 1e-3);
    EXPECT_EQ(probe.keyFrames, (std::vector<int>{0, 30, 60}));
    EXPECT_FALSE(probe.hasAudio);
}

TEST_F(Mp4RecorderTest, PutsTheIndexAtTheFrontOfTheFile) {
    const auto result = Record(Settings(64, 64, "front.mp4"), 10);
    ASSERT_TRUE(result.Ok()) << result.error;
    // At trace level ffprobe logs the boxes as it meets them, so the first mention of each type
    // tells which one comes first in the file.
    const auto atoms = RunProcess(
        {"ffprobe", "-v", "trace", "-i", result.path, "-show_entries", "format=duration"});
    const auto moov = atoms.output.find("type:'moov'");
    const auto mdat = atoms.output.find("type:'mdat'");
    ASSERT_NE(moov, std::string::npos);
    ASSERT_NE(mdat, std::string::npos);
    // A player can start on a file that is still downloading when the index precedes the media
    // data.
    EXPECT_LT(moov, mdat) << "the moov box should come before the media data";
}

TEST_F(Mp4RecorderTest, KeepsTheUpperRowsOnTopForBothRowOrders) {
    // Upper half red, lower half blue, given once bottom row first and once top row first.
    const int w = 32, h = 32;
    for (RowOrder order : {RowOrder::BottomUp, RowOrder::TopDown}) {
        SCOPED_TRACE(order == RowOrder::BottomUp ? "bottom-up" : "top-down");
        std::vector<std::uint8_t> frame(w * h * 4);
        for (int row = 0; row < h; ++row) {
            // In a 32-row frame the upper half is rows 0 to 15 when given top row first, but rows
            // 16 to 31 when given bottom row first. Both buffers therefore describe the same
            // picture.
            const bool upper = order == RowOrder::TopDown ? row < h / 2 : row >= h / 2;
            for (int x = 0; x < w; ++x) {
                std::uint8_t* p = &frame[(row * w + x) * 4];
                p[0] = upper ? 255 : 0;
                p[2] = upper ? 0 : 255;
                p[3] = 255;
            }
        }
        auto settings = Settings(w, h, order == RowOrder::BottomUp ? "bu.mp4" : "td.mp4");
        Mp4Recorder recorder(settings);
        recorder.CommitFrame(frame, 0, order);
        const auto result = Finish(recorder);
        ASSERT_TRUE(result.Ok()) << result.error;
        const auto rgb = test::FirstFrameRgb(result.path);
        ASSERT_EQ(rgb.size(), static_cast<std::size_t>(w * h * 3));
        // Samples the middle of row 4 and of row 28, well away from the colour edge at row 16. The
        // limits of 200 and 60 leave room for what colour conversion and lossy coding change.
        const std::uint8_t* top = &rgb[(4 * w + w / 2) * 3];
        const std::uint8_t* bottom = &rgb[((h - 4) * w + w / 2) * 3];
        EXPECT_GT(top[0], 200);
        EXPECT_LT(top[2], 60);
        EXPECT_LT(bottom[0], 60);
        EXPECT_GT(bottom[2], 200);
    }
}

TEST_F(Mp4RecorderTest, SameFramesGiveIdenticalDecodedFrames) {
    const auto first = Record(Settings(128, 96, "a.mp4"), 60);
    const auto second = Record(Settings(128, 96, "b.mp4"), 60);
    ASSERT_TRUE(first.Ok() && second.Ok());
    // Compares decoded pictures instead of file bytes, so the container's own data plays no part.
    const auto a = test::FrameHashes(first.path);
    const auto b = test::FrameHashes(second.path);
    // Two empty lists would also be equal, so the number of frames is checked first.
    ASSERT_EQ(a.size(), 60u);
    EXPECT_EQ(a, b);
}

TEST_F(Mp4RecorderTest, FinishReportsOnTheMainThreadOnlyWhenItsQueueRuns) {
    Mp4Recorder recorder(Settings(64, 64, "main.mp4"));
    recorder.CommitFrame(AnimatedFrame(64, 64, 0), 0);
    // Without a callback, FinishWriting() returns a future that becomes ready when the main
    // thread's queue runs.
    auto future = recorder.FinishWriting();
    EXPECT_TRUE(recorder.Finishing());
    // Give the encoder time to finish; nothing may arrive before the main thread drains.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // This thread has not drained its queue since the finish, so even a completed file must not be
    // reported yet.
    EXPECT_FALSE(future.Ready());
    bool onMain = false;
    ASSERT_TRUE(PumpUntil([&] {
        onMain = Dispatcher::IsMainThread();
        return future.Ready();
    }));
    EXPECT_TRUE(onMain);
    EXPECT_TRUE(future.Value().Ok());
    EXPECT_TRUE(std::filesystem::exists(future.Value().path));
}

TEST_F(Mp4RecorderTest, IgnoresMisfitFramesAndFramesAfterFinishing) {
    // Five calls follow the recorder's creation that try to add frames or finish, and just two
    // frames may reach the file: the first and the third. The 62 by 64 frame has 15872 bytes where
    // 16384 are needed, and the last one comes after the finish.
    Mp4Recorder recorder(Settings(64, 64, "misfit.mp4"));
    FixedIntervalClock clock(30);
    recorder.CommitFrame(AnimatedFrame(64, 64, 0), clock.Timestamp());
    recorder.CommitFrame(AnimatedFrame(62, 64, 1), clock.Timestamp());  // wrong size
    recorder.CommitFrame(AnimatedFrame(64, 64, 2), clock.Timestamp());
    std::optional<RecordingResult> result;
    recorder.FinishWriting([&](RecordingResult r) { result = r; });
    recorder.CommitFrame(AnimatedFrame(64, 64, 3), clock.Timestamp());
    // The first finish keeps its callback, and this second one must never be called.
    recorder.FinishWriting([&](RecordingResult) { ADD_FAILURE() << "second finish reported"; });
    ASSERT_TRUE(PumpUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(result->Ok()) << result->error;
    EXPECT_EQ(ProbeVideo(result->path).frames, 2);
}

// Frames written in place: the same pictures as copied ones, and a fill that fails (a read-back
// that came to nothing) queues nothing and gives its buffer back, however often it happens.
TEST_F(Mp4RecorderTest, FramesFilledInPlaceMatchCopiedOnesAndFailedFillsQueueNothing) {
    const int w = 128, h = 96, frames = 12;
    // The reference clip, made through the copying path from the same pictures, size and rate.
    const auto copied = Record(Settings(w, h, "copied.mp4"), frames);
    ASSERT_TRUE(copied.Ok()) << copied.error;

    Mp4Recorder recorder(Settings(w, h, "filled.mp4"));
    FixedIntervalClock clock(30);
    int failedFills = 0;
    // The failed fills pass a stamp of 0 and do not read the clock, so the good frames keep the
    // stamps they have in the copied clip. Were a buffer lost on each failure, the queue would run
    // out before the first good frame.
    for (int i = 0; i < frames; ++i) {
        // More failed fills than the queue has buffers, before every frame.
        for (int k = 0; k < 6; ++k)
            EXPECT_FALSE(recorder.CommitFrameWith(
                [&](std::span<std::uint8_t>) { return ++failedFills, false; }, 0));
        const auto frame = AnimatedFrame(w, h, i);
        EXPECT_TRUE(recorder.CommitFrameWith(
            [&](std::span<std::uint8_t> buffer) {
                // The buffer holds exactly one RGBA frame, here 128 * 96 * 4 = 49152 bytes.
                EXPECT_EQ(buffer.size(), frame.size());
                std::copy(frame.begin(), frame.end(), buffer.begin());
                return true;
            },
            clock.Timestamp()));
    }
    // 6 * 12 = 72 calls show that a buffer was handed out on each attempt, none being refused
    // beforehand.
    EXPECT_EQ(failedFills, 6 * frames);
    const auto filled = Finish(recorder);
    ASSERT_TRUE(filled.Ok()) << filled.error;
    const auto a = test::FrameHashes(copied.path);
    ASSERT_EQ(a.size(), static_cast<std::size_t>(frames));
    EXPECT_EQ(test::FrameHashes(filled.path), a);
}

TEST_F(Mp4RecorderTest, NeverDropsFramesWhenTheCallerOutrunsTheEncoder) {
    // Far more frames than the queue holds, committed as fast as memcpy allows.
    auto settings = Settings(320, 240, "burst.mp4");
    Mp4Recorder recorder(settings);
    // Both pictures are made before the loop, so that drawing them does not slow the commits down.
    const auto frame = AnimatedFrame(320, 240, 0);
    auto other = AnimatedFrame(320, 240, 40);
    FixedIntervalClock clock(30);
    // The two pictures alternate, so successive frames differ. When the queue is full, a commit
    // has to wait for the encoder, as a dropped frame would lower the count below 120.
    for (int i = 0; i < 120; ++i) recorder.CommitFrame(i % 2 ? frame : other, clock.Timestamp());
    const auto result = Finish(recorder);
    ASSERT_TRUE(result.Ok()) << result.error;
    EXPECT_EQ(ProbeVideo(result.path).frames, 120);
}

// The digest file is the check that rendering changed no pixel, so it must list exactly the
// frames that were queued, in order, as their bytes were committed (not as converted), and
// nothing once it is unset.
TEST_F(Mp4RecorderTest, FrameDigestsListEveryQueuedFrameAsCommitted) {
    const auto file = m_dir / "digests.txt";
    auto md5 = [](const std::vector<std::uint8_t>& bytes) {
        return ToHex(
            Md5(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
    };
    // The file opens a recording with a line giving its size, and one digest per queued frame
    // follows.
    std::vector<std::string> expected = {"# recording 64x48"};
    // The setting is static and not tied to one recorder, so it is made before the recorder is
    // created and undone below.
    Mp4Recorder::SetFrameDigestFile(file);
    {
        Mp4Recorder recorder(Settings(64, 48, "digests.mp4"));
        FixedIntervalClock clock(30);
        for (int i = 0; i < 3; ++i) {
            const auto frame = AnimatedFrame(64, 48, i);
            // The middle frame is given top row first, yet its expected digest is that of the
            // bytes as passed, so flipping rows must not affect it.
            recorder.CommitFrame(frame, clock.Timestamp(),
                                 i == 1 ? RowOrder::TopDown : RowOrder::BottomUp);
            expected.push_back(md5(frame));
        }
        // A fill that fails queues no frame, so nothing is added to the expected lines.
        EXPECT_FALSE(recorder.CommitFrameWith([](std::span<std::uint8_t>) { return false; },
                                              clock.Timestamp()));
        const auto filled = AnimatedFrame(64, 48, 9);
        EXPECT_TRUE(recorder.CommitFrameWith(
            [&](std::span<std::uint8_t> buffer) {
                std::copy(filled.begin(), filled.end(), buffer.begin());
                return true;
            },
            clock.Timestamp()));
        expected.push_back(md5(filled));
        ASSERT_TRUE(Finish(recorder).Ok());
    }
    Mp4Recorder::SetFrameDigestFile({});
    // Recorded with the digest file unset, so neither a header nor a digest of this clip may show
    // up in the lines read back.
    ASSERT_TRUE(Record(Settings(64, 48, "undigested.mp4"), 2).Ok());

    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Five lines in all: the header, three copied frames and one filled in place.
    EXPECT_EQ(lines, expected);
}

TEST_F(Mp4RecorderTest, StampsFramesWithTheirTimestampsFromTheFirstOne) {
    // Frames at 0, 1/30, 3/30 s after a clock that already ran 5 s (the file still starts at
    // zero), then one whose stamp goes backwards: it follows the last one.
    Mp4Recorder recorder(Settings(64, 64, "stamps.mp4"));
    // The recorder subtracts the first stamp, so this offset of 5 s must not appear in the file.
    const std::int64_t late = 5'000'000'000LL;
    // The last stamp, 50 ms, lies before the 100 ms already written. Presentation times have to
    // rise, so that frame goes one frame length after its predecessor: 3/30 + 1/30 = 4/30 s.
    for (std::int64_t ns : {0LL, 33'333'333LL, 100'000'000LL, 50'000'000LL})
        recorder.CommitFrame(AnimatedFrame(64, 64, 0), late + ns);
    const auto result = Finish(recorder);
    ASSERT_TRUE(result.Ok()) << result.error;
    // Prints the presentation time of each decoded video frame on a line of its own, without a
    // section name, ready for std::stod.
    const auto run = RunProcess({"ffprobe", "-v", "error", "-select_streams", "v:0",
                                 "-show_entries", "frame=pts_time", "-of", "csv=p=0", result.path});
    std::vector<double> stamps;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) stamps.push_back(std::stod(line));
    ASSERT_EQ(stamps.size(), 4u) << run.output;
    const double expected[] = {0, 1 / 30.0, 3 / 30.0, 4 / 30.0};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(stamps[i], expected[i], 1e-4) << "frame " << i;
}

TEST_F(Mp4RecorderTest, AbandonedRecordingLeavesNoFile) {
    const auto path = m_dir / "abandoned.mp4";
    {
        auto settings = Settings(64, 64, "abandoned.mp4");
        Mp4Recorder recorder(settings);
        recorder.CommitFrame(AnimatedFrame(64, 64, 0), 0);
        // The file is already there while recording, so the check after the block shows that the
        // recorder's destructor removed it.
        EXPECT_TRUE(std::filesystem::exists(path));
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(Mp4RecorderTest, UnnamedRecordingsGetDistinctFilesInTheOutputDirectory) {
    // Used by recorders that are given no path. Each one settles its path when constructed, so the
    // directory can be unset before the paths are checked.
    Mp4Recorder::SetDefaultOutputDirectory(m_dir / "cache");
    Mp4Recorder a(64, 64, 30, 0, 0, 1'000'000, 3);
    Mp4Recorder b(64, 64, 30, 0, 0, 1'000'000, 3);
    Mp4Recorder::SetDefaultOutputDirectory({});
    EXPECT_EQ(a.OutputPath().parent_path(), m_dir / "cache");
    EXPECT_EQ(a.OutputPath().extension(), ".mp4");
    EXPECT_NE(a.OutputPath(), b.OutputPath());
}

TEST_F(Mp4RecorderTest, RecordsAnAudioTrackWhenAskedFor) {
    auto settings = Settings(64, 64, "audio.mp4");
    settings.sampleRate = 48000;
    settings.channelCount = 2;
    Mp4Recorder recorder(settings);
    FixedIntervalClock clock(30);
    // 48000 / 30 = 1600 samples per channel, times two interleaved channels, makes 3200 floats.
    std::vector<float> samples(1600 * 2);  // one video frame of stereo at 48 kHz
    for (int i = 0; i < 30; ++i) {
        // Left and right get the same value. s / 2 is the sample's index within the block, and
        // adding i * 1600 lets the sine run on from block to block without a jump.
        for (std::size_t s = 0; s < samples.size(); s += 2)
            samples[s] = samples[s + 1] = 0.25f * std::sin(0.05f * (i * 1600 + s / 2));
        recorder.CommitSamples(samples, static_cast<std::int64_t>(i) * 33'333'333);
        recorder.CommitFrame(AnimatedFrame(64, 64, i), clock.Timestamp());
    }
    const auto result = Finish(recorder);
    ASSERT_TRUE(result.Ok()) << result.error;
    const auto probe = ProbeVideo(result.path);
    EXPECT_EQ(probe.frames, 30);
    ASSERT_TRUE(probe.hasAudio);
    EXPECT_EQ(probe.audioCodec, "aac");
    // 30 blocks of 1600 samples at 48 kHz make 1 s. AAC codes sound in frames of 1024 samples,
    // about 21 ms each, so the track's length need not match exactly.
    EXPECT_NEAR(probe.audioDuration, 1.0, 0.05);
}

TEST(FixedIntervalClock, StampsFrameNAtNOverTheRate) {
    struct Case {
        double rate;
        bool autoTick;
        std::vector<std::int64_t> stamps;  // four reads, ticking by hand after the second
    };
    // Stamps are rounded from n / rate. Frame 2 at 30 fps is 66,666,666.67 ns and gives
    // 66'666'667, where adding the rounded step twice would give 66'666'666. In the manual row a
    // repeated read returns the same stamp until Tick() is called.
    const Case cases[] = {
        {30, true, {0, 33'333'333, 66'666'667, 100'000'000}},
        {30, false, {0, 0, 33'333'333, 33'333'333}},
        {24, true, {0, 41'666'667, 83'333'333, 125'000'000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rate << (c.autoTick ? " auto" : " manual"));
        FixedIntervalClock clock(c.rate, c.autoTick);
        std::vector<std::int64_t> got;
        got.push_back(clock.Timestamp());
        got.push_back(clock.Timestamp());
        if (!c.autoTick)
            clock.Tick();
        got.push_back(clock.Timestamp());
        got.push_back(clock.Timestamp());
        EXPECT_EQ(got, c.stamps);
    }
}

TEST(FixedIntervalClock, StaysExactOverALongRecording) {
    FixedIntervalClock clock(30);
    std::int64_t last = 0;
    // The 901st read is frame 900, which is exactly 30 s. Summing 33'333'333 ns steps would end
    // 300 ns short of it.
    for (int i = 0; i <= 900; ++i) last = clock.Timestamp();
    EXPECT_EQ(last, 30'000'000'000LL);
}

}  // namespace
}  // namespace holo
