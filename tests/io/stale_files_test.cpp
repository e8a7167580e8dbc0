// Per-run files of ended processes are swept; nothing of a live run, nothing else.
#include <holo/io/StaleFiles.h>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>

namespace fs = std::filesystem;

namespace {

// The id of a process that has just ended.
int EndedPid() {
    // The child leaves through _exit, which skips the exit handlers and buffered output it
    // inherited from the test program.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    // waitpid has collected the child by now, so the id no longer belongs to a running or a
    // waiting process.
    return static_cast<int>(child);
}

// Checks which names are read as working files of a run, and which number in them is the process
// id.
TEST(StaleFiles, RunFileNamesCarryTheirProcessId) {
    struct Case {
        const char* name;
        // Empty for names that must not be taken for a run's file.
        std::optional<int> pid;
    };
    // The number alone is not enough, its place counts: recording-20261224-171200-4242-3.mp4 gives
    // 4242, the number after date and time, and run-4242-1 gives 4242 while run-4242 gives
    // nothing.
    const Case cases[] = {
        {"holostage-demo-4242", 4242},
        {"holostage-demo-template-4242", 4242},
        {"holostage-demo-tool-4242", 4242},
        {"holostage-studio-4242", 4242},
        {"holostage-preview-4242", 4242},
        {"holostage-pack-4242.zip", 4242},
        {"holostage-upload-4242-Zx81", 4242},
        {"recording-20261224-171200-4242-3.mp4", 4242},
        {"Screenshot.png.tmp4242-7", 4242},
        {"run-4242-1", 4242},
        {"run-4242", std::nullopt},
        {"holostage-cache", std::nullopt},
        {"holostage-data", std::nullopt},
        {"holostage-demo-", std::nullopt},
        {"holostage-demo-1", std::nullopt},  // init is nobody's run
        {"recording-2026-4242-0.mp4", std::nullopt},
        {"notes.tmp", std::nullopt},
        {"model.zip", std::nullopt},
        // Outputs are named so that no sweep could take them for a run's working file.
        {"clip-20261224-171200-4242-3.mp4", std::nullopt},
        {"ci demo.mp4", std::nullopt},
        {"demo-20261224-171200-4242", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(holo::RunFilePid(c.name), c.pid) << c.name;
}

// An entry is swept when its name carries the id of an ended process and it has not been touched
// lately. The table breaks one condition at a time.
TEST(StaleFiles, OnlyOldFilesOfEndedRunsAreSwept) {
    std::random_device rd;
    const fs::path dir = fs::temp_directory_path() / ("holo_stale_" + std::to_string(rd()));
    fs::create_directories(dir);
    const std::string ended = std::to_string(EndedPid());
    const std::string self = std::to_string(::getpid());
    // Five minutes back counts as old, while files left at their creation time count as fresh.
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
    // Describes one file or folder to create, and whether the sweep should take it.
    struct Entry {
        std::string name;
        bool folder;
        bool aged;
        bool swept;
    };
    const Entry entries[] = {
        {"holostage-demo-" + ended, true, true, true},
        {"recording-20261224-120000-" + ended + "-0.mp4", false, true, true},
        {"cover.png.tmp" + ended + "-2", false, true, true},
        {"holostage-demo-" + self, true, true, false},                           // this run
        {"recording-20261224-120000-" + ended + "-1.mp4", false, false, false},  // just written
        {"holostage-cache", true, true, false},
        {"notes.txt", false, true, false},
    };
    for (const Entry& e : entries) {
        const fs::path p = dir / e.name;
        if (e.folder) {
            fs::create_directories(p / "cloud");
            std::ofstream(p / "cloud" / "object.bin") << "bytes";
            if (e.aged)
                fs::last_write_time(p / "cloud" / "object.bin", old);
            // Set after the file inside was created, because adding an entry to a folder renews
            // the folder's own time. The outer folder follows last, for the same reason.
            if (e.aged)
                fs::last_write_time(p / "cloud", old);
        } else {
            std::ofstream(p) << "bytes";
        }
        if (e.aged)
            fs::last_write_time(p, old);
    }
    // A folder of an ended run whose content is still being written is not stale.
    const fs::path busy = dir / ("holostage-pack-" + ended);
    fs::create_directories(busy);
    std::ofstream(busy / "fresh.bin") << "bytes";
    // Only the folder itself is made to look old, so the sweep has to look at the content to leave
    // it alone.
    fs::last_write_time(busy, old);

    auto removed = holo::SweepStaleRunFiles(dir);
    // Reduced to file names, so the order in which the sweep removed things does not matter.
    std::set<std::string> names;
    for (const auto& p : removed) names.insert(p.filename().string());
    for (const Entry& e : entries) {
        // The returned list and the disk are checked separately: a file reported but still there,
        // or gone but not reported, fails.
        EXPECT_EQ(names.count(e.name) == 1, e.swept) << e.name;
        EXPECT_EQ(fs::exists(dir / e.name), !e.swept) << e.name;
    }
    EXPECT_TRUE(fs::exists(busy));
    fs::remove_all(dir);
}

}  // namespace
