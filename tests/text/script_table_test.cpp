// Text in every script through the one text stack: the shaped glyph order and clusters of each
// string against HarfBuzz's own hb-shape run on the bidirectional runs (the expected values
// below were captured with Debian's hb-shape 6.0 and checked by hand: right-to-left runs list
// their clusters descending, and a line's runs stand in visual order), no missing glyph where
// an installed face covers the character, and each string laid out inside its box.
#include <gtest/gtest.h>

#include <holo/render/MeshFilter.h>
#include <holo/text/FontLibrary.h>
#include <holo/text/LineBreak.h>
#include <holo/text/TextLayout.h>
#include <holo/text/TextMeshGenerator.h>
#include <holo/text/Utf8.h>

#include <algorithm>
#include <string>

using namespace holo;

namespace {

// "FILE dir[gid=cluster|...] FILE dir[...]": the glyphs left to right, grouped by face and
// direction as hb-shape prints one run.
std::string Describe(const std::vector<ShapedGlyph>& glyphs) {
    std::string out;
    const FontFace* face = nullptr;
    int rtl = -1;
    for (const ShapedGlyph& g : glyphs) {
        if (g.face != face || g.level % 2 != rtl) {
            out += (face ? "] " : "") + g.face->File().filename().string() +
                   (g.level % 2 ? " rtl[" : " ltr[");
            face = g.face;
            rtl = g.level % 2;
        } else {
            out += "|";
        }
        out += std::to_string(g.glyph) + "=" + std::to_string(g.cluster);
    }
    return face ? out + "]" : out;
}

struct ScriptCase {
    const char* name;
    const char* text;
    const char* shaped;  // hb-shape's glyphs and clusters, runs in visual order
};

// hb-shape --no-glyph-names --no-positions FONT TEXT per run (with the rest of the line as
// --text-before / --text-after), clusters moved by the run's offset in the line.
const ScriptCase kCases[] = {
    {"Latin", "Hello, world!",
     "Inter-Regular.otf ltr[161=0|612=1|723=2|723=3|775=4|1404=5|1682=6|937=7|775=8|837=9|723=10|"
     "594=11|1330=12]"},
    {"Chinese", "你好，世界", "wqy-microhei.ttc ltr[2319=0|4908=1|34429=2|1989=3|12027=4]"},
    {"Japanese", "こんにちは世界",
     "wqy-microhei.ttc ltr[1490=0|1554=1|1514=2|1504=3|1518=4|1989=5|12027=6]"},
    {"Korean", "안녕하세요 세계",
     "wqy-microhei.ttc ltr[29371=0|24264=1|33483=2|28331=3|29703=4|3=5|28331=6|23095=7]"},
    // The first word, clusters 0-4, stands at the right.
    {"Arabic", "مرحبا بالعالم",
     "DejaVuSans.ttf rtl[5340=12|5337=11|5256=10|5318=9|5337=8|5256=7|5259=6|3=5|5256=4|5260=3|"
     "5277=2|5288=1|5341=0]"},
    {"Hebrew", "שלום עולם",
     "DejaVuSans.ttf rtl[1332=8|1331=7|1324=6|1337=5|3=4|1332=3|1324=2|1331=1|1344=0]"},
    // A left-to-right line: the English first, then the Arabic word read from its right.
    {"Latin then Arabic", "Sale 50% تخفيض",
     "Inter-Regular.otf ltr[395=0|504=1|723=2|612=3|1682=4|1301=5|1295=6|1629=7|1682=8] "
     "DejaVuSans.ttf rtl[5304=13|5358=12|5326=11|5282=10|5265=9]"},
    // A right-to-left line: "the price" at the right, the number reads 25 left to right in the
    // middle, "dollars" at the left (lam-alef one ligature).
    {"Arabic with digits", "السعر 25 دولار",
     "DejaVuSans.ttf rtl[1375=13|5365=11|1393=10|1373=9|3=8] DejaVuSans.ttf ltr[21=6|24=7] "
     "DejaVuSans.ttf rtl[3=5|5288=4|5318=3|5294=2|5337=1|1365=0]"},
    // Conjuncts and the pre-base vowel sign keep the cluster of their syllable.
    {"Devanagari", "नमस्ते दुनिया",
     "NotoSansDevanagari-Regular.ttf ltr[44=0|50=1|215=2|40=4|75=4|3=6|419=7|607=9|44=9|51=11|"
     "66=11]"},
    {"Bengali", "হ্যালো বিশ্ব",
     "NotoSansBengali-Regular.ttf ltr[51=0|202=0|54=0|61=4|47=4|54=4|3=6|55=7|42=7|273=9]"},
    {"Thai", "สวัสดีชาวโลก",
     "NotoSansThai-Regular.ttf ltr[110=0|134=1|45=1|110=3|12=4|94=4|7=6|86=7|134=8|96=9|33=10|"
     "29=11]"},
    // A skin tone joins its hand, a family of three joined by ZWJ is one picture, VS16 asks
    // for the colour heart.
    {"Emoji", "🎉 👍🏽 👨‍👩‍👧 ❤️",
     "NotoColorEmoji.ttf ltr[381=0] Inter-Regular.otf ltr[1682=1] NotoColorEmoji.ttf ltr[2051=2] "
     "Inter-Regular.otf ltr[1682=4] NotoColorEmoji.ttf ltr[2104=5] Inter-Regular.otf ltr[1682=10] "
     "NotoColorEmoji.ttf ltr[168=11]"},
};

constexpr const char* kSentence = "The quick brown fox jumps over a lazy dog ";  // 42 characters
constexpr const char* kSentenceShaped =
    "409=0|660=1|612=2|1682=3|833=4|900=5|679=6|582=7|715=8|1682=9|575=10|837=11|775=12|937=13|"
    "759=14|1682=15|645=16|775=17|946=18|1682=19|707=20|900=21|752=22|827=23|867=24|1682=25|"
    "775=26|933=27|612=28|837=29|1682=30|504=31|1682=32|723=33|504=34|974=35|951=36|1682=37|"
    "594=38|775=39|650=40|1682=41";

const Font& Ui() {
    const Font* font = FontLibrary::Default().Get(FontLibrary::kUIFont);
    EXPECT_NE(font, nullptr);
    return *font;
}

bool HaveScriptFonts() {
    for (const char* file : {"NotoSansDevanagari-Regular.ttf", "NotoSansBengali-Regular.ttf",
                             "NotoSansThai-Regular.ttf", "NotoColorEmoji.ttf", "Symbola_hint.ttf"})
        if (!FontLibrary::Default().Locate(file))
            return false;
    return true;
}

}  // namespace

TEST(ScriptTable, ShapedGlyphOrderAndClustersEqualHbShapeOnTheBidiRuns) {
    if (!HaveScriptFonts())
        GTEST_SKIP() << "the script fonts of scripts/packages/text.txt are not installed";
    for (const ScriptCase& c : kCases)
        EXPECT_EQ(Describe(Ui().Shape(DecodeUtf8(c.text))), c.shaped) << c.name;

    // 200 characters: the sentence's glyphs five times over (its trailing space keeps every
    // repetition's shaping apart), then the first 32 of a sixth, no wrap.
    std::string text;
    while (text.size() < 200) text += kSentence;
    text.resize(200);
    std::string expected;
    for (size_t offset = 0; offset < 200; offset += 42) {
        std::string shaped = kSentenceShaped;
        std::string moved;
        for (size_t at = 0; at < shaped.size();) {
            const size_t bar = std::min(shaped.find('|', at), shaped.size());
            const std::string item = shaped.substr(at, bar - at);
            const size_t eq = item.find('=');
            const size_t cluster = std::stoul(item.substr(eq + 1)) + offset;
            if (cluster < 200) {
                if (!moved.empty())
                    moved += '|';
                moved.append(item, 0, eq);
                moved += '=';
                moved += std::to_string(cluster);
            }
            at = bar + 1;
        }
        if (!expected.empty())
            expected += '|';
        expected += moved;
    }
    EXPECT_EQ(Describe(Ui().Shape(DecodeUtf8(text))), "Inter-Regular.otf ltr[" + expected + "]");
}

TEST(ScriptTable, NoMissingGlyphWhereAnInstalledFaceCoversTheCharacter) {
    if (!HaveScriptFonts())
        GTEST_SKIP() << "the script fonts of scripts/packages/text.txt are not installed";
    for (const ScriptCase& c : kCases) {
        const std::u32string text = DecodeUtf8(c.text);
        for (FaceKind kind : {FaceKind::Any, FaceKind::Outline}) {
            for (const ShapedGlyph& g : Ui().Shape(text, {}, kind)) {
                EXPECT_NE(g.glyph, 0u)
                    << c.name << ": U+" << std::hex << static_cast<uint32_t>(text[g.cluster])
                    << " in " << g.face->FamilyName();
                if (kind == FaceKind::Outline) {
                    EXPECT_FALSE(g.face->IsColor()) << c.name << ": 3D text needs outlines";
                }
            }
        }
    }
    // Emoji: colour pictures in 2D, outlines (extrudable) in 3D.
    const auto flat = Ui().Shape(U"🎉");
    const auto solid = Ui().Shape(U"🎉", {}, FaceKind::Outline);
    ASSERT_EQ(flat.size(), 1u);
    ASSERT_EQ(solid.size(), 1u);
    EXPECT_TRUE(flat[0].face->IsColor());
    EXPECT_FALSE(solid[0].face->Outline(solid[0].glyph, 0.002f).contours.empty());
    const auto bitmap = flat[0].face->Rasterize(flat[0].glyph, 48);
    ASSERT_TRUE(bitmap.has_value());
    EXPECT_TRUE(bitmap->color);
    EXPECT_NEAR(bitmap->height, 48, 12) << "scaled from the colour strike to the asked size";
}

TEST(ScriptTable, EachStringLaysOutInsideItsBoxAndBuildsAsSolidLetters) {
    if (!HaveScriptFonts())
        GTEST_SKIP() << "the script fonts of scripts/packages/text.txt are not installed";
    std::vector<std::pair<std::string, std::string>> strings;
    for (const ScriptCase& c : kCases) strings.emplace_back(c.name, c.text);
    std::string longText;
    while (longText.size() < 200) longText += kSentence;
    longText.resize(200);
    strings.emplace_back("200 characters", longText);

    TextSettings s;
    s.font = &Ui();
    s.size = 36;
    const Rect box{10, 20, 300, 2000};
    for (const auto& [name, text] : strings) {
        const TextLayoutResult r = LayoutText(text, s, box, &FontLibrary::Default().Atlas());
        ASSERT_FALSE(r.quads.empty()) << name;
        for (const GlyphQuad& q : r.quads) {
            EXPECT_GE(q.min.x, box.xMin() - 4) << name;
            EXPECT_LE(q.max.x, box.xMax() + 4) << name;
            EXPECT_LE(q.max.y, box.yMax() + 4) << name;
        }
        EXPECT_LE(r.size.x, box.width + 0.5f) << name;

        TextMeshSettings m;
        m.fontIndex = 3;
        const std::unique_ptr<Node> solid = TextMeshGenerator().Build(text, m);
        size_t visible = 0;
        for (char32_t ch : DecodeUtf8(text)) visible += ch != U' ';
        EXPECT_GT(solid->Children().size(), 0u) << name;
        EXPECT_LE(solid->Children().size(), visible) << name;
    }
}

TEST(ScriptTable, SolidEmojiAreOneLetterEachWithoutSkinToneSwatches) {
    if (!HaveScriptFonts())
        GTEST_SKIP() << "the script fonts of scripts/packages/text.txt are not installed";
    TextMeshSettings m;
    m.fontIndex = 3;
    const std::unique_ptr<Node> thumbs = TextMeshGenerator().Build("👍🏽👍", m);
    ASSERT_EQ(thumbs->Children().size(), 2u) << "two thumbs, no tone swatch";
    const Bounds a = TextMeshGenerator::LetterBounds(*thumbs);
    EXPECT_GT(a.Size().x, 0.0f);
}

TEST(ScriptTable, RightToLeftCaretsAndQuadsRunFromTheRight) {
    TextSettings s;
    s.font = &Ui();
    s.size = 36;
    const Rect box{0, 0, 2000, 200};
    // Arabic alone: the first letter at the right end, each next caret further left.
    const TextLayoutResult ar = LayoutText("مرحبا", s, box, &FontLibrary::Default().Atlas());
    ASSERT_EQ(ar.carets.size(), 6u);
    EXPECT_TRUE(ar.lines[0].rightToLeft);
    for (size_t i = 1; i < ar.carets.size(); ++i)
        EXPECT_LT(ar.carets[i].x, ar.carets[i - 1].x) << "caret " << i;
    EXPECT_NEAR(ar.carets[0].x, ar.lines[0].left + ar.lines[0].width, 0.5f);
    EXPECT_NEAR(ar.carets[5].x, ar.lines[0].left, 0.5f);

    // Mixed: "Sale " left to right from the left, the Arabic word's first letter rightmost.
    const TextLayoutResult mixed =
        LayoutText("Sale تخفيض", s, box, &FontLibrary::Default().Atlas());
    EXPECT_FALSE(mixed.lines[0].rightToLeft);
    for (size_t i = 1; i <= 5; ++i) EXPECT_GT(mixed.carets[i].x, mixed.carets[i - 1].x) << i;
    for (size_t i = 6; i <= 9; ++i) EXPECT_LT(mixed.carets[i].x, mixed.carets[i - 1].x) << i;
    const float right = mixed.lines[0].left + mixed.lines[0].width;
    EXPECT_NEAR(mixed.carets[5].x, right, 0.5f) << "the Arabic word's first letter is rightmost";
    float firstArabic = 0, lastLatin = 0;
    for (const GlyphQuad& q : mixed.quads) {
        if (q.character == 5)
            firstArabic = q.max.x;
        if (q.character == 3)
            lastLatin = q.max.x;
    }
    EXPECT_GT(firstArabic, lastLatin);
}

TEST(LineBreaking, BreaksWhereAReaderExpects) {
    struct Case {
        const char* name;
        const char32_t* text;
        WordBreak mode;
        std::vector<size_t> breaks;  // characters a line may start with
    };
    const Case cases[] = {
        {"spaces", U"ab cd  ef", WordBreak::Normal, {3, 7}},
        {"between ideographs, never before the comma", U"你好，世界", WordBreak::Normal, {1, 3, 4}},
        {"Japanese small kana never start a line", U"ちょっと", WordBreak::Normal, {3}},
        // สวัสดี | ชาว | โลก: between Thai words, found by the dictionary.
        {"Thai words", U"สวัสดีชาวโลก", WordBreak::Normal, {6, 9}},
        {"caption keeps CJK words whole", U"立体文字 1", WordBreak::KeepAll, {5}},
        {"Korean caption", U"한국어 단어", WordBreak::KeepAll, {4}},
        {"no break at a no-break space", U"a\u00A0b c", WordBreak::Normal, {4}},
        {"a hyphen may end a line", U"well-known", WordBreak::Normal, {5}},
    };
    for (const Case& c : cases) {
        const std::vector<bool> b = LineBreakOpportunities(c.text, c.mode);
        std::vector<size_t> at;
        for (size_t i = 0; i < b.size(); ++i)
            if (b[i])
                at.push_back(i);
        EXPECT_EQ(at, c.breaks) << c.name;
    }
}

TEST(FontFallback, UncoveredCharacterShowsAPlaceholderAndIsReportedOnce) {
    FontLibrary& fonts = FontLibrary::Default();
    // An unassigned code point: no installed face has it.
    const std::u32string text = U"a\u0378b\u0378";
    const auto glyphs = Ui().Shape(text);
    ASSERT_EQ(glyphs.size(), 4u) << "never silently dropped";
    EXPECT_EQ(glyphs[1].glyph, 0u);
    EXPECT_FALSE(glyphs[1].face->Outline(0, 0.002f).contours.empty())
        << "the missing-glyph box has ink";
    EXPECT_EQ(std::count(fonts.Uncovered().begin(), fonts.Uncovered().end(), U'\u0378'), 1);
}
