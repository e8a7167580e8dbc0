// Resident memory across create/destroy cycles of an embedded instance (C interface,
// headless, one free-mode screen opened and read back each time, so the device is made and
// draws). The figure is the growth after the first cycle, against the resident size of the
// first cycle itself.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "bridge/Procedures.h"
#include "holostage.h"
#include "holo/core/Log.h"

namespace {

double ResidentMb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// False when the instance could not be made or its view not read.
bool OneCycle() {
    holostage::ProcedureMain::ResetForTests();
    holostage_config config = HOLOSTAGE_CONFIG_INIT;
    const std::string assets = std::string(HOLO_SOURCE_DIR) + "/assets";
    config.assets_dir = assets.c_str();
    config.frame_delta = 1.0 / 30;
    config.render = 1;
    config.screen_width = 540;
    config.screen_height = 960;
    holostage_app* app = holostage_create(&config);
    if (!app)
        return false;
    holostage_accept_command(app, R"({"message":"unityStartMode","mode":"free"})");
    for (int i = 0; i < 30; ++i) holostage_tick(app);
    int width = 0, height = 0;
    bool read = holostage_view_size(app, &width, &height) == HOLOSTAGE_OK;
    if (read) {
        std::vector<std::uint8_t> view(static_cast<std::size_t>(width) * height * 4);
        read = holostage_read_view(app, view.data(), width, height) == HOLOSTAGE_OK;
    }
    holostage_destroy(app);
    return read;
}

void BM_CreateDestroyCycles(benchmark::State& state) {
    holo::log::Init(spdlog::level::warn);
    for (auto _ : state) {
        if (!OneCycle()) {
            state.SkipWithError("no instance, or its view could not be read (see the log)");
            return;
        }
        const double first = ResidentMb();
        for (int i = 1; i < state.range(0); ++i)
            if (!OneCycle()) {
                state.SkipWithError("a later cycle made no instance or read no view");
                return;
            }
        const double last = ResidentMb();
        state.counters["first_cycle_MB"] = first;
        state.counters["after_all_MB"] = last;
        state.counters["growth_MB"] = last - first;
        state.counters["growth_ratio"] = first > 0 ? last / first : 0;
    }
}
BENCHMARK(BM_CreateDestroyCycles)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
