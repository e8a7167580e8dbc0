/*
 * Runs two headless applications one after the other in a single process and checks the temporary
 * folder that belongs to each. The path is read while its application lives, files are planted
 * there, and destroying the application is what clears the folder. Finished work has to turn up in
 * the output directory, while working files go with the folder.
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
std::unique_ptr<Application> StartHeadless(const fs::path& output = {}) {
    test::ResetProcessState();
    ApplicationOptions options;
    options.outputDir = output.string();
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
    fs::create_directories(a / "unzip" / "robot");
    first.reset();
    EXPECT_FALSE(fs::exists(a)) << "a run's folder with nothing left in it goes with the run";

    const fs::path output =
        fs::temp_directory_path() / ("holostage-run-files-" + std::to_string(::getpid()));
    // A leftover from an earlier process with the same id would upset the count of two files at
    // the end.
    fs::remove_all(output);
    auto second = StartHeadless(output);
    const fs::path b = AppConst::TemporaryCachePath();
    EXPECT_NE(a, b) << "the next run of the same process gets a folder of its own";
    EXPECT_TRUE(std::regex_match(b.filename().string(), name)) << b;
    // A finished video and its cover whose upload did not finish, and an unpacked model.
    fs::create_directories(b / "unzip" / "robot");
    std::ofstream(b / "unzip" / "robot" / "robot.obj") << "o robot";
    std::ofstream(b / "kept.mp4") << "a video the user still wants";
    std::ofstream(b / "Screenshot.png") << "its cover";
    // This one has the same folder and extension as kept.mp4, so its name is all that tells it
    // apart from a finished video.
    std::ofstream(b / ("recording-20261224-120000-" + std::to_string(::getpid()) + "-0.mp4"))
        << "a recording never finished";
    second.reset();
    EXPECT_FALSE(fs::exists(b)) << "the run's folder goes, working files and all";
    EXPECT_TRUE(fs::exists(output / "kept.mp4")) << "the video is kept where no sweep looks";
    // The cover takes the video's stem on the way out: Screenshot.png beside kept.mp4 arrives as
    // kept.png.
    EXPECT_TRUE(fs::exists(output / "kept.png")) << "and its cover beside it";
    std::size_t kept = 0;
    for (const auto& entry : fs::directory_iterator(output)) {
        (void)entry;
        ++kept;
    }
    EXPECT_EQ(kept, 2u) << "an unfinished recording is no output";
    fs::remove_all(output);
}
