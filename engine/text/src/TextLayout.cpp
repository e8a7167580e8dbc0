/*
 * Lays out a string as lines of glyph quads in a rectangle, with caret positions and bounds. The
 * text is parsed into sized runs, split into paragraphs at line breaks, shaped into clusters, and
 * cut into lines that are spans of clusters. A first pass over the lines measures them and the
 * block; a second places them, since alignment needs the finished sizes. Character indices refer
 * to the decoded text without its markup, and y grows upward. Measuring takes the same path
 * without an atlas, so it produces no quads.
 */
#include "holo/text/TextLayout.h"

#include <algorithm>
#include <cmath>

#include "holo/text/RichText.h"

namespace holo {

namespace {

constexpr size_t kNone = static_cast<size_t>(-1);
constexpr int kMaxPixelSize = 256;

// --- Character classes for line breaking ---

bool IsBreakingSpace(char32_t c) {
    return c == ' ' || c == '\t' || c == 0x3000 || c == 0x200B;
}

bool IsLineBreak(char32_t c) {
    return c == '\n' || c == 0x2028 || c == 0x2029;
}

// Drawn as nothing and take no room.
bool IsInvisible(char32_t c) {
    // Tabs and newlines also fall below 0x20, so callers that give a tab width must test for it
    // separately.
    return c < 0x20 || c == 0x7F || c == 0x200B;
}

bool IsCjk(char32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) ||
           (c >= 0x20000 && c <= 0x3FFFF);
}

// Punctuation that must not start a line.
bool IsClosing(char32_t c) {
    static constexpr std::u32string_view kClosing =
        U")]}>,.!?;:%'"
        U"\"’”，。！？；：、）》」』】〉〕｝］〗〙…‥・ー々ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮ"
        U"ヵヶ";
    return kClosing.find(c) != std::u32string_view::npos;
}

// Punctuation that must not end a line.
bool IsOpening(char32_t c) {
    static constexpr std::u32string_view kOpening = U"([{<‘“（《「『【〈〔｛［〖〘";
    return kOpening.find(c) != std::u32string_view::npos;
}

// The bans are tested first and win over the later rules: a CJK character followed by a closing
// mark stays joined to it. In a row of spaces the break comes only after the last one, so the
// spaces stay on the earlier line.
bool BreakAllowed(char32_t before, char32_t after) {
    if (IsClosing(after) || IsOpening(before))
        return false;
    if (after == 0x00A0 || before == 0x00A0 || after == 0x2060 || before == 0x2060)
        return false;
    if (IsBreakingSpace(before) && !IsBreakingSpace(after))
        return true;
    if (IsCjk(before) || IsCjk(after))
        return !IsBreakingSpace(after);
    return before == '-' && !IsBreakingSpace(after);
}

// --- Layout ---

struct Cluster {
    size_t begin = 0, end = 0;  // characters
    size_t glyphBegin = 0, glyphEnd = 0;
    float advance = 0;  // units
    float size = 0;
    bool space = false;
    bool breakBefore = false;
};

struct Paragraph {
    size_t begin = 0, end = 0;  // characters, the break character excluded
    std::vector<ShapedGlyph> glyphs;
    std::vector<Cluster> clusters;
    float size = 0;  // size at the paragraph's start, for empty lines
};

// An empty line has first equal to last. The pointer refers to an element of the paragraph list in
// Layout.
struct LineSpan {
    const Paragraph* paragraph;
    size_t first, last;  // clusters
};

// An index outside the runs takes the last run's size; the fallback serves only text without runs.
float SizeAt(const RichText& rich, size_t index, float fallback) {
    for (const RichTextRun& run : rich.runs)
        if (index >= run.begin && index < run.end)
            return run.size;
    return rich.runs.empty() ? fallback : rich.runs.back().size;
}

// Shapes each size run separately, clipped to the paragraph, so a cluster has a single size. The
// shaped text must have the same length as rich.text, because cluster positions from one are used
// to index the other.
void ShapeParagraph(Paragraph& p, const RichText& rich, std::u32string_view shapeText,
                    const TextSettings& settings) {
    const Font& font = *settings.font;
    const ShapeOptions options{settings.tabularFigures};
    const float spaceAdvance = font.Primary().Advance(font.Primary().GlyphIndex(' '));
    for (const RichTextRun& run : rich.runs) {
        const size_t b = std::max(run.begin, p.begin), e = std::min(run.end, p.end);
        if (b >= e)
            continue;
        const size_t glyphStart = p.glyphs.size();
        auto glyphs = font.Shape(shapeText, b, e, options);
        p.glyphs.insert(p.glyphs.end(), glyphs.begin(), glyphs.end());
        // Group glyphs by cluster; runs are left to right so clusters only grow.
        for (size_t g = glyphStart; g < p.glyphs.size();) {
            Cluster c;
            c.begin = p.glyphs[g].cluster;
            c.glyphBegin = g;
            c.size = run.size;
            while (g < p.glyphs.size() && p.glyphs[g].cluster == c.begin) {
                c.advance += p.glyphs[g].advance * run.size;
                ++g;
            }
            c.glyphEnd = g;
            // A cluster reaches to the start of the next, or to the end of the run: if one glyph
            // covers characters 0 to 2 and the next glyph starts at 3, the range is [0, 3).
            c.end = g < p.glyphs.size() ? p.glyphs[g].cluster : e;
            const char32_t ch = rich.text[c.begin];
            // Tabs were shaped as spaces, so their width is replaced here by four spaces of the
            // primary face; it is a fixed width, not a move to the next tab stop.
            if (ch == '\t')
                c.advance = 4 * spaceAdvance * run.size;
            if (IsInvisible(ch) && ch != '\t')
                c.advance = 0;
            c.space = IsBreakingSpace(ch);
            p.clusters.push_back(c);
        }
    }
    // Compares with the character directly before the cluster, not with the previous cluster's
    // first one, which differs when a cluster holds several characters. The paragraph's first
    // cluster has nothing to break from and is skipped.
    for (size_t k = 1; k < p.clusters.size(); ++k) {
        const char32_t before = rich.text[p.clusters[k].begin - 1];
        p.clusters[k].breakBefore = BreakAllowed(before, rich.text[p.clusters[k].begin]);
    }
}

// Fills lines greedily. With clusters 10 wide and a limit of 35, "ab cd" reaches 30 after the
// space; 'c' would make 40, so the line is cut before it and 'c' starts the next one.
void BreakParagraph(const Paragraph& p, float maxWidth, bool wrap, std::vector<LineSpan>& out) {
    const size_t n = p.clusters.size();
    size_t lineStart = 0, lastBreak = kNone, k = 0;
    float width = 0;
    constexpr float kEpsilon = 1e-3f;
    while (k < n) {
        const Cluster& c = p.clusters[k];
        if (k > lineStart && c.breakBefore)
            lastBreak = k;
        // Spaces never cause a wrap, so they may hang past the edge. Requiring k > lineStart puts
        // at least one cluster on each line, without which a width narrower than a glyph would
        // loop forever.
        if (wrap && !c.space && k > lineStart && width + c.advance > maxWidth + kEpsilon) {
            // With no allowed break on the line, the word is split at the overflowing cluster.
            // Going back to the cut measures the clusters after it again for the new line.
            const size_t cut = lastBreak != kNone ? lastBreak : k;
            out.push_back({&p, lineStart, cut});
            lineStart = k = cut;
            width = 0;
            lastBreak = kNone;
            continue;
        }
        width += c.advance;
        ++k;
    }
    // Pushed even when there are no clusters, so an empty paragraph still takes up a line.
    out.push_back({&p, lineStart, n});
}

// Rounds to the raster's pixel grid: at scale 2, 10.3 becomes 20.6, then 21, then 10.5.
float Snap(float v, float scale) {
    return scale > 0 ? std::round(v * scale) / scale : v;
}

// The wrapping width is separate from the rectangle because measuring may have no limit, while the
// rectangle needs finite numbers. A null atlas skips the quads but still fills lines and carets.
TextLayoutResult Layout(std::string_view input, const TextSettings& settings, const Rect& rect,
                        GlyphAtlas* atlas, float maxWidth) {
    TextLayoutResult result;
    if (!settings.font || settings.font->Faces().empty())
        return result;
    const float baseSize = std::max(settings.size, 0.01f);
    RichText rich =
        settings.richText ? ParseRichText(input, baseSize) : PlainRichText(input, baseSize);
    const size_t n = rich.text.size();

    // Shaping sees tabs as spaces and control characters as an invisible zero-width space.
    std::u32string shapeText = rich.text;
    // Replaces one character by one, so indices stay the same in both strings.
    for (char32_t& c : shapeText) {
        if (c == '\t')
            c = ' ';
        else if (IsInvisible(c))
            c = 0x200B;
    }

    std::vector<Paragraph> paragraphs;
    size_t start = 0;
    // Runs one step past the last character to close the final paragraph: "a\n" gives [0, 1) and
    // an empty [2, 2), and empty text gives one empty paragraph.
    for (size_t i = 0; i <= n; ++i) {
        if (i == n || IsLineBreak(rich.text[i])) {
            Paragraph p;
            p.begin = start;
            p.end = i;
            // After a final line break, start equals n, so the empty last line takes the size of
            // the last character.
            p.size = SizeAt(rich, start < n ? start : (n ? n - 1 : 0), baseSize);
            ShapeParagraph(p, rich, shapeText, settings);
            paragraphs.push_back(std::move(p));
            start = i + 1;
        }
    }

    // The spans point into the paragraph list, so it must not be changed from here on.
    std::vector<LineSpan> spans;
    for (const Paragraph& p : paragraphs) BreakParagraph(p, maxWidth, settings.wrap, spans);

    // Line metrics and the block's height, baselines relative to the block's top.
    const FontMetrics& metrics = settings.font->Metrics();
    const float spacing = std::max(0.0f, settings.lineSpacing);
    float previousDescent = 0, y = 0;
    for (size_t l = 0; l < spans.size(); ++l) {
        const LineSpan& span = spans[l];
        float lineSize = 0;
        float width = 0, trailing = 0;
        for (size_t k = span.first; k < span.last; ++k) {
            const Cluster& c = span.paragraph->clusters[k];
            lineSize = std::max(lineSize, c.size);
            // Spaces count only once something visible follows them. Those at the end of a line
            // are left out of its width and do not disturb centring or right alignment, while
            // leading ones do count.
            if (c.space) {
                trailing += c.advance;
            } else {
                width += trailing + c.advance;
                trailing = 0;
            }
        }
        // No cluster set a size, so an empty line gets its height from the paragraph.
        if (lineSize <= 0)
            lineSize = span.paragraph->size;
        TextLine line;
        line.ascent = metrics.ascender * lineSize;
        line.descent = metrics.descender * lineSize;
        const float gap =
            std::max(0.0f, metrics.lineHeight - metrics.ascender - metrics.descender) * lineSize;
        // With ascender 0.8, descender 0.2 and line height 1.2 at size 10, ascent is 8, descent 2
        // and gap 2: the baselines lie at -8 and -20 for a spacing of 1, and the block is 22 high.
        // Spacing does not affect the first line.
        y = l == 0 ? -line.ascent : y - spacing * (previousDescent + line.ascent + gap);
        previousDescent = line.descent;
        line.baseline = y;
        line.width = width;
        const Paragraph& p = *span.paragraph;
        line.begin = span.first < span.last ? p.clusters[span.first].begin : p.begin;
        // A wrapped line reaches to the first character of the next, so the spaces at the break
        // belong to it.
        line.end = span.last < p.clusters.size() ? p.clusters[span.last].begin : p.end;
        if (span.first == 0 && span.first == span.last)
            line.begin = line.end = p.begin;
        result.lines.push_back(line);
    }
    const float blockHeight = result.lines.empty() ? 0 : previousDescent - y;
    float blockWidth = 0;
    for (const TextLine& line : result.lines) blockWidth = std::max(blockWidth, line.width);
    result.size = {blockWidth, blockHeight};

    // The block is anchored, not clipped: text taller than the rectangle runs over its bottom,
    // both edges or its top, depending on the alignment.
    float top = rect.yMax();
    if (settings.vertical == VerticalAlign::Middle)
        top = rect.center().y + blockHeight * 0.5f;
    if (settings.vertical == VerticalAlign::Bottom)
        top = rect.yMin() + blockHeight;
    const float scale = settings.rasterScale > 0 ? settings.rasterScale : 1.0f;

    // One caret per character plus one for the end of the text; entries not set below keep the
    // corner position.
    result.carets.assign(n + 1, Vec2(rect.x, top));
    float minX = std::numeric_limits<float>::infinity();
    for (size_t l = 0; l < spans.size(); ++l) {
        TextLine& line = result.lines[l];
        const LineSpan& span = spans[l];
        const Paragraph& p = *span.paragraph;
        float x = rect.xMin();
        if (settings.horizontal == HorizontalAlign::Center)
            x += (rect.width - line.width) * 0.5f;
        if (settings.horizontal == HorizontalAlign::Right)
            x += rect.width - line.width;
        x = Snap(x, scale);
        line.left = x;
        line.baseline = Snap(top + line.baseline, scale);
        minX = std::min(minX, x);

        float pen = x;
        for (size_t k = span.first; k < span.last; ++k) {
            const Cluster& c = p.clusters[k];
            // A ligature's characters share its advance evenly, for caret placement.
            const size_t chars = std::max<size_t>(1, c.end - c.begin);
            // A cluster of three characters with an advance of 12 gets carets at 0, 4 and 8 from
            // the pen.
            for (size_t i = c.begin; i < c.end && i < n; ++i)
                result.carets[i] = {pen + c.advance * static_cast<float>(i - c.begin) / chars,
                                    line.baseline};
            if (atlas && !IsInvisible(rich.text[c.begin])) {
                // Huge glyphs (a world canvas seen up close) are drawn enlarged from a capped
                // raster instead of filling the atlas.
                const int wanted = std::max(1, static_cast<int>(std::lround(c.size * scale)));
                const int pixelSize = std::min(wanted, kMaxPixelSize);
                // Raster pixels per layout unit. Size 100 at scale 4 wants 400 pixels and is
                // capped at 256, so this becomes 2.56 and the bitmap still covers 100 units.
                const float texel = wanted == pixelSize ? scale : pixelSize / c.size;
                float glyphPen = pen;
                for (size_t g = c.glyphBegin; g < c.glyphEnd; ++g) {
                    const ShapedGlyph& sg = p.glyphs[g];
                    const AtlasGlyph& ag = atlas->Get(*sg.face, sg.glyph, pixelSize);
                    // A negative page gives no quad, but the pen below still advances.
                    if (ag.page >= 0) {
                        GlyphQuad q;
                        q.min.x = Snap(glyphPen + sg.offset.x * c.size, scale) + ag.left / texel;
                        q.max.y =
                            Snap(line.baseline + sg.offset.y * c.size, scale) + ag.top / texel;
                        q.max.x = q.min.x + ag.width / texel;
                        q.min.y = q.max.y - ag.height / texel;
                        q.uvMin = ag.uvMin;
                        q.uvMax = ag.uvMax;
                        q.page = ag.page;
                        q.color = settings.color;
                        q.character = static_cast<uint32_t>(c.begin);
                        result.quads.push_back(q);
                    }
                    glyphPen += sg.advance * c.size;
                }
            }
            // Uses the cluster's own advance, which holds the widened tab and the zeroed control
            // characters, and applies to clusters that draw nothing as well.
            pen += c.advance;
        }
        // The break character (or the end of the text) sits after the line's last glyph.
        const size_t after = span.last < p.clusters.size() ? kNone : p.end;
        if (after != kNone && after <= n)
            result.carets[after] = {pen, line.baseline};
        if (span.first == span.last && p.begin <= n)
            result.carets[p.begin] = {x, line.baseline};
    }
    result.text = std::move(rich.text);
    if (result.lines.empty())
        minX = rect.x;
    result.bounds = Rect{minX, top - blockHeight, blockWidth, blockHeight};
    return result;
}

}  // namespace

TextLayoutResult LayoutText(std::string_view text, const TextSettings& settings, const Rect& rect,
                            GlyphAtlas* atlas) {
    return Layout(text, settings, rect, atlas, rect.width);
}

Vec2 MeasureText(std::string_view text, const TextSettings& settings, float maxWidth) {
    TextSettings s = settings;
    // Without a finite width there is nothing to wrap against. The rectangle below affects only
    // positions, not the returned size.
    s.wrap = settings.wrap && std::isfinite(maxWidth);
    const Rect rect{0, 0, std::isfinite(maxWidth) ? maxWidth : 0, 0};
    return Layout(text, s, rect, nullptr, maxWidth).size;
}

}  // namespace holo
