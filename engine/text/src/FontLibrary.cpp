/*
 * Turns font names into Font objects built from ordered lists of font files, and finds an
 * installed face for a single character on request. Define only records a chain; the first Get
 * walks it through LoadFace and Locate, then caches either the Font or the failure. FaceCovering
 * goes through fontconfig's sorted list instead, but opens files with the same LoadFace, so both
 * paths share one face cache. The library owns the fonts and faces and hands out raw pointers, so
 * it must outlive their users.
 */
#include "holo/text/FontLibrary.h"

#include <fontconfig/fontconfig.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace holo {

namespace {

// The order is the search order, because Locate stops at the first directory that has the file.
// Empty items are skipped, so "/a::/b" gives /a and /b, and an unset variable adds nothing.
std::vector<std::filesystem::path> DefaultDirectories() {
    std::vector<std::filesystem::path> dirs;
    if (const char* env = std::getenv("HOLO_FONT_DIRS")) {
        std::stringstream list(env);
        std::string dir;
        while (std::getline(list, dir, ':'))
            if (!dir.empty())
                dirs.emplace_back(dir);
    }
    if (const char* home = std::getenv("HOME"))
        dirs.push_back(std::filesystem::path(home) / ".local/share/fonts");
    dirs.emplace_back("/usr/local/share/fonts");
    dirs.emplace_back("/usr/share/fonts");
    return dirs;
}

// The .ttc files are collections that can hold several faces, so these sources also carry a family
// name, which LoadFace passes to FontFace::Load and makes part of its cache key.
const FontSource kWqy{"wqy-microhei.ttc", "WenQuanYi Micro Hei"};
const FontSource kUKai{"ukai.ttc", "AR PL UKai CN"};
const FontSource kUMing{"uming.ttc", "AR PL UMing CN"};
const FontSource kDejaVu{"DejaVuSans.ttf"};
const FontSource kDejaVuBold{"DejaVuSans-Bold.ttf"};
const FontSource kInter{"Inter-Regular.otf"};
const FontSource kInterSemiBold{"Inter-SemiBold.otf"};
const FontSource kInterBold{"Inter-Bold.otf"};
const FontSource kIcons{"MaterialIcons-Regular.ttf"};

}  // namespace

std::string FontLibrary::IndexedName(int index) {
    return "Fonts/font" + std::to_string(index);
}

// The system's fonts in fontconfig's order for sans-serif text, with what each covers.
struct FontLibrary::SystemFonts {
    struct Entry {
        std::filesystem::path file;
        int index = 0;
        bool color = false;
        bool outline = true;
        FcCharSet* charset = nullptr;  // owned by `set`
        const FontFace* face = nullptr;
        // Set once a load was tried, so a null `face` with this true means the load failed.
        bool loaded = false;
    };
    FcFontSet* set = nullptr;
    std::vector<Entry> entries;

    SystemFonts() {
        FcConfig* config = FcInitLoadConfigAndFonts();
        if (!config) {
            spdlog::warn("fontconfig could not be initialised; only the shipped fonts are used");
            return;
        }
        FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        // FcFalse turns trimming off: fonts that add no new characters stay listed, and
        // FaceCovering may need one when an earlier font is of the wrong kind.
        set = FcFontSort(config, pattern, FcFalse, nullptr, &result);
        FcPatternDestroy(pattern);
        if (set) {
            for (int i = 0; i < set->nfont; ++i) {
                FcPattern* font = set->fonts[i];
                FcChar8* file = nullptr;
                FcCharSet* charset = nullptr;
                if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch ||
                    FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch)
                    continue;
                Entry e;
                e.file = reinterpret_cast<const char*>(file);
                // A missing index, colour or outline property leaves the Entry default in place:
                // face 0, no colour, outline.
                FcPatternGetInteger(font, FC_INDEX, 0, &e.index);
                FcBool b = FcFalse;
                if (FcPatternGetBool(font, FC_COLOR, 0, &b) == FcResultMatch)
                    e.color = b;
                if (FcPatternGetBool(font, FC_OUTLINE, 0, &b) == FcResultMatch)
                    e.outline = b;
                e.charset = charset;
                entries.push_back(std::move(e));
            }
        }
        FcConfigDestroy(config);
        spdlog::debug("{} system fonts complete the shipped ones", entries.size());
    }
    ~SystemFonts() {
        if (set)
            FcFontSetDestroy(set);
    }
};

FontLibrary::FontLibrary()
    : m_directories(DefaultDirectories()), m_atlas(std::make_unique<GlyphAtlas>()) {
    Define(IndexedName(0), {kWqy, kDejaVu});
    Define(IndexedName(1), {kUKai, kWqy, kDejaVu});
    Define(IndexedName(2), {kUMing, kWqy, kDejaVu});
    Define(IndexedName(3), {kInterBold, kDejaVuBold, kWqy});
    Define(std::string(kUIFont), {kInter, kDejaVu, kWqy});
    Define(std::string(kUIBoldFont), {kInterSemiBold, kDejaVuBold, kWqy});
    // Icons sit among spaces and captions; those fall back to the UI faces.
    Define(std::string(kIconFont), {kIcons, kInter, kWqy});
}

// Defined here because destroying m_system needs the complete SystemFonts type.
FontLibrary::~FontLibrary() = default;

// Forgets the remembered answers, misses included, so characters are searched afresh. System fonts
// already opened stay open.
void FontLibrary::SetSystemFallback(bool enabled) {
    m_systemFallback = enabled;
    m_covering.clear();
}

// Reading the fontconfig setup waits until the first fallback search. If it fails, the object
// stays with no entries and is not built again.
FontLibrary::SystemFonts& FontLibrary::System() {
    if (!m_system)
        m_system = std::make_unique<SystemFonts>();
    return *m_system;
}

const FontFace* FontLibrary::FaceCovering(char32_t c, FaceKind kind, bool color) {
    if (!m_systemFallback)
        return nullptr;
    // Part of the cache key, so that a colour face found for one kind of request does not answer
    // an outline request for the same character.
    const int mode = color ? 2 : (kind == FaceKind::Outline ? 1 : 0);
    const auto key = std::make_pair(c, mode);
    if (auto it = m_covering.find(key); it != m_covering.end())
        return it->second;
    const FontFace* found = nullptr;
    for (SystemFonts::Entry& e : System().entries) {
        if (color ? !e.color : (kind == FaceKind::Outline && (e.color || !e.outline)))
            continue;
        // The charset test opens no file, so only fonts that claim the character are loaded.
        if (!FcCharSetHasChar(e.charset, static_cast<FcChar32>(c)))
            continue;
        if (!e.loaded) {
            e.loaded = true;
            e.face = LoadFace({e.file.string(), "", e.index});
        }
        // The opened face has the last word over fontconfig's description; if it disagrees, the
        // search moves on to the next entry.
        if (e.face && e.face->HasGlyph(c) && (!color || e.face->IsColor()) &&
            (kind == FaceKind::Any || !e.face->IsColor())) {
            found = e.face;
            break;
        }
    }
    // A miss is stored as nullptr too, which spares a full scan each time the character recurs.
    m_covering.emplace(key, found);
    return found;
}

// Logs each character once. The first 32 get their own line, the 33rd triggers the closing message
// and is stored as well, and with 33 stored nothing more is logged or added.
void FontLibrary::ReportUncovered(char32_t c) {
    constexpr size_t kMaxReported = 32;
    if (std::find(m_uncovered.begin(), m_uncovered.end(), c) != m_uncovered.end())
        return;
    if (m_uncovered.size() < kMaxReported)
        spdlog::warn("No installed font has U+{:04X}; it is drawn as a placeholder box",
                     static_cast<uint32_t>(c));
    else if (m_uncovered.size() == kMaxReported)
        spdlog::warn("Further characters no font has are drawn as placeholder boxes, unlogged");
    if (m_uncovered.size() <= kMaxReported)
        m_uncovered.push_back(c);
}

FontLibrary& FontLibrary::Default() {
    static FontLibrary library;
    return library;
}

// Names that failed before are tried again at the next Get, while fonts already built keep their
// faces.
void FontLibrary::SetSearchDirectories(std::vector<std::filesystem::path> directories) {
    m_directories = std::move(directories);
    m_index.clear();
    m_failed.clear();
}

// An absolute path is only checked for existence. Other names must be bare file names, as the
// index is keyed by file name without folders.
std::optional<std::filesystem::path> FontLibrary::Locate(std::string_view file) const {
    const std::filesystem::path wanted(file);
    std::error_code ec;
    if (wanted.is_absolute()) {
        if (std::filesystem::is_regular_file(wanted, ec))
            return wanted;
        return std::nullopt;
    }
    for (const auto& dir : m_directories) {
        // The entry is made even when the directory is missing or unreadable, so files added later
        // stay unseen until SetSearchDirectories clears the index.
        auto [it, fresh] = m_index.try_emplace(dir);
        if (fresh) {
            // One walk per directory; the index answers every later lookup.
            auto walker = std::filesystem::recursive_directory_iterator(
                dir, std::filesystem::directory_options::skip_permission_denied, ec);
            for (auto end = std::filesystem::recursive_directory_iterator(); !ec && walker != end;
                 walker.increment(ec)) {
                if (walker->is_regular_file(ec))
                    it->second.try_emplace(walker->path().filename().string(), walker->path());
            }
            ec.clear();
        }
        if (auto found = it->second.find(wanted.string()); found != it->second.end())
            return found->second;
    }
    return std::nullopt;
}

void FontLibrary::Define(std::string name, std::vector<FontSource> chain) {
    m_failed.erase(name);
    // A Font handed out earlier keeps working; only later lookups see the new chain.
    if (auto it = m_fonts.find(name); it != m_fonts.end()) {
        // Callers hold raw pointers from Get, so the replaced Font is kept alive here instead of
        // being destroyed.
        m_retired.push_back(std::move(it->second));
        m_fonts.erase(it);
    }
    m_definitions[std::move(name)] = std::move(chain);
}

bool FontLibrary::IsDefined(std::string_view name) const {
    return m_definitions.find(name) != m_definitions.end();
}

// Counts upwards from 0 and stops at the first gap: with font0 to font3 defined it gives 4, even
// if font5 exists.
int FontLibrary::IndexedCount() const {
    int count = 0;
    while (IsDefined(IndexedName(count))) ++count;
    return count;
}

// Sources that resolve to the same path, family and index share one FontFace, so kWqy, which
// stands in every built-in chain, is loaded once.
const FontFace* FontLibrary::LoadFace(const FontSource& source) {
    auto path = Locate(source.file);
    if (!path)
        return nullptr;
    const std::string key =
        path->string() + "#" + source.family + "#" + std::to_string(source.faceIndex);
    if (auto it = m_faces.find(key); it != m_faces.end())
        return it->second.get();
    auto face = FontFace::Load(*path, source.faceIndex, source.family);
    const FontFace* raw = face.get();
    m_faces.emplace(key, std::move(face));  // a failed load is remembered as nullptr
    return raw;
}

const Font* FontLibrary::Get(std::string_view name) {
    if (auto it = m_fonts.find(name); it != m_fonts.end())
        return it->second.get();
    if (m_failed.count(name))
        return nullptr;
    auto def = m_definitions.find(name);
    if (def == m_definitions.end()) {
        spdlog::error("Font \"{}\" is not defined", name);
        m_failed.emplace(std::string(name), true);
        return nullptr;
    }
    std::vector<const FontFace*> faces;
    // A missing file is skipped and the rest keep their order: without ukai.ttc, font1 starts with
    // WenQuanYi Micro Hei. Only a chain with no face at all fails.
    for (const FontSource& source : def->second) {
        if (const FontFace* face = LoadFace(source)) {
            faces.push_back(face);
        } else {
            spdlog::warn("Font \"{}\": file {} not found in the font directories", name,
                         source.file);
        }
    }
    if (faces.empty()) {
        spdlog::error("Font \"{}\" has no usable face; set HOLO_FONT_DIRS to its files' folder",
                      name);
        m_failed.emplace(std::string(name), true);
        return nullptr;
    }
    auto font = std::make_unique<Font>(std::string(name), std::move(faces), this);
    const Font* raw = font.get();
    m_fonts.emplace(std::string(name), std::move(font));
    return raw;
}

}  // namespace holo
