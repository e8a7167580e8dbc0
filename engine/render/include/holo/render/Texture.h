// Textures: Texture2D (pixels in memory, uploaded on Apply) and RenderTexture (a render target
// with optional depth that cameras draw into and that can be read back).
//
// Shared-owned (std::shared_ptr). The GPU half is created lazily by the graphics device when a
// texture is first used and released with the texture, so these types work without a graphics
// context; reading a render texture back needs the device. Main thread only, except that
// read-back callbacks are always delivered on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "holo/core/Math.h"
#include "holo/render/Image.h"

namespace holo {

namespace detail {
struct GpuTexture;
}

enum class FilterMode { Point, Bilinear, Trilinear };
enum class TextureWrap { Repeat, Clamp, Mirror };

struct RectInt {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const RectInt&, const RectInt&) = default;
};

class Texture {
public:
    virtual ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    std::string name;
    FilterMode filterMode = FilterMode::Bilinear;
    TextureWrap wrapMode = TextureWrap::Clamp;

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    virtual bool IsRenderTexture() const { return false; }

    // --- Device side ---
    uint64_t Version() const { return m_version; }
    detail::GpuTexture* Gpu() const { return m_gpu.get(); }
    void SetGpu(std::unique_ptr<detail::GpuTexture> gpu);

protected:
    Texture() = default;
    int m_width = 0;
    int m_height = 0;
    uint64_t m_version = 1;
    std::unique_ptr<detail::GpuTexture> m_gpu;
};

class Texture2D final : public Texture {
public:
    Texture2D(int width, int height, bool mipmaps = false);
    explicit Texture2D(Image image, bool mipmaps = false);
    static std::shared_ptr<Texture2D> FromImage(Image image, bool mipmaps = false);
    // Decodes PNG, JPEG, BMP or TGA; nullptr (logged) when the bytes are not a picture.
    static std::shared_ptr<Texture2D> FromBytes(std::span<const uint8_t> bytes,
                                                bool mipmaps = false);
    static std::shared_ptr<Texture2D> White();

    // Replaces size and pixels with a decoded picture; false (logged) on bad bytes.
    bool LoadImage(std::span<const uint8_t> bytes);

    bool HasMipmaps() const { return m_mipmaps; }
    // The pixel copy in memory, bottom row first. Edits take effect on the GPU after Apply().
    const Image& GetImage() const { return m_image; }
    Image& MutableImage() { return m_image; }
    Color GetPixel(int x, int y) const { return m_image.GetPixel(x, y); }
    void SetPixel(int x, int y, const Color& c) { m_image.SetPixel(x, y, c); }
    // Replaces all pixels (and the size, if it differs) and applies at once.
    void SetImage(Image image);
    // Marks the pixels for upload before the next draw that uses this texture.
    void Apply();
    void Resize(int width, int height);

    // Copies `source` of the active render target (RenderTexture::Active(), or the screen when
    // none is active) into this texture at (destX, destY). Needs the device; call Apply after.
    bool ReadPixels(const RectInt& source, int destX, int destY);

    std::vector<uint8_t> EncodeToPNG() const { return EncodePng(m_image); }
    std::vector<uint8_t> EncodeToJPG(int quality = 75) const {
        return EncodeJpeg(m_image, quality);
    }

private:
    Image m_image;
    bool m_mipmaps = false;
};

class RenderTexture final : public Texture {
public:
    // depthBits 0 gives a colour-only target; 16 or 24 adds a depth buffer.
    RenderTexture(int width, int height, int depthBits = 24);
    ~RenderTexture() override;
    static std::shared_ptr<RenderTexture> Create(int width, int height, int depthBits = 24);
    // A target of `owner`'s size whose depth buffer is the owner's: for targets that take turns,
    // each clearing depth before it draws, one depth buffer serves them all. Resized apart from
    // its owner, it gets a depth buffer of its own.
    static std::shared_ptr<RenderTexture> CreateSharingDepth(std::shared_ptr<RenderTexture> owner);

    bool IsRenderTexture() const override { return true; }
    bool HasDepth() const { return m_depthBits > 0; }
    int DepthBits() const { return m_depthBits; }
    const std::shared_ptr<RenderTexture>& DepthOwner() const { return m_depthOwner; }
    // Drops the GPU storage; it is made again on next use. Size changes need this.
    void Release();
    void Resize(int width, int height);

    // The active read source; nullptr means the screen.
    static RenderTexture* Active();
    static void SetActive(RenderTexture* target);

    // Pixels of a region, bottom row first. Blocks until the GPU is done. Empty (logged) without a
    // device or for a region outside the texture; regions are clipped to the texture.
    Image ReadPixels(const RectInt& region);
    Image ReadPixels() { return ReadPixels({0, 0, m_width, m_height}); }
    // The whole texture, bottom row first, straight into `rgba` (Width() * Height() * 4 bytes),
    // blocking until the GPU is done with it; false (logged) without a device or on a wrong size.
    // Work queued after this texture's drawing is not waited for.
    bool ReadPixelsInto(std::span<std::uint8_t> rgba);
    // Starts a read-back through a pixel-buffer object and returns at once; the callback gets the
    // pixels on the main thread a frame or two later (within the render phase), or an empty image
    // if the device went away. The pixels are those drawn before the call.
    using ReadbackCallback = std::function<void(Image)>;
    void ReadPixelsAsync(const RectInt& region, ReadbackCallback callback);
    // The same without a copy: the callback sees the pixel buffer itself (width * height * 4
    // bytes, bottom row first; empty if the device went away), valid only during the call, and
    // must issue no GL work.
    using ReadbackViewCallback = std::function<void(std::span<const std::uint8_t>)>;
    void ReadPixelsAsync(const RectInt& region, ReadbackViewCallback callback);

private:
    int m_depthBits = 24;
    std::shared_ptr<RenderTexture> m_depthOwner;
};

}  // namespace holo
