// From the host's template selection to the template's items listed as buttons, for the
// largest sample template: from the memory cache, from the disk cache and from the local
// cloud on loopback. The reference is a plain decode of the same bundle file (open, build the
// node tree, instantiate) in the same run. Goal: under 100 ms from the cache. The composer runs
// without drawing, so the figures are the system's own work, frame by frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <holo/assets/AssetBundle.h>
#include <holo/devcloud/Server.h>
#include <holo/ui/RectTransform.h>

#include "bridge/AppConst.h"
#include "bridge/Application.h"
#include "bridge/EntityExtension.h"
#include "bridge/GameEntry.h"
#include "bridge/UIExtension.h"
#include "content/AssetBundleUtility.h"
#include "screens/TemplateCreateForm.h"

namespace {

namespace fs = std::filesystem;
using namespace holostage;
using Clock = std::chrono::steady_clock;

constexpr const char* kLargest = "templates/template_02";
constexpr const char* kOther = "templates/template_01";
constexpr std::size_t kLargestItems = 5;

struct Fixture {
    fs::path dir =
        fs::temp_directory_path() / ("holostage-template-bench-" + std::to_string(::getpid()));
    std::unique_ptr<holo::devcloud::Server> cloud;
    std::unique_ptr<Application> app;
    std::string base;
    int serial = 0;

    Fixture() {
        fs::remove_all(dir);
        holo::devcloud::ServerOptions options;
        options.dataDir = dir / "cloud";
        options.contentDir = fs::path(HOLO_SOURCE_DIR) / "samples" / "content";
        options.tokens = {"bench"};
        cloud = std::make_unique<holo::devcloud::Server>(options);
        cloud->Start();
        base = cloud->BaseUrl();
        std::ofstream(dir / "deployment.json") << R"({"assetBucketBase":")" + base + R"("})";
        AppConst::SetPlatformPaths((dir / "data").string(), (dir / "cache").string(),
                                   std::string(HOLO_SOURCE_DIR) + "/assets/StreamingAssets");
        ApplicationOptions app;
        app.assetsDir = std::string(HOLO_SOURCE_DIR) + "/assets";
        app.deploymentFile = (dir / "deployment.json").string();
        app.render = false;
        this->app = std::make_unique<Application>(app);
        this->app->RunUntilReady();
        this->app->AcceptCommand(R"({"message":"resourcePath","path":")" + (dir / "res").string() +
                                 R"("})");
        this->app->AcceptCommand(R"({"message":"unityStartMode","mode":"template"})");
        // The screen is open and the other template shown before any timing.
        Select(kOther, 5);
    }
    ~Fixture() {
        app.reset();
        cloud->Stop();
        fs::remove_all(dir);
    }

    std::size_t Buttons() {
        auto* screen = UIExtension::GetUIForm<TemplateCreateForm>(GameEntry::UI(),
                                                                  UIFormId::TemplateCreateForm);
        if (!screen || !screen->rec_buttoncontent || !screen->mTemplate ||
            !screen->mTemplate->ModelNode())
            return 0;
        std::size_t n = 0;
        for (const auto& c : screen->rec_buttoncontent->node()->Children())
            n += c->IsDestroyPending() ? 0 : 1;
        return n;
    }
    // Selects a template (a fresh id each time, so it always loads) and ticks until its items
    // are listed; the seconds it took.
    double Select(const char* path, std::size_t items) {
        const std::string command =
            R"({"message":"selectMaterial","materials":[{"type":"4","id":")" +
            std::to_string(++serial) + R"(","url":")" + base + "/" + path + R"("}]})";
        const auto start = Clock::now();
        app->AcceptCommand(command);
        for (int i = 0; i < 2000 && Buttons() != items; ++i) app->Tick();
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
    void ForgetMemory() { AssetBundleUtility::Instance()->DownloadedAssetBundles.clear(); }
    void ForgetDisk() { fs::remove_all(AppConst::AssetBundleDirectory); }
};

Fixture& F() {
    static Fixture f;
    return f;
}

void TemplateFromMemory(benchmark::State& state) {
    Fixture& f = F();
    f.Select(kLargest, kLargestItems);
    for (auto _ : state) {
        state.SetIterationTime(f.Select(kLargest, kLargestItems));
        state.PauseTiming();
        f.Select(kOther, 5);
        state.ResumeTiming();
    }
}

void TemplateFromDisk(benchmark::State& state) {
    Fixture& f = F();
    f.Select(kLargest, kLargestItems);
    for (auto _ : state) {
        state.PauseTiming();
        f.Select(kOther, 5);
        f.ForgetMemory();
        state.ResumeTiming();
        state.SetIterationTime(f.Select(kLargest, kLargestItems));
    }
}

void TemplateFromLoopback(benchmark::State& state) {
    Fixture& f = F();
    for (auto _ : state) {
        state.PauseTiming();
        f.Select(kOther, 5);
        f.ForgetMemory();
        f.ForgetDisk();
        state.ResumeTiming();
        state.SetIterationTime(f.Select(kLargest, kLargestItems));
    }
}

// Open the file, build its node tree and instantiate it: the least any load has to do.
void PlainDecode(benchmark::State& state) {
    Fixture& f = F();
    const fs::path file = fs::path(HOLO_SOURCE_DIR) / "samples" / "content" / kLargest;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto bundle = holo::AssetBundle::LoadFromFile(file);
        const holo::Node* asset = bundle->LoadAsset(bundle->GetAllAssetNames().front());
        holo::Node* instance = holo::Node::Instantiate(*asset, nullptr);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        state.PauseTiming();
        holo::Node::Destroy(instance);
        f.app->Tick();
        state.ResumeTiming();
    }
}

}  // namespace

// Run with --benchmark_enable_random_interleaving=true so the cases' repetitions interleave;
// compare medians.
BENCHMARK(PlainDecode)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3);
BENCHMARK(TemplateFromMemory)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3);
BENCHMARK(TemplateFromDisk)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3);
BENCHMARK(TemplateFromLoopback)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3);

BENCHMARK_MAIN();
