// Model files and packages that ask for far more than they hold, written by code so that any
// test or fuzz corpus can make them again:
// - FlatPng: a one-colour picture of any size whose file is a few kilobytes (1-bit grey,
//   deflated), which decodes to width × height × 4 bytes;
// - WriteHugeTexturePackage: a model package (zip) of an OBJ with `parts` materials, each
//   naming its own such picture (8000 × 8000 by default: 256 MB each once decoded);
// - LyingGlb: a small valid binary glTF (one triangle) whose JSON chunk length is then made
//   to claim 0xFFFFFFF0 bytes, padded to about 55 KB.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <holo/io/Zip.h>

#include "HostilePictures.h"

namespace holo::test {

inline std::vector<std::uint8_t> FlatPng(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    std::vector<std::uint8_t> ihdr;
    PutBigEndian32(ihdr, width);
    PutBigEndian32(ihdr, height);
    ihdr.insert(ihdr.end(), {1, 0, 0, 0, 0});  // 1-bit greyscale
    PngChunk(out, "IHDR", ihdr);
    // Every row: filter "none" and zero bits (black).
    const std::size_t row = 1 + (width + 7) / 8;
    std::vector<std::uint8_t> raw(row * height, 0);
    uLongf packed = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> idat(packed);
    compress2(idat.data(), &packed, raw.data(), static_cast<uLong>(raw.size()), 9);
    idat.resize(packed);
    PngChunk(out, "IDAT", idat);
    PngChunk(out, "IEND", {});
    return out;
}

inline bool WriteHugeTexturePackage(const std::filesystem::path& zip, int parts = 16,
                                    std::uint32_t side = 8000) {
    std::string obj = "mtllib Tiles.mtl\n", mtl;
    const std::vector<std::uint8_t> picture = FlatPng(side, side);
    std::vector<ZipWriteEntry> entries;
    for (int i = 0; i < parts; ++i) {
        const std::string n = std::to_string(i);
        const float x = static_cast<float>(i) * 1.5f;
        obj += "o Tile" + n + "\n";
        for (const auto& [cx, cy] : {std::pair{0.f, 0.f}, {1.f, 0.f}, {1.f, 1.f}, {0.f, 1.f}})
            obj += "v " + std::to_string(x + cx) + " " + std::to_string(cy) + " 0\n";
        for (const char* uv : {"0 0", "1 0", "1 1", "0 1"}) obj += std::string("vt ") + uv + "\n";
        obj += "usemtl Tile" + n + "\n";
        const int b = i * 4;
        obj += "f " + std::to_string(b + 1) + "/" + std::to_string(b + 1) + " " +
               std::to_string(b + 2) + "/" + std::to_string(b + 2) + " " + std::to_string(b + 3) +
               "/" + std::to_string(b + 3) + " " + std::to_string(b + 4) + "/" +
               std::to_string(b + 4) + "\n";
        mtl += "newmtl Tile" + n + "\nKd 1 1 1\nmap_Kd Tile" + n + "_D.png\n";
        entries.push_back({.name = "Tile" + n + "_D.png", .data = picture});
    }
    entries.insert(entries.begin(), {.name = "Tiles.mtl", .data = {mtl.begin(), mtl.end()}});
    entries.insert(entries.begin(), {.name = "Tiles.obj", .data = {obj.begin(), obj.end()}});
    return WriteZip(zip, entries, {.modifiedTime = 0});
}

inline void PutLittle32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// A binary glTF: `json` (padded), then `bin` as its binary chunk; `jsonLength` replaces the
// JSON chunk's true length when set; an unused chunk pads the file to `padTo` bytes.
inline std::vector<std::uint8_t> GlbOf(std::string json, const std::vector<std::uint8_t>& bin,
                                       std::optional<std::uint32_t> jsonLength = std::nullopt,
                                       std::size_t padTo = 0) {
    while (json.size() % 4) json.push_back(' ');
    std::vector<std::uint8_t> pad;
    const std::size_t used = 12 + 8 + json.size() + 8 + bin.size();
    if (padTo > used + 8)
        pad.assign((padTo - used - 8) / 4 * 4, 0);
    std::vector<std::uint8_t> out = {'g', 'l', 'T', 'F'};
    PutLittle32(out, 2);
    PutLittle32(out, static_cast<std::uint32_t>(used + (pad.empty() ? 0 : 8 + pad.size())));
    PutLittle32(out, jsonLength.value_or(static_cast<std::uint32_t>(json.size())));
    PutLittle32(out, 0x4E4F534A);  // JSON
    out.insert(out.end(), json.begin(), json.end());
    PutLittle32(out, static_cast<std::uint32_t>(bin.size()));
    PutLittle32(out, 0x004E4942);  // BIN
    out.insert(out.end(), bin.begin(), bin.end());
    if (!pad.empty()) {
        PutLittle32(out, static_cast<std::uint32_t>(pad.size()));
        PutLittle32(out, 0x44415058);  // "XPAD", an extension chunk readers skip
        out.insert(out.end(), pad.begin(), pad.end());
    }
    return out;
}

// One triangle's positions, and the glTF document that draws them; `patch` edits the
// document's text (a replacement of `from` by `to`) before it is packed.
inline const std::vector<std::uint8_t>& TriangleBin() {
    static const std::vector<std::uint8_t> bin = [] {
        std::vector<std::uint8_t> out;
        for (float f : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f}) {
            std::uint32_t bits;
            std::memcpy(&bits, &f, 4);
            PutLittle32(out, bits);
        }
        return out;
    }();
    return bin;
}

inline std::string TriangleJson(const std::string& from = {}, const std::string& to = {}) {
    std::string json =
        R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0,"name":"tri"}],)"
        R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],)"
        R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]}],)"
        R"("bufferViews":[{"buffer":0,"byteLength":36}],"buffers":[{"byteLength":36}]})";
    if (!from.empty())
        json.replace(json.find(from), from.size(), to);
    return json;
}

inline std::vector<std::uint8_t> Glb(std::optional<std::uint32_t> jsonLength = std::nullopt,
                                     std::size_t padTo = 0) {
    return GlbOf(TriangleJson(), TriangleBin(), jsonLength, padTo);
}

inline std::vector<std::uint8_t> LyingGlb() {
    return Glb(0xFFFFFFF0u, 55 * 1024);
}

inline bool WriteBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// A package whose only model is the lying glb.
inline bool WriteLyingGlbPackage(const std::filesystem::path& zip) {
    return WriteZip(zip, {{.name = "Lying.glb", .data = LyingGlb()}}, {.modifiedTime = 0});
}

}  // namespace holo::test
