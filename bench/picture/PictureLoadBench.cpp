// Whole load of a picture item's content as the entity does it: decode the file's bytes into a
// texture, make the readable copy, build the relief, and draw it once so the texture and the
// mesh are on the GPU (a one-pixel read-back waits for the GPU). Two pictures: a 2048 x 2048
// PNG with a complex outline and a 4032 x 3024 camera JPEG. The reference in the same run is a
// plain decode of the same bytes; the ratio counter is load / decode (medians of interleaved
// repetitions with --benchmark_repetitions).
//
//   picture_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <chrono>
#include <map>
#include <memory>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include "ComplexPicture.h"
#include "entities/PictureEntity.h"
#include "holo/assets/Resources.h"
#include "holo/core/Engine.h"
#include "holo/render/Camera.h"
#include "holo/render/GraphicsDevice.h"
#include "holo/render/Image.h"
#include "holo/render/RenderPipeline.h"
#include "holo/render/Texture.h"

namespace {

using namespace holostage;

struct Gpu {
    std::unique_ptr<holo::GraphicsDevice> device = holo::GraphicsDevice::Create();
    std::unique_ptr<holo::Engine> engine = std::make_unique<holo::Engine>();
    std::unique_ptr<holo::RenderPipeline> pipeline;
    holo::Camera* camera = nullptr;
    std::shared_ptr<holo::RenderTexture> target = holo::RenderTexture::Create(256, 256);
    Gpu() {
        if (!device)
            return;
        pipeline = std::make_unique<holo::RenderPipeline>(*engine, *device);
        holo::Node* node = engine->CreateNode("Camera");
        node->SetLocalPosition({0, 0, -10});
        camera = node->AddComponent<holo::Camera>();
        camera->SetTargetTexture(target);
    }
};

Gpu& G() {
    static Gpu gpu;
    return gpu;
}

// A camera photo: smooth gradients and detail, no alpha.
holo::Image Photo(int w, int h) {
    holo::Image image(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.SetPixelBytes(
                x, y,
                {static_cast<uint8_t>(x * 255 / w), static_cast<uint8_t>(y * 255 / h),
                 static_cast<uint8_t>(((x / 7) ^ (y / 5)) & 255), 255});
    return image;
}

const std::vector<uint8_t>& File(int which) {
    static std::map<int, std::vector<uint8_t>> files;
    auto it = files.find(which);
    if (it == files.end())
        it =
            files
                .emplace(which, which == 0 ? holo::EncodePng(holostage::bench::ComplexPicture(2048))
                                           : holo::EncodeJpeg(Photo(4032, 3024), 90))
                .first;
    return it->second;
}

void PlainDecode(benchmark::State& state) {
    const auto& bytes = File(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto image = holo::DecodeImage(bytes);
        benchmark::DoNotOptimize(image->pixels.data());
    }
}

void PictureLoad(benchmark::State& state) {
    Gpu& gpu = G();
    if (!gpu.camera) {
        state.SkipWithError("no graphics device");
        return;
    }
    const auto& bytes = File(static_cast<int>(state.range(0)));
    using Clock = std::chrono::steady_clock;
    double decode = 0, build = 0, upload = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        // As the picture request delivers it: decoded, with mipmaps.
        auto picture = holo::Texture2D::FromBytes(bytes, true);
        const auto t1 = Clock::now();
        holo::Node* relief = PictureEntity::BuildRelief(picture);
        if (!relief) {
            state.SkipWithError("no relief");
            return;
        }
        const auto t2 = Clock::now();
        relief->SetLocalPosition({0, 0, 0});
        gpu.camera->Render();
        holo::RenderTexture::SetActive(gpu.target.get());
        benchmark::DoNotOptimize(gpu.target->ReadPixels({128, 128, 1, 1}).pixels.data());
        holo::RenderTexture::SetActive(nullptr);
        const auto t3 = Clock::now();
        decode += std::chrono::duration<double, std::milli>(t1 - t0).count();
        build += std::chrono::duration<double, std::milli>(t2 - t1).count();
        upload += std::chrono::duration<double, std::milli>(t3 - t2).count();
        state.PauseTiming();
        holo::Node::Destroy(relief);
        gpu.engine->Tick();
        state.ResumeTiming();
    }
    // Where the time goes, milliseconds per load.
    const double n = static_cast<double>(state.iterations());
    state.counters["decode_ms"] = decode / n;
    state.counters["copy_relief_ms"] = build / n;
    state.counters["upload_ms"] = upload / n;
}

BENCHMARK(PlainDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->ArgName("jpeg");
BENCHMARK(PictureLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->ArgName("jpeg");

}  // namespace

int main(int argc, char** argv) {
    spdlog::set_level(spdlog::level::warn);
    holo::Resources::SetRoot(HOLO_SOURCE_DIR "/assets/Resources");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
