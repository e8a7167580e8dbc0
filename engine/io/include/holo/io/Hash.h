// Message digests and keyed hashes (OpenSSL). Pure functions, any thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace holo {

using Md5Digest = std::array<std::uint8_t, 16>;
using Sha1Digest = std::array<std::uint8_t, 20>;
using Sha256Digest = std::array<std::uint8_t, 32>;

Md5Digest Md5(std::string_view data);
Sha1Digest Sha1(std::string_view data);
Sha256Digest Sha256(std::string_view data);
Sha1Digest HmacSha1(std::string_view key, std::string_view data);
Sha256Digest HmacSha256(std::string_view key, std::string_view data);

// Two digits per byte ("0a"), lower case unless asked.
std::string ToHex(std::span<const std::uint8_t> bytes, bool upperCase = false);

// Standard base64 with padding.
std::string Base64Encode(std::span<const std::uint8_t> bytes);

}  // namespace holo
