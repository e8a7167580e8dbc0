#include "holo/ui/Text.h"

#include <algorithm>
#include <cmath>

#include "holo/core/Node.h"
#include "holo/render/Texture.h"
#include "holo/text/FontLibrary.h"
#include "holo/text/TextLayout.h"
#include "holo/ui/Canvas.h"
#include "holo/ui/RectTransform.h"

namespace holo::ui {

struct Text::Cache {
    // Inputs the layout was made from.
    std::string text, font;
    int fontSize = 0;
    TextAnchor alignment{};
    HorizontalWrapMode wrap{};
    bool richText = true, tabular = false, bestFit = false, keepWhole = false;
    int minSize = 0, shownSize = 0;
    float lineSpacing = 1, rasterScale = 1;
    Rect rect;
    bool valid = false;
    TextLayoutResult result;
    // A text in the 3D scene packs its glyphs in an atlas of its own, filled in the order of its
    // own text: where a glyph lands in a shared atlas depends on everything the screens showed
    // before, and that shifts the filtered edges of the scene's text by a level or two from one
    // run to the next.
    bool scene = false;
    std::unique_ptr<GlyphAtlas> atlas;
};

Text::Text() = default;
// The cache is not shared with a copy; it lays out again on first use.
Text::Text(const Text& other)
    : Graphic(other),
      font(other.font),
      fontSize(other.fontSize),
      alignment(other.alignment),
      horizontalOverflow(other.horizontalOverflow),
      verticalOverflow(other.verticalOverflow),
      richText(other.richText),
      lineSpacing(other.lineSpacing),
      tabularFigures(other.tabularFigures),
      resizeTextForBestFit(other.resizeTextForBestFit),
      resizeTextMinSize(other.resizeTextMinSize),
      keepWordsWhole(other.keepWordsWhole),
      m_text(other.m_text) {}
Text::~Text() = default;

void Text::SetText(std::string text) {
    m_text = std::move(text);
}

namespace {
TextSettings SettingsOf(const Text& t, float rasterScale) {
    TextSettings s;
    s.font = FontLibrary::Default().Get(t.font);
    s.size = static_cast<float>(t.fontSize);
    s.color = Color(1.0f);
    const int a = static_cast<int>(t.alignment);
    s.horizontal = static_cast<HorizontalAlign>(a % 3);
    s.vertical = static_cast<VerticalAlign>(a / 3);
    s.wrap = t.horizontalOverflow == HorizontalWrapMode::Wrap;
    s.lineSpacing = t.lineSpacing;
    s.richText = t.richText;
    s.tabularFigures = t.tabularFigures;
    s.rasterScale = rasterScale;
    s.wordBreak = t.keepWordsWhole ? WordBreak::KeepAll : WordBreak::Normal;
    return s;
}

// Screen pixels per local unit, so glyphs are rasterised at the size they are seen.
float RasterScaleOf(const Text& t) {
    const Node* n = t.node();
    if (!n)
        return 1.0f;
    const Canvas* c = t.canvas();
    if (c && c->rootCanvas()->renderMode == RenderMode::WorldSpace)
        return 1.0f;
    const float s = std::abs(n->LossyScale().y);
    return s > 1e-4f ? s : 1.0f;
}

bool InScene(const Text& t) {
    const Canvas* c = t.canvas();
    return c && c->rootCanvas()->renderMode == RenderMode::WorldSpace;
}

// Room for a few lines of a short text's glyphs on one page; a long text takes more pages.
int ScenePageSize(int fontSize) {
    int size = 256;
    while (size < 2048 && size < fontSize * 4) size *= 2;
    return size;
}
}  // namespace

const Text::Cache& Text::Layout() const {
    if (!m_cache)
        m_cache = std::make_unique<Cache>();
    Cache& c = *m_cache;
    const RectTransform* rt = rectTransform();
    const Rect rect = rt ? rt->rect() : Rect{};
    const float raster = RasterScaleOf(*this);
    const bool scene = InScene(*this);
    const bool same =
        c.valid && c.scene == scene && c.text == m_text && c.font == font &&
        c.fontSize == fontSize && c.alignment == alignment && c.wrap == horizontalOverflow &&
        c.richText == richText && c.tabular == tabularFigures && c.lineSpacing == lineSpacing &&
        c.rasterScale == raster && c.bestFit == resizeTextForBestFit &&
        c.minSize == resizeTextMinSize && c.keepWhole == keepWordsWhole && c.rect.x == rect.x &&
        c.rect.y == rect.y && c.rect.width == rect.width && c.rect.height == rect.height;
    if (same)
        return c;
    c.text = m_text;
    c.font = font;
    c.fontSize = fontSize;
    c.alignment = alignment;
    c.wrap = horizontalOverflow;
    c.richText = richText;
    c.tabular = tabularFigures;
    c.lineSpacing = lineSpacing;
    c.rasterScale = raster;
    c.rect = rect;
    c.bestFit = resizeTextForBestFit;
    c.minSize = resizeTextMinSize;
    c.keepWhole = keepWordsWhole;
    TextSettings settings = SettingsOf(*this, raster);
    c.shownSize = fontSize;
    if (resizeTextForBestFit && settings.font) {
        // The largest whole size whose wrapped block fits the rectangle.
        int lo = std::max(1, std::min(resizeTextMinSize, fontSize)), hi = fontSize;
        auto fits = [&](int size) {
            TextSettings trial = settings;
            trial.size = static_cast<float>(size);
            const TextLayoutResult r = LayoutText(m_text, trial, rect, nullptr);
            // Whole words keep shrinking rather than break between their letters.
            return r.size.y <= rect.height + 0.5f && r.size.x <= rect.width + 0.5f &&
                   !(keepWordsWhole && r.wordBroken);
        };
        if (!fits(hi)) {
            while (lo < hi) {
                const int mid = (lo + hi + 1) / 2;
                if (fits(mid))
                    lo = mid;
                else
                    hi = mid - 1;
            }
            c.shownSize = lo;
        }
        settings.size = static_cast<float>(c.shownSize);
    }
    c.scene = scene;
    c.atlas = scene ? std::make_unique<GlyphAtlas>(ScenePageSize(c.shownSize)) : nullptr;
    c.result = LayoutText(m_text, settings, rect,
                          c.atlas ? c.atlas.get() : &FontLibrary::Default().Atlas());
    c.valid = true;
    return c;
}

int Text::shownFontSize() const {
    return Layout().shownSize;
}

Vec2 Text::PreferredSize(float maxWidth) const {
    const TextSettings s = SettingsOf(*this, 1.0f);
    if (maxWidth > 0 && horizontalOverflow == HorizontalWrapMode::Wrap)
        return MeasureText(m_text, s, maxWidth);
    return MeasureText(m_text, s);
}

float Text::preferredHeight() const {
    const RectTransform* rt = rectTransform();
    return PreferredSize(rt ? rt->rect().width : 0.0f).y;
}

Rect Text::CaretRect(std::size_t index) const {
    const Cache& c = Layout();
    const auto& r = c.result;
    const float size = static_cast<float>(fontSize);
    if (r.carets.empty()) {
        // Empty text: the caret stands where the first line would start.
        const Rect rect = c.rect;
        const int a = static_cast<int>(alignment);
        const float x = a % 3 == 0 ? rect.xMin() : (a % 3 == 1 ? rect.center().x : rect.xMax());
        const float y = a / 3 == 0 ? rect.yMax() - size * 1.2f
                                   : (a / 3 == 1 ? rect.center().y - size * 0.6f : rect.yMin());
        return Rect{x, y, 2.0f, size * 1.2f};
    }
    index = std::min(index, r.carets.size() - 1);
    const Vec2 p = r.carets[index];
    float ascent = size * 0.9f, descent = size * 0.25f;
    for (const TextLine& line : r.lines)
        if (std::abs(line.baseline - p.y) < 0.5f) {
            ascent = line.ascent;
            descent = line.descent;
            break;
        }
    return Rect{p.x, p.y - descent, 2.0f, ascent + descent};
}

std::vector<Rect> Text::SelectionRects(std::size_t begin, std::size_t end) const {
    const auto& r = Layout().result;
    std::vector<Rect> out;
    end = std::min(end, r.extents.size());
    for (const TextLine& line : r.lines) {
        // The line's selected characters as x ranges, merged where they touch.
        std::vector<Vec2> ranges;
        for (std::size_t i = std::max(begin, line.begin); i < std::min(end, line.end); ++i)
            if (r.extents[i].y > r.extents[i].x)
                ranges.push_back(r.extents[i]);
        std::sort(ranges.begin(), ranges.end(), [](Vec2 a, Vec2 b) { return a.x < b.x; });
        std::vector<Vec2> merged;
        for (Vec2 range : ranges) {
            if (!merged.empty() && range.x <= merged.back().y + 0.5f)
                merged.back().y = std::max(merged.back().y, range.y);
            else
                merged.push_back(range);
        }
        for (Vec2 m : merged)
            out.push_back(
                Rect{m.x, line.baseline - line.descent, m.y - m.x, line.ascent + line.descent});
    }
    return out;
}

std::size_t Text::CharacterIndexAt(Vec2 localPoint) const {
    const auto& r = Layout().result;
    if (r.carets.empty())
        return 0;
    // The line whose band holds the point, then the nearest caret on it.
    float bestLine = 1e30f, lineY = r.carets.front().y;
    for (const TextLine& line : r.lines) {
        const float d =
            std::abs(localPoint.y - (line.baseline + (line.ascent - line.descent) * 0.5f));
        if (d < bestLine) {
            bestLine = d;
            lineY = line.baseline;
        }
    }
    std::size_t best = 0;
    float bestDist = 1e30f;
    for (std::size_t i = 0; i < r.carets.size(); ++i) {
        if (std::abs(r.carets[i].y - lineY) > 0.5f)
            continue;
        const float d = std::abs(r.carets[i].x - localPoint.x);
        if (d < bestDist) {
            bestDist = d;
            best = i;
        }
    }
    return best;
}

void Text::PopulateGeometry(UiGeometry& out, const Color& tint) const {
    const Cache& c = Layout();
    const Color base = color * tint;
    GlyphAtlas& atlas = c.atlas ? *c.atlas : FontLibrary::Default().Atlas();
    for (const GlyphQuad& q : c.result.quads) {
        if (verticalOverflow == VerticalWrapMode::Truncate &&
            (q.min.y < c.rect.yMin() - 0.5f || q.max.y > c.rect.yMax() + 0.5f))
            continue;
        const Vec2 corners[4] = {
            {q.min.x, q.min.y}, {q.min.x, q.max.y}, {q.max.x, q.max.y}, {q.max.x, q.min.y}};
        const Vec2 uvs[4] = {{q.uvMin.x, q.uvMin.y},
                             {q.uvMin.x, q.uvMax.y},
                             {q.uvMax.x, q.uvMax.y},
                             {q.uvMax.x, q.uvMin.y}};
        // Colour glyphs keep their own colours; only the text's opacity applies.
        const Color shade = q.colorGlyph ? Color(1, 1, 1, base.w * q.color.w) : base * q.color;
        out.AddQuad(atlas.PageTexture(q.page), corners, uvs, shade);
    }
}

}  // namespace holo::ui
