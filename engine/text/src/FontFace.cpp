/*
 * Opens a font file once as a memory mapping and lets FreeType and HarfBuzz read it side by side.
 * HarfBuzz answers for character coverage, features, shaping and advances, while FreeType supplies
 * names, metrics, bitmaps and outlines. Both are opened on the same face of the file, so a glyph
 * index from shaping can go straight to Rasterize or Outline. Metrics, advances and outlines are
 * in em, bitmaps in pixels. Rasterize and Outline are const but overwrite the FreeType face's
 * glyph slot, so calls on one face must not overlap.
 */
#include "holo/text/FontFace.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <hb-ot.h>
#include <hb.h>
#include <spdlog/spdlog.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cmath>

namespace holo {

namespace {

// Faces keep the library alive, so destruction order of static font caches never matters.
struct FreeTypeLibrary {
    FT_Library library = nullptr;
    FreeTypeLibrary() {
        if (FT_Init_FreeType(&library) != 0) {
            library = nullptr;
            spdlog::error("FreeType could not be initialised");
        }
    }
    ~FreeTypeLibrary() {
        if (library)
            FT_Done_FreeType(library);
    }
};

// The static holds only a weak reference: FreeType closes with its last owner, and the next call
// opens it anew. A failed start still returns an object, with a null handle that Load checks.
std::shared_ptr<FreeTypeLibrary> SharedLibrary() {
    static std::weak_ptr<FreeTypeLibrary> weak;
    auto lib = weak.lock();
    if (!lib) {
        lib = std::make_shared<FreeTypeLibrary>();
        weak = lib;
    }
    return lib;
}

// Only a face that loads completely takes a number, starting from 1.
std::atomic<uint32_t> s_nextFaceId{1};

// The length is passed because a string_view need not end in a null character.
hb_tag_t Tag(std::string_view tag) {
    return hb_tag_from_string(tag.data(), static_cast<int>(tag.size()));
}

// --- Curve flattening ---
// Chord deviation of a uniformly subdivided quadratic is |p0 - 2p1 + p2| / (4 n^2); for a cubic
// it is bounded by 3 max|second difference| / (4 n^2). n follows from the tolerance.
struct Flattener {
    std::vector<std::vector<Vec2>>* contours;
    float tolerance;  // font units
    Vec2 pen{0.0f};

    // Solves deviation / (4 n^2) <= tolerance for n. A numerator of 200 with a tolerance of 2
    // gives sqrt(200 / 8) = 5 segments. The upper limit of 256 bounds the point count for huge
    // curves or tiny tolerances.
    static int Segments(float deviationNumerator, float tolerance) {
        if (deviationNumerator <= 0)
            return 1;
        const float n = std::ceil(std::sqrt(deviationNumerator / (4.0f * tolerance)));
        return std::clamp(static_cast<int>(n), 1, 256);
    }
    // Repeated points are dropped, so no zero-length edge arises between neighbours. A contour
    // must be open already, which MoveTo ensures.
    void Add(Vec2 p) {
        auto& c = contours->back();
        if (c.empty() || c.back() != p)
            c.push_back(p);
        pen = p;
    }
};

Vec2 ToVec(const FT_Vector* v) {
    return {static_cast<float>(v->x), static_cast<float>(v->y)};
}

// Starts a new contour. Like the other callbacks it returns 0, since any other value makes
// FreeType stop decomposing.
int MoveTo(const FT_Vector* to, void* user) {
    auto* f = static_cast<Flattener*>(user);
    f->contours->emplace_back();
    f->Add(ToVec(to));
    return 0;
}

int LineTo(const FT_Vector* to, void* user) {
    static_cast<Flattener*>(user)->Add(ToVec(to));
    return 0;
}

// The start point is already in the contour, so sampling begins at i = 1. At i = n, t is 1 and u
// is 0, which lands exactly on the end point.
int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
    auto* f = static_cast<Flattener*>(user);
    const Vec2 p0 = f->pen, p1 = ToVec(control), p2 = ToVec(to);
    const int n = Flattener::Segments(glm::length(p0 - 2.0f * p1 + p2), f->tolerance);
    for (int i = 1; i <= n; ++i) {
        const float t = static_cast<float>(i) / n, u = 1 - t;
        f->Add(u * u * p0 + 2 * u * t * p1 + t * t * p2);
    }
    return 0;
}

int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto* f = static_cast<Flattener*>(user);
    const Vec2 p0 = f->pen, p1 = ToVec(c1), p2 = ToVec(c2), p3 = ToVec(to);
    // The larger second difference of the two control-point triples bounds the whole cubic.
    // Passing three times its length lets Segments serve both curve kinds.
    const float m = std::max(glm::length(p0 - 2.0f * p1 + p2), glm::length(p1 - 2.0f * p2 + p3));
    const int n = Flattener::Segments(3.0f * m, f->tolerance);
    for (int i = 1; i <= n; ++i) {
        const float t = static_cast<float>(i) / n, u = 1 - t;
        f->Add(u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3);
    }
    return 0;
}

}  // namespace

struct FontFace::Impl {
    std::shared_ptr<FreeTypeLibrary> library;
    void* map = nullptr;  // the font file, mapped read-only
    size_t mapSize = 0;
    FT_Face face = nullptr;
    hb_blob_t* blob = nullptr;
    hb_face_t* hbFace = nullptr;
    hb_font_t* hbFont = nullptr;
    // Strike 0 is stored as -1 and strike 2 as -3, so neither can be confused with 0, which means
    // nothing is selected yet. Rasterize compares against this to avoid selecting the same size
    // again.
    int pixelSize = 0;  // > 0: pixel size set; < 0: -1 - selected strike

    // The order matters: font, face and blob go before the mapping they read, which is released
    // last. The library member is destroyed after this body, so it is still open for FT_Done_Face.
    // The null checks let a half-finished Load clean up through here.
    ~Impl() {
        if (hbFont)
            hb_font_destroy(hbFont);
        if (hbFace)
            hb_face_destroy(hbFace);
        if (blob)
            hb_blob_destroy(blob);
        if (face)
            FT_Done_Face(face);
        if (map)
            ::munmap(map, mapSize);
    }
};

FontFace::FontFace() : m_impl(std::make_unique<Impl>()) {}
FontFace::~FontFace() = default;

// Gives nullptr, with a log line for file and font errors, when no usable face results. A family
// name that matches takes precedence over faceIndex; without a match the index decides.
std::unique_ptr<FontFace> FontFace::Load(const std::filesystem::path& file, int faceIndex,
                                         std::string_view family) {
    // Created first so that each early return below releases whatever has been acquired up to
    // then.
    std::unique_ptr<FontFace> font(new FontFace());
    Impl& impl = *font->m_impl;
    impl.library = SharedLibrary();
    if (!impl.library->library)
        return nullptr;

    // The file is mapped, not read: fallback faces (a colour emoji font is 10 MB) load inside
    // a frame, and only the pages shaping and rasterising touch are read.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    // An empty file is refused here, as a mapping of length zero is an error.
    if (fd < 0 || ::fstat(fd, &info) != 0 || info.st_size <= 0) {
        if (fd >= 0)
            ::close(fd);
        spdlog::error("Font file {} cannot be opened", file.string());
        return nullptr;
    }
    // The mapping stays valid after the descriptor is closed, so the descriptor is needed only for
    // this call.
    void* mapped =
        ::mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED) {
        spdlog::error("Font file {} cannot be mapped", file.string());
        return nullptr;
    }
    // Handed to Impl before any parsing, so a file that turns out not to be a font is still
    // unmapped.
    impl.map = mapped;
    impl.mapSize = static_cast<size_t>(info.st_size);
    const auto* data = static_cast<const FT_Byte*>(impl.map);
    const auto size = static_cast<FT_Long>(impl.mapSize);

    // A face index of -1 only asks FreeType how many faces the file holds; the probe cannot be
    // used for glyphs.
    FT_Face probe = nullptr;
    if (FT_New_Memory_Face(impl.library->library, data, size, -1, &probe) != 0) {
        spdlog::error("Font file {} is not a font FreeType can read", file.string());
        return nullptr;
    }
    const int faceCount = static_cast<int>(probe->num_faces);
    FT_Done_Face(probe);

    // Out-of-range indices are pulled in: with 3 faces, 7 becomes 2 and -1 becomes 0.
    int chosen = std::clamp(faceIndex, 0, std::max(0, faceCount - 1));
    if (!family.empty()) {
        // The first face with exactly this family name wins. Styles are not compared, and a face
        // that does not open is skipped.
        for (int i = 0; i < faceCount; ++i) {
            FT_Face f = nullptr;
            if (FT_New_Memory_Face(impl.library->library, data, size, i, &f) != 0)
                continue;
            const bool match = f->family_name && family == f->family_name;
            FT_Done_Face(f);
            if (match) {
                chosen = i;
                break;
            }
        }
    }
    if (FT_New_Memory_Face(impl.library->library, data, size, chosen, &impl.face) != 0) {
        spdlog::error("Font file {} face {} cannot be loaded", file.string(), chosen);
        return nullptr;
    }
    // Colour emoji faces carry bitmap strikes only; they are scaled from the nearest strike.
    font->m_color =
        FT_HAS_COLOR(impl.face) && !FT_IS_SCALABLE(impl.face) && impl.face->num_fixed_sizes > 0;
    // Without colour strikes, Rasterize and Outline both depend on outlines, so a plain bitmap
    // font is refused.
    if (!FT_IS_SCALABLE(impl.face) && !font->m_color) {
        spdlog::error("Font file {} has no outlines", file.string());
        return nullptr;
    }

    // HarfBuzz reads the mapping in place without a copy. No destroy callback is given because
    // Impl owns the memory.
    impl.blob =
        hb_blob_create(static_cast<const char*>(impl.map), static_cast<unsigned>(impl.mapSize),
                       HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    impl.hbFace = hb_face_create(impl.blob, static_cast<unsigned>(chosen));
    impl.hbFont = hb_font_create(impl.hbFace);
    hb_ot_font_set_funcs(impl.hbFont);
    // With the scale equal to the units per em, HarfBuzz reports positions in font units, and
    // dividing by em gives em: 1024 of 2048 units is 0.5. The fallback of 1000 keeps that division
    // valid when FreeType reports no units.
    const int upem = impl.face->units_per_EM > 0 ? impl.face->units_per_EM : 1000;
    hb_font_set_scale(impl.hbFont, upem, upem);

    font->m_file = file;
    font->m_faceIndex = chosen;
    font->m_family = impl.face->family_name ? impl.face->family_name : "";
    font->m_style = impl.face->style_name ? impl.face->style_name : "";
    font->m_id = s_nextFaceId++;
    font->m_unitsPerEm = static_cast<float>(upem);
    const float em = font->m_unitsPerEm;
    font->m_metrics.ascender = impl.face->ascender / em;
    // FreeType measures the descender as negative below the baseline. Negated, it can be added to
    // the ascender: 800 and -200 of 1000 units give 0.8 + 0.2 = 1.0 as the fallback line height.
    font->m_metrics.descender = -impl.face->descender / em;
    font->m_metrics.lineHeight = impl.face->height / em;
    if (font->m_metrics.lineHeight <= 0)
        font->m_metrics.lineHeight = font->m_metrics.ascender + font->m_metrics.descender;
    return font;
}

// A missing character gives 0, which is also the index of the font's missing-glyph box.
uint32_t FontFace::GlyphIndex(char32_t c) const {
    hb_codepoint_t glyph = 0;
    return hb_font_get_nominal_glyph(m_impl->hbFont, c, &glyph) ? glyph : 0;
}

bool FontFace::HasFeature(std::string_view tag) const {
    const hb_tag_t wanted = Tag(tag);
    for (hb_tag_t table : {HB_OT_TAG_GSUB, HB_OT_TAG_GPOS}) {
        hb_tag_t tags[256];
        // Goes in as the array's capacity and comes back as the number of tags written, so it is
        // set afresh for each table.
        unsigned count = 256;
        hb_ot_layout_table_get_feature_tags(m_impl->hbFace, table, 0, &count, tags);
        if (std::find(tags, tags + count, wanted) != tags + count)
            return true;
    }
    return false;
}

std::vector<ShapedGlyph> FontFace::Shape(std::u32string_view text, size_t begin, size_t end,
                                         const ShapeOptions& options,
                                         const RunProperties& run) const {
    std::vector<ShapedGlyph> out;
    end = std::min(end, text.size());
    if (begin >= end)
        return out;
    hb_buffer_t* buffer = hb_buffer_create();
    // The whole text is passed, not just the range, so letters at a run's edge still take the
    // joined forms their neighbours call for. Clusters are therefore indices into the full text,
    // which VisualLine relies on when it picks glyphs by character range.
    hb_buffer_add_utf32(buffer, reinterpret_cast<const uint32_t*>(text.data()),
                        static_cast<int>(text.size()), static_cast<unsigned>(begin),
                        static_cast<int>(end - begin));
    hb_buffer_set_direction(buffer, run.rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    if (run.script != 0)
        hb_buffer_set_script(buffer, static_cast<hb_script_t>(run.script));
    // Fills in only what is still unset, such as the language, or the script when the run gives 0.
    // The direction set above is kept.
    hb_buffer_guess_segment_properties(buffer);
    std::vector<hb_feature_t> features;
    // The range from 0 to the largest unsigned value applies the feature to the entire buffer.
    if (options.tabularFigures)
        features.push_back({Tag("tnum"), 1, 0, static_cast<unsigned>(-1)});
    hb_shape(m_impl->hbFont, buffer, features.data(), static_cast<unsigned>(features.size()));

    unsigned count = 0;
    // Both arrays belong to the buffer, so the glyphs are copied out before it is destroyed.
    // Right-to-left runs already arrive in left-to-right display order.
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    out.reserve(count);
    const float em = m_unitsPerEm;
    for (unsigned i = 0; i < count; ++i) {
        ShapedGlyph g;
        g.face = this;
        g.glyph = info[i].codepoint;
        g.cluster = info[i].cluster;
        g.advance = pos[i].x_advance / em;
        g.offset = {pos[i].x_offset / em, pos[i].y_offset / em};
        // Tells only the direction; ShapeParagraph replaces it with the run's real level.
        g.level = run.rightToLeft ? 1 : 0;
        out.push_back(g);
    }
    hb_buffer_destroy(buffer);
    return out;
}

namespace {

// A colour strike's glyph (premultiplied BGRA) scaled to `scale` by area averaging, as
// straight-alpha RGBA.
GlyphBitmap ScaleColorBitmap(const FT_GlyphSlot slot, float scale) {
    const FT_Bitmap& bm = slot->bitmap;
    const int sw = static_cast<int>(bm.width), sh = static_cast<int>(bm.rows);
    GlyphBitmap out;
    out.color = true;
    // At least one pixel each way, so a tiny glyph does not vanish and the divisions below never
    // meet zero.
    out.width = std::max(1, static_cast<int>(std::lround(sw * scale)));
    out.height = std::max(1, static_cast<int>(std::lround(sh * scale)));
    out.left = static_cast<int>(std::lround(slot->bitmap_left * scale));
    out.top = static_cast<int>(std::lround(slot->bitmap_top * scale));
    out.pixels.assign(static_cast<size_t>(out.width) * out.height * 4, 0);
    // Source pixels per output pixel, taken from the rounded size rather than from `scale`, so the
    // output spans the full source.
    const float fx = static_cast<float>(sw) / out.width, fy = static_cast<float>(sh) / out.height;
    for (int y = 0; y < out.height; ++y) {
        // Each output row covers at least one source row, so enlarging repeats rows instead of
        // leaving gaps. Shrinking 3 rows to 2 gives a step of 1.5: row 0 averages source row 0,
        // row 1 averages rows 1 and 2.
        const int y0 = static_cast<int>(y * fy),
                  y1 = std::max(y0 + 1, static_cast<int>((y + 1) * fy));
        for (int x = 0; x < out.width; ++x) {
            const int x0 = static_cast<int>(x * fx),
                      x1 = std::max(x0 + 1, static_cast<int>((x + 1) * fx));
            float sum[4] = {0, 0, 0, 0};
            int count = 0;
            for (int sy = y0; sy < std::min(y1, sh); ++sy)
                for (int sx = x0; sx < std::min(x1, sw); ++sx) {
                    // Rows are pitch bytes apart, which may be more than the width times four.
                    const uint8_t* p = bm.buffer + static_cast<ptrdiff_t>(sy) * bm.pitch + sx * 4;
                    for (int k = 0; k < 4; ++k) sum[k] += p[k];
                    ++count;
                }
            if (count == 0)
                continue;
            uint8_t* d = out.pixels.data() + (static_cast<size_t>(y) * out.width + x) * 4;
            // Averaging happens while the colours are premultiplied, so transparent neighbours do
            // not darken an edge. One opaque red and one clear pixel average to red 127.5 and
            // alpha 127.5; dividing by alpha restores red 255, with alpha stored as 128.
            const float a = sum[3] / count;
            // Fully clear pixels keep the zeros they were filled with, and the division by alpha
            // is avoided.
            if (a <= 0)
                continue;
            // BGRA premultiplied in, RGBA straight out.
            d[0] = static_cast<uint8_t>(std::clamp(sum[2] / count * 255.0f / a, 0.0f, 255.0f));
            d[1] = static_cast<uint8_t>(std::clamp(sum[1] / count * 255.0f / a, 0.0f, 255.0f));
            d[2] = static_cast<uint8_t>(std::clamp(sum[0] / count * 255.0f / a, 0.0f, 255.0f));
            d[3] = static_cast<uint8_t>(std::lround(a));
        }
    }
    return out;
}

}  // namespace

// An empty optional means failure, while a bitmap of zero size is a valid blank glyph such as a
// space. The size is limited to 1 to 1024 pixels before use.
std::optional<GlyphBitmap> FontFace::Rasterize(uint32_t glyph, int pixelSize) const {
    Impl& impl = *m_impl;
    pixelSize = std::clamp(pixelSize, 1, 1024);
    if (m_color) {
        // The smallest strike at least as large as asked, else the largest.
        int best = 0;
        // With strikes 32, 64 and 128, a request for 48 moves from 32 to 64 and stays there, since
        // 128 is larger than needed. A request for 200 climbs to 128.
        for (int i = 0; i < impl.face->num_fixed_sizes; ++i) {
            const int ppem = static_cast<int>(impl.face->available_sizes[i].y_ppem >> 6);
            const int bestPpem = static_cast<int>(impl.face->available_sizes[best].y_ppem >> 6);
            if ((ppem >= pixelSize && (bestPpem < pixelSize || ppem < bestPpem)) ||
                (bestPpem < pixelSize && ppem > bestPpem))
                best = i;
        }
        if (impl.pixelSize != -1 - best) {
            if (FT_Select_Size(impl.face, best) != 0)
                return {};
            impl.pixelSize = -1 - best;
        }
        if (FT_Load_Glyph(impl.face, glyph, FT_LOAD_COLOR) != 0)
            return {};
        FT_GlyphSlot slot = impl.face->glyph;
        // ScaleColorBitmap reads four bytes per pixel, so any other bitmap format is turned away.
        if (slot->format != FT_GLYPH_FORMAT_BITMAP || slot->bitmap.pixel_mode != FT_PIXEL_MODE_BGRA)
            return {};
        // Strike sizes are in 1/64 pixel. A request for 32 from a strike of 128 scales by 0.25.
        const float strike = static_cast<float>(impl.face->available_sizes[best].y_ppem) / 64.0f;
        if (slot->bitmap.width == 0 || slot->bitmap.rows == 0)
            return GlyphBitmap{};
        return ScaleColorBitmap(slot, pixelSize / std::max(strike, 1.0f));
    }
    // The width argument of 0 makes it equal to the height. The size is remembered only once
    // FreeType has accepted it.
    if (impl.pixelSize != pixelSize) {
        if (FT_Set_Pixel_Sizes(impl.face, 0, static_cast<FT_UInt>(pixelSize)) != 0)
            return {};
        impl.pixelSize = pixelSize;
    }
    // Embedded bitmaps of some CJK fonts look unlike their outlines; always render outlines.
    if (FT_Load_Glyph(impl.face, glyph, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT) != 0)
        return {};
    FT_GlyphSlot slot = impl.face->glyph;
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0)
        return {};
    const FT_Bitmap& bm = slot->bitmap;
    GlyphBitmap out;
    out.width = static_cast<int>(bm.width);
    out.height = static_cast<int>(bm.rows);
    out.left = slot->bitmap_left;
    out.top = slot->bitmap_top;
    out.pixels.resize(static_cast<size_t>(out.width) * out.height);
    // Copied row by row, because FreeType may pad its rows while the result is tightly packed.
    for (int y = 0; y < out.height; ++y) {
        const uint8_t* row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
        std::copy(row, row + out.width, out.pixels.data() + static_cast<size_t>(y) * out.width);
    }
    return out;
}

// Contours come back in em with their closing edge implied. Colour faces, failed loads and
// malformed outlines give none.
GlyphOutline FontFace::Outline(uint32_t glyph, float tolerance) const {
    GlyphOutline out;
    Impl& impl = *m_impl;
    if (m_color)
        return out;
    // Unscaled loading yields font units whatever pixel size Rasterize last set, and leaves that
    // size in force.
    if (FT_Load_Glyph(impl.face, glyph,
                      FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) != 0 ||
        impl.face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
        return out;
    }
    FT_Outline& outline = impl.face->glyph->outline;
    out.evenOdd = (outline.flags & FT_OUTLINE_EVEN_ODD_FILL) != 0;
    // The tolerance goes from em to the font units of the curve points: 0.002 em of 1000 units is
    // 2. Its floor keeps Segments from dividing by zero.
    Flattener flattener{&out.contours, std::max(tolerance, 1e-5f) * m_unitsPerEm};
    // Zeroed shift and delta leave the coordinates as they are.
    FT_Outline_Funcs funcs{};
    funcs.move_to = MoveTo;
    funcs.line_to = LineTo;
    funcs.conic_to = ConicTo;
    funcs.cubic_to = CubicTo;
    if (FT_Outline_Decompose(&outline, &funcs, &flattener) != 0) {
        spdlog::warn("Glyph {} of {} has a malformed outline", glyph, m_family);
        // Decomposition may stop halfway, so the contours gathered so far are discarded.
        out.contours.clear();
        return out;
    }
    const float scale = 1.0f / m_unitsPerEm;
    // A last point equal to the first is removed while both are still exact font units: a triangle
    // stored as 4 points becomes 3. Contours left with fewer than 3 points enclose no area and are
    // dropped.
    std::erase_if(out.contours, [scale](std::vector<Vec2>& c) {
        if (c.size() > 1 && c.front() == c.back())
            c.pop_back();
        for (Vec2& p : c) p *= scale;
        return c.size() < 3;
    });
    return out;
}

// The glyph's own advance in em, without the kerning or other adjustments that Shape applies.
float FontFace::Advance(uint32_t glyph) const {
    return hb_font_get_glyph_h_advance(m_impl->hbFont, glyph) / m_unitsPerEm;
}

}  // namespace holo
