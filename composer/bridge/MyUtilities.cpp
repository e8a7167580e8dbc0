#include "bridge/MyUtilities.h"

#include <array>
#include <random>

namespace holostage {

int32_t MyUtility::GenGUID() {
    static std::random_device device;
    static std::mt19937_64 rng(device());
    // A version-4 GUID is 128 random bits (less the version and variant); fold it like a hash.
    std::array<uint32_t, 4> words{};
    for (auto& w : words) w = static_cast<uint32_t>(rng());
    words[1] = (words[1] & 0xFFFF0FFFu) | 0x00004000u;
    words[2] = (words[2] & 0x3FFFFFFFu) | 0x80000000u;
    return static_cast<int32_t>(words[0] ^ words[1] ^ words[2] ^ words[3]);
}

}  // namespace holostage
