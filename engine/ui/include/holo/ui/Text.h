// A label: UTF-8 text in a font by name, drawn in the node's rectangle with an alignment,
// wrapping and the rich-text <size=N> tag.
//
// The text is laid out by the text module at the size it is shown at (reference pixels times
// the canvas scale), so glyphs are crisp; the layout is cached until the text, the style or
// the rectangle changes. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "holo/ui/Graphic.h"

namespace holo::ui {

enum class TextAnchor {
    UpperLeft,
    UpperCenter,
    UpperRight,
    MiddleLeft,
    MiddleCenter,
    MiddleRight,
    LowerLeft,
    LowerCenter,
    LowerRight,
};

enum class HorizontalWrapMode { Wrap, Overflow };
enum class VerticalWrapMode { Truncate, Overflow };

class Text : public Graphic {
    HOLO_COMPONENT(Text)
public:
    Text();
    Text(const Text& other);
    ~Text() override;

    const std::string& text() const { return m_text; }
    void SetText(std::string text);

    std::string font = "Fonts/UI";
    int fontSize = 36;
    TextAnchor alignment = TextAnchor::UpperLeft;
    HorizontalWrapMode horizontalOverflow = HorizontalWrapMode::Wrap;
    VerticalWrapMode verticalOverflow = VerticalWrapMode::Overflow;
    bool richText = true;
    // Multiplies the font's line height.
    float lineSpacing = 1.0f;
    // Equal-width digits (time read-outs).
    bool tabularFigures = false;
    // Best fit: the largest size from resizeTextMinSize up to fontSize at which the wrapped
    // text fits the rectangle; at the minimum, lines past the rectangle are cut when
    // verticalOverflow truncates.
    bool resizeTextForBestFit = false;
    int resizeTextMinSize = 10;
    // Breaks only at spaces and punctuation, never inside a CJK word (captions, names).
    bool keepWordsWhole = false;

    // The size the text is drawn at: fontSize, or the best fit's choice.
    int shownFontSize() const;

    // Size the text needs; with maxWidth > 0 lines wrap at that width.
    Vec2 PreferredSize(float maxWidth = 0.0f) const;
    float preferredWidth() const { return PreferredSize().x; }
    float preferredHeight() const;

    // Caret and selection support for input fields: the local rectangle of the character
    // boundary `index` (0..length in characters), height of its line.
    Rect CaretRect(std::size_t index) const;
    // Local rectangles that show the characters [begin, end) selected: one per line and
    // visual piece (a logical range of mixed-direction text may be split on screen).
    std::vector<Rect> SelectionRects(std::size_t begin, std::size_t end) const;
    // The character boundary nearest a local point.
    std::size_t CharacterIndexAt(Vec2 localPoint) const;

    void PopulateGeometry(UiGeometry& out, const Color& tint) const override;

private:
    struct Cache;
    const Cache& Layout() const;
    std::string m_text;
    mutable std::unique_ptr<Cache> m_cache;
};

}  // namespace holo::ui
