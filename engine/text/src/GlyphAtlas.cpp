/*
 * Packs rasterized glyphs into square pages in memory and mirrors those pages into textures. Get
 * rasterizes a glyph once, lets Place find room for it, copies the pixels and raises the page's
 * version; PageTexture compares that version with its own copy and refreshes the texture only when
 * they differ. The pages are the master copy, so textures can be dropped when the graphics device
 * shuts down and rebuilt later. Glyphs are not evicted, so space once taken stays taken.
 */
#include "holo/text/GlyphAtlas.h"

#include <spdlog/spdlog.h>

#include "holo/render/GraphicsDevice.h"

#include <algorithm>

namespace holo {

GlyphAtlas::GlyphAtlas(int pageSize, int padding, int maxPages)
    : m_pageSize(std::max(64, pageSize)),
      m_padding(std::max(0, padding)),
      m_maxPages(std::max(1, maxPages)) {}

// Finds room on a shelf, a row of glyphs of similar height, and adds a shelf or page when none
// fits. Padding goes before the glyph on both axes: with padding 1, a 10x20 glyph takes 11x21, the
// first one lands at (1, 1) and the next on that shelf at x = 12. Returns false when the glyph
// exceeds a page or the page limit is reached.
bool GlyphAtlas::Place(int width, int height, bool color, int& pageIndex, int& x, int& y) {
    const int w = width + m_padding, h = height + m_padding;
    if (w > m_pageSize || h > m_pageSize)
        return false;
    // The extra round past the last page creates a new one, where any glyph that passed the size
    // check fits.
    for (size_t p = 0; p < m_pages.size() + 1; ++p) {
        if (p == m_pages.size()) {
            if (static_cast<int>(m_pages.size()) >= m_maxPages)
                return false;
            Page page;
            page.color = color;
            page.pixels.assign(static_cast<size_t>(m_pageSize) * m_pageSize * (color ? 4 : 1), 0);
            m_pages.push_back(std::move(page));
        }
        Page& page = m_pages[p];
        // Colour pages hold four bytes per pixel and the others one, so the two kinds cannot mix.
        if (page.color != color)
            continue;
        // Best-fitting shelf: tall enough, not much taller, with room left on the row.
        Shelf* best = nullptr;
        for (Shelf& shelf : page.shelves) {
            // The height limit keeps low glyphs from wasting tall shelves: for h = 21 it accepts
            // shelves from 21 to 30 high.
            if (shelf.height >= h && shelf.height <= h + h / 3 + 2 && shelf.x + w <= m_pageSize &&
                (!best || shelf.height < best->height)) {
                best = &shelf;
            }
        }
        if (!best && page.top + h <= m_pageSize) {
            page.shelves.push_back({page.top, h, 0});
            page.top += h;
            best = &page.shelves.back();
        }
        if (!best)
            continue;
        pageIndex = static_cast<int>(p);
        x = best->x + m_padding;
        y = best->y + m_padding;
        best->x += w;
        return true;
    }
    return false;
}

const AtlasGlyph& GlyphAtlas::Get(const FontFace& face, uint32_t glyph, int pixelSize) {
    const auto key = std::make_tuple(face.Id(), glyph, pixelSize);
    if (auto it = m_glyphs.find(key); it != m_glyphs.end())
        return it->second;

    AtlasGlyph entry;
    if (auto bitmap = face.Rasterize(glyph, pixelSize)) {
        entry.left = bitmap->left;
        entry.top = bitmap->top;
        entry.width = bitmap->width;
        entry.height = bitmap->height;
        // Glyphs without pixels, such as spaces, keep their metrics but take no room.
        if (bitmap->width > 0 && bitmap->height > 0) {
            int page = 0, x = 0, y = 0;
            if (Place(bitmap->width, bitmap->height, bitmap->color, page, x, y)) {
                Page& target = m_pages[page];
                const size_t bpp = bitmap->color ? 4 : 1;
                // Bitmap rows come top first; pages are stored bottom row first.
                for (int row = 0; row < bitmap->height; ++row) {
                    const uint8_t* src =
                        bitmap->pixels.data() + static_cast<size_t>(row) * bitmap->width * bpp;
                    // With y = 5 and height 3, bitmap row 0 goes to page row 7 and row 2 to page
                    // row 5.
                    const int dstRow = y + bitmap->height - 1 - row;
                    std::copy(src, src + bitmap->width * bpp,
                              target.pixels.data() +
                                  (static_cast<size_t>(dstRow) * m_pageSize + x) * bpp);
                }
                ++target.version;
                entry.color = bitmap->color;
                entry.page = page;
                entry.x = x;
                entry.y = y;
                const float s = static_cast<float>(m_pageSize);
                entry.uvMin = {x / s, y / s};
                entry.uvMax = {(x + bitmap->width) / s, (y + bitmap->height) / s};
            } else if (bitmap->width + m_padding > m_pageSize ||
                       bitmap->height + m_padding > m_pageSize) {
                spdlog::warn("Glyph {} of {} at {} px is larger than an atlas page; not drawn",
                             glyph, face.FamilyName(), pixelSize);
            } else if (!m_fullReported) {
                m_fullReported = true;
                spdlog::warn(
                    "Glyph atlas is full ({} pages of {} px); further glyphs are not drawn",
                    m_maxPages, m_pageSize);
            }
        }
    }
    // Stored even when rasterizing or placing failed, so such a glyph is neither retried nor
    // reported again.
    return m_glyphs.emplace(key, entry).first->second;
}

GlyphAtlas::~GlyphAtlas() {
    // The hook captures `this`, so it must go before the atlas does. Comparing with the current
    // device first avoids calling one that is already gone.
    if (m_hookDevice && GraphicsDevice::Current() == m_hookDevice)
        m_hookDevice->RemoveShutdownHook(m_hook);
}

void GlyphAtlas::DropTextures() {
    m_textures.clear();
    // Makes the next PageTexture call register a hook with whatever device is current then.
    m_hookDevice = nullptr;
}

std::shared_ptr<Texture2D> GlyphAtlas::PageTexture(int page) {
    if (page < 0 || page >= PageCount())
        return nullptr;
    if (GraphicsDevice* device = GraphicsDevice::Current(); device && device != m_hookDevice) {
        // Textures must not outlive the device that holds their GPU copies.
        m_hookDevice = device;
        m_hook = device->AddShutdownHook([this] { DropTextures(); });
    }
    if (m_textures.size() < m_pages.size())
        m_textures.resize(m_pages.size());
    PageTextureSlot& slot = m_textures[page];
    if (!slot.texture) {
        slot.texture = std::make_shared<Texture2D>(m_pageSize, m_pageSize);
        slot.texture->name = "GlyphAtlas" + std::to_string(page);
        slot.texture->filterMode = FilterMode::Bilinear;
        slot.texture->wrapMode = TextureWrap::Clamp;
        // Coverage pages write alpha only, so the white set here remains as their colour.
        slot.texture->MutableImage().Fill(Rgba8{255, 255, 255, 0});
        slot.version = 0;
    }
    // The whole page is copied, so many glyphs added between two calls cost a single refresh.
    if (slot.version != m_pages[page].version) {
        const std::vector<uint8_t>& coverage = m_pages[page].pixels;
        uint8_t* rgba = slot.texture->MutableImage().pixels.data();
        if (m_pages[page].color)
            std::copy(coverage.begin(), coverage.end(), rgba);
        else
            for (size_t i = 0; i < coverage.size(); ++i) rgba[i * 4 + 3] = coverage[i];
        slot.texture->Apply();
        slot.version = m_pages[page].version;
    }
    return slot.texture;
}

// Works from the stored pixels without a device. A page out of range throws std::out_of_range,
// where PageTexture returns null.
Image GlyphAtlas::PageImage(int page) const {
    const Page& p = m_pages.at(page);
    Image image(m_pageSize, m_pageSize, Rgba8{255, 255, 255, 0});
    if (p.color) {
        std::copy(p.pixels.begin(), p.pixels.end(), image.pixels.data());
        return image;
    }
    for (size_t i = 0; i < p.pixels.size(); ++i) image.pixels[i * 4 + 3] = p.pixels[i];
    return image;
}

}  // namespace holo
