/*
 * Splits text into runs by font face and has each run shaped by the face that draws it. FaceFor
 * walks the chain in order, so earlier faces win, and a character none of them has goes to
 * Primary(). Faces are borrowed pointers, so their owner must outlive the Font.
 */
#include "holo/text/Font.h"

#include <hb.h>

namespace holo {

namespace {

// Marks, joiners and variation selectors belong to the character before them; shaping them
// in another face than their base would break the cluster apart.
bool StaysWithPrevious(char32_t c) {
    if (c == 0x200C || c == 0x200D)
        return true;
    if ((c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF))
        return true;
    switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), c)) {
        case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
        case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
        case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
            return true;
        default:
            return false;
    }
}

}  // namespace

Font::Font(std::string name, std::vector<const FontFace*> faces)
    : m_name(std::move(name)), m_faces(std::move(faces)) {}

const FontFace& Font::FaceFor(char32_t c) const {
    for (const FontFace* face : m_faces)
        if (face->HasGlyph(c))
            return *face;
    return Primary();
}

bool Font::Covers(char32_t c) const {
    for (const FontFace* face : m_faces)
        if (face->HasGlyph(c))
            return true;
    return false;
}

std::vector<ShapedGlyph> Font::Shape(std::u32string_view text, size_t begin, size_t end,
                                     const ShapeOptions& options) const {
    std::vector<ShapedGlyph> out;
    end = std::min(end, text.size());
    size_t runStart = begin;
    const FontFace* runFace = nullptr;
    // Goes one step past the last character: there face stays null, which closes the final run.
    // With "ab" in one face and "c" in another, the runs are [0,2) and [2,3).
    for (size_t i = begin; i <= end; ++i) {
        const FontFace* face = nullptr;
        if (i < end) {
            const char32_t c = text[i];
            face = (runFace && StaysWithPrevious(c)) ? runFace : &FaceFor(c);
        }
        if (face != runFace || i == end) {
            if (runFace && i > runStart) {
                // Passes the full text with a range, so cluster values index text itself rather
                // than the run.
                auto glyphs = runFace->Shape(text, runStart, i, options);
                out.insert(out.end(), glyphs.begin(), glyphs.end());
            }
            runFace = face;
            runStart = i;
        }
    }
    return out;
}

}  // namespace holo
