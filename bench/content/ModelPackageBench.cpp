// Model package load from the cache copy (extract with the password, import, texture every
// part, clean up) against assimp's own import of the same OBJ with the same post-processing.
// Goal: the package load within 1.5 times the plain import. Prints both and their ratio.
#include <benchmark/benchmark.h>

#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <assimp/Importer.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include <holo/assets/ModelWriter.h>
#include <holo/assets/Procedural.h>
#include <holo/io/Files.h>
#include <holo/io/HttpUrl.h>
#include <holo/io/Zip.h>
#include <holo/render/Image.h>

#include "bridge/AppConst.h"
#include "bridge/Application.h"
#include "content/LoadLocalModelFile.h"

namespace {

namespace fs = std::filesystem;
using namespace holostage;

// Times two ways of loading the same four-part model and prints how they compare. The fixture
// starts an application, writes a zipped package and an unpacked copy of it into a temporary
// folder, and does one load to fill the cache. Both benchmarks fetch that one fixture before their
// timing loops, so none of the setup is measured. Each leaves its mean seconds in a global, which
// main reads once the benchmarks have run.
struct Fixture {
    fs::path dir = fs::temp_directory_path() / "holostage-content-bench";
    std::string url;
    fs::path objFile;
    std::unique_ptr<Application> app;
    int triangles = 0;

    Fixture() {
        fs::remove_all(dir);
        fs::create_directories(dir / "package");
        // Set before the Application exists, so whatever it reads from these paths while starting
        // lies inside dir.
        AppConst::SetPlatformPaths((dir / "data").string(), (dir / "cache").string(),
                                   (dir / "streaming").string());
        ApplicationOptions options;
        options.assetsDir = std::string(HOLO_SOURCE_DIR) + "/assets";
        options.render = false;
        app = std::make_unique<Application>(options);
        app->RunUntilReady();
        AppConst::SetResourcePath((dir / "data").string());

        // Four dense parts, two of them with their own pictures, the others shared.
        std::vector<holo::ModelPart> parts;
        // Only Hull and Wing have pictures named after them below.
        const char* names[] = {"Hull", "Wing", "Tail", "Canopyboli"};
        for (int i = 0; i < 4; ++i) {
            holo::ModelPart p;
            p.name = names[i];
            p.mesh = holo::procedural::BuildShape({{"shape", "torus"},
                                                   {"radius", 1.0},
                                                   {"tube", 0.3},
                                                   {"segments", 256},
                                                   {"sides", 96}});
            p.position = {i * 2.5f, 0, 0};
            // Counted before the move below empties p.
            triangles += static_cast<int>(p.mesh->TriangleCount());
            parts.push_back(std::move(p));
        }
        std::vector<holo::ZipWriteEntry> entries;
        auto text = [](const std::string& s) {
            return std::vector<std::uint8_t>(s.begin(), s.end());
        };
        entries.push_back({"Plane.obj", {}, text(holo::WriteObj(parts, "Plane.mtl"))});
        entries.push_back({"Plane.mtl", {}, text(holo::WriteMtl(parts))});
        for (const char* tex : {"Hull_D", "Hull_N", "Wing_D", "Wing_N"}) {
            auto image = holo::procedural::DrawTexture(
                {{"size", 512}, {"draw", "noise"}, {"scale", 16}, {"seed", 7}});
            entries.push_back({std::string(tex) + ".png", {}, holo::EncodePng(*image)});
        }
        const fs::path zip = dir / "package" / "plane.zip";
        holo::WriteZip(zip, entries);
        // A file URL sends the loader through its usual download path without a server.
        url = holo::FileUrl(zip);
        // The unpacked copy spares the assimp benchmark any zip work.
        holo::ExtractZip(zip, dir / "plain");
        objFile = dir / "plain" / "Plane.obj";
        Load();  // first load: downloads and writes the cache copy
    }
    // The application goes first, so it is no longer running when its data and cache folders are
    // deleted.
    ~Fixture() {
        app.reset();
        fs::remove_all(dir);
    }

    // One load through the package loader; the model is removed again afterwards.
    void Load() {
        // Stays null until the success callback runs, which is what the loop below waits for. The
        // failure callback ends the process, so a failed load does not leave the loop spinning.
        holo::Node* model = nullptr;
        LoadLocalModelFile::DownLoadZipFile(
            url, [&](holo::Node* m) { model = m; },
            [](LoadLocalModelFile::Failure, const std::string& why) {
                std::fprintf(stderr, "load failed: %s\n", why.c_str());
                std::exit(1);
            });
        while (!model) {
            app->Tick();
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        // Removal and the tick after it are part of Load, so they count in the package time, and
        // the next load starts after a frame has passed.
        holo::Node::Destroy(model);
        app->Tick();
    }
};

// Built on the first call and kept until the process exits. Call it before a timing loop, or the
// setup lands in the first pass.
Fixture& Get() {
    static Fixture fixture;
    return fixture;
}

// Mean seconds per pass. Zero means that benchmark did not run, for example because a filter left
// it out.
double g_packageSeconds = 0, g_assimpSeconds = 0;

void BM_PackageLoadFromCache(benchmark::State& state) {
    Fixture& f = Get();
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        f.Load();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    g_packageSeconds = total / static_cast<double>(state.iterations());
    state.counters["triangles"] = f.triangles;
}

void BM_AssimpImportOfTheSameFile(benchmark::State& state) {
    Fixture& f = Get();
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        // A new importer for each pass. It owns the scene and frees it at the end of the pass,
        // after the time has been added to total.
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(
            f.objFile.string(), aiProcess_Triangulate | aiProcess_GenSmoothNormals |
                                    aiProcess_CalcTangentSpace | aiProcess_JoinIdenticalVertices |
                                    aiProcess_SortByPType | aiProcess_ImproveCacheLocality);
        benchmark::DoNotOptimize(scene);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    g_assimpSeconds = total / static_cast<double>(state.iterations());
}

// Load sleeps between ticks while other threads may work, so wall time is reported; CPU time would
// miss the waiting.
BENCHMARK(BM_PackageLoadFromCache)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();
BENCHMARK(BM_AssimpImportOfTheSameFile)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(8)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // Both figures are needed for a ratio, and the check also rules out a division by zero. Means
    // of 0.3 s and 0.25 s print as 300.0 ms, 250.0 ms and ratio 1.20. The goal is only printed:
    // the exit status is 0 either way.
    if (g_assimpSeconds > 0 && g_packageSeconds > 0) {
        std::printf(
            "package load from cache %.1f ms, assimp import %.1f ms, ratio %.2f (goal <= 1.5)\n",
            g_packageSeconds * 1e3, g_assimpSeconds * 1e3, g_packageSeconds / g_assimpSeconds);
    }
    benchmark::Shutdown();
    return 0;
}
