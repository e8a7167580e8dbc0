// Archives that lie about themselves, written by code so that any test or fuzz corpus can
// make them again: LyingZip stores one entry of `actual` zero bytes whose local and central
// headers both declare `declared` bytes (deflated, so the file stays small).
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <holo/io/Zip.h>

namespace holo::test {

inline void PatchLittle32(std::vector<char>& bytes, std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<char>(v >> (8 * k));
}

inline bool WriteLyingZip(const std::filesystem::path& zip, const std::string& name,
                          std::uint32_t declared, std::size_t actual) {
    if (!WriteZip(zip, {{.name = name, .data = std::vector<std::uint8_t>(actual, 0)}},
                  {.modifiedTime = 0}))
        return false;
    std::vector<char> bytes;
    {
        std::ifstream in(zip, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    auto at32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(bytes[at + k]);
        return v;
    };
    bool local = false, central = false;
    for (std::size_t i = 0; i + 46 <= bytes.size(); ++i) {
        if (at32(i) == 0x04034b50u && !local) {
            PatchLittle32(bytes, i + 22, declared);  // uncompressed size, local header
            local = true;
        } else if (at32(i) == 0x02014b50u && !central) {
            PatchLittle32(bytes, i + 24, declared);  // uncompressed size, central directory
            central = true;
        }
    }
    std::ofstream out(zip, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return local && central && static_cast<bool>(out);
}

}  // namespace holo::test
