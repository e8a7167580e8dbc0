// Lays text out inside a rectangle: bidirectional order and shaping per script run with
// fallback by coverage, the rich-text size tag, line breaking by the Unicode rules (inside
// over-long words as a last resort), alignment, line spacing. Text stays in logical order;
// each line is drawn in visual order, so Arabic and Hebrew read right to left and mixed lines
// as their readers expect. The result is a list of glyph quads with atlas coordinates; the UI
// turns them into draw calls, on screen-space and world-space canvases alike.
//
// Coordinates are the rectangle's own: x right, y up, Rect::x/y its lower-left corner; sizes
// are in the same units (canvas pixels at reference resolution). `rasterScale` is the number of
// screen pixels per unit: glyphs are rasterised at size x rasterScale and snapped to that grid,
// so text stays crisp when the canvas is scaled. Main thread only (uses the atlas).
#pragma once

#include <limits>
#include <string_view>
#include <vector>

#include "holo/core/Math.h"
#include "holo/text/Font.h"
#include "holo/text/GlyphAtlas.h"
#include "holo/text/LineBreak.h"

namespace holo {

enum class HorizontalAlign { Left, Center, Right };
enum class VerticalAlign { Top, Middle, Bottom };

struct TextSettings {
    const Font* font = nullptr;
    float size = 36;  // units (pixels at reference resolution)
    Color color{1, 1, 1, 1};
    HorizontalAlign horizontal = HorizontalAlign::Left;
    VerticalAlign vertical = VerticalAlign::Top;
    bool wrap = true;          // break lines at the rectangle's width
    float lineSpacing = 1.0f;  // multiplies the font's line height
    bool richText = true;      // interpret <size> and <noparse>
    bool tabularFigures = false;
    float rasterScale = 1.0f;
    WordBreak wordBreak = WordBreak::Normal;
};

struct GlyphQuad {
    Vec2 min{0.0f}, max{0.0f};      // lower-left and upper-right corners
    Vec2 uvMin{0.0f}, uvMax{0.0f};  // atlas coordinates of the same corners
    int page = 0;                   // atlas page
    Color color{1.0f};
    uint32_t character = 0;   // index of the character in TextLayoutResult::text
    bool colorGlyph = false;  // a colour picture (emoji): drawn untinted but for alpha
};

struct TextLine {
    size_t begin = 0, end = 0;  // characters of TextLayoutResult::text, end excluded
    float baseline = 0;         // y
    float left = 0, width = 0;  // x of the first glyph's pen position; advance width without
                                // trailing spaces
    float ascent = 0, descent = 0;
    bool rightToLeft = false;  // its paragraph reads right to left
};

struct TextLayoutResult {
    std::u32string text;  // the shown characters (tags removed)
    std::vector<GlyphQuad> quads;
    std::vector<TextLine> lines;
    // Caret position on the baseline at each logical character boundary: the leading edge of
    // character i (its left edge when it reads left to right, its right edge when right to
    // left), and one after the last at its line's end. Same length as text + 1.
    std::vector<Vec2> carets;
    // The x range each character covers on its line (left, right), for selections: a logical
    // range of mixed-direction text may show as several pieces. Same length as text.
    std::vector<Vec2> extents;
    Vec2 size{0.0f};          // widest line, and the height of all lines
    bool wordBroken = false;  // a word longer than the line was broken between its letters
    Rect bounds;              // the laid-out block, placed by the alignment
};

// Full layout into `rect`. With `atlas`, quads are produced (glyphs rasterised on demand);
// without, only lines and sizes. An unset font gives an empty result.
TextLayoutResult LayoutText(std::string_view text, const TextSettings& settings, const Rect& rect,
                            GlyphAtlas* atlas);

// Size the text needs: the widest line and the total height when wrapped at `maxWidth`
// (infinite: only explicit line breaks). The preferred size of layouts.
Vec2 MeasureText(std::string_view text, const TextSettings& settings,
                 float maxWidth = std::numeric_limits<float>::infinity());

}  // namespace holo
