// Labels drawn through the UI renderer onto the screen: every character that is not a space
// leaves ink between its carets. The carets come from the label itself, not from its glyph
// quads, so a glyph lost anywhere on the way (layout, geometry, batching, drawing) shows.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>

#include <gtest/gtest.h>

#include "holo/render/GraphicsDevice.h"
#include "holo/render/RenderPipeline.h"
#include "holo/ui/Image.h"
#include "holo/ui/Text.h"
#include "holo/ui/UiRenderer.h"
#include "ui_fixture.h"

namespace holo::ui::test {
namespace {

class TextDrawing : public UiFixture {};

struct Label {
    const char* text;
    Color background;  // drawn under the label; alpha 0 for none
    bool tabular;
};

// Pixels bright in red inside a screen rectangle (y up); the backgrounds used have little red.
int InkIn(const holo::Image& shot, Vec2 lo, Vec2 hi) {
    int ink = 0;
    const int x0 = std::max(0, static_cast<int>(std::ceil(lo.x)));
    const int x1 = std::min(shot.width, static_cast<int>(std::floor(hi.x)));
    const int y0 = std::max(0, static_cast<int>(std::ceil(lo.y)));
    const int y1 = std::min(shot.height, static_cast<int>(std::floor(hi.y)));
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (shot.GetPixelBytes(x, y).r > 128)
                ++ink;
    return ink;
}

TEST_F(TextDrawing, EveryCharacterOfEveryLabelHasInk) {
    auto device = GraphicsDevice::Create({});
    if (!device)
        GTEST_SKIP() << "no graphics device";
    auto pipeline = std::make_unique<RenderPipeline>(*engine, *device);
    pipeline->presentEachFrame = false;
    UiRenderer::Attach(*pipeline);

    // Screen labels, some over a panel so their glyphs batch apart from the others, and one
    // long enough that any periodic loss reaches it more than once.
    const Color none(0.0f), accent(0.0f, 0.34f, 0.996f, 1.0f), panel(0.12f, 0.12f, 0.13f, 1.0f);
    const Label labels[] = {
        {"Free creation", none, false},
        {"Output", accent, false},
        {"00:00/00:30", none, true},
        {"Model", panel, false},
        {"Render settings", panel, false},
        {"holostage demo", none, false},
        {"Horizontal position of the second model", none, false},
    };
    std::vector<Text*> texts;
    float y = 1800;
    for (const Label& l : labels) {
        Node* n = AddRect(l.text, Vec2(540, y), Vec2(1000, 90));
        y -= 120;
        if (l.background.w > 0)
            n->AddComponent<Image>()->color = l.background;
        Node* label = AddRect("Text", Vec2(500, 45), Vec2(1000, 90), n);
        auto* t = label->AddComponent<Text>();
        t->fontSize = 40;
        t->alignment = TextAnchor::MiddleCenter;
        t->tabularFigures = l.tabular;
        t->SetText(l.text);
        texts.push_back(t);
    }
    engine->RunFrames(2);
    const holo::Image shot = pipeline->CaptureScreen();
    ASSERT_TRUE(SavePng(shot, std::filesystem::path(HOLO_BINARY_DIR) / "ui_text_labels.png"));

    for (const Text* label : texts) {
        const Text& t = *label;
        const std::string& s = t.text();
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s[i] == ' ')
                continue;
            // The character's advance, trimmed so a neighbour's overhang does not count.
            const Rect a = t.CaretRect(i), b = t.CaretRect(i + 1);
            const float trim = (b.x - a.x) * 0.2f;
            const Vec3 lo = t.node()->TransformPoint(Vec3(a.x + trim, a.y, 0));
            const Vec3 hi = t.node()->TransformPoint(Vec3(b.x - trim, a.y + a.height, 0));
            EXPECT_GE(InkIn(shot, Vec2(lo), Vec2(hi)), 12)
                << "'" << s[i] << "' (character " << i << ") of \"" << s << "\" is not drawn";
        }
    }
    UiRenderer::Detach();
    pipeline.reset();
    engine.reset();
}

// Where a text of the 3D scene finds its glyphs, in texels of the texture it draws from.
std::vector<float> SceneTexels(const Text& text) {
    UiGeometry geometry;
    text.PopulateGeometry(geometry, Color(1.0f));
    std::vector<float> texels;
    for (const UiBatch& batch : geometry.Batches())
        for (const UiVertex& v : batch.vertices) {
            texels.push_back(v.uv.x * static_cast<float>(batch.texture->Width()));
            texels.push_back(v.uv.y * static_cast<float>(batch.texture->Height()));
        }
    return texels;
}

// A composition drawn again in another run must give the same pixels: the glyphs of a text in
// the 3D scene are filtered from the same texels whatever the screens had drawn before it (a
// slider showing "-2.6" put new glyphs in the screens' pages, which moved the scene text's and
// changed its filtered edges by a level or two).
TEST_F(TextDrawing, ASceneTextDrawsFromTheSameTexelsWhateverTheScreensShowedBefore) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Node* board = engine->CreateNode("Board");
    board->AddComponent<RectTransform>()->SetSizeDelta({600, 200});
    board->AddComponent<Canvas>()->renderMode = RenderMode::WorldSpace;
    Node* wordsNode = board->CreateChild("Words");
    wordsNode->AddComponent<RectTransform>()->SetSizeDelta({600, 200});
    auto* words = wordsNode->AddComponent<Text>();
    words->fontSize = 47;
    words->SetText("New 新品 Qj");

    const std::filesystem::path file =
        std::filesystem::path(::testing::TempDir()) / "scene_text_texels.txt";
    std::filesystem::remove(file);
    // Another run, in a process of its own: screen texts with glyphs of the same size first.
    EXPECT_EXIT(
        {
            for (const char* shown : {"-2.6", "−1.8 ‰ Wq", "新 -0.5 ½"}) {
                auto* t = AddRect(shown, Vec2(540, 960), Vec2(900, 100))->AddComponent<Text>();
                t->fontSize = 47;
                t->SetText(shown);
                UiGeometry ignored;
                t->PopulateGeometry(ignored, Color(1.0f));
            }
            std::ofstream out(file);
            out << std::setprecision(9);
            for (float v : SceneTexels(*words)) out << v << '\n';
            out.close();
            std::exit(out ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    std::ifstream in(file);
    std::vector<float> other;
    for (float v; in >> v;) other.push_back(v);
    const std::vector<float> here = SceneTexels(*words);
    ASSERT_FALSE(here.empty()) << "the words have glyphs";
    EXPECT_EQ(other, here) << "the scene text's glyphs moved with what the screens drew first";
}

}  // namespace
}  // namespace holo::ui::test
