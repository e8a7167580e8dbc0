// A font as the UI and the 3D text see it: a name and an ordered chain of faces, and behind it
// the system's fonts (found by coverage) for every character the chain lacks. So Latin text set
// in Inter still shows its Arabic, Thai or emoji from faces that have them.
//
// Shaping follows the Unicode Bidirectional Algorithm and splits the text into runs of one
// level, one script and one face, each shaped by HarfBuzz in its own direction; lines are then
// drawn in visual order. Line metrics come from the first face.
//
// The faces are owned by the FontLibrary; a Font never outlives it. Main thread only.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "holo/text/Bidi.h"
#include "holo/text/FontFace.h"

namespace holo {

// What kind of face a character may be drawn from.
enum class FaceKind {
    Any,      // 2D text: colour faces for emoji where one is installed
    Outline,  // 3D text: only faces with outlines, so every glyph can be extruded
};

// Faces beyond a font's own chain, by coverage (the FontLibrary, through fontconfig).
class FontFallback {
public:
    virtual ~FontFallback() = default;
    // A face that has `c`: a colour one when `color`, else one of `kind`; nullptr when none.
    virtual const FontFace* FaceCovering(char32_t c, FaceKind kind, bool color) = 0;
    // Told once for each character that no face covers.
    virtual void ReportUncovered(char32_t c) = 0;
};

// One run of a shaped paragraph: characters [begin, end) of the shaped text at one level, in
// one script and one face. Its glyphs are in visual order (right-to-left runs reversed).
struct ShapedRun {
    size_t begin = 0, end = 0;
    uint8_t level = 0;
    const FontFace* face = nullptr;
    std::vector<ShapedGlyph> glyphs;
};

struct ShapedParagraph {
    size_t begin = 0, end = 0;    // characters of the shaped text
    BidiParagraph bidi;           // levels of [begin, end)
    std::vector<ShapedRun> runs;  // logical order, covering [begin, end)

    bool RightToLeft() const { return bidi.baseLevel % 2 == 1; }
    // The glyphs of characters [lineBegin, lineEnd) as one line, left to right on screen.
    std::vector<ShapedGlyph> VisualLine(size_t lineBegin, size_t lineEnd) const;
};

class Font {
public:
    Font(std::string name, std::vector<const FontFace*> faces, FontFallback* fallback = nullptr);

    const std::string& Name() const { return m_name; }
    std::span<const FontFace* const> Faces() const { return m_faces; }
    const FontFace& Primary() const { return *m_faces.front(); }
    const FontMetrics& Metrics() const { return Primary().Metrics(); }

    // The face that draws `c`: a colour face first when `preferColor` (emoji in 2D), then the
    // first of the chain that has it, then the system's fonts; nullptr when no face has it.
    const FontFace* FaceFor(char32_t c, FaceKind kind = FaceKind::Any,
                            bool preferColor = false) const;
    bool Covers(char32_t c, FaceKind kind = FaceKind::Any) const {
        return FaceFor(c, kind) != nullptr;
    }

    // Shapes the paragraph text[begin, end) (no line breaks inside): bidirectional levels,
    // runs of one script and face, split also at `splits` (positions in `text`, e.g. where the
    // size changes). The rest of `text` is context. Clusters index `text`.
    ShapedParagraph ShapeParagraph(std::u32string_view text, size_t begin, size_t end,
                                   const ShapeOptions& options = {},
                                   std::span<const size_t> splits = {},
                                   FaceKind kind = FaceKind::Any) const;

    // text[begin, end) as one line: its glyphs left to right on screen.
    std::vector<ShapedGlyph> Shape(std::u32string_view text, size_t begin, size_t end,
                                   const ShapeOptions& options = {},
                                   FaceKind kind = FaceKind::Any) const;
    std::vector<ShapedGlyph> Shape(std::u32string_view text, const ShapeOptions& options = {},
                                   FaceKind kind = FaceKind::Any) const {
        return Shape(text, 0, text.size(), options, kind);
    }

private:
    std::string m_name;
    std::vector<const FontFace*> m_faces;
    FontFallback* m_fallback = nullptr;
};

}  // namespace holo
