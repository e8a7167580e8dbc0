/*
 * Holds the pixels of 2D textures in CPU memory and tracks the size and GPU resource of render
 * targets. Changing an image or dropping a target's GPU resource raises m_version, so a holder of
 * an older number can tell that its copy is stale. Reads from a target go through the current
 * device and fail when there is none. One file-wide pointer selects the target that
 * Texture2D::ReadPixels reads.
 */
#include "holo/render/Texture.h"

#include <spdlog/spdlog.h>

#include <cstring>

#include "DeviceImpl.h"

namespace holo {

namespace {
// Not owned; may be null, and is then handed to the device as it is.
RenderTexture* g_active = nullptr;
}

Texture::~Texture() = default;

void Texture::SetGpu(std::unique_ptr<detail::GpuTexture> gpu) {
    m_gpu = std::move(gpu);
}

// --- Texture2D ---

Texture2D::Texture2D(int width, int height, bool mipmaps)
    : Texture2D(Image(width, height), mipmaps) {}

Texture2D::Texture2D(Image image, bool mipmaps) : m_image(std::move(image)), m_mipmaps(mipmaps) {
    name = "Texture2D";
    // Read from m_image, because the parameter has already been moved from.
    m_width = m_image.width;
    m_height = m_image.height;
}

std::shared_ptr<Texture2D> Texture2D::FromImage(Image image, bool mipmaps) {
    return std::make_shared<Texture2D>(std::move(image), mipmaps);
}

std::shared_ptr<Texture2D> Texture2D::FromBytes(std::span<const uint8_t> bytes, bool mipmaps) {
    auto image = DecodeImage(bytes);
    if (!image)
        return nullptr;
    return FromImage(std::move(*image), mipmaps);
}

std::shared_ptr<Texture2D> Texture2D::White() {
    // A weak reference shares one texture among callers without keeping it alive: once the last
    // holder lets go, the next call builds a new one.
    static std::weak_ptr<Texture2D> cached;
    if (auto t = cached.lock())
        return t;
    auto t = FromImage(Image(4, 4, Rgba8{255, 255, 255, 255}));
    t->name = "White";
    cached = t;
    return t;
}

// Undecodable bytes leave the old pixels, size and version untouched.
bool Texture2D::LoadImage(std::span<const uint8_t> bytes) {
    auto image = DecodeImage(bytes);
    if (!image)
        return false;
    SetImage(std::move(*image));
    return true;
}

void Texture2D::SetImage(Image image) {
    m_image = std::move(image);
    m_width = m_image.width;
    m_height = m_image.height;
    ++m_version;
}

// Signals edits made to the pixels in place, which change no version by themselves.
void Texture2D::Apply() {
    ++m_version;
}

// The old pixels are discarded, not scaled or copied over.
void Texture2D::Resize(int width, int height) {
    SetImage(Image(width, height));
}

// Leaves m_version alone, so the copied pixels are announced only by a later Apply(). Returns true
// even when clipping leaves nothing to copy.
bool Texture2D::ReadPixels(const RectInt& source, int destX, int destY) {
    auto* d = CurrentDeviceImpl();
    if (!d) {
        spdlog::error("Texture2D::ReadPixels: no graphics device");
        return false;
    }
    Image src = d->ReadTarget(RenderTexture::Active(), source);
    if (src.Empty())
        return false;
    // The read region, clipped to this texture at the destination.
    for (int y = 0; y < src.height; ++y) {
        const int dy = destY + y;
        if (dy < 0 || dy >= m_image.height)
            continue;
        // Clips columns in source coordinates. With destX = -3, a 12-pixel source and an 8-pixel
        // texture, x0 = 3 and x1 = min(12, 11) = 11: eight pixels land in columns 0 to 7.
        const int x0 = std::max(0, -destX);
        const int x1 = std::min(src.width, m_image.width - destX);
        if (x1 <= x0)
            continue;
        std::memcpy(m_image.Row(dy) + static_cast<size_t>(destX + x0) * 4,
                    src.Row(y) + static_cast<size_t>(x0) * 4, static_cast<size_t>(x1 - x0) * 4);
    }
    return true;
}

// --- RenderTexture ---

RenderTexture::RenderTexture(int width, int height, int depthBits)
    : m_depthBits(depthBits < 0 ? 0 : depthBits) {
    name = "RenderTexture";
    m_width = std::max(width, 1);
    m_height = std::max(height, 1);
}

RenderTexture::~RenderTexture() {
    // Without this, Active() would return a dangling pointer.
    if (g_active == this)
        g_active = nullptr;
}

std::shared_ptr<RenderTexture> RenderTexture::Create(int width, int height, int depthBits) {
    return std::make_shared<RenderTexture>(width, height, depthBits);
}

// The owner must not be null. The new target holds a reference to it only when it has depth, which
// keeps that depth alive.
std::shared_ptr<RenderTexture> RenderTexture::CreateSharingDepth(
    std::shared_ptr<RenderTexture> owner) {
    auto target = Create(owner->Width(), owner->Height(), owner->DepthBits());
    if (owner->HasDepth())
        target->m_depthOwner = std::move(owner);
    return target;
}

void RenderTexture::Release() {
    m_gpu.reset();
    ++m_version;
}

void RenderTexture::Resize(int width, int height) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    // Compared after clamping, so asking for 0 on a 1-pixel side keeps the GPU resource.
    if (width == m_width && height == m_height)
        return;
    m_width = width;
    m_height = height;
    Release();
}

RenderTexture* RenderTexture::Active() {
    return g_active;
}
void RenderTexture::SetActive(RenderTexture* target) {
    g_active = target;
}

Image RenderTexture::ReadPixels(const RectInt& region) {
    auto* d = CurrentDeviceImpl();
    if (!d) {
        spdlog::error("RenderTexture::ReadPixels: no graphics device");
        return {};
    }
    return d->ReadTarget(this, region);
}

bool RenderTexture::ReadPixelsInto(std::span<std::uint8_t> rgba) {
    auto* d = CurrentDeviceImpl();
    if (!d) {
        spdlog::error("RenderTexture::ReadPixelsInto: no graphics device");
        return false;
    }
    return d->ReadTargetInto(*this, rgba);
}

void RenderTexture::ReadPixelsAsync(const RectInt& region, ReadbackCallback callback) {
    auto* d = CurrentDeviceImpl();
    if (!d) {
        spdlog::error("RenderTexture::ReadPixelsAsync: no graphics device");
        // Without a device the callback runs before this function returns, with an empty image.
        if (callback)
            callback(Image{});
        return;
    }
    d->StartReadback(this, region, std::move(callback));
}

void RenderTexture::ReadPixelsAsync(const RectInt& region, ReadbackViewCallback callback) {
    auto* d = CurrentDeviceImpl();
    if (!d) {
        spdlog::error("RenderTexture::ReadPixelsAsync: no graphics device");
        if (callback)
            callback({});
        return;
    }
    d->StartReadback(this, region, std::move(callback));
}

}  // namespace holo
