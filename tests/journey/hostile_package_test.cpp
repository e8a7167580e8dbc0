// Packages of a few kilobytes that ask for gigabytes: sixteen materials naming 8000 x 8000
// pictures, and a glb whose JSON chunk claims 0xFFFFFFF0 bytes. In `holostage preview` and in
// free mode each is handled within 600 MB of peak memory, with one clear line saying why.
// Peak memory is that of a child process (its own run of the tool, or of one journey).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <holo/io/HttpUrl.h>

#include "../support/HostileModels.h"
#include "JourneyFixture.h"
#include "entities/ModelEntity.h"

using namespace holostage;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kPeakLimit = 600ull << 20;
// AddressSanitizer's shadow memory and quarantine make every process some hundreds of MiB
// larger, so the bound speaks only of a build without it; the one clear line still counts.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMeasuresMemory = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMeasuresMemory = false;
#else
constexpr bool kMeasuresMemory = true;
#endif
#else
constexpr bool kMeasuresMemory = true;
#endif

struct ChildRun {
    int exitCode = -1;
    std::uint64_t peakBytes = 0;
    std::string output;
};

// Runs `argv` with `env` added, its output (both streams) collected.
ChildRun RunChild(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
    const fs::path log =
        fs::temp_directory_path() / ("holo-child-" + std::to_string(::getpid()) + ".log");
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);
    environment.insert(environment.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string logPath = log.string();
    ChildRun run;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid > 0 && ::wait4(pid, &status, 0, &usage) == pid) {
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.peakBytes = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
    }
    std::ifstream in(log);
    run.output.assign(std::istreambuf_iterator<char>(in), {});
    fs::remove(log);
    return run;
}

int Occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

fs::path HostileFolder() {
    const fs::path dir = fs::temp_directory_path() / ("holo-hostile-" + std::to_string(::getpid()));
    if (!fs::exists(dir / "Lying.glb")) {
        fs::create_directories(dir);
        holo::test::WriteHugeTexturePackage(dir / "tiles.zip");
        holo::test::WriteBytes(dir / "Lying.glb", holo::test::LyingGlb());
        holo::test::WriteLyingGlbPackage(dir / "lying.zip");
    }
    return dir;
}

struct Case {
    const char* name;
    const char* file;
    bool loads;        // the model is shown (without the pictures past the budget)
    const char* line;  // the one line that says why
};

const Case kCases[] = {
    {"sixteen 8000 x 8000 textures", "tiles.zip", true, "past the model's texture budget"},
    {"a glb in a package whose JSON chunk claims 0xFFFFFFF0 bytes", "lying.zip", false,
     "JSON chunk states 4294967280 bytes"},
};

}  // namespace

TEST(HostilePackages, PreviewStaysUnderSixHundredMegabytesAndSaysWhyOnce) {
    const fs::path dir = HostileFolder();
    const std::string tool = std::string(HOLO_BINARY_DIR) + "/apps/holostage/holostage";
    ASSERT_TRUE(fs::exists(tool)) << tool;
    std::vector<Case> cases(std::begin(kCases), std::end(kCases));
    cases.push_back(
        {"the same glb as a model file", "Lying.glb", false, "JSON chunk states 4294967280 bytes"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = dir / "preview.png";
        fs::remove(out);
        ChildRun run = RunChild(
            {tool, "preview", (dir / c.file).string(), "--size", "64", "--out", out.string()});
        std::printf("preview, %s: exit %d, peak %llu MiB\n", c.name, run.exitCode,
                    static_cast<unsigned long long>(run.peakBytes >> 20));
        EXPECT_EQ(run.exitCode == 0, c.loads) << run.output;
        EXPECT_EQ(fs::exists(out), c.loads);
        if (kMeasuresMemory) {
            EXPECT_LT(run.peakBytes, kPeakLimit) << "peak " << (run.peakBytes >> 20) << " MiB";
        }
        EXPECT_EQ(Occurrences(run.output, c.line), 1) << run.output;
    }
    fs::remove_all(dir);
}

TEST(HostilePackages, FreeModeStaysUnderSixHundredMegabytesAndSaysWhyOnce) {
    const fs::path dir = HostileFolder();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ChildRun run = RunChild({"/proc/self/exe", "--gtest_also_run_disabled_tests",
                                 "--gtest_filter=HostilePackageJourney.DISABLED_SelectedAsAModel"},
                                {"HOLO_HOSTILE_PACKAGE=" + (dir / c.file).string(),
                                 std::string("HOLO_HOSTILE_LOADS=") + (c.loads ? "1" : "0")});
        std::printf("free mode, %s: exit %d, peak %llu MiB\n", c.name, run.exitCode,
                    static_cast<unsigned long long>(run.peakBytes >> 20));
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
        if (kMeasuresMemory) {
            EXPECT_LT(run.peakBytes, kPeakLimit) << "peak " << (run.peakBytes >> 20) << " MiB";
        }
        EXPECT_EQ(Occurrences(run.output, c.line), 1) << run.output;
    }
    fs::remove_all(dir);
}

namespace {
class HostilePackageJourney : public holostage::test::Journey {
protected:
    bool Render() override { return true; }
};
}  // namespace

// Run by the test above in a child process of its own: one free-mode selection of the package.
TEST_F(HostilePackageJourney, DISABLED_SelectedAsAModel) {
    const char* package = std::getenv("HOLO_HOSTILE_PACKAGE");
    const char* loads = std::getenv("HOLO_HOSTILE_LOADS");
    ASSERT_TRUE(package && loads);
    Send(R"({"message":"selectMaterial","materials":[{"type":"2","id":"71","url":")" +
         holo::FileUrl(package) + R"("}]})");
    if (std::string(loads) == "1") {
        ASSERT_TRUE(FramesUntil(
            [&] {
                return !Items<ModelEntity>().empty() && ContentArrived(Items<ModelEntity>()[0]);
            },
            900))
            << "the model is shown";
        Frames(10);  // drawn, with whatever textures it kept
    } else {
        ASSERT_TRUE(FramesUntil(
            [&] { return UIExtension::HasUIForm(GameEntry::UI(), UIFormId::HttpErrorToastForm); },
            900))
            << "the package is refused with the notice";
        EXPECT_EQ(Tracks(), 0u);
    }
}
