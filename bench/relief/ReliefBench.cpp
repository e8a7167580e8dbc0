// Relief build (outline, triangulation, mesh) for 1024 and 2048 pixel pictures with a complex
// outline: a wavy rim, holes, islands and strokes, anti-aliased. The plain design (linear
// vertex search, passes over all edges, full ear scans) runs beside it on the same picture.
//
//   relief_bench --benchmark_filter=1024
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include "ComplexPicture.h"
#include "PlainReliefOracle.h"
#include "holo/render/Image.h"
#include "holo/render/MeshFilter.h"
#include "relief/RF_SimpleSurfaceEdge.h"
#include "relief/ReliefForge.h"
#include "relief/ReliefGeometry.h"
#include "relief/ReliefTriangulator.h"

namespace {

using holo::Vec2;
using namespace holostage;

// Builds each size once and keeps it, so the benchmarks share one picture. std::map does not move
// its elements, so a returned reference stays valid when another size is added.
const holo::Image& Picture(int size) {
    static std::map<int, holo::Image> cache;
    auto it = cache.find(size);
    if (it == cache.end())
        it = cache.emplace(size, holostage::bench::ComplexPicture(size)).first;
    return it->second;
}

// UpdateMesh is not given this value: changing it moves OutlineOnly, PlainReliefBuild and the loop
// and point counters of ReliefBuild, but not the relief that ReliefBuild times.
constexpr float kThreshold = 175.0f / 255.0f;

void ReliefBuild(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    holo::Node node("Picture");
    auto* data = node.AddComponent<ReliefForgeData>();
    data->outlineTexture = holo::Texture2D::FromImage(Picture(size));
    data->outlineTexture->name = "bench";
    for (auto _ : state) {
        // This function adds no MeshFilter itself, so the one read here and after the loop has to
        // exist by the time UpdateMesh returns.
        ReliefForge::UpdateMesh(&node, true);
        benchmark::DoNotOptimize(node.GetComponent<holo::MeshFilter>()->sharedMesh().get());
    }
    const holo::Mesh& mesh = *node.GetComponent<holo::MeshFilter>()->sharedMesh();
    // The outline is traced again outside the timed loop, just to count its loops and points.
    const RF_SimpleSurfaceEdge outline(Picture(size), kThreshold);
    std::size_t points = 0;
    for (const auto& loop : outline.GetAllEdgeVertices()) points += loop.size();
    state.counters["loops"] = static_cast<double>(outline.edgeLoops.size());
    state.counters["points"] = static_cast<double>(points);
    // Three indices make a triangle, so 3000 indices count as 1000.
    state.counters["triangles"] = static_cast<double>(mesh.Triangles().size() / 3);
}

void OutlineOnly(benchmark::State& state) {
    const holo::Image& image = Picture(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Times the constructor alone; triangulation and mesh assembly are left out.
        RF_SimpleSurfaceEdge outline(image, kThreshold);
        benchmark::DoNotOptimize(outline.edgeLoops.data());
    }
}

// The plain design end to end: the same picture as colours, the plain outline and ear
// clipping, the same mesh assembly.
void PlainReliefBuild(benchmark::State& state) {
    const holo::Image& image = Picture(static_cast<int>(state.range(0)));
    // Converted before the timed loop, so the plain design is not charged for it. Stored row by
    // row: with width 1024, pixel (3, 2) lands at 2 * 1024 + 3 = 2051.
    std::vector<holo::Color> pixels(static_cast<std::size_t>(image.width) * image.height);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            pixels[static_cast<std::size_t>(y) * image.width + x] =
                holo::Color(0, 0, 0, static_cast<float>(image.GetPixelBytes(x, y).a) / 255.0f);
    ReliefForgeData data;
    const ReliefPlacement place = ReliefPlacement::For(data, image.width, image.height);
    for (auto _ : state) {
        oracle::PlainSurfaceEdge outline(pixels, image.width, image.height, kThreshold);
        const auto loops = outline.GetAllEdgeVertices();
        const auto uvs = outline.GetAllUVs();
        // Starts empty on each pass, because the pieces are appended to it and its vectors are
        // then moved into the mesh.
        ReliefMeshData out;
        // loops[l] and uvs[l] are taken as the same piece, so both lists must keep the same order
        // and length.
        for (std::size_t l = 0; l < loops.size(); ++l)
            AppendSolidPiece(out, place, loops[l], uvs[l],
                             oracle::PlainTriangulate(loops[l]).indices);
        holo::Mesh mesh;
        mesh.SetVertices(std::move(out.vertices));
        mesh.SetTriangles(std::move(out.triangles));
        mesh.SetUvs(std::move(out.uvs));
        mesh.RecalculateNormals();
        mesh.RecalculateBounds();
        benchmark::DoNotOptimize(mesh.Vertices().data());
    }
}

BENCHMARK(ReliefBuild)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(OutlineOnly)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);
// One iteration makes the reported time a single sample; use --benchmark_repetitions to see the
// spread.
BENCHMARK(PlainReliefBuild)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond)->Iterations(1);

// For scripts/bench-relief: `--write-picture FILE SIZE` writes the complex picture as a PNG;
// `--decode FILE` prints the milliseconds that reading and decoding it take, the reference.
int Tool(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--write-picture") == 0)
        return holo::SavePng(bench::ComplexPicture(std::atoi(argv[3])), argv[2]) ? 0 : 1;
    // The clock starts before the file is opened, so reading counts; it is read again before the
    // result check and the printing, which do not.
    const auto start = std::chrono::steady_clock::now();
    std::ifstream in(argv[2], std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    const auto image = holo::DecodeImage(bytes);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // A failed decode prints nothing and exits with 1, so a caller must check the exit code before
    // parsing the output.
    if (!image)
        return 1;
    std::printf("%.1f\n", ms);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Checked before the benchmark library sees the arguments, since it would report these flags
    // as unrecognized. The argc >= 3 test guarantees the argv[2] that Tool reads.
    if (argc >= 3 &&
        (std::strcmp(argv[1], "--write-picture") == 0 || std::strcmp(argv[1], "--decode") == 0))
        return Tool(argc, argv);
    spdlog::set_level(spdlog::level::warn);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
