// Start-up to "UnityReady", in-process, without drawing (0) and headless with a graphics device
// (1), which, as a host gets it, is made only once something draws. The whole-process figure
// (exec, dynamic loading) comes from scripts/bench-startup.
#include <benchmark/benchmark.h>

#include "bridge/AppConst.h"
#include "bridge/Application.h"
#include "bridge/Procedures.h"

static void BM_StartupToUnityReady(benchmark::State& state) {
    holo::log::Init(spdlog::level::warn);
    for (auto _ : state) {
        holostage::AppConst::Mode.clear();
        holostage::ProcedureMain::ResetForTests();
        holostage::ApplicationOptions options;
        options.assetsDir = std::string(HOLO_SOURCE_DIR) + "/assets";
        options.render = state.range(0) != 0;
        bool ready = false;
        holostage::Application app(options);
        app.SetHost([&](const std::string&, const std::optional<std::string>& v) {
            if (v && v->find("UnityReady") != std::string::npos) ready = true;
        });
        while (!ready) app.Tick();
        benchmark::DoNotOptimize(ready);
    }
}
BENCHMARK(BM_StartupToUnityReady)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);

BENCHMARK_MAIN();
