/*
 * Starts and ends the application twice in one process, without rendering, and watches the
 * temporary cache folder of each run: how it is named, that the two differ, and what stays on disk
 * once the application object is destroyed.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "../support/AppFixture.h"

namespace fs = std::filesystem;
using namespace holostage;

namespace {
std::unique_ptr<Application> StartHeadless() {
    test::ResetProcessState();
    ApplicationOptions options;
    options.assetsDir = std::string(HOLO_SOURCE_DIR) + "/assets";
    options.render = false;
    return std::make_unique<Application>(options);
}
}  // namespace

TEST(RunFiles, EachRunWorksInItsOwnTemporaryCacheNamedForTheProcessAndRun) {
    auto first = StartHeadless();
    const fs::path a = AppConst::TemporaryCachePath();
    EXPECT_EQ(a.parent_path(), fs::temp_directory_path() / "holostage-cache");
    const std::regex name("run-" + std::to_string(::getpid()) + "-[0-9]+");
    EXPECT_TRUE(std::regex_match(a.filename().string(), name)) << a;
    // Only empty folders are made here, so the whole tree goes with the run; the second run leaves
    // a file instead.
    fs::create_directories(a / "unzip" / "robot");
    first.reset();
    EXPECT_FALSE(fs::exists(a)) << "a run's folder with nothing left in it goes with the run";

    auto second = StartHeadless();
    const fs::path b = AppConst::TemporaryCachePath();
    EXPECT_NE(a, b) << "the next run of the same process gets a folder of its own";
    EXPECT_TRUE(std::regex_match(b.filename().string(), name)) << b;
    fs::create_directories(b);
    std::ofstream(b / "kept.mp4") << "a video handed to the host";
    second.reset();
    EXPECT_TRUE(fs::exists(b / "kept.mp4")) << "a file left in the run's folder is never deleted";
    // The kept file outlives the run, so the test deletes the folder itself.
    fs::remove_all(b);
}
