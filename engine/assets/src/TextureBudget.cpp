/*
 * Reads a picture's width and height from its header bytes and uses them to decide, before
 * decoding, whether its texture fits a per-model and a per-scene byte limit. Admit reserves the
 * bytes as pending; Track later swaps the reservation for the real texture's size, held through a
 * weak pointer so the bytes come free when the texture dies. The scene's totals and limits are
 * globals shared by all budgets under g_mutex, while each budget keeps its own counts under
 * m_mutex. Where both locks are needed, m_mutex is taken first.
 */
#include "holo/assets/TextureBudget.h"

#include <algorithm>
#include <vector>

#include "holo/core/Log.h"
#include "holo/render/Texture.h"

namespace holo {

// --- Header sizes ---

namespace {

// Does no bounds check, so callers test the span's size first. Widening each byte before the shift
// keeps a high top byte out of a signed int's sign bit.
std::uint32_t Big32(std::span<const std::uint8_t> b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
           (std::uint32_t{b[at + 2]} << 8) | std::uint32_t{b[at + 3]};
}
std::uint32_t Little32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8) |
           (std::uint32_t{b[at + 2]} << 16) | (std::uint32_t{b[at + 3]} << 24);
}
std::uint16_t Little16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::optional<PictureSize> PngSize(std::span<const std::uint8_t> b) {
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    // 24 bytes cover the signature, the IHDR tag at 12 and the two big-endian sizes at 16 and 20.
    if (b.size() < 24 || !std::equal(kSignature, kSignature + 8, b.begin()) ||
        !std::equal(b.begin() + 12, b.begin() + 16, "IHDR"))
        return std::nullopt;
    return PictureSize{Big32(b, 16), Big32(b, 20)};
}

// The first frame header (any SOF marker) of a JPEG.
std::optional<PictureSize> JpegSize(std::span<const std::uint8_t> b) {
    if (b.size() < 4 || b[0] != 0xff || b[1] != 0xd8)
        return std::nullopt;
    std::size_t at = 2;
    // Four readable bytes are enough for a marker and its length field; the frame case below needs
    // more and checks again.
    while (at + 4 <= b.size()) {
        if (b[at] != 0xff)
            return std::nullopt;
        const std::uint8_t marker = b[at + 1];
        // Extra 0xff bytes may pad a marker, so step one byte and look again.
        if (marker == 0xff) {
            ++at;
            continue;
        }
        // These markers stand alone with no length field; reading one would misplace the next
        // step.
        if (marker == 0xd8 || (marker >= 0xd0 && marker <= 0xd7) || marker == 0x01) {
            at += 2;
            continue;
        }
        const std::size_t length = (std::size_t{b[at + 2]} << 8) | b[at + 3];
        // C4, C8 and CC lie inside the SOF range but are not frame headers, so they are skipped
        // like other segments.
        const bool frame =
            marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frame) {
            if (at + 9 > b.size())
                return std::nullopt;
            const std::uint64_t height = (std::uint64_t{b[at + 5]} << 8) | b[at + 6];
            const std::uint64_t width = (std::uint64_t{b[at + 7]} << 8) | b[at + 8];
            return PictureSize{width, height};
        }
        // The length counts its own two bytes, so less than 2 is malformed. With a segment at 2
        // and length 16, the next marker is at 2 + 2 + 16 = 20.
        if (length < 2)
            return std::nullopt;
        at += 2 + length;
    }
    return std::nullopt;
}

std::optional<PictureSize> BmpSize(std::span<const std::uint8_t> b) {
    if (b.size() < 26 || b[0] != 'B' || b[1] != 'M')
        return std::nullopt;
    const auto width = static_cast<std::int32_t>(Little32(b, 18));
    const auto height = static_cast<std::int32_t>(Little32(b, 22));
    // BMP sizes are signed, and a negative height means rows stored top-down. Widening to 64 bits
    // before negating keeps the smallest 32-bit value from overflowing.
    auto magnitude = [](std::int32_t v) {
        return v < 0 ? std::uint64_t(-std::int64_t{v}) : std::uint64_t(v);
    };
    return PictureSize{magnitude(width), magnitude(height)};
}

// TGA has no signature: a header whose fields all hold values the format allows.
std::optional<PictureSize> TgaSize(std::span<const std::uint8_t> b) {
    if (b.size() < 18)
        return std::nullopt;
    const std::uint8_t mapType = b[1], imageType = b[2], depth = b[16];
    const bool typeOk = imageType == 1 || imageType == 2 || imageType == 3 || imageType == 9 ||
                        imageType == 10 || imageType == 11;
    const bool depthOk = depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
    if (mapType > 1 || !typeOk || !depthOk)
        return std::nullopt;
    return PictureSize{Little16(b, 12), Little16(b, 14)};
}

// --- The scene's share ---

struct Tracked {
    std::weak_ptr<Texture2D> texture;
    std::uint64_t bytes;
};

// Guards the globals below.
std::mutex g_mutex;
std::uint64_t g_perModel = TextureBudget::kDefaultPerModelBytes;
std::uint64_t g_perScene = TextureBudget::kDefaultPerSceneBytes;
std::uint64_t g_pending = 0;  // admitted by all budgets, not yet tracked
std::vector<Tracked> g_tracked;

// g_mutex held: releases what textures that are gone were counted for.
std::uint64_t LiveBytesLocked() {
    std::erase_if(g_tracked, [](const Tracked& t) { return t.texture.expired(); });
    std::uint64_t sum = 0;
    for (const Tracked& t : g_tracked) sum += t.bytes;
    return sum;
}

// Rounds up for the log: 1 byte gives 1, and 1048577 bytes give 2.
std::uint64_t MiB(std::uint64_t bytes) {
    return (bytes + (1u << 20) - 1) >> 20;
}

}  // namespace

// TGA comes last because its loose field test could accept data that belongs to a format with a
// signature.
std::optional<PictureSize> PeekPictureSize(std::span<const std::uint8_t> bytes) {
    if (auto s = PngSize(bytes))
        return s;
    if (auto s = JpegSize(bytes))
        return s;
    if (auto s = BmpSize(bytes))
        return s;
    return TgaSize(bytes);
}

// --- TextureBudget ---

TextureBudget::TextureBudget(std::string model) : m_model(std::move(model)) {}

// Gives back what was admitted but never settled by Track, such as a picture that failed to
// decode. The min keeps the unsigned total from wrapping below zero.
TextureBudget::~TextureBudget() {
    std::lock_guard lock(g_mutex);
    g_pending -= std::min(g_pending, m_pending);
}

bool TextureBudget::Admit(const std::string& picture, std::uint64_t width, std::uint64_t height) {
    // Each side fits 32 bits, so the product cannot wrap.
    const std::uint64_t bytes = std::min<std::uint64_t>(width, UINT32_MAX) *
                                std::min<std::uint64_t>(height, UINT32_MAX) * 4;
    std::lock_guard own(m_mutex);
    std::lock_guard scene(g_mutex);
    const std::uint64_t sceneUsed = LiveBytesLocked() + g_pending;
    // A limit of 0 means no limit. The size is compared alone first, so an oversized picture is
    // refused before it enters the sum. With a 64 MiB limit, 2048 x 2048 pictures take 16 MiB
    // each: four pass and the fifth is refused.
    const bool modelOk =
        g_perModel == 0 || (bytes <= g_perModel && m_admitted + bytes <= g_perModel);
    const bool sceneOk =
        g_perScene == 0 || (bytes <= g_perScene && sceneUsed + bytes <= g_perScene);
    if (modelOk && sceneOk) {
        m_admitted += bytes;
        m_pending += bytes;
        g_pending += bytes;
        return true;
    }
    // Each refusal is counted, but only the budget's first is logged. When both limits fail, the
    // model's is the one reported.
    if (m_refused++ == 0) {
        if (!modelOk)
            spdlog::warn(
                "Model '{}': texture '{}' ({} x {}) and any other past the model's texture "
                "budget of {} MiB are left out",
                m_model, picture, width, height, MiB(g_perModel));
        else
            spdlog::warn(
                "Model '{}': texture '{}' ({} x {}) and any other past the scene's texture "
                "budget of {} MiB are left out ({} MiB in use)",
                m_model, picture, width, height, MiB(g_perScene), MiB(sceneUsed));
    }
    return false;
}

// A picture whose size can't be read is admitted without reserving anything; its bytes count once
// Track sees the texture.
bool TextureBudget::Admit(const std::string& picture, std::span<const std::uint8_t> bytes) {
    const auto size = PeekPictureSize(bytes);
    return !size || Admit(picture, size->width, size->height);
}

void TextureBudget::Track(const std::shared_ptr<Texture2D>& texture) {
    if (!texture)
        return;
    const std::uint64_t bytes = std::uint64_t(std::max(0, texture->Width())) *
                                std::uint64_t(std::max(0, texture->Height())) * 4;
    std::lock_guard own(m_mutex);
    std::lock_guard scene(g_mutex);
    for (const Tracked& t : g_tracked)
        if (t.texture.lock() == texture)
            return;  // one texture shared by several slots counts once
    // Settles no more than is pending. If 16 MiB was reserved and the texture takes 4, then 12
    // stay pending until the budget is destroyed.
    const std::uint64_t settled = std::min(m_pending, bytes);
    m_pending -= settled;
    g_pending -= std::min(g_pending, settled);
    g_tracked.push_back({texture, bytes});
}

std::size_t TextureBudget::Refused() const {
    std::lock_guard lock(m_mutex);
    return m_refused;
}

// Applies to later Admit calls; textures already admitted stay.
void TextureBudget::SetLimits(std::uint64_t perModelBytes, std::uint64_t perSceneBytes) {
    std::lock_guard lock(g_mutex);
    g_perModel = perModelBytes;
    g_perScene = perSceneBytes;
}

std::uint64_t TextureBudget::PerModelBytes() {
    std::lock_guard lock(g_mutex);
    return g_perModel;
}

std::uint64_t TextureBudget::PerSceneBytes() {
    std::lock_guard lock(g_mutex);
    return g_perScene;
}

// Counts tracked textures still alive, without the pending bytes that Admit adds.
std::uint64_t TextureBudget::SceneBytes() {
    std::lock_guard lock(g_mutex);
    return LiveBytesLocked();
}

}  // namespace holo
