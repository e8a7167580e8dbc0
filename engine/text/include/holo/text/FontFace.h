// One face of a font file (a .ttf/.otf, or one member of a .ttc collection), loaded through
// FreeType for rasterising and outlines and through HarfBuzz for shaping.
//
// Measures are in em units (1.0 = the font's em square) unless a name says pixels, so callers
// scale by their own size. A face owns its read-only mapping of the file; Font and FontLibrary hand
// out raw pointers that stay valid while the library lives. Main thread only (FreeType is not
// thread-safe per library).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "holo/core/Math.h"

namespace holo {

struct FontMetrics {
    float ascender = 0;    // above the baseline, positive
    float descender = 0;   // below the baseline, positive
    float lineHeight = 0;  // baseline-to-baseline distance the font asks for
};

struct ShapeOptions {
    bool tabularFigures = false;  // OpenType 'tnum': digits of equal advance, for read-outs
};

// What a run of one face is shaped as: its direction and its script (an ISO 15924 tag as
// HarfBuzz spells it, e.g. HB_SCRIPT_ARABIC; 0 lets HarfBuzz guess from the text).
struct RunProperties {
    bool rightToLeft = false;
    uint32_t script = 0;
};

// A positioned glyph from shaping. `cluster` is the index in the shaped UTF-32 text of the
// first character the glyph stands for (several glyphs may share one, a ligature spans many).
struct ShapedGlyph {
    const class FontFace* face = nullptr;
    uint32_t glyph = 0;
    uint32_t cluster = 0;
    float advance = 0;  // em
    Vec2 offset{0.0f};  // em, from the pen position
    uint8_t level = 0;  // bidirectional embedding level of its run: odd reads right to left
};

// A coverage bitmap, top row first, one byte per pixel; or, for colour glyphs (emoji), four
// bytes per pixel, RGBA with straight alpha.
struct GlyphBitmap {
    int width = 0;
    int height = 0;
    int left = 0;  // pixels from the pen position to the bitmap's left edge
    int top = 0;   // pixels from the baseline up to the bitmap's top edge
    bool color = false;
    std::vector<uint8_t> pixels;
};

// Closed polylines of a glyph in em units, the curves flattened. Inside is decided by the
// fill rule: nonzero winding (TrueType, CFF) or even-odd (fonts that set the flag).
struct GlyphOutline {
    std::vector<std::vector<Vec2>> contours;
    bool evenOdd = false;
};

class FontFace {
public:
    // Loads face `faceIndex` of `file`. With a non-empty `family`, the members of a collection
    // are searched for that family name first. Logs and returns nullptr when unreadable.
    static std::unique_ptr<FontFace> Load(const std::filesystem::path& file, int faceIndex = 0,
                                          std::string_view family = {});
    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    const std::string& FamilyName() const { return m_family; }
    const std::string& StyleName() const { return m_style; }
    const std::filesystem::path& File() const { return m_file; }
    int FaceIndex() const { return m_faceIndex; }
    // Process-unique, for cache keys.
    uint32_t Id() const { return m_id; }
    float UnitsPerEm() const { return m_unitsPerEm; }
    const FontMetrics& Metrics() const { return m_metrics; }

    // Glyph for a character through the face's character map; 0 when absent.
    uint32_t GlyphIndex(char32_t c) const;
    bool HasGlyph(char32_t c) const { return GlyphIndex(c) != 0; }
    // Whether the face's substitution or positioning tables carry the feature ("tnum", "liga").
    bool HasFeature(std::string_view tag) const;

    // Shapes text[begin, end) as one run; the rest of `text` is context for shaping. Glyphs
    // come in visual order (a right-to-left run's first glyph is its last character's).
    // Clusters index `text`.
    std::vector<ShapedGlyph> Shape(std::u32string_view text, size_t begin, size_t end,
                                   const ShapeOptions& options = {},
                                   const RunProperties& run = {}) const;
    // A colour face (bitmap emoji): rasterised in colour, no outlines for 3D text.
    bool IsColor() const { return m_color; }

    // Coverage bitmap at a pixel size (em = pixelSize pixels); a colour face gives an RGBA
    // bitmap scaled from its nearest strike. Empty glyphs (spaces) give a 0x0 bitmap; nothing
    // only when FreeType fails.
    std::optional<GlyphBitmap> Rasterize(uint32_t glyph, int pixelSize) const;

    // Outline flattened so no point of a curve is further than `tolerance` em from its chord.
    GlyphOutline Outline(uint32_t glyph, float tolerance) const;
    float Advance(uint32_t glyph) const;  // em, unshaped

private:
    struct Impl;
    FontFace();

    std::unique_ptr<Impl> m_impl;
    std::filesystem::path m_file;
    std::string m_family;
    std::string m_style;
    int m_faceIndex = 0;
    uint32_t m_id = 0;
    float m_unitsPerEm = 1000;
    bool m_color = false;
    FontMetrics m_metrics;
};

}  // namespace holo
