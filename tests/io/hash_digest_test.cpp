/*
 * Holds the hashing helpers and their text encodings to fixed expected strings. The digest cases
 * compute their results while the table is built, and the loop then compares them, naming the
 * failing case in the message. The encoding cases start from raw bytes and strings. The tests
 * share no state.
 */
#include <holo/io/Hash.h>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(HashDigest, MatchesPublishedTestVectors) {
    const std::string fox = "The quick brown fox jumps over the lazy dog";
    struct Case {
        const char* what;
        std::string got;
        const char* expected;
    } cases[] = {
        {"md5 empty", holo::ToHex(holo::Md5("")), "d41d8cd98f00b204e9800998ecf8427e"},
        {"md5 abc", holo::ToHex(holo::Md5("abc")), "900150983cd24fb0d6963f7d28e17f72"},
        {"sha1 abc", holo::ToHex(holo::Sha1("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"sha256 abc", holo::ToHex(holo::Sha256("abc")),
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"hmac-sha1", holo::ToHex(holo::HmacSha1("key", fox)),
         "de7c9b85b8b78aa6bc8a7a36f70a90701c9db4d9"},
        {"hmac-sha256", holo::ToHex(holo::HmacSha256("key", fox)),
         "f7bc83f430538424b13298e6aa6fb143ef4d59a14946175997479dbc2d1a3cd8"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got, c.expected) << c.what;
    }
}

TEST(HashDigest, HexAndBase64KeepEveryByte) {
    // 0x00 and 0x0a each need a leading zero in hex, so a missing pad would shorten the eight
    // digits.
    const std::uint8_t bytes[] = {0x00, 0x0a, 0xab, 0xff};
    EXPECT_EQ(holo::ToHex(bytes), "000aabff");
    EXPECT_EQ(holo::ToHex(bytes, true), "000AABFF");
    // One, two and three input bytes end in two, one and no padding signs; six bytes make two full
    // groups.
    struct Case {
        std::string in;
        const char* out;
    } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}};
    for (const Case& c : cases) {
        std::span<const std::uint8_t> in(reinterpret_cast<const std::uint8_t*>(c.in.data()),
                                         c.in.size());
        EXPECT_EQ(holo::Base64Encode(in), c.out) << "input '" << c.in << "'";
    }
}

}  // namespace
