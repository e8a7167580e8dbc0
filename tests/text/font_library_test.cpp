/*
 * Checks font lookup, per-character fallback, shaping and file loading against real font files.
 * Most tests share the library from FontLibrary::Default(), so they need the named fonts to be
 * installed where it can find them; the directory test builds its own library over a temporary
 * folder. Shaped glyphs carry a pointer to the face that draws them, and the fallback tests read
 * that pointer to see which font was picked.
 */
#include <gtest/gtest.h>

#include <holo/text/FontLibrary.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

using namespace holo;

namespace {

std::u32string Chinese() {
    return U"世界请输入文字";
}

// Family of the face that draws each character, in order.
std::vector<std::string> FamiliesOf(const Font& font, std::u32string_view text) {
    // Gives one entry per shaped glyph, not per character, so a ligature would shorten the list.
    // Callers check the size before they index it.
    std::vector<std::string> out;
    for (const ShapedGlyph& g : font.Shape(text)) out.push_back(g.face->FamilyName());
    return out;
}

}  // namespace

TEST(FontLibrary, IndexedFontsAreDistinctFacesThatAllCoverChinese) {
    FontLibrary& fonts = FontLibrary::Default();
    ASSERT_GE(fonts.IndexedCount(), 3);
    std::set<std::string> families;
    for (int i = 0; i < 3; ++i) {
        const Font* font = fonts.GetIndexed(i);
        ASSERT_NE(font, nullptr) << FontLibrary::IndexedName(i);
        families.insert(font->Primary().FamilyName());
        // Tests the primary face alone; going through Shape would let a fallback face hide a
        // missing character.
        for (char32_t c : Chinese())
            EXPECT_TRUE(font->Primary().HasGlyph(c))
                << font->Primary().FamilyName() << " lacks U+" << std::hex << static_cast<int>(c);
    }
    EXPECT_EQ(families.size(), 3u) << "font0..font2 must be three different typefaces";
    EXPECT_EQ(FontLibrary::IndexedName(3), "Fonts/font3");
    EXPECT_NE(fonts.Get("Fonts/font3"), nullptr);
}

TEST(FontLibrary, UiFontFallsBackPerCharacter) {
    const Font* ui = FontLibrary::Default().Get(FontLibrary::kUIFont);
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(ui->Primary().FamilyName(), "Inter");
    // The é after 世 must return to Inter: the fallback applies to one character and does not carry
    // on through the rest of the text.
    const auto families = FamiliesOf(*ui, U"Ab世é");
    ASSERT_EQ(families.size(), 4u);
    EXPECT_EQ(families[0], "Inter");
    EXPECT_EQ(families[1], "Inter");
    EXPECT_EQ(families[2], "WenQuanYi Micro Hei");
    EXPECT_EQ(families[3], "Inter");
    // A character nobody has still yields a glyph (the missing-glyph box), not a gap.
    EXPECT_EQ(ui->Shape(U"\U0001FFFD").size(), 1u);
}

TEST(FontLibrary, IconFontResolvesLigatureNamesAndCodepoints) {
    const Font* icons = FontLibrary::Default().Get(FontLibrary::kIconFont);
    ASSERT_NE(icons, nullptr);
    // Glyph 0 means "missing" in a font, so the check for non-zero keeps the later comparison from
    // passing on two missing glyphs.
    const uint32_t byCodepoint = icons->Primary().GlyphIndex(0xE5C4);  // arrow_back
    ASSERT_NE(byCodepoint, 0u);
    const auto shaped = icons->Shape(U"arrow_back");
    ASSERT_EQ(shaped.size(), 1u) << "the ligature should collapse to one icon glyph";
    EXPECT_EQ(shaped[0].glyph, byCodepoint);
    // Icon and caption side by side: the space comes from a fallback face.
    const auto mixed = icons->Shape(U"play_arrow 播放");
    // The four glyphs are the icon, the space, 播 and 放, so index 2 is the first Chinese character.
    ASSERT_EQ(mixed.size(), 4u);
    EXPECT_EQ(mixed[0].face, &icons->Primary());
    EXPECT_NE(mixed[2].face, &icons->Primary());
}

TEST(FontLibrary, TabularFiguresGiveDigitsOneAdvance) {
    const Font* ui = FontLibrary::Default().Get(FontLibrary::kUIFont);
    ASSERT_NE(ui, nullptr);
    ASSERT_TRUE(ui->Primary().HasFeature("tnum"));
    auto advances = [&](bool tabular) {
        // Equal advances collapse in the set, so its size is the number of different digit widths.
        // Tabular digits must match exactly, as floats are compared without tolerance.
        std::set<float> out;
        for (const ShapedGlyph& g : ui->Shape(U"0123456789", ShapeOptions{tabular}))
            out.insert(g.advance);
        return out;
    };
    EXPECT_GT(advances(false).size(), 1u) << "Inter's default digits are proportional";
    EXPECT_EQ(advances(true).size(), 1u);
}

TEST(FontLibrary, FindsFilesInConfiguredDirectoriesAndReportsMissingOnes) {
    const auto dir = std::filesystem::temp_directory_path() / "holo_font_dirs_test";
    // Clears leftovers of an interrupted run; copy_file fails if its target already exists.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "nested");
    const auto dejavu = FontLibrary::Default().Locate("DejaVuSans.ttf");
    ASSERT_TRUE(dejavu.has_value());
    // The copy gets a new name and sits one level down, so finding it needs a search into
    // subdirectories. The family name still comes from the font data, not from the file name.
    std::filesystem::copy_file(*dejavu, dir / "nested" / "Custom.ttf");

    FontLibrary fonts;
    fonts.SetSearchDirectories({dir});
    fonts.Define("Fonts/Custom", {{"Custom.ttf"}});
    const Font* custom = fonts.Get("Fonts/Custom");
    ASSERT_NE(custom, nullptr);
    EXPECT_EQ(custom->Primary().FamilyName(), "DejaVu Sans");
    // The built-in names' files are not in that directory: no font, and no crash.
    EXPECT_EQ(fonts.Get("Fonts/UI"), nullptr);
    EXPECT_EQ(fonts.Get("Fonts/NoSuchFont"), nullptr);
    std::filesystem::remove_all(dir);
}

TEST(FontLibrary, UnreadableFontFileIsRejected) {
    const auto file = std::filesystem::temp_directory_path() / "holo_not_a_font.ttf";
    // The temporary stream closes at the end of this statement, so the text is on disk before Load
    // opens the file.
    std::ofstream(file) << "definitely not a font";
    EXPECT_EQ(FontFace::Load(file), nullptr);
    EXPECT_EQ(FontFace::Load(file.string() + ".missing"), nullptr);
    std::filesystem::remove(file);
}

TEST(FontLibrary, CollectionMemberIsChosenByFamily) {
    const auto ukai = FontLibrary::Default().Locate("ukai.ttc");
    ASSERT_TRUE(ukai.has_value());
    // Both families are loaded from the same file, so a loader that returned one fixed member
    // would fail one of the two rounds.
    for (const char* family : {"AR PL UKai CN", "AR PL UKai TW"}) {
        auto face = FontFace::Load(*ukai, 0, family);
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->FamilyName(), family);
    }
}
