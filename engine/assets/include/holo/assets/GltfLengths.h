// The lengths a glTF file states, checked against what is there before any parser allocates
// by them: the binary container's total and chunk lengths, each buffer's byteLength against
// its chunk, data URI or file, each buffer view against its buffer, each accessor against its
// view. Used by the model importer and the bundle reader.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace holo::gltf {

// True when `bytes` begin like a binary glTF ("glTF").
bool IsBinary(std::span<const std::uint8_t> bytes);

// Empty when every stated length fits; otherwise one sentence saying which does not.
// `folder` is where relative buffer files are looked up (empty: none are looked up).
std::string CheckBinary(std::span<const std::uint8_t> bytes,
                        const std::filesystem::path& folder = {});
// A .glb or .gltf file on disk.
std::string CheckFile(const std::filesystem::path& file);

}  // namespace holo::gltf
