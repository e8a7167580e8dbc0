/*
 * Checks text layout from markup to lines, carets and glyph quads, together with the atlas that
 * stores the glyph bitmaps. The y axis points up, so a rectangle's top is yMax and later lines
 * have smaller baselines. Tests that need only lines or sizes pass no atlas; those that inspect
 * quads pass one and, in the picture test, blend its pixels into an image to see what a reader
 * would. Lines and carets refer to positions in the parsed text, not in the markup.
 */
#include <gtest/gtest.h>

#include <holo/render/Image.h>
#include <holo/text/FontLibrary.h>
#include <holo/text/TextLayout.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

using namespace holo;

namespace {

// Does not check the font: if the UI font is not found, the pointer is null and layout yields no
// lines.
TextSettings Ui(float size = 36) {
    TextSettings s;
    s.font = FontLibrary::Default().Get(FontLibrary::kUIFont);
    s.size = size;
    return s;
}

// A line's range can include the space or newline it broke at, which the expected strings leave
// out.
std::u32string Trimmed(std::u32string s) {
    while (!s.empty() && (s.back() == U' ' || s.back() == U'\n')) s.pop_back();
    return s;
}

std::vector<std::u32string> Lines(const TextLayoutResult& r) {
    std::vector<std::u32string> out;
    for (const TextLine& line : r.lines)
        out.push_back(Trimmed(r.text.substr(line.begin, line.end - line.begin)));
    return out;
}

// Draws the quads into a picture the way a textured, alpha-blended quad would (the quads are
// pixel-aligned at raster scale 1, so nearest sampling is exact).
void Composite(const TextLayoutResult& r, GlyphAtlas& atlas, Image& target) {
    const int page = atlas.PageSize();
    for (const GlyphQuad& q : r.quads) {
        // Rounds instead of truncating, since a float edge such as 9.9999 would otherwise land one
        // pixel off.
        const int x0 = static_cast<int>(std::lround(q.min.x)),
                  y0 = static_cast<int>(std::lround(q.min.y));
        const int w = static_cast<int>(std::lround(q.max.x - q.min.x));
        const int h = static_cast<int>(std::lround(q.max.y - q.min.y));
        // Texture coordinates run from 0 to 1 across a page, so multiplying by its size gives the
        // texel.
        const int u0 = static_cast<int>(std::lround(q.uvMin.x * page));
        const int v0 = static_cast<int>(std::lround(q.uvMin.y * page));
        const auto& pixels = atlas.PagePixels(q.page);
        // Quad, atlas page and image are all stepped in the same row direction, so no flip is
        // needed here.
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const float a =
                    pixels[static_cast<size_t>(v0 + y) * page + u0 + x] / 255.0f * q.color.w;
                if (a <= 0)
                    continue;
                Color dst = target.GetPixel(x0 + x, y0 + y);
                // Mixes towards an opaque version of the text colour by coverage times its alpha,
                // which leaves the picture opaque.
                target.SetPixel(x0 + x, y0 + y, glm::mix(dst, Color(Vec3(q.color), 1.0f), a));
            }
        }
    }
}

// Ink: pixels clearly brighter than the dark background.
int InkIn(const Image& image, int x0, int y0, int x1, int y1) {
    int ink = 0;
    // The range excludes x1 and y1 and is clipped to the image, so callers may pass bounds that
    // lie outside; an empty or inverted range counts 0.
    for (int y = std::max(0, y0); y < std::min(image.height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(image.width, x1); ++x)
            if (image.GetPixelBytes(x, y).r > 128)
                ++ink;
    return ink;
}

}  // namespace

TEST(TextLayout, DrawsChineseAndLatinIntoAPictureThatReadsCorrectly) {
    FontLibrary& fonts = FontLibrary::Default();
    TextSettings s = Ui(36);
    ASSERT_NE(s.font, nullptr);
    s.horizontal = HorizontalAlign::Center;
    // The rectangle is smaller than the 600-pixel picture, which leaves margins where stray ink
    // can be counted.
    const Rect rect{40, 40, 520, 520};
    const std::string text =
        "Type 请输入文字 here. "
        "这是一段需要自动换行的中文说明文字，标点不会出现在行首。<size=72>大T</size>";
    const TextLayoutResult r = LayoutText(text, s, rect, &fonts.Atlas());
    ASSERT_GE(r.lines.size(), 3u);

    // The background value of 18 is well below the ink threshold of 128.
    Image picture(600, 600, Rgba8{18, 18, 18, 255});
    Composite(r, fonts.Atlas(), picture);
    // The picture is written before the checks, so it can be looked at when one of them fails.
    const auto file = std::filesystem::path(HOLO_BINARY_DIR) / "text_layout_chinese.png";
    ASSERT_TRUE(SavePng(picture, file));

    // Every glyph drawn, inside the rectangle's width (wrapping), and none outside it.
    size_t visible = 0;
    // Works because every character other than a space draws one glyph here: the text has no line
    // breaks, and the size tags are gone from the parsed text.
    for (char32_t c : r.text) visible += (c != U' ');
    EXPECT_EQ(r.quads.size(), visible);
    // One unit of slack covers pixel rounding at the edges.
    for (const GlyphQuad& q : r.quads) {
        EXPECT_GE(q.min.x, rect.xMin() - 1) << "character " << q.character;
        EXPECT_LE(q.max.x, rect.xMax() + 1) << "character " << q.character;
    }
    // With y up this is the strip below the last line; the next two checks cover the left and
    // right margins.
    EXPECT_EQ(InkIn(picture, 0, 0, 600, static_cast<int>(r.bounds.yMin()) - 20), 0);
    EXPECT_EQ(InkIn(picture, 0, 0, static_cast<int>(rect.x) - 2, 600), 0);
    EXPECT_EQ(InkIn(picture, static_cast<int>(rect.xMax()) + 2, 0, 600, 600), 0);
    // Each line is a band of ink, and the bands stack downwards.
    for (size_t l = 0; l < r.lines.size(); ++l) {
        const TextLine& line = r.lines[l];
        // The band runs from the descent below the baseline to the ascent above it, both stored as
        // positive distances.
        EXPECT_GT(InkIn(picture, 0, static_cast<int>(line.baseline - line.descent), 600,
                        static_cast<int>(line.baseline + line.ascent)),
                  50)
            << "line " << l;
        if (l > 0) {
            EXPECT_LT(line.baseline, r.lines[l - 1].baseline);
        }
    }
    // No line starts with closing punctuation.
    for (const TextLine& line : r.lines) {
        EXPECT_NE(r.text[line.begin], U'，');
        EXPECT_NE(r.text[line.begin], U'。');
    }
    // Upright: the big "T" has its bar at the top of its quad.
    const auto t = std::find_if(r.quads.begin(), r.quads.end(), [&](const GlyphQuad& q) {
        // "Type" also has a T, but at size 36; the height test skips it and finds the one at size
        // 72.
        return r.text[q.character] == U'T' && q.max.y - q.min.y > 40;
    });
    ASSERT_NE(t, r.quads.end());
    const int h = static_cast<int>(t->max.y - t->min.y);
    // Compares the top and bottom fifths of the quad. The bar fills the top one and only the stem
    // crosses the bottom one, so a flipped glyph would reverse the result.
    const int top = InkIn(picture, static_cast<int>(t->min.x), static_cast<int>(t->max.y) - h / 5,
                          static_cast<int>(t->max.x), static_cast<int>(t->max.y));
    const int bottom = InkIn(picture, static_cast<int>(t->min.x), static_cast<int>(t->min.y),
                             static_cast<int>(t->max.x), static_cast<int>(t->min.y) + h / 5);
    EXPECT_GT(top, bottom * 2) << "glyphs are drawn upside down";
}

TEST(TextLayout, AtlasKeepsRasterisedGlyphsExactly) {
    const Font* font = FontLibrary::Default().GetIndexed(0);
    ASSERT_NE(font, nullptr);
    // The small page of 128 texels forces a second page with only eight glyphs.
    GlyphAtlas atlas(128, 2, 8);
    const FontFace& face = font->Primary();
    std::vector<std::pair<uint32_t, GlyphBitmap>> expected;
    for (char32_t c : std::u32string(U"世界文字永AgQ")) {
        const uint32_t glyph = face.GlyphIndex(c);
        // Keeps a separately rasterised copy of each glyph to compare with what the atlas holds
        // once all of them are in.
        expected.emplace_back(glyph, *face.Rasterize(glyph, 48));
        atlas.Get(face, glyph, 48);
    }
    EXPECT_GT(atlas.PageCount(), 1) << "a small page must overflow into a second one";
    for (const auto& [glyph, bitmap] : expected) {
        // Asks again for a glyph that was already added, so later glyphs must not have overwritten
        // or displaced it.
        const AtlasGlyph& g = atlas.Get(face, glyph, 48);
        ASSERT_GE(g.page, 0);
        ASSERT_EQ(g.width, bitmap.width);
        ASSERT_EQ(g.height, bitmap.height);
        const auto& page = atlas.PagePixels(g.page);
        // Pages run bottom row first, bitmaps top row first.
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x)
                ASSERT_EQ(page[(g.y + g.height - 1 - y) * atlas.PageSize() + g.x + x],
                          bitmap.pixels[y * bitmap.width + x])
                    << "glyph " << glyph << " at " << x << "," << y;
        // Texture coordinates lie on the outer texel edges with no half-texel inset: x = 32 gives
        // 0.25.
        EXPECT_FLOAT_EQ(g.uvMin.x, g.x / 128.0f);
        EXPECT_FLOAT_EQ(g.uvMax.y, (g.y + g.height) / 128.0f);
    }
    // Glyphs never overlap within a page.
    std::vector<const AtlasGlyph*> placed;
    // These pointers are kept while further glyphs are looked up, so entries must not move when
    // glyphs already stored are requested.
    for (const auto& [glyph, bitmap] : expected) placed.push_back(&atlas.Get(face, glyph, 48));
    for (size_t i = 0; i < placed.size(); ++i)
        for (size_t j = i + 1; j < placed.size(); ++j) {
            const AtlasGlyph& a = *placed[i];
            const AtlasGlyph& b = *placed[j];
            if (a.page != b.page)
                continue;
            // Two boxes are apart if a gap or a shared edge separates them on at least one axis;
            // touching is allowed.
            const bool apart = a.x + a.width <= b.x || b.x + b.width <= a.x ||
                               a.y + a.height <= b.y || b.y + b.height <= a.y;
            EXPECT_TRUE(apart) << i << " overlaps " << j;
        }
}

TEST(TextLayout, BreaksLinesAtAllowedPlaces) {
    struct Case {
        const char* text;
        const char* widthOf;  // the rectangle is as wide as this text
        std::vector<std::u32string> lines;
    };
    // In the case as wide as 你好, both characters fit, but then ， would start the next line. So 好
    // moves down with it, leaving 你 alone. The empty text still gives one empty line, and two
    // newlines in a row give an empty line between.
    const Case cases[] = {
        {"Hello world again", "Hello world", {U"Hello world", U"again"}},
        {"Hello world again", "Hello world again", {U"Hello world again"}},
        {"一二三四五六七", "一二三", {U"一二三", U"四五六", U"七"}},
        {"Hello世界", "Hello世", {U"Hello世", U"界"}},
        // Closing punctuation never starts a line; opening never ends one.
        {"你好，世界。再见", "你好", {U"你", U"好，", U"世", U"界。", U"再见"}},
        {"看（书）吧", "看（书", {U"看", U"（书）", U"吧"}},
        // A word longer than the line breaks between letters.
        {"abcdefghijkl", "abcdef", {U"abcdef", U"ghijkl"}},
        // No break at a no-break space.
        {"ab\u00A0cd ef", "ab cd", {U"ab\u00A0cd", U"ef"}},
        {"Hello\nworld", "Hello world", {U"Hello", U"world"}},
        {"a\n\nb", "a", {U"a", U"", U"b"}},
        {"", "x", {U""}},
    };
    const TextSettings s = Ui(36);
    for (const Case& c : cases) {
        // The extra half unit keeps rounding from pushing text of exactly this width onto another
        // line.
        const float width = MeasureText(c.widthOf, s).x + 0.5f;
        const TextLayoutResult r = LayoutText(c.text, s, Rect{0, 0, width, 1000}, nullptr);
        EXPECT_EQ(Lines(r), c.lines) << c.text;
    }
}

TEST(TextLayout, WithoutWrappingOnlyExplicitBreaksSplitLines) {
    TextSettings s = Ui(36);
    s.wrap = false;
    const TextLayoutResult r =
        LayoutText("a long line that never wraps\nsecond", s, Rect{0, 0, 50, 50}, nullptr);
    EXPECT_EQ(Lines(r), (std::vector<std::u32string>{U"a long line that never wraps", U"second"}));
    // The size reports the real extent of the text, even where it runs past the rectangle.
    EXPECT_GT(r.size.x, 50);
}

TEST(TextLayout, AlignsTheBlockInsideTheRectangle) {
    const Rect rect{100, 50, 400, 200};
    struct Case {
        HorizontalAlign h;
        VerticalAlign v;
    };
    const Case cases[] = {
        {HorizontalAlign::Left, VerticalAlign::Top},
        {HorizontalAlign::Center, VerticalAlign::Top},
        {HorizontalAlign::Right, VerticalAlign::Top},
        {HorizontalAlign::Left, VerticalAlign::Middle},
        {HorizontalAlign::Center, VerticalAlign::Middle},
        {HorizontalAlign::Right, VerticalAlign::Middle},
        {HorizontalAlign::Left, VerticalAlign::Bottom},
        {HorizontalAlign::Center, VerticalAlign::Bottom},
        {HorizontalAlign::Right, VerticalAlign::Bottom},
    };
    for (const Case& c : cases) {
        TextSettings s = Ui(36);
        s.horizontal = c.h;
        s.vertical = c.v;
        // The two lines differ in width, so aligning the block as a whole would put one of them in
        // the wrong place.
        const TextLayoutResult r = LayoutText("Hi 你好\nlonger line", s, rect, nullptr);
        ASSERT_EQ(r.lines.size(), 2u);
        const std::string label =
            std::to_string(static_cast<int>(c.h)) + "/" + std::to_string(static_cast<int>(c.v));
        for (const TextLine& line : r.lines) {
            // Each line is placed by its own width, not by that of the widest line.
            const float expectedLeft = c.h == HorizontalAlign::Left ? rect.xMin()
                                       : c.h == HorizontalAlign::Center
                                           ? rect.center().x - line.width / 2
                                           : rect.xMax() - line.width;
            EXPECT_NEAR(line.left, expectedLeft, 1.0f) << label;
        }
        // Works out the top edge of the block with y up. A block 80 tall in a rectangle from y =
        // 50 to 250 has its top at 250, 190 or 130.
        const float expectedTop = c.v == VerticalAlign::Top      ? rect.yMax()
                                  : c.v == VerticalAlign::Middle ? rect.center().y + r.size.y / 2
                                                                 : rect.yMin() + r.size.y;
        EXPECT_NEAR(r.bounds.yMax(), expectedTop, 1.0f) << label;
        // The first baseline sits one ascent below the top of the block, with no extra space above
        // it.
        EXPECT_NEAR(r.lines[0].baseline, expectedTop - r.lines[0].ascent, 1.0f) << label;
    }
}

TEST(TextLayout, SizeTagScalesGlyphsAndTheirLine) {
    FontLibrary& fonts = FontLibrary::Default();
    const TextSettings s = Ui(36);
    const TextLayoutResult r =
        LayoutText("H<size=72>H</size>\nH", s, Rect{0, 0, 1000, 1000}, &fonts.Atlas());
    // The newline and the tags draw nothing, so three letters give three quads.
    ASSERT_EQ(r.quads.size(), 3u);
    const float small = r.quads[0].max.y - r.quads[0].min.y;
    const float big = r.quads[1].max.y - r.quads[1].min.y;
    // The tolerance allows for glyph boxes that are rounded to whole pixels.
    EXPECT_NEAR(big / small, 2.0f, 0.15f);
    EXPECT_NEAR(r.quads[0].min.y, r.quads[1].min.y, 1.5f) << "both sit on one baseline";
    // The first line is as tall as its biggest run, the second as the base size.
    EXPECT_NEAR(r.lines[0].ascent, 2 * r.lines[1].ascent, 0.01f);
    // The literal form keeps the tag as text when rich text is off.
    TextSettings plain = s;
    plain.richText = false;
    EXPECT_EQ(LayoutText("<size=72>H", plain, Rect{0, 0, 1000, 100}, nullptr).text, U"<size=72>H");
}

TEST(TextLayout, LineSpacingMultipliesTheBaselineDistance) {
    TextSettings s = Ui(36);
    // Changes the shared settings, but sets the spacing anew on each call, so the order of calls
    // does not matter.
    const auto gap = [&](float spacing) {
        s.lineSpacing = spacing;
        const TextLayoutResult r = LayoutText("a\nb", s, Rect{0, 0, 500, 500}, nullptr);
        return r.lines[0].baseline - r.lines[1].baseline;
    };
    const float single = gap(1.0f);
    // The font's line height is a fraction of the font size, so it is scaled by 36 here.
    EXPECT_NEAR(single, 36 * s.font->Metrics().lineHeight, 1.0f);
    EXPECT_NEAR(gap(2.0f), 2 * single, 1.0f);
}

TEST(TextLayout, MeasureGivesThePreferredSize) {
    const TextSettings s = Ui(36);
    const Vec2 one = MeasureText("Hello world", s);
    // Without a width limit the measure must match a layout in a rectangle too wide to wrap.
    EXPECT_NEAR(one.x, LayoutText("Hello world", s, Rect{0, 0, 2000, 100}, nullptr).lines[0].width,
                0.01f);
    // The third argument limits the line width. One unit more than "Hello" lets that word fit and
    // sends "world" to a second line.
    const Vec2 wrapped = MeasureText("Hello world", s, MeasureText("Hello", s).x + 1);
    EXPECT_LT(wrapped.x, one.x);
    EXPECT_GT(wrapped.y, one.y * 1.8f);
    // Trailing spaces do not widen a line; an empty text is one line tall.
    EXPECT_NEAR(MeasureText("Hello world   ", s).x, one.x, 0.01f);
    EXPECT_NEAR(MeasureText("", s).y, one.y, 0.01f);
    EXPECT_EQ(MeasureText("", s).x, 0.0f);
}

TEST(TextLayout, TabularFiguresKeepTimeReadoutsOneWidth) {
    TextSettings s = Ui(36);
    s.tabularFigures = true;
    // The two strings differ only in their digits, so equal widths mean equal digit advances. The
    // check with the setting off shows that the font's default digits would make the readout
    // change width.
    EXPECT_NEAR(MeasureText("00:11/00:30", s).x, MeasureText("08:48/00:30", s).x, 0.01f);
    s.tabularFigures = false;
    EXPECT_GT(std::abs(MeasureText("00:11/00:30", s).x - MeasureText("08:48/00:30", s).x), 1.0f);
}

TEST(TextLayout, CaretsFollowTheCharacters) {
    TextSettings s = Ui(36);
    const Rect rect{0, 0, 2000, 200};
    const TextLayoutResult r = LayoutText("ab 中\ncd", s, rect, nullptr);
    // The text has seven characters and so eight carets: caret i stands before character i, and
    // the last one after the end.
    ASSERT_EQ(r.carets.size(), r.text.size() + 1);
    // Indices 0 to 4 lie on the first line, 4 being the caret before the newline. It stops there
    // because x starts again on the second line.
    for (size_t i = 1; i < 5; ++i) EXPECT_GT(r.carets[i].x, r.carets[i - 1].x) << i;
    EXPECT_NEAR(r.carets[4].x, r.lines[0].left + r.lines[0].width, 0.5f)
        << "caret before the line break";
    // Caret 5 is the first after the newline, so it takes its x from the second line's left edge
    // and its y from that line's baseline.
    EXPECT_FLOAT_EQ(r.carets[5].x, r.lines[1].left);
    EXPECT_FLOAT_EQ(r.carets[5].y, r.lines[1].baseline);
    // Caret 7 follows the final "d", where no character remains to stand before.
    EXPECT_GT(r.carets[7].x, r.carets[6].x);
}

TEST(TextLayout, RasterScaleKeepsLayoutSizeAndSharpensGlyphs) {
    FontLibrary& fonts = FontLibrary::Default();
    TextSettings s = Ui(36);
    // Lays out the same character at several raster scales, with scale 1 as the reference size.
    const TextLayoutResult one = LayoutText("文", s, Rect{0, 0, 200, 100}, &fonts.Atlas());
    s.rasterScale = 2.0f;
    const TextLayoutResult two = LayoutText("文", s, Rect{0, 0, 200, 100}, &fonts.Atlas());
    ASSERT_EQ(one.quads.size(), 1u);
    ASSERT_EQ(two.quads.size(), 1u);
    // Quads stay in layout units, so a higher raster scale must not enlarge them.
    EXPECT_NEAR(two.quads[0].max.x - two.quads[0].min.x, one.quads[0].max.x - one.quads[0].min.x,
                1.0f);
    // The texture span times the page size gives the bitmap's width in texels, which should double
    // at scale 2.
    const float texelsOne =
        (one.quads[0].uvMax.x - one.quads[0].uvMin.x) * fonts.Atlas().PageSize();
    const float texelsTwo =
        (two.quads[0].uvMax.x - two.quads[0].uvMin.x) * fonts.Atlas().PageSize();
    EXPECT_NEAR(texelsTwo / texelsOne, 2.0f, 0.15f);
    // Past the raster cap the glyph is enlarged from a smaller bitmap, at the same layout size.
    s.rasterScale = 40.0f;
    // At scale 40 a size of 36 would ask for a 1440-pixel glyph.
    const TextLayoutResult huge = LayoutText("文", s, Rect{0, 0, 200, 100}, &fonts.Atlas());
    ASSERT_EQ(huge.quads.size(), 1u);
    EXPECT_NEAR(huge.quads[0].max.x - huge.quads[0].min.x, one.quads[0].max.x - one.quads[0].min.x,
                1.0f);
}

TEST(TextLayout, BadInputLaysOutWithoutFailing) {
    TextSettings s = Ui(36);
    // Malformed UTF-8 must still give at least one line.
    EXPECT_FALSE(LayoutText("\xff\xfe broken", s, Rect{0, 0, 100, 100}, nullptr).lines.empty());
    EXPECT_FALSE(
        LayoutText("tab\tand\rcontrol\x01", s, Rect{0, 0, 0, 0}, &FontLibrary::Default().Atlas())
            .lines.empty());
    s.font = nullptr;
    // A missing font gives no lines at all, unlike an empty text, which gives one.
    EXPECT_TRUE(LayoutText("no font", s, Rect{0, 0, 100, 100}, nullptr).lines.empty());
}
