// Headless frame cost: a 1024 x 1024 target, ~50k lit, textured triangles over 48 renderers,
// a key light, then the read-back (blocking, or through pixel-buffer objects as the recorder
// does). Prints frames per second as the "fps" counter.
#include <benchmark/benchmark.h>

#include <time.h>

#include <memory>

#include "holo/core/Engine.h"
#include "holo/render/Camera.h"
#include "holo/render/GraphicsDevice.h"
#include "holo/render/Light.h"
#include "holo/render/MeshFilter.h"
#include "holo/render/MeshRenderer.h"
#include "holo/render/RenderPipeline.h"

namespace {

using namespace holo;

struct Scene {
    std::unique_ptr<GraphicsDevice> device;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<RenderPipeline> pipeline;
    std::shared_ptr<RenderTexture> target;
    std::size_t triangles = 0;

    Scene() {
        DeviceOptions options;
        options.width = 64;
        options.height = 64;
        device = GraphicsDevice::Create(options);
        if (!device)
            return;
        engine = std::make_unique<Engine>();
        pipeline = std::make_unique<RenderPipeline>(*engine, *device);
        target = RenderTexture::Create(1024, 1024);

        Node* cam = engine->CreateNode("Camera");
        cam->SetLocalPosition({0, 0, -14});
        cam->AddComponent<Camera>()->SetTargetTexture(target);
        Node* light = engine->CreateNode("Light");
        light->SetLocalRotation(Euler(40, 30, 0));
        light->AddComponent<Light>();

        Image checker(256, 256);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
                checker.SetPixelBytes(
                    x, y,
                    ((x / 32 + y / 32) % 2) ? Rgba8{230, 230, 230, 255} : Rgba8{60, 90, 160, 255});
        auto texture = Texture2D::FromImage(std::move(checker), true);
        texture->filterMode = FilterMode::Trilinear;
        auto material = Material::Create("Standard");
        material->SetTexture("_MainTex", texture);
        // 48 spheres of 32 x 16 segments: 1024 triangles each, about 49k in all.
        auto sphere = shapes::Sphere(0.7f, 32, 16);
        for (int i = 0; i < 48; ++i) {
            Node* n = engine->CreateNode("Sphere");
            n->SetLocalPosition({(i % 8) * 1.6f - 5.6f, (i / 8) * 1.6f - 4.0f, (i % 3) * 0.5f});
            n->AddComponent<MeshFilter>(sphere);
            n->AddComponent<MeshRenderer>(material);
            triangles += sphere->TriangleCount();
        }
    }
};

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

Scene& TheScene() {
    static Scene scene;
    return scene;
}

void Report(benchmark::State& state, const Scene& s) {
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["triangles"] = static_cast<double>(s.triangles);
}

// A frame and a blocking read-back of the whole target.
void BM_FrameWithReadback(benchmark::State& state) {
    Scene& s = TheScene();
    if (!s.device) {
        state.SkipWithError("no headless device");
        return;
    }
    for (auto _ : state) {
        s.engine->Tick();
        Image image = s.target->ReadPixels();
        benchmark::DoNotOptimize(image.pixels.data());
    }
    Report(state, s);
}

// A frame and a pixel-buffer read-back collected a frame later, as the recorder does.
void BM_FrameWithAsyncReadback(benchmark::State& state) {
    Scene& s = TheScene();
    if (!s.device) {
        state.SkipWithError("no headless device");
        return;
    }
    std::size_t delivered = 0;
    for (auto _ : state) {
        s.engine->Tick();
        s.target->ReadPixelsAsync({0, 0, 1024, 1024},
                                  [&](Image image) { delivered += image.Empty() ? 0 : 1; });
    }
    s.device->PollReadbacks(true);
    Report(state, s);
    state.counters["delivered"] = static_cast<double>(delivered);
}

// The frame alone, finished on the GPU (glFinish through a one-pixel read).
void BM_FrameOnly(benchmark::State& state) {
    Scene& s = TheScene();
    if (!s.device) {
        state.SkipWithError("no headless device");
        return;
    }
    for (auto _ : state) {
        s.engine->Tick();
        benchmark::DoNotOptimize(s.target->ReadPixels({0, 0, 1, 1}).pixels.data());
    }
    Report(state, s);
}

// Models stacked one behind the other, each with its own material, registered back to front:
// the case where shading each hidden layer again makes a frame's cost grow with the number of
// models. Argument: the number of models; "ms_per_frame" is CPU time of every thread.
void BM_StackedModels(benchmark::State& state) {
    DeviceOptions options;
    options.width = 64;
    options.height = 64;
    auto device = GraphicsDevice::Create(options);
    if (!device) {
        state.SkipWithError("no headless device");
        return;
    }
    auto engine = std::make_unique<Engine>();
    auto pipeline = std::make_unique<RenderPipeline>(*engine, *device);
    auto target = RenderTexture::Create(1024, 1024);
    Node* cam = engine->CreateNode("Camera");
    cam->SetLocalPosition({0, 0, -6});
    cam->AddComponent<Camera>()->SetTargetTexture(target);
    Node* light = engine->CreateNode("Light");
    light->SetLocalRotation(Euler(40, 30, 0));
    light->AddComponent<Light>();
    auto sphere = shapes::Sphere(2.0f, 64, 32);
    const int models = static_cast<int>(state.range(0));
    for (int i = 0; i < models; ++i) {
        auto material = Material::Create("Standard");
        material->SetColor("_Color", Color(0.3f + 0.05f * i, 0.6f, 0.8f, 1.0f));
        Node* n = engine->CreateNode("Model");
        n->SetLocalPosition({0.05f * i, 0.0f, 6.0f - 0.4f * i});
        n->AddComponent<MeshFilter>(sphere);
        n->AddComponent<MeshRenderer>(material);
    }
    const double cpuStart = ProcessCpuSeconds();
    for (auto _ : state) {
        engine->Tick();
        benchmark::DoNotOptimize(target->ReadPixels({0, 0, 1, 1}).pixels.data());
    }
    state.counters["ms_per_frame"] =
        1000.0 * (ProcessCpuSeconds() - cpuStart) / static_cast<double>(state.iterations());
}

BENCHMARK(BM_StackedModels)->Arg(2)->Arg(12)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_FrameOnly)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_FrameWithReadback)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_FrameWithAsyncReadback)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
