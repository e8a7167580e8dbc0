/*
 * Computes digests and keyed hashes with OpenSSL and turns bytes into hex or base64 text. Each
 * named hash pairs an algorithm with its output size and leaves the work to one of two templates.
 */
#include "holo/io/Hash.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace holo {
namespace {

// N must equal the digest size of md: OpenSSL writes that many bytes into out without being told
// how much room there is.
template <std::size_t N>
std::array<std::uint8_t, N> Digest(const EVP_MD* md, std::string_view data) {
    std::array<std::uint8_t, N> out{};
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), out.data(), &len, md, nullptr);
    return out;
}

template <std::size_t N>
std::array<std::uint8_t, N> Hmac(const EVP_MD* md, std::string_view key, std::string_view data) {
    std::array<std::uint8_t, N> out{};
    unsigned int len = 0;
    HMAC(md, key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(data.data()), data.size(), out.data(), &len);
    return out;
}

}  // namespace

Md5Digest Md5(std::string_view data) {
    return Digest<16>(EVP_md5(), data);
}
Sha1Digest Sha1(std::string_view data) {
    return Digest<20>(EVP_sha1(), data);
}
Sha256Digest Sha256(std::string_view data) {
    return Digest<32>(EVP_sha256(), data);
}

Sha1Digest HmacSha1(std::string_view key, std::string_view data) {
    return Hmac<20>(EVP_sha1(), key, data);
}

Sha256Digest HmacSha256(std::string_view key, std::string_view data) {
    return Hmac<32>(EVP_sha256(), key, data);
}

std::string ToHex(std::span<const std::uint8_t> bytes, bool upperCase) {
    const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0f]);
    }
    return out;
}

std::string Base64Encode(std::span<const std::uint8_t> bytes) {
    // Each group of three bytes, the last one possibly partial, takes four characters: 5 bytes
    // give (5 + 2) / 3 = 2 groups, so 8 characters. The NUL that EVP_EncodeBlock appends lands on
    // the string's own terminator.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                            static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

}  // namespace holo
