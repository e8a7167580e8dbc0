// How much decoded texture one model, and all models of the scene together, may hold.
//
// A package of a few kilobytes can name pictures that decode to gigabytes (each within the
// decoder's own size limit). Every model load keeps one TextureBudget; before a picture is
// decoded its header is read and the picture is admitted only when its decoded size (8-bit
// RGBA) fits what is left of the model's budget and of the scene's. A refused picture is left
// out; the first refusal of a model logs one line naming the model, the picture and the
// budget. The scene's share is what the live textures of models use (tracked until released)
// plus what loads in flight have admitted. Thread-safe (importer worker and main thread).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

namespace holo {

class Texture2D;

struct PictureSize {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};

// The size a PNG, JPEG, BMP or TGA header claims, without decoding; nothing when the bytes
// are none of these or too short to say.
std::optional<PictureSize> PeekPictureSize(std::span<const std::uint8_t> bytes);

class TextureBudget {
public:
    explicit TextureBudget(std::string model);
    ~TextureBudget();
    TextureBudget(const TextureBudget&) = delete;
    TextureBudget& operator=(const TextureBudget&) = delete;

    // Before decoding `picture` of width × height pixels.
    bool Admit(const std::string& picture, std::uint64_t width, std::uint64_t height);
    // The same from the picture's bytes; bytes whose header tells no size are admitted (the
    // decoder refuses them or bounds them itself).
    bool Admit(const std::string& picture, std::span<const std::uint8_t> bytes);
    // A texture this budget admitted now exists: the scene counts it until it is released.
    void Track(const std::shared_ptr<Texture2D>& texture);
    std::size_t Refused() const;

    // Decoded bytes (RGBA8) per model and for the scene; 0 means no limit.
    static void SetLimits(std::uint64_t perModelBytes, std::uint64_t perSceneBytes);
    static std::uint64_t PerModelBytes();
    static std::uint64_t PerSceneBytes();
    // Bytes of the live tracked textures.
    static std::uint64_t SceneBytes();

    static constexpr std::uint64_t kDefaultPerModelBytes = 192ull << 20;
    static constexpr std::uint64_t kDefaultPerSceneBytes = 512ull << 20;

private:
    std::string m_model;
    mutable std::mutex m_mutex;
    std::uint64_t m_admitted = 0;  // of this model, in all
    std::uint64_t m_pending = 0;   // admitted, not yet a tracked texture
    std::size_t m_refused = 0;
};

}  // namespace holo
