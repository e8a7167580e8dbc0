// Fonts by resource name, and the glyph atlas they draw from.
//
// Built-in names:
//   "Fonts/font0" .. "Fonts/font3"  the selectable fonts (index table of labels and 3D text);
//                                   0..2 are Chinese faces (WenQuanYi Micro Hei, AR PL UKai,
//                                   AR PL UMing), 3 is Inter Bold with Chinese fallback
//   "Fonts/UI", "Fonts/UIBold"      Inter, then DejaVu Sans, then WenQuanYi Micro Hei
//   "Fonts/Icons"                   Material Icons (ligature names such as "arrow_back", or
//                                   its private-use codepoints)
// Font files are looked up by file name in the search directories: $HOLO_FONT_DIRS
// (colon-separated) first, then ~/.local/share/fonts, /usr/local/share/fonts, /usr/share/fonts.
// Define() replaces or adds a name, for deployments that ship other files.
//
// These chains are the shipped faces. A character none of them has is drawn from the system's
// fonts that cover it, in fontconfig's order of preference for sans-serif text (Arabic, Thai,
// Devanagari, emoji...): colour emoji for 2D text where a colour face is installed, outline
// faces only for 3D text. A character no installed face has shows the missing-glyph box and is
// logged once.
//
// The library owns faces, fonts and the atlas; pointers it returns stay valid for its life.
// Faces are loaded on first use. Main thread only.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "holo/text/Font.h"
#include "holo/text/GlyphAtlas.h"

namespace holo {

struct FontSource {
    std::string file;    // file name (searched) or absolute path
    std::string family;  // member of a collection to pick; empty: faceIndex
    int faceIndex = 0;
};

class FontLibrary : public FontFallback {
public:
    static constexpr std::string_view kUIFont = "Fonts/UI";
    static constexpr std::string_view kUIBoldFont = "Fonts/UIBold";
    static constexpr std::string_view kIconFont = "Fonts/Icons";
    // "Fonts/font{index}".
    static std::string IndexedName(int index);

    FontLibrary();
    ~FontLibrary() override;
    FontLibrary(const FontLibrary&) = delete;
    FontLibrary& operator=(const FontLibrary&) = delete;

    // The process-wide library the UI and the 3D text use.
    static FontLibrary& Default();

    void SetSearchDirectories(std::vector<std::filesystem::path> directories);
    const std::vector<std::filesystem::path>& SearchDirectories() const { return m_directories; }
    // Full path of a font file name in the search directories.
    std::optional<std::filesystem::path> Locate(std::string_view file) const;

    // Adds or replaces a font name; a font already handed out keeps its faces.
    void Define(std::string name, std::vector<FontSource> chain);
    bool IsDefined(std::string_view name) const;

    // The font of a name; nullptr (one error line per name) when unknown or no file is found.
    const Font* Get(std::string_view name);
    const Font* GetIndexed(int index) { return Get(IndexedName(index)); }
    // Number of consecutive "Fonts/font{i}" names from 0.
    int IndexedCount() const;

    GlyphAtlas& Atlas() { return *m_atlas; }

    // Whether the system's fonts complete the chains (on unless switched off; tests of the
    // shipped chains switch it off).
    void SetSystemFallback(bool enabled);
    bool SystemFallback() const { return m_systemFallback; }
    const FontFace* FaceCovering(char32_t c, FaceKind kind, bool color) override;
    void ReportUncovered(char32_t c) override;
    // Characters reported as covered by no face, in the order first met.
    const std::vector<char32_t>& Uncovered() const { return m_uncovered; }

private:
    const FontFace* LoadFace(const FontSource& source);
    struct SystemFonts;
    SystemFonts& System();

    std::vector<std::filesystem::path> m_directories;
    mutable std::map<std::filesystem::path, std::map<std::string, std::filesystem::path>> m_index;
    std::map<std::string, std::vector<FontSource>, std::less<>> m_definitions;
    std::map<std::string, std::unique_ptr<Font>, std::less<>> m_fonts;
    std::vector<std::unique_ptr<Font>> m_retired;
    std::map<std::string, bool, std::less<>> m_failed;
    std::map<std::string, std::unique_ptr<FontFace>> m_faces;  // key: path + face selector
    std::unique_ptr<GlyphAtlas> m_atlas;
    bool m_systemFallback = true;
    std::unique_ptr<SystemFonts> m_system;
    std::map<std::pair<char32_t, int>, const FontFace*> m_covering;
    std::vector<char32_t> m_uncovered;
};

}  // namespace holo
