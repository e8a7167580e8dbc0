/*
 * Lays out text in a rectangle and yields lines, glyph quads, caret positions and the block's size
 * and bounds. Layout parses the input, splits it into paragraphs at line breaks, has
 * ShapeParagraph turn each into clusters, and lets BreakParagraph divide those into line spans.
 * One pass over the spans then finds widths and baselines, and a second places glyphs and carets,
 * since alignment needs the finished block size. Character indices refer to the parsed text
 * throughout, and y grows upwards. LayoutText and MeasureText share this path; measuring passes no
 * atlas and so makes no quads.
 */
#include "holo/text/TextLayout.h"

#include <algorithm>
#include <cmath>

#include "holo/text/RichText.h"

namespace holo {

namespace {

constexpr size_t kNone = static_cast<size_t>(-1);
constexpr int kMaxPixelSize = 256;

// The no-break space is absent on purpose of width: it counts as visible, so it is not dropped at
// a line's end as these are.
bool IsBreakingSpace(char32_t c) {
    return c == ' ' || c == '\t' || c == 0x3000 || c == 0x200B;
}

// A carriage return is not a break but an invisible character, so "\r\n" ends one line, not two.
bool IsLineBreak(char32_t c) {
    return c == '\n' || c == 0x2028 || c == 0x2029;
}

// Drawn as nothing and take no room.
bool IsInvisible(char32_t c) {
    // Tab lies below 0x20 and is included, so code that gives tabs a width has to test for '\t'
    // first.
    return c < 0x20 || c == 0x7F || c == 0x200B;
}

// --- Layout ---

// A run of characters shaped together (a ligature, a base and its marks, an emoji sequence):
// the unit of breaking and of caret placement.
struct Cluster {
    size_t begin = 0, end = 0;  // characters
    float advance = 0;          // units
    float size = 0;
    bool space = false;
    bool breakBefore = false;
};

struct Paragraph {
    size_t begin = 0, end = 0;  // characters, the break character excluded
    ShapedParagraph shaped;
    std::vector<Cluster> clusters;
    std::vector<size_t> clusterOf;  // per character of the paragraph
    float size = 0;                 // size at the paragraph's start, for empty lines
};

// A half-open range of cluster indices; first equals last for an empty paragraph. The pointer
// refers into Layout's paragraph vector, which must not grow once spans exist.
struct LineSpan {
    const Paragraph* paragraph;
    size_t first, last;  // clusters
};

// An index past the last run takes that run's size, and text without runs takes the fallback.
float SizeAt(const RichText& rich, size_t index, float fallback) {
    for (const RichTextRun& run : rich.runs)
        if (index >= run.begin && index < run.end)
            return run.size;
    return rich.runs.empty() ? fallback : rich.runs.back().size;
}

void ShapeParagraph(Paragraph& p, const RichText& rich, std::u32string_view shapeText,
                    const TextSettings& settings) {
    const Font& font = *settings.font;
    const size_t n = p.end - p.begin;
    if (n == 0)
        return;
    // Size changes strictly inside the paragraph split the shaping, so that a shaped run has one
    // size and can be scaled by the size at its first character.
    std::vector<size_t> splits;
    for (const RichTextRun& run : rich.runs)
        if (run.begin > p.begin && run.begin < p.end)
            splits.push_back(run.begin);
    p.shaped = font.ShapeParagraph(shapeText, p.begin, p.end, ShapeOptions{settings.tabularFigures},
                                   splits);

    // Clusters in logical order: every character a glyph names starts one, and so does every
    // run.
    std::vector<bool> starts(n, false);
    // Kept per character but summed at the one each glyph names, so a base and its marks add up in
    // one slot. Glyph advances are per unit of font size and become layout units here.
    std::vector<float> advance(n, 0.0f);
    for (const ShapedRun& run : p.shaped.runs) {
        starts[run.begin - p.begin] = true;
        const float size = SizeAt(rich, run.begin, settings.size);
        for (const ShapedGlyph& g : run.glyphs) {
            starts[g.cluster - p.begin] = true;
            advance[g.cluster - p.begin] += g.advance * size;
        }
    }
    const float spaceAdvance = font.Primary().Advance(font.Primary().GlyphIndex(' '));
    const std::vector<bool> breaks = LineBreakOpportunities(
        std::u32string_view(rich.text).substr(p.begin, n), settings.wordBreak);
    p.clusterOf.assign(n, 0);
    for (size_t i = 0; i < n;) {
        size_t j = i + 1;
        while (j < n && !starts[j]) ++j;
        Cluster c;
        c.begin = p.begin + i;
        c.end = p.begin + j;
        c.size = SizeAt(rich, c.begin, settings.size);
        for (size_t k = i; k < j; ++k) c.advance += advance[k];
        const char32_t ch = rich.text[c.begin];
        // A tab has a fixed width and does not align to stops: with a space of 0.25 and size 20 it
        // takes 4 * 0.25 * 20 = 20 units.
        if (ch == '\t')
            c.advance = 4 * spaceAdvance * c.size;
        else if (IsInvisible(ch))
            c.advance = 0;
        c.space = IsBreakingSpace(ch);
        // Only a break at a cluster's first character is kept; one that falls inside a ligature is
        // dropped, since the cluster can't be divided.
        c.breakBefore = i > 0 && breaks[i];
        // Must run before the push: the current count is the index the new cluster is about to
        // get.
        for (size_t k = i; k < j; ++k) p.clusterOf[k] = p.clusters.size();
        p.clusters.push_back(c);
        i = j;
    }
}

// Returns whether a word had to be broken between its letters.
bool BreakParagraph(const Paragraph& p, float maxWidth, bool wrap, std::vector<LineSpan>& out) {
    // Greedy fill: clusters are added until one no longer fits, then the line is cut at the last
    // break opportunity and measuring restarts there. With six clusters of width 2, a limit of 10
    // and a break before the fifth, the sixth overflows; the line takes clusters 0 to 3 and the
    // next starts at 4.
    bool broken = false;
    const size_t n = p.clusters.size();
    size_t lineStart = 0, lastBreak = kNone, k = 0;
    float width = 0;
    // Absorbs rounding in the summed advances, so text exactly as wide as the limit stays on one
    // line.
    constexpr float kEpsilon = 1e-3f;
    while (k < n) {
        const Cluster& c = p.clusters[k];
        // Noted before the overflow test, so a cluster that may itself start a line is not counted
        // as a broken word.
        if (k > lineStart && c.breakBefore)
            lastBreak = k;
        // Spaces don't trigger a wrap and hang past the edge instead. Requiring k > lineStart
        // leaves at least one cluster on each line, so a cluster wider than maxWidth can't loop
        // forever.
        if (wrap && !c.space && k > lineStart && width + c.advance > maxWidth + kEpsilon) {
            const size_t cut = lastBreak != kNone ? lastBreak : k;
            broken = broken || lastBreak == kNone;
            out.push_back({&p, lineStart, cut});
            lineStart = k = cut;
            width = 0;
            lastBreak = kNone;
            continue;
        }
        width += c.advance;
        ++k;
    }
    // Runs for an empty paragraph too, which is how a blank line gets its span.
    out.push_back({&p, lineStart, n});
    return broken;
}

// Rounds to the nearest raster pixel: at scale 2, 10.3 becomes 21 / 2 = 10.5.
float Snap(float v, float scale) {
    return scale > 0 ? std::round(v * scale) / scale : v;
}

TextLayoutResult Layout(std::string_view input, const TextSettings& settings, const Rect& rect,
                        GlyphAtlas* atlas, float maxWidth) {
    TextLayoutResult result;
    if (!settings.font || settings.font->Faces().empty())
        return result;
    const float baseSize = std::max(settings.size, 0.01f);
    // The copy carries the clamped size, so the fallback size used while shaping agrees with the
    // one the parser was given.
    TextSettings sized = settings;
    sized.size = baseSize;
    RichText rich =
        settings.richText ? ParseRichText(input, baseSize) : PlainRichText(input, baseSize);
    const size_t n = rich.text.size();

    // Shaping sees tabs as spaces and control characters as an invisible zero-width space.
    std::u32string shapeText = rich.text;
    // Replacing one character by one keeps the indices of shapeText and rich.text equal, which the
    // cluster mapping depends on.
    for (char32_t& c : shapeText) {
        if (c == '\t')
            c = ' ';
        else if (IsInvisible(c))
            c = 0x200B;
    }

    std::vector<Paragraph> paragraphs;
    size_t start = 0;
    // Running to i == n closes the last paragraph. Text ending in a line break thus gets an empty
    // final line, and empty input gets one line.
    for (size_t i = 0; i <= n; ++i) {
        if (i == n || IsLineBreak(rich.text[i])) {
            Paragraph p;
            p.begin = start;
            p.end = i;
            p.size = SizeAt(rich, start < n ? start : (n ? n - 1 : 0), baseSize);
            ShapeParagraph(p, rich, shapeText, sized);
            paragraphs.push_back(std::move(p));
            start = i + 1;
        }
    }

    std::vector<LineSpan> spans;
    // The call stands left of the || so that it still runs, and adds its spans, after an earlier
    // paragraph has set the flag.
    for (const Paragraph& p : paragraphs)
        result.wordBroken = BreakParagraph(p, maxWidth, settings.wrap, spans) || result.wordBroken;

    // Line metrics and the block's height, baselines relative to the block's top.
    const FontMetrics& metrics = settings.font->Metrics();
    const float spacing = std::max(0.0f, settings.lineSpacing);
    float previousDescent = 0, y = 0;
    for (size_t l = 0; l < spans.size(); ++l) {
        const LineSpan& span = spans[l];
        float lineSize = 0;
        float width = 0, trailing = 0;
        // Spaces are held in trailing and join the width only when something visible follows:
        // advances of 5, 3, 5, 3 for "a b " give 13, not 16.
        for (size_t k = span.first; k < span.last; ++k) {
            const Cluster& c = span.paragraph->clusters[k];
            lineSize = std::max(lineSize, c.size);
            if (c.space) {
                trailing += c.advance;
            } else {
                width += trailing + c.advance;
                trailing = 0;
            }
        }
        // A blank line has no clusters and takes its height from the size at the paragraph's
        // start.
        if (lineSize <= 0)
            lineSize = span.paragraph->size;
        TextLine line;
        line.ascent = metrics.ascender * lineSize;
        line.descent = metrics.descender * lineSize;
        const float gap =
            std::max(0.0f, metrics.lineHeight - metrics.ascender - metrics.descender) * lineSize;
        // With ascender 0.9, descender 0.2, lineHeight 1.2, spacing 1 and two lines of size 10,
        // the gap is 1 and the baselines are -9 and -9 - (2 + 9 + 1) = -21. The block height is
        // then 2 + 21 = 23.
        y = l == 0 ? -line.ascent : y - spacing * (previousDescent + line.ascent + gap);
        previousDescent = line.descent;
        line.baseline = y;
        line.width = width;
        line.rightToLeft = span.paragraph->shaped.RightToLeft();
        const Paragraph& p = *span.paragraph;
        line.begin = span.first < span.last ? p.clusters[span.first].begin : p.begin;
        // A wrapped line ends where the next begins, so its trailing spaces lie in its range; the
        // paragraph's last line stops before the break character.
        line.end = span.last < p.clusters.size() ? p.clusters[span.last].begin : p.end;
        if (span.first == 0 && span.first == span.last)
            line.begin = line.end = p.begin;
        result.lines.push_back(line);
    }
    const float blockHeight = result.lines.empty() ? 0 : previousDescent - y;
    float blockWidth = 0;
    for (const TextLine& line : result.lines) blockWidth = std::max(blockWidth, line.width);
    result.size = {blockWidth, blockHeight};

    float top = rect.yMax();
    if (settings.vertical == VerticalAlign::Middle)
        top = rect.center().y + blockHeight * 0.5f;
    if (settings.vertical == VerticalAlign::Bottom)
        top = rect.yMin() + blockHeight;
    const float scale = settings.rasterScale > 0 ? settings.rasterScale : 1.0f;

    // One caret per character plus one after the last. Break characters keep the empty extent set
    // here, while their caret is written as the paragraph's end further down.
    result.carets.assign(n + 1, Vec2(rect.x, top));
    result.extents.assign(n, Vec2(rect.x, rect.x));
    float minX = std::numeric_limits<float>::infinity();
    std::vector<float> x0, x1;  // visual extent of each cluster of the line
    for (size_t l = 0; l < spans.size(); ++l) {
        TextLine& line = result.lines[l];
        const LineSpan& span = spans[l];
        const Paragraph& p = *span.paragraph;
        float x = rect.xMin();
        if (settings.horizontal == HorizontalAlign::Center)
            x += (rect.width - line.width) * 0.5f;
        if (settings.horizontal == HorizontalAlign::Right)
            x += rect.width - line.width;
        // Starting on a whole raster pixel, like the baseline below, keeps glyph bitmaps from
        // being resampled between pixels.
        x = Snap(x, scale);
        line.left = x;
        line.baseline = Snap(top + line.baseline, scale);
        minX = std::min(minX, x);

        // Trailing spaces are not drawn; their carets follow the line's end.
        size_t visibleLast = span.last;
        while (visibleLast > span.first && p.clusters[visibleLast - 1].space) --visibleLast;
        const size_t lineBegin = span.first < span.last ? p.clusters[span.first].begin : p.begin;
        const size_t visibleEnd =
            visibleLast > span.first ? p.clusters[visibleLast - 1].end : lineBegin;
        // A cluster that gets no glyph keeps a zero-width extent at the line's left edge.
        x0.assign(visibleLast - span.first, x);
        x1.assign(visibleLast - span.first, x);
        std::vector<bool> seen(visibleLast - span.first, false);
        std::vector<bool> rtl(visibleLast - span.first, false);

        float pen = x;
        size_t lastCluster = kNone;
        for (const ShapedGlyph& sg : p.shaped.VisualLine(lineBegin, visibleEnd)) {
            const size_t k = p.clusterOf[sg.cluster - p.begin];
            const Cluster& c = p.clusters[k];
            const char32_t ch = rich.text[c.begin];
            // Tabs take their cluster's advance once; invisible characters none.
            float advance = sg.advance * c.size;
            if (ch == '\t')
                advance = k != lastCluster ? c.advance : 0.0f;
            else if (IsInvisible(ch))
                advance = 0;
            lastCluster = k;
            const size_t slot = k - span.first;
            // Glyphs of one cluster merge into a single extent, which the carets are later spread
            // over.
            if (!seen[slot]) {
                seen[slot] = true;
                x0[slot] = pen;
                x1[slot] = pen + advance;
            } else {
                x0[slot] = std::min(x0[slot], pen);
                x1[slot] = std::max(x1[slot], pen + advance);
            }
            // Odd embedding levels are right-to-left in the Unicode bidirectional algorithm.
            rtl[slot] = sg.level % 2 == 1;
            if (atlas && !IsInvisible(ch)) {
                // Huge glyphs (a world canvas seen up close) are drawn enlarged from a capped
                // raster instead of filling the atlas.
                const int wanted = std::max(1, static_cast<int>(std::lround(c.size * scale)));
                const int pixelSize = std::min(wanted, kMaxPixelSize);
                // Texel is atlas pixels per layout unit. Size 300 at scale 2 wants 600 pixels and
                // is capped to 256, so texel is 256 / 300 and a bitmap 128 wide covers 150 units.
                // Uncapped, the raster scale itself is used, so a bitmap pixel maps to exactly one
                // raster pixel even where the size was rounded.
                const float texel = wanted == pixelSize ? scale : pixelSize / c.size;
                const AtlasGlyph& ag = atlas->Get(*sg.face, sg.glyph, pixelSize);
                if (ag.page >= 0) {
                    GlyphQuad q;
                    // The pen is snapped before the bitmap's bearing is added; the pen itself
                    // stays unrounded, so rounding errors don't pile up along the line.
                    q.min.x = Snap(pen + sg.offset.x * c.size, scale) + ag.left / texel;
                    q.max.y = Snap(line.baseline + sg.offset.y * c.size, scale) + ag.top / texel;
                    q.max.x = q.min.x + ag.width / texel;
                    q.min.y = q.max.y - ag.height / texel;
                    q.uvMin = ag.uvMin;
                    q.uvMax = ag.uvMax;
                    q.page = ag.page;
                    q.color = settings.color;
                    q.colorGlyph = ag.color;
                    q.character = static_cast<uint32_t>(c.begin);
                    result.quads.push_back(q);
                }
            }
            pen += advance;
        }
        const float lineStartX = x, lineEndX = pen;
        // Carets at the leading edge of each character; a ligature's characters share its
        // width evenly.
        for (size_t k = span.first; k < visibleLast; ++k) {
            const Cluster& c = p.clusters[k];
            const size_t slot = k - span.first;
            const size_t chars = std::max<size_t>(1, c.end - c.begin);
            const float w = x1[slot] - x0[slot];
            for (size_t i = c.begin; i < c.end && i < n; ++i) {
                // A three-character ligature 30 wide has carets at 0, 10 and 20 from its left
                // edge, or counted back from its right edge when right-to-left.
                const float t = static_cast<float>(i - c.begin) / chars;
                const float t1 = static_cast<float>(i - c.begin + 1) / chars;
                result.carets[i] = {rtl[slot] ? x1[slot] - w * t : x0[slot] + w * t, line.baseline};
                result.extents[i] = rtl[slot] ? Vec2(x1[slot] - w * t1, x1[slot] - w * t)
                                              : Vec2(x0[slot] + w * t, x0[slot] + w * t1);
            }
        }
        // Trailing spaces, then the paragraph's end, continue in the paragraph's direction.
        float edge = line.rightToLeft ? lineStartX : lineEndX;
        for (size_t k = visibleLast; k < span.last; ++k) {
            const Cluster& c = p.clusters[k];
            const float next = edge + (line.rightToLeft ? -c.advance : c.advance);
            for (size_t i = c.begin; i < c.end && i < n; ++i) {
                result.carets[i] = {edge, line.baseline};
                result.extents[i] = {std::min(edge, next), std::max(edge, next)};
            }
            edge = next;
        }
        // Only the paragraph's last line sets this caret; at a soft wrap the following index
        // belongs to the next line's first character.
        const bool paragraphEnd = span.last >= p.clusters.size();
        if (paragraphEnd && p.end <= n)
            result.carets[p.end] = {span.first == span.last ? x : edge, line.baseline};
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
    // An infinite limit turns wrapping off, and the rectangle gets width 0 so that no infinity
    // enters the positions. The size doesn't depend on the rectangle, only on the limit.
    s.wrap = settings.wrap && std::isfinite(maxWidth);
    const Rect rect{0, 0, std::isfinite(maxWidth) ? maxWidth : 0, 0};
    return Layout(text, s, rect, nullptr, maxWidth).size;
}

}  // namespace holo
