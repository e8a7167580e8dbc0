/*
 * Plays a short clip, generated once by ffmpeg, through VideoPlayer and checks timing, looping,
 * errors and which addresses may be opened. Each test adds a player to its own Engine, ticks that
 * engine by hand and then reads back both the player's state and its pixels. The red level of the
 * clip encodes the frame number, so the picture shown is checked independently of what frame()
 * reports. The clip and its folder are shared by the suite, while the capture rate, the allowed
 * folders and the picture limit are static settings that a test must put back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "holo/anim/VideoPlayer.h"
#include "holo/core/Engine.h"
#include "holo/core/Time.h"
#include "holo/render/Image.h"

namespace holo {
namespace {

namespace fs = std::filesystem;

// 2 s at 10 frames per second, 64 x 48: frame n has red = 10 n in its lower half; the upper
// half is white, so a flipped picture shows. A key frame every 5 frames makes seeks real.
class VideoPlayerTest : public ::testing::Test {
protected:
    // Runs once for the suite. The process id in the folder name keeps test processes running at
    // the same time apart. Success is only recorded here, and SetUp turns a missing clip into a
    // failure of each test.
    static void SetUpTestSuite() {
        s_dir = fs::temp_directory_path() / ("holo_video_" + std::to_string(::getpid()));
        fs::create_directories(s_dir);
        s_video = (s_dir / "frames.mp4").string();
        // geq counts Y from the top, so Y < 24 is the white upper half, and N runs from 0 to 19,
        // giving red 0 to 190. With -g 5 and no B frames, key frames fall at 0, 5, 10 and 15.
        const std::string cmd =
            "ffmpeg -loglevel error -y -f lavfi -i color=c=black:s=64x48:r=10:d=2 "
            "-vf \"geq=r='if(lt(Y,24),255,N*10)':g='if(lt(Y,24),255,0)':b='if(lt(Y,24),255,0)'\" "
            "-c:v libx264 -pix_fmt yuv420p -g 5 -bf 0 " +
            s_video;
        s_made = std::system(cmd.c_str()) == 0 && fs::exists(s_video);
    }
    static void TearDownTestSuite() { fs::remove_all(s_dir); }

    // A failed ASSERT here keeps the test body from running, so no test touches a null engine. One
    // tick is 0.1 s, exactly one frame of the clip.
    void SetUp() override {
        ASSERT_TRUE(s_made) << "ffmpeg could not make the test video";
        EngineOptions options;
        options.simulatedDelta = 0.1;
        engine = std::make_unique<Engine>(options);
    }
    // captureFramerate is static and outlives the engine; left set, it would change the tick
    // length of the tests that follow.
    void TearDown() override { Time::captureFramerate = 0; }

    // The url and playOnAwake are set before the first tick. The engine's node owns the player, so
    // the pointer is good only while that node lives.
    VideoPlayer* AddPlayer(const std::string& url, bool playOnAwake = true) {
        auto* player = engine->CreateNode("Video")->AddComponent<VideoPlayer>();
        player->playOnAwake = playOnAwake;
        player->SetUrl(url);
        return player;
    }

    // Red of the lower half, and whether the upper half is white.
    static int LowerRed(const VideoPlayer& p) {
        // GetPixelBytes counts rows from the bottom, so y = 8 is in the red half, well away from
        // the edge at 24 where compression blends the colours. The texture is null until the
        // player is prepared, so call this only afterwards.
        return p.texture()->GetImage().GetPixelBytes(32, 8).r;
    }
    static bool UpperWhite(const VideoPlayer& p) {
        // Row 40 from the bottom is in the white half; 240 instead of 255 leaves room for the
        // lossy codec.
        const Rgba8 c = p.texture()->GetImage().GetPixelBytes(32, 40);
        return c.r > 240 && c.g > 240 && c.b > 240;
    }

    static inline fs::path s_dir;
    static inline std::string s_video;
    static inline bool s_made = false;
    std::unique_ptr<Engine> engine;
};

TEST_F(VideoPlayerTest, PreparesOnTheNextFrameAndShowsTheFirstPictureUpright) {
    VideoPlayer* player = AddPlayer(s_video);
    int prepared = 0;
    player->prepareCompleted.AddListener([&](VideoPlayer&) { ++prepared; });
    EXPECT_FALSE(player->isPrepared());
    engine->Tick();
    EXPECT_EQ(prepared, 1);
    ASSERT_TRUE(player->isPrepared());
    EXPECT_EQ(player->width(), 64);
    EXPECT_EQ(player->height(), 48);
    EXPECT_NEAR(player->length(), 2.0, 0.11);
    EXPECT_NEAR(player->frameRate(), 10.0, 1e-6);
    EXPECT_EQ(player->frame(), 0);
    // The tolerance of 6 absorbs codec loss yet stays below the step of 10 between frames, so the
    // neighbouring frame's red would fail.
    EXPECT_NEAR(LowerRed(*player), 0, 6);
    EXPECT_TRUE(UpperWhite(*player));
}

TEST_F(VideoPlayerTest, ShowsTheFrameDueAtATimeThatIsSet) {
    // Playback is not started, so the time that is set is the time shown.
    VideoPlayer* player = AddPlayer(s_video, false);
    player->Prepare();
    engine->Tick();
    // Forwards, backwards across key frames, and to the very end.
    for (double t : {1.05, 0.3, 1.9, 0.0, 2.5}) {
        player->SetTime(t);
        engine->Tick();
        // The small addend keeps products such as 0.3 * 10 from flooring one frame too low. 1.05
        // gives frame 10, and 2.5 gives 25, which is held at 19, the last frame.
        const int frame = std::min(19, static_cast<int>(std::floor(t * 10 + 1e-6)));
        EXPECT_EQ(player->frame(), frame) << "time " << t;
        EXPECT_NEAR(LowerRed(*player), frame * 10, 6) << "time " << t;
    }
}

TEST_F(VideoPlayerTest, UnderAFixedCaptureRateItsClockIsGameTime) {
    Time::captureFramerate = 20;  // two ticks per video frame
    VideoPlayer* player = AddPlayer(s_video);
    engine->Tick();  // prepared, frame 0
    // At 20 ticks per second each tick is 0.05 s, so 13 of them make 0.65 s and frame 6. The
    // engine's own 0.1 s step would have given 1.3 s.
    engine->RunFrames(13);
    EXPECT_NEAR(player->time(), 0.65, 1e-5);
    EXPECT_EQ(player->frame(), 6);
    EXPECT_NEAR(LowerRed(*player), 60, 6);
}

TEST_F(VideoPlayerTest, LoopsBackOrStopsAtTheEnd) {
    for (bool looping : {true, false}) {
        VideoPlayer* player = AddPlayer(s_video);
        player->isLooping = looping;
        int loops = 0;
        player->loopPointReached.AddListener([&](VideoPlayer&) { ++loops; });
        engine->Tick();
        // 2.3 s passes the 2 s end once in either mode: looping wraps to 0.3 s and frame 3, the
        // other stops and keeps frame 19.
        engine->RunFrames(23);  // 2.3 s
        EXPECT_EQ(loops, 1) << (looping ? "looping" : "once");
        EXPECT_EQ(player->isPlaying(), looping);
        if (looping) {
            EXPECT_NEAR(player->time(), 0.3, 1e-4);
            EXPECT_EQ(player->frame(), 3);
        } else {
            EXPECT_EQ(player->frame(), 19) << "holds the last frame";
        }
        // The listener refers to this round's loops counter, so the player has to be gone before
        // the counter goes out of scope.
        Node::Destroy(player->node());
        engine->Tick();
    }
}

TEST_F(VideoPlayerTest, AMissingOrBrokenFileReportsAnErrorAndNothingElse) {
    const fs::path junk = s_dir / "junk.mp4";
    {
        std::FILE* f = std::fopen(junk.c_str(), "wb");
        std::fputs("not a video", f);
        std::fclose(f);
    }
    // One address cannot be opened at all; the other opens but holds no video. Both must end in
    // the same state.
    for (const std::string& url : {std::string("/no/such/video.mp4"), junk.string()}) {
        VideoPlayer* player = AddPlayer(url);
        std::string error;
        player->errorReceived.AddListener([&](VideoPlayer&, const std::string& e) { error = e; });
        player->Prepare();
        engine->RunFrames(2);
        EXPECT_FALSE(player->isPrepared()) << url;
        EXPECT_FALSE(error.empty()) << url;
        EXPECT_EQ(player->texture(), nullptr);
    }
}

TEST_F(VideoPlayerTest, FileAddressesArePercentDecoded) {
    const fs::path spaced = s_dir / "with space.mp4";
    fs::copy_file(s_video, spaced, fs::copy_options::overwrite_existing);
    VideoPlayer* player = AddPlayer("file://" + (s_dir / "with%20space.mp4").string());
    engine->Tick();
    EXPECT_TRUE(player->isPrepared());
}

// Only local files inside the allowed folders are opened, and a video over the picture limit is
// refused before any frame is decoded.
TEST_F(VideoPlayerTest, OnlyAllowedLocalFilesWithinThePictureLimitAreOpened) {
    // The allowed folder is a subfolder, so the original clip in its parent counts as outside
    // although it is the same video.
    const fs::path inside = s_dir / "inside";
    fs::create_directories(inside);
    fs::copy_file(s_video, inside / "clip.mp4", fs::copy_options::overwrite_existing);
    VideoPlayer::SetAllowedFolders([inside] { return std::vector<fs::path>{inside}; });
    const std::uint64_t limit = MaxDecodePixels();
    struct Case {
        const char* what;
        std::string url;
        std::uint64_t pixels;  // the picture limit while it opens
        bool opens;
        const char* said;  // part of the error when refused
    };
    // The ".." case begins with the allowed folder's path but resolves to the clip in its parent,
    // so comparing the text of paths would not do. The limit is inclusive: 64 * 48 = 3072 pixels
    // opens under a limit of 3072 and is refused under 3071.
    const Case cases[] = {
        {"a file in an allowed folder", (inside / "clip.mp4").string(), limit, true, ""},
        {"its file:// address", "file://" + (inside / "clip.mp4").string(), limit, true, ""},
        {"a file outside", s_video, limit, false, "outside"},
        {"a way out of the folder", (inside / ".." / "frames.mp4").string(), limit, false,
         "outside"},
        {"another protocol", "http://127.0.0.1:9/clip.mp4", limit, false, "only local"},
        {"exactly at the picture limit", (inside / "clip.mp4").string(), 64 * 48, true, ""},
        {"one pixel over the picture limit", (inside / "clip.mp4").string(), 64 * 48 - 1, false,
         "picture limit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetMaxDecodePixels(c.pixels);
        VideoPlayer* player = AddPlayer(c.url, false);
        std::string error;
        player->errorReceived.AddListener([&](VideoPlayer&, const std::string& e) { error = e; });
        player->Prepare();
        engine->RunFrames(2);
        EXPECT_EQ(player->isPrepared(), c.opens) << error;
        if (!c.opens) {
            EXPECT_NE(error.find(c.said), std::string::npos) << error;
            EXPECT_EQ(player->texture(), nullptr);
        }
    }
    // Both settings are static and would leak into later tests. The loop uses only EXPECT checks,
    // so a failed case still reaches these lines.
    SetMaxDecodePixels(limit);
    VideoPlayer::SetAllowedFolders(nullptr);
    VideoPlayer* anywhere = AddPlayer(s_video, false);
    anywhere->Prepare();
    engine->RunFrames(2);
    EXPECT_TRUE(anywhere->isPrepared()) << "without a folder list every local file plays";
}

}  // namespace
}  // namespace holo
