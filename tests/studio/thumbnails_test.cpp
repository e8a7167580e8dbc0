/*
 * Runs the thumbnail maker against the real preview program, small fake programs and a local HTTP
 * server. A test requests pictures under keys of its choice, then polls until each key has a
 * result, which holds either a picture's path or an error. The count of spawned processes tells a
 * drawn picture from one taken from the cache. Run folders differ between the simulated runs of a
 * test while the cache home stays the same, and that is how reuse across runs is checked. Remote
 * sources are downloaded to a local file first, with their callbacks delivered by draining the
 * dispatcher.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include <holo/core/Dispatcher.h>
#include <holo/render/Image.h>

#include "../io/http_test_server.h"
#include "studio/Thumbnails.h"

namespace fs = std::filesystem;
using namespace holostage::studio;

namespace {

// The program is taken from the build folder, so it has to be built before these tests can draw
// anything.
constexpr const char* kProgram = HOLO_BINARY_DIR "/apps/holostage/holostage";
const fs::path kContent = fs::path(HOLO_SOURCE_DIR) / "samples/content";

// A folder of this process, and a cache home in it, so no test touches the user's cache.
class ThumbnailsTest : public ::testing::Test {
protected:
    // The process id and test name keep parallel runs apart. The folder is still emptied first, as
    // a process id can come round again and an earlier run may have left files. The cache variable
    // is set here, before a test makes its Thumbnails.
    void SetUp() override {
        m_root = fs::temp_directory_path() /
                 ("studio_thumbnails_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        fs::create_directories(m_root);
        ::setenv("XDG_CACHE_HOME", (m_root / "cache-home").c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("XDG_CACHE_HOME");
        // With an error code the removal reports failure without throwing, so cleaning up can't
        // fail a test.
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }

    // Only the run folder varies between calls. The size of 64 is what the drawing test expects as
    // the picture's width.
    ThumbnailOptions Options(const std::string& run) const {
        ThumbnailOptions o;
        o.program = kProgram;
        o.runFolder = m_root / run;
        o.size = 64;
        return o;
    }

    // Polls like the studio's frames until every key has an answer.
    static std::map<std::string, ThumbnailResult> RunUntilAnswered(Thumbnails& t,
                                                                   std::size_t count) {
        // Results are gathered by key, so count must be the number of different keys. Two requests
        // under one key would fill one place, and the loop would wait out its full limit.
        std::map<std::string, ThumbnailResult> got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(3);
        // At the time limit the answers so far are returned, so callers check the size or the
        // result they need.
        while (got.size() < count && std::chrono::steady_clock::now() < end) {
            EXPECT_LE(t.Running(), 2u) << "at most two previews at a time";
            for (ThumbnailResult& r : t.Poll()) got[r.key] = std::move(r);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return got;
    }

    fs::path m_root;
};

// Pixels that differ from the corner's colour (the background).
double DrawnShare(const holo::Image& image) {
    // The corner stands for the background, which holds only while the drawn object leaves pixel
    // (0, 0) free.
    const holo::Rgba8 corner = image.GetPixelBytes(0, 0);
    int drawn = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) drawn += image.GetPixelBytes(x, y) == corner ? 0 : 1;
    // The cast comes before the division; with whole numbers any share below 1 would become 0.
    return double(drawn) / (image.width * image.height);
}

}  // namespace

TEST_F(ThumbnailsTest, SamplesAreDrawnByPreviewAndBrokenFilesGiveAnError) {
    const fs::path broken = m_root / "broken.zip";
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // request.
    std::ofstream(broken, std::ios::binary) << "this is no archive";
    Thumbnails t(Options("run"));
    t.Request("robot", kContent / "models/robot.zip");
    t.Request("halo", kContent / "assets/Android/effects/halo");
    t.Request("birthday", kContent / "templates/template_01");
    t.Request("broken", broken);
    t.Request("missing", m_root / "nothing-here.zip");
    auto got = RunUntilAnswered(t, 5);
    ASSERT_EQ(got.size(), 5u) << "every request is answered";
    EXPECT_EQ(t.Pending(), 0u);
    // Five requests, four processes: the broken archive is only found out by running the preview,
    // while the missing file is answered without one.
    EXPECT_EQ(t.Spawned(), 4) << "a missing file needs no preview";

    for (const char* key : {"robot", "halo", "birthday"}) {
        const ThumbnailResult& r = got[key];
        ASSERT_TRUE(r.Ok()) << key << ": " << r.error;
        EXPECT_FALSE(r.cached) << key;
        EXPECT_EQ(r.png.parent_path(), m_root / "run") << "in the run's folder";
        const auto image = holo::LoadImageFile(r.png);
        ASSERT_TRUE(image) << r.png;
        EXPECT_EQ(image->width, 64);
        // For a 64 by 64 picture, 0.02 of 4096 pixels is 81.92, so at least 82 must differ from
        // the corner.
        EXPECT_GT(DrawnShare(*image), 0.02) << key << " shows only background";
    }
    EXPECT_FALSE(got["broken"].Ok());
    EXPECT_TRUE(got["broken"].png.empty());
    EXPECT_NE(got["broken"].error.find("broken.zip"), std::string::npos) << got["broken"].error;
    EXPECT_EQ(got["broken"].error.find('\n'), std::string::npos) << "one line";
    EXPECT_FALSE(got["missing"].Ok());

    // Checked while t is still alive, so leftovers have to be gone once the answers are in, not
    // just after its destructor.
    for (const auto& entry : fs::directory_iterator(m_root / "run"))
        EXPECT_EQ(entry.path().extension(), ".png")
            << "no logs or half-made pictures left behind: " << entry.path();
}

TEST_F(ThumbnailsTest, TheSameFileIsTakenFromTheCacheInTheNextRunAndRedrawnOnceItChanges) {
    const fs::path model = m_root / "lantern.zip";
    fs::copy_file(kContent / "models/lantern.zip", model);
    fs::path first;
    {
        // Each block ends the life of its Thumbnails, so the next one can know of earlier pictures
        // only from disk.
        Thumbnails t(Options("run1"));
        t.Request("a", model);
        t.Request("b", model);  // the same picture, drawn once
        auto got = RunUntilAnswered(t, 2);
        ASSERT_TRUE(got["a"].Ok()) << got["a"].error;
        ASSERT_TRUE(got["b"].Ok()) << got["b"].error;
        EXPECT_EQ(t.Spawned(), 1);
        first = got["a"].png;
    }
    EXPECT_TRUE(fs::is_directory(m_root / "cache-home/holostage/thumbnails"))
        << "the persistent cache lies under XDG_CACHE_HOME";
    {
        Thumbnails t(Options("run2"));
        t.Request("a", model);
        auto got = RunUntilAnswered(t, 1);
        ASSERT_TRUE(got["a"].Ok()) << got["a"].error;
        EXPECT_TRUE(got["a"].cached);
        EXPECT_EQ(t.Spawned(), 0) << "a cached thumbnail runs no preview";
        // A cached picture is still handed out from the current run's folder, not by its place in
        // the cache.
        EXPECT_EQ(got["a"].png.parent_path(), m_root / "run2");
        EXPECT_TRUE(holo::LoadImageFile(got["a"].png));
    }
    // Only the modification time changes here, not the content, so the time alone must be enough
    // to make the cached picture stale. Five seconds is plenty even for a file system that stores
    // times in coarse steps.
    fs::last_write_time(model, fs::last_write_time(model) + std::chrono::seconds(5));
    {
        Thumbnails t(Options("run3"));
        t.Request("a", model);
        auto got = RunUntilAnswered(t, 1);
        ASSERT_TRUE(got["a"].Ok()) << got["a"].error;
        EXPECT_FALSE(got["a"].cached) << "a changed file is drawn again";
        EXPECT_EQ(t.Spawned(), 1);
    }
}

TEST_F(ThumbnailsTest, APreviewThatCannotRunHangsOrDrawsNothingGivesAnErrorResult) {
    struct Case {
        const char* what;
        const char* script;  // nullptr: no program at all
        const char* errorPart;
    };
    // The sleep replaces its shell through exec, so stopping the one child leaves no second
    // process behind. On Linux, SIGSEGV is signal 11, the number the last case looks for.
    const Case cases[] = {
        {"missing program", nullptr, "no-such-program"},
        {"hangs", "#!/bin/sh\nexec sleep 30\n", "longer than 1 s"},
        {"exits 0 without a picture", "#!/bin/sh\nexit 0\n", "no picture"},
        {"crashes", "#!/bin/sh\nkill -SEGV $$\n", "signal 11"},
    };
    int n = 0;
    for (const Case& k : cases) {
        // Every case has its own run folder and script name, so nothing left by one can serve the
        // next.
        ThumbnailOptions o = Options("run" + std::to_string(n));
        o.program = m_root / (k.script ? "fake-" + std::to_string(n) : "no-such-program");
        o.timeout = std::chrono::seconds(1);
        ++n;
        if (k.script) {
            // The stream must be closed before the script is run, as Linux refuses to execute a
            // file that is open for writing. A new file also lacks the execute permission, hence
            // the next step.
            std::ofstream(o.program) << k.script;
            fs::permissions(o.program, fs::perms::owner_all);
        }
        Thumbnails t(o);
        t.Request("robot", kContent / "models/robot.zip");
        auto got = RunUntilAnswered(t, 1);
        ASSERT_EQ(got.size(), 1u) << k.what;
        EXPECT_FALSE(got["robot"].Ok()) << k.what;
        EXPECT_TRUE(got["robot"].png.empty()) << k.what;
        EXPECT_NE(got["robot"].error.find(k.errorPart), std::string::npos)
            << k.what << ": " << got["robot"].error;
        // The hanging case counts too: after its timeout the preview no longer takes up a running
        // place.
        EXPECT_EQ(t.Running(), 0u) << k.what;
    }
}

TEST_F(ThumbnailsTest, ARemoteSourceIsDownloadedIntoTheFolderBeforeItsThumbnail) {
    using holo::test::TestHttpServer;
    // This thread is named the main one because it drains the dispatcher below, where the download
    // callbacks run.
    holo::Dispatcher::SetMainThread();
    const auto bytes = [] {
        std::ifstream in(kContent / "models/robot.zip", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    // The handler refers to bytes, which is declared earlier and so outlives the server.
    TestHttpServer server([&](const holo::test::TestRequest& r, int fd) {
        if (r.target == "/models/robot.zip")
            TestHttpServer::Respond(fd, 200, bytes);
        else
            TestHttpServer::Respond(fd, 404, "no");
    });
    std::map<std::string, std::pair<fs::path, std::string>> got;
    for (const char* path : {"/models/robot.zip", "/models/gone.zip"})
        DownloadSource(server.Url(path), m_root / "downloads",
                       [&got, path](const fs::path& file, const std::string& error) {
                           // The path is captured by value, since the loop variable is gone by the
                           // time the callback runs.
                           got[path] = {file, error};
                       });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (got.size() < 2 && std::chrono::steady_clock::now() < end) {
        holo::Dispatcher::Drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(got.size(), 2u);
    // These are references into the map. Looking up other keys later may insert, but std::map
    // keeps references to its elements valid.
    const auto& [file, error] = got["/models/robot.zip"];
    ASSERT_TRUE(error.empty()) << error;
    EXPECT_EQ(file.parent_path(), m_root / "downloads");
    EXPECT_EQ(fs::file_size(file), bytes.size());
    // A failed download gives an empty path and an error with the HTTP status.
    EXPECT_TRUE(got["/models/gone.zip"].first.empty());
    EXPECT_NE(got["/models/gone.zip"].second.find("404"), std::string::npos)
        << got["/models/gone.zip"].second;

    Thumbnails t(Options("run"));
    t.Request("robot", file);
    auto answers = RunUntilAnswered(t, 1);
    EXPECT_TRUE(answers["robot"].Ok()) << answers["robot"].error;
}
