#include "holo/text/Font.h"

#include <hb.h>

#include <algorithm>

namespace holo {

namespace {

// Marks, joiners, variation selectors, skin tones, tags and the keycap belong to the character
// before them; shaping them in another face than their base would break the cluster apart.
bool StaysWithPrevious(char32_t c) {
    if (c == 0x200C || c == 0x200D || c == 0x20E3)
        return true;
    if ((c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF))
        return true;
    if ((c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F))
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

// Characters HarfBuzz hides when a face lacks them; no face need be searched for them.
bool DefaultIgnorable(char32_t c) {
    return c == 0x00AD || c == 0x034F || c == 0x061C || (c >= 0x115F && c <= 0x1160) ||
           (c >= 0x17B4 && c <= 0x17B5) || (c >= 0x180B && c <= 0x180F) ||
           (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x206F) || c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) ||
           c == 0xFEFF || c == 0xFFA0 || (c >= 0xFFF0 && c <= 0xFFF8) ||
           (c >= 0x1BCA0 && c <= 0x1BCA3) || (c >= 0x1D173 && c <= 0x1D17A) ||
           (c >= 0xE0000 && c <= 0xE0FFF) || c < 0x20 || (c >= 0x7F && c < 0xA0);
}

// Shown as a colour picture by default (or asked to be, by VS16 after it).
bool EmojiPresentation(char32_t c, char32_t next) {
    if (next == 0xFE0F)
        return true;
    if (c >= 0x1F1E6 && c <= 0x1F1FF)
        return true;
    if (c >= 0x1F300 && c <= 0x1FAFF)
        return c < 0x1F3FB || c > 0x1F3FF;
    if (c >= 0x1F000 && c <= 0x1F2FF)
        return c == 0x1F004 || c == 0x1F0CF || c == 0x1F18E || (c >= 0x1F191 && c <= 0x1F19A) ||
               c == 0x1F201 || c == 0x1F21A || c == 0x1F22F || (c >= 0x1F232 && c <= 0x1F236) ||
               (c >= 0x1F238 && c <= 0x1F23A) || (c >= 0x1F250 && c <= 0x1F251);
    static constexpr char32_t kSingles[] = {
        0x231A, 0x231B, 0x23E9, 0x23EA, 0x23EB, 0x23EC, 0x23F0, 0x23F3, 0x25FD, 0x25FE,
        0x2614, 0x2615, 0x267F, 0x2693, 0x26A1, 0x26AA, 0x26AB, 0x26BD, 0x26BE, 0x26C4,
        0x26C5, 0x26CE, 0x26D4, 0x26EA, 0x26F2, 0x26F3, 0x26F5, 0x26FA, 0x26FD, 0x2705,
        0x270A, 0x270B, 0x2728, 0x274C, 0x274E, 0x2753, 0x2754, 0x2755, 0x2757, 0x2795,
        0x2796, 0x2797, 0x27B0, 0x27BF, 0x2B1B, 0x2B1C, 0x2B50, 0x2B55};
    return (c >= 0x2648 && c <= 0x2653) ||
           std::find(std::begin(kSingles), std::end(kSingles), c) != std::end(kSingles);
}

bool RealScript(hb_script_t s) {
    return s != HB_SCRIPT_COMMON && s != HB_SCRIPT_INHERITED && s != HB_SCRIPT_UNKNOWN;
}

// Script of each character, neutral ones taking their neighbour's (the one before, else the
// first after), so punctuation and digits stay in their word's run.
std::vector<hb_script_t> ResolveScripts(std::u32string_view text, size_t begin, size_t end) {
    hb_unicode_funcs_t* funcs = hb_unicode_funcs_get_default();
    std::vector<hb_script_t> scripts(end - begin);
    hb_script_t last = HB_SCRIPT_COMMON;
    for (size_t i = begin; i < end; ++i) {
        hb_script_t s = hb_unicode_script(funcs, text[i]);
        if (RealScript(s))
            last = s;
        scripts[i - begin] = RealScript(s) ? s : last;
    }
    hb_script_t next = HB_SCRIPT_COMMON;
    for (size_t k = scripts.size(); k > 0; --k) {
        if (RealScript(scripts[k - 1]))
            next = scripts[k - 1];
        else
            scripts[k - 1] = next;
    }
    return scripts;
}

}  // namespace

Font::Font(std::string name, std::vector<const FontFace*> faces, FontFallback* fallback)
    : m_name(std::move(name)), m_faces(std::move(faces)), m_fallback(fallback) {}

const FontFace* Font::FaceFor(char32_t c, FaceKind kind, bool preferColor) const {
    if (preferColor && kind == FaceKind::Any && m_fallback)
        if (const FontFace* face = m_fallback->FaceCovering(c, kind, true))
            return face;
    for (const FontFace* face : m_faces)
        if (face->HasGlyph(c) && (kind == FaceKind::Any || !face->IsColor()))
            return face;
    if (m_fallback && !DefaultIgnorable(c))
        return m_fallback->FaceCovering(c, kind, false);
    return nullptr;
}

ShapedParagraph Font::ShapeParagraph(std::u32string_view text, size_t begin, size_t end,
                                     const ShapeOptions& options, std::span<const size_t> splits,
                                     FaceKind kind) const {
    ShapedParagraph out;
    end = std::min(end, text.size());
    begin = std::min(begin, end);
    out.begin = begin;
    out.end = end;
    out.bidi = ResolveBidi(text.substr(begin, end - begin));
    if (begin == end)
        return out;
    const std::vector<hb_script_t> scripts = ResolveScripts(text, begin, end);

    // Itemise: a new run wherever the level, the script, the face or a split changes.
    std::vector<const FontFace*> faces(end - begin);
    hb_unicode_funcs_t* funcs = hb_unicode_funcs_get_default();
    const FontFace* previous = nullptr;
    for (size_t i = begin; i < end; ++i) {
        const char32_t c = text[i];
        const bool afterJoiner = i > begin && text[i - 1] == 0x200D;
        const FontFace* face = nullptr;
        if (previous &&
            (StaysWithPrevious(c) || DefaultIgnorable(c) || (afterJoiner && previous->HasGlyph(c))))
            face = previous;
        const char32_t next = i + 1 < text.size() ? text[i + 1] : 0;
        const bool emoji = EmojiPresentation(c, next);
        // Spaces, digits and punctuation stay in the face of the word before them, so a
        // script's words and the gaps between them are shaped as one run (not after an
        // emoji: a colour face's space is as wide as its pictures).
        if (!face && previous && !emoji && !RealScript(hb_unicode_script(funcs, c)) &&
            previous->HasGlyph(c) && !previous->IsColor())
            face = previous;
        if (!face) {
            face = FaceFor(c, kind, emoji);
            // A base and what stays with it (a skin tone, a keycap, marks) need one face that
            // has them all; look for it through the faces of the followers.
            size_t last = i + 1;
            while (last < end && StaysWithPrevious(text[last]) && text[last] != 0x200D) ++last;
            auto coversAll = [&](const FontFace* f) {
                if (!f || !f->HasGlyph(c))
                    return false;
                for (size_t k = i + 1; k < last; ++k)
                    if (!DefaultIgnorable(text[k]) && !f->HasGlyph(text[k]))
                        return false;
                return true;
            };
            for (size_t k = i + 1; k < last && !coversAll(face); ++k)
                if (const FontFace* other = FaceFor(text[k], kind, emoji); coversAll(other))
                    face = other;
        }
        if (!face) {
            if (!DefaultIgnorable(c) && m_fallback)
                m_fallback->ReportUncovered(c);
            // The primary's missing-glyph box shows in its place.
            face = DefaultIgnorable(c) && previous ? previous : &Primary();
        }
        faces[i - begin] = face;
        previous = face;
    }
    size_t split = 0;
    for (size_t i = begin; i < end;) {
        while (split < splits.size() && splits[split] <= i) ++split;
        const size_t limit = split < splits.size() ? std::min(splits[split], end) : end;
        const size_t k = i - begin;
        size_t j = i + 1;
        while (j < limit && out.bidi.levels[j - begin] == out.bidi.levels[k] &&
               scripts[j - begin] == scripts[k] && faces[j - begin] == faces[k])
            ++j;
        ShapedRun run;
        run.begin = i;
        run.end = j;
        run.level = out.bidi.levels[k];
        run.face = faces[k];
        run.glyphs =
            run.face->Shape(text, i, j, options,
                            RunProperties{run.level % 2 == 1, static_cast<uint32_t>(scripts[k])});
        for (ShapedGlyph& g : run.glyphs) g.level = run.level;
        out.runs.push_back(std::move(run));
        i = j;
    }
    return out;
}

std::vector<ShapedGlyph> ShapedParagraph::VisualLine(size_t lineBegin, size_t lineEnd) const {
    std::vector<ShapedGlyph> out;
    lineBegin = std::max(lineBegin, begin);
    lineEnd = std::min(lineEnd, end);
    if (lineBegin >= lineEnd)
        return out;
    const std::vector<uint8_t> levels = LineLevels(bidi, lineBegin - begin, lineEnd - begin);
    // Pieces of runs inside the line, at their line level (trailing spaces take the
    // paragraph's).
    struct Piece {
        const ShapedRun* run;
        size_t begin, end;
        uint8_t level;
    };
    std::vector<Piece> pieces;
    for (const ShapedRun& run : runs) {
        const size_t b = std::max(run.begin, lineBegin), e = std::min(run.end, lineEnd);
        for (size_t i = b; i < e;) {
            const uint8_t level = levels[i - lineBegin];
            size_t j = i + 1;
            while (j < e && levels[j - lineBegin] == level) ++j;
            pieces.push_back({&run, i, j, level});
            i = j;
        }
    }
    std::vector<uint8_t> pieceLevels;
    pieceLevels.reserve(pieces.size());
    for (const Piece& p : pieces) pieceLevels.push_back(p.level);
    for (size_t index : VisualRunOrder(pieceLevels)) {
        const Piece& p = pieces[index];
        const size_t first = out.size();
        for (const ShapedGlyph& g : p.run->glyphs)
            if (g.cluster >= p.begin && g.cluster < p.end) {
                out.push_back(g);
                out.back().level = p.level;
            }
        if (p.level % 2 != p.run->level % 2)
            std::reverse(out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
    }
    return out;
}

std::vector<ShapedGlyph> Font::Shape(std::u32string_view text, size_t begin, size_t end,
                                     const ShapeOptions& options, FaceKind kind) const {
    const ShapedParagraph paragraph = ShapeParagraph(text, begin, end, options, {}, kind);
    return paragraph.VisualLine(paragraph.begin, paragraph.end);
}

}  // namespace holo
