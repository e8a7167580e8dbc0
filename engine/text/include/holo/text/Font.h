// A font as the UI and the 3D text see it: a name and an ordered chain of faces. Each character
// is drawn by the first face that has it (per-glyph fallback), so Latin text set in Inter still
// shows its Chinese characters from a CJK face. Line metrics come from the first face.
//
// The faces are owned by the FontLibrary; a Font never outlives it. Main thread only.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "holo/text/FontFace.h"

namespace holo {

class Font {
public:
    Font(std::string name, std::vector<const FontFace*> faces);

    const std::string& Name() const { return m_name; }
    std::span<const FontFace* const> Faces() const { return m_faces; }
    const FontFace& Primary() const { return *m_faces.front(); }
    const FontMetrics& Metrics() const { return Primary().Metrics(); }

    // The face that draws `c`: the first of the chain that has it, else the primary (whose
    // missing-glyph box then shows).
    const FontFace& FaceFor(char32_t c) const;
    bool Covers(char32_t c) const;

    // Shapes text[begin, end) in runs of one face each; clusters index `text`.
    std::vector<ShapedGlyph> Shape(std::u32string_view text, size_t begin, size_t end,
                                   const ShapeOptions& options = {}) const;
    std::vector<ShapedGlyph> Shape(std::u32string_view text,
                                   const ShapeOptions& options = {}) const {
        return Shape(text, 0, text.size(), options);
    }

private:
    std::string m_name;
    std::vector<const FontFace*> m_faces;
};

}  // namespace holo
