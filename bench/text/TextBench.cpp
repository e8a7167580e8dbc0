#include <benchmark/benchmark.h>

#include <holo/render/MeshFilter.h>
#include <holo/text/GlyphGeometry.h>
#include <holo/text/TextLayout.h>
#include <holo/text/TextMeshGenerator.h>

using namespace holo;

namespace {

const char* kParagraph =
    "Type 请输入文字 here. 这是一段需要自动换行的中文说明文字，标点不会出现在行首。"
    "<size=48>标题</size> 00:12/00:30 The quick brown fox jumps over the lazy dog.";

TextSettings Ui() {
    TextSettings s;
    s.font = FontLibrary::Default().Get(FontLibrary::kUIFont);
    s.size = 36;
    return s;
}

// A label re-laid out every frame (its glyphs already in the atlas).
void LayoutWarm(benchmark::State& state) {
    const TextSettings s = Ui();
    GlyphAtlas& atlas = FontLibrary::Default().Atlas();
    LayoutText(kParagraph, s, Rect{0, 0, 600, 800}, &atlas);
    for (auto _ : state)
        benchmark::DoNotOptimize(LayoutText(kParagraph, s, Rect{0, 0, 600, 800}, &atlas));
}
BENCHMARK(LayoutWarm)->Unit(benchmark::kMicrosecond);

// Preferred size, asked by layouts.
void Measure(benchmark::State& state) {
    const TextSettings s = Ui();
    for (auto _ : state) benchmark::DoNotOptimize(MeasureText(kParagraph, s, 600));
}
BENCHMARK(Measure)->Unit(benchmark::kMicrosecond);

// First sight of a paragraph: every glyph rasterised into a fresh atlas.
void LayoutColdAtlas(benchmark::State& state) {
    const TextSettings s = Ui();
    for (auto _ : state) {
        GlyphAtlas atlas;
        benchmark::DoNotOptimize(LayoutText(kParagraph, s, Rect{0, 0, 600, 800}, &atlas));
    }
}
BENCHMARK(LayoutColdAtlas)->Unit(benchmark::kMillisecond);

// The volumetric text rebuilt from nothing (mesh cache empty each time), per font.
void Build3DText(benchmark::State& state) {
    TextMeshGenerator generator;
    TextMeshSettings settings = generator.Defaults();
    settings.fontIndex = static_cast<int>(state.range(0));
    size_t triangles = 0;
    for (auto _ : state) {
        auto node = generator.Build("Hello 世界", settings);
        triangles = 0;
        for (const auto& child : node->Children())
            triangles += child->GetComponent<MeshFilter>()->sharedMesh()->TriangleCount();
        benchmark::DoNotOptimize(node);
    }
    state.counters["triangles"] = static_cast<double>(triangles);
}
BENCHMARK(Build3DText)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The same text while another copy keeps the glyph meshes alive (a rebuild on recolour).
void Build3DTextShared(benchmark::State& state) {
    TextMeshGenerator generator;
    auto keep = generator.Build("Hello 世界");
    for (auto _ : state) benchmark::DoNotOptimize(generator.Build("Hello 世界"));
}
BENCHMARK(Build3DTextShared)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
