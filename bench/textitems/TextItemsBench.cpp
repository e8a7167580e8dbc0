// Typing into a volumetric text rebuilds all its letters every keystroke; the goal is under
// 5 ms for 20 mixed Latin and CJK characters so typing keeps 60 frames a second. A label's
// word change re-lays out its design's text. Each is reported beside the plain text-module
// call it wraps (3D text build, text layout) measured in the same run; run with
// --benchmark_repetitions and compare medians.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include <holo/devcloud/Server.h>
#include <holo/text/FontLibrary.h>
#include <holo/text/TextLayout.h>
#include <holo/text/TextMeshGenerator.h>
#include <holo/text/Utf8.h>
#include <holo/ui/Graphic.h>
#include <holo/ui/Text.h>

#include "bridge/AcceptMobileCommand.h"
#include "bridge/AppConst.h"
#include "bridge/Application.h"
#include "bridge/GameEntry.h"
#include "bridge/UIExtension.h"
#include "entities/LabelEntity.h"
#include "entities/VTextEntity.h"
#include "screens/FreeCreateForm.h"

using namespace holostage;
namespace fs = std::filesystem;

namespace {

const char* kTwenty = "Hello 世界! 3D 立体文字 ok";

// Free mode with one volumetric text and one label on a design, served by a local cloud.
struct Scene {
    Scene() {
        work =
            fs::temp_directory_path() / ("holostage-textitems-bench-" + std::to_string(::getpid()));
        fs::create_directories(work);
        holo::devcloud::ServerOptions options;
        options.dataDir = work / "cloud";
        options.contentDir = fs::path(HOLO_SOURCE_DIR) / "samples" / "content";
        options.tokens = {"t"};
        cloud = std::make_unique<holo::devcloud::Server>(options);
        cloud->Start();
        std::ofstream(work / "deployment.json")
            << R"({"assetBucketBase":")" + cloud->BaseUrl() + R"("})";
        AppConst::SetPlatformPaths((work / "data").string(), (work / "cache").string(),
                                   (work / "streaming").string());
        ApplicationOptions o;
        o.assetsDir = std::string(HOLO_SOURCE_DIR) + "/assets";
        o.deploymentFile = (work / "deployment.json").string();
        o.render = false;
        app = std::make_unique<Application>(o);
        app->RunUntilReady();
        app->AcceptCommand(R"({"message":"resourcePath","path":")" + (work / "res").string() +
                           R"("})");
        app->AcceptCommand(R"({"message":"unityStartMode","mode":"free"})");
        Ticks(5);
        auto* free =
            UIExtension::GetUIForm<FreeCreateForm>(GameEntry::UI(), UIFormId::FreeCreateForm);
        free->VTextButton();
        Ticks(5);
        free->LabelButton();
        for (int i = 0; i < 600 && !(label() && label()->LabelText()); ++i) Ticks(1);
    }
    ~Scene() {
        app.reset();
        cloud->Stop();
        fs::remove_all(work);
    }
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) app->Tick();
    }
    template <class T>
    T* Find() {
        for (auto* record : GameEntry::Entity().GetAllLoadedEntities())
            if (auto* e = dynamic_cast<T*>(record->logic))
                return e;
        return nullptr;
    }
    VTextEntity* text() { return Find<VTextEntity>(); }
    LabelEntity* label() { return Find<LabelEntity>(); }

    fs::path work;
    std::unique_ptr<holo::devcloud::Server> cloud;
    std::unique_ptr<Application> app;
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

// Typing: the previous letters live until the frame ends, so their glyph meshes are reused.
void VTextRetype20(benchmark::State& state) {
    Scene& s = TheScene();
    VTextEntity* text = s.text();
    if (!text || holo::DecodeUtf8(kTwenty).size() != 20) {
        state.SkipWithError("no volumetric text");
        return;
    }
    text->SetTextContent(kTwenty);
    for (auto _ : state) {
        text->SetTextContent(kTwenty);
        state.PauseTiming();
        s.Ticks(1);
        state.ResumeTiming();
    }
}
BENCHMARK(VTextRetype20)->Unit(benchmark::kMillisecond);

// A font change: every glyph mesh is new. Arg: how many times the 20 characters repeat.
void VTextRebuildCold(benchmark::State& state) {
    Scene& s = TheScene();
    VTextEntity* text = s.text();
    if (!text) {
        state.SkipWithError("no volumetric text");
        return;
    }
    std::string words;
    for (int64_t i = 0; i < state.range(0); ++i) words += kTwenty;
    state.counters["characters"] = static_cast<double>(holo::DecodeUtf8(words).size());
    int font = 0;
    for (auto _ : state) {
        state.PauseTiming();
        text->SetTextContent("");
        s.Ticks(1);  // the old letters and their meshes are gone
        font = (font + 1) % 4;
        state.ResumeTiming();
        text->SetTextFont(font);
        text->SetTextContent(words);
    }
}
BENCHMARK(VTextRebuildCold)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// Reference: the generator alone building the same text from nothing.
void GeneratorBuildCold20(benchmark::State& state) {
    int font = 0;
    for (auto _ : state) {
        holo::TextMeshGenerator generator;
        holo::TextMeshSettings settings = generator.Defaults();
        settings.fontIndex = font = (font + 1) % 4;
        benchmark::DoNotOptimize(generator.Build(kTwenty, settings));
    }
}
BENCHMARK(GeneratorBuildCold20)->Unit(benchmark::kMillisecond);

// A label's words changed and laid out again for drawing.
void LabelTextChange(benchmark::State& state) {
    Scene& s = TheScene();
    LabelEntity* label = s.label();
    if (!label || !label->LabelText()) {
        state.SkipWithError("no label design");
        return;
    }
    const std::string words[2] = {"Sale 五折", "New 新品 today"};
    int i = 0;
    holo::ui::UiGeometry geometry;
    for (auto _ : state) {
        label->ChangeContent(words[i ^= 1]);
        geometry = {};
        label->LabelText()->PopulateGeometry(geometry, holo::Color(1.0f));
        benchmark::DoNotOptimize(geometry);
    }
}
BENCHMARK(LabelTextChange)->Unit(benchmark::kMicrosecond);

// Reference: laying out the same words with the text module directly.
void LayoutLabelWords(benchmark::State& state) {
    Scene& s = TheScene();
    LabelEntity* label = s.label();
    if (!label || !label->LabelText()) {
        state.SkipWithError("no label design");
        return;
    }
    holo::TextSettings settings;
    settings.font = holo::FontLibrary::Default().Get(label->LabelText()->font);
    settings.size = static_cast<float>(label->LabelText()->fontSize);
    holo::GlyphAtlas& atlas = holo::FontLibrary::Default().Atlas();
    const std::string words[2] = {"Sale 五折", "New 新品 today"};
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            holo::LayoutText(words[i ^= 1], settings, holo::Rect{0, 0, 396, 158}, &atlas));
}
BENCHMARK(LayoutLabelWords)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
