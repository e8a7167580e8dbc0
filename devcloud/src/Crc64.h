// CRC-64/ECMA-182 in its reflected form (as the object storage reports it in
// x-oss-hash-crc64ecma): polynomial 0xC96C5795D7870F42, all-ones start and final xor.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace holo::devcloud {

inline const std::array<std::uint64_t, 256>& Crc64Table() {
    static const std::array<std::uint64_t, 256> table = [] {
        std::array<std::uint64_t, 256> t{};
        for (std::uint64_t i = 0; i < 256; ++i) {
            std::uint64_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xC96C5795D7870F42ull : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

// Continues `crc` (0 for a new stream) over `data`.
inline std::uint64_t Crc64Update(std::uint64_t crc, const void* data, std::size_t length) {
    const auto& table = Crc64Table();
    const auto* p = static_cast<const unsigned char*>(data);
    crc = ~crc;
    for (std::size_t i = 0; i < length; ++i) crc = table[(crc ^ p[i]) & 0xff] ^ (crc >> 8);
    return ~crc;
}

}  // namespace holo::devcloud
