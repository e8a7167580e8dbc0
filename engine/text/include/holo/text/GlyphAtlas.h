// Rasterised glyphs packed into square pages of coverage (one byte a pixel), keyed by face,
// glyph and whole pixel size; colour glyphs (emoji) go to pages of their own, RGBA. Text is
// rasterised at the size it is shown at, so it is crisp without a distance-field shader; the "Text"
// shader (alpha from the texture) draws it.
//
// Pages are stored bottom row first like textures (v = 0 at the bottom). A page's version
// grows whenever glyphs are added; PageTexture() refreshes its texture only then. Pages are
// never repacked: an AtlasGlyph stays valid for the atlas's life. The atlas owns its page
// textures and drops them when the graphics device shuts down. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "holo/core/Math.h"
#include "holo/render/Image.h"
#include "holo/render/Texture.h"
#include "holo/text/FontFace.h"

namespace holo {

struct AtlasGlyph {
    int page = -1;     // -1: nothing to draw (blank glyph, or the atlas is full)
    int x = 0, y = 0;  // lower-left pixel of the bitmap in its page
    int width = 0, height = 0;
    int left = 0;        // pixels from the pen position to the bitmap's left edge
    int top = 0;         // pixels from the baseline up to the bitmap's top edge
    Vec2 uvMin{0.0f};    // lower-left
    Vec2 uvMax{0.0f};    // upper-right
    bool color = false;  // on a colour page: drawn as it is, tinted only in alpha
};

class GlyphAtlas {
public:
    explicit GlyphAtlas(int pageSize = 1024, int padding = 2, int maxPages = 16);
    ~GlyphAtlas();
    GlyphAtlas(const GlyphAtlas&) = delete;
    GlyphAtlas& operator=(const GlyphAtlas&) = delete;

    // Rasterises on first request. The reference stays valid for the atlas's life.
    const AtlasGlyph& Get(const FontFace& face, uint32_t glyph, int pixelSize);

    int PageSize() const { return m_pageSize; }
    int PageCount() const { return static_cast<int>(m_pages.size()); }
    // Coverage, one byte a pixel; a colour page's RGBA, four.
    const std::vector<uint8_t>& PagePixels(int page) const { return m_pages.at(page).pixels; }
    bool PageIsColor(int page) const { return m_pages.at(page).color; }
    uint64_t PageVersion(int page) const { return m_pages.at(page).version; }
    // White with the coverage as alpha, the form textures and pictures take.
    Image PageImage(int page) const;
    // The page as a texture (white, coverage in alpha), up to date with the page.
    std::shared_ptr<Texture2D> PageTexture(int page);
    std::size_t GlyphCount() const { return m_glyphs.size(); }

private:
    struct Shelf {
        int y = 0, height = 0, x = 0;
    };
    struct Page {
        std::vector<uint8_t> pixels;
        std::vector<Shelf> shelves;
        int top = 0;  // first free row above the shelves
        uint64_t version = 1;
        bool color = false;
    };
    bool Place(int width, int height, bool color, int& page, int& x, int& y);

    int m_pageSize;
    int m_padding;
    int m_maxPages;
    bool m_fullReported = false;
    std::vector<Page> m_pages;
    struct PageTextureSlot {
        std::shared_ptr<Texture2D> texture;
        uint64_t version = 0;
    };
    std::vector<PageTextureSlot> m_textures;
    class GraphicsDevice* m_hookDevice = nullptr;
    uint64_t m_hook = 0;
    void DropTextures();
    std::map<std::tuple<uint32_t, uint32_t, int>, AtlasGlyph> m_glyphs;
};

}  // namespace holo
