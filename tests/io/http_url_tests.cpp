/*
 * Checks the address helpers against fixed strings: which addresses may carry credentials, how one
 * splits into parts, and how percent encoding treats separators, multi-byte text and broken
 * escapes. The tests are independent of each other.
 */
#include <gtest/gtest.h>

#include "holo/io/HttpUrl.h"

TEST(HttpUrl, CredentialsTravelOnlyOverHttpsOrToThisMachine) {
    struct Case {
        const char* url;
        bool allowed;
    };
    // The whole host counts: 127.0.0.1.example.com only begins like a loopback address, and 256 is
    // no valid last part.
    const Case cases[] = {
        {"https://cloud.example.com/orvo", true},
        {"HTTPS://cloud.example.com", true},
        {"http://127.0.0.1:8080", true},
        {"http://127.8.9.10", true},
        {"http://localhost:9000/x", true},
        {"http://bucket.oss-local.localhost:9000/", true},
        {"http://[::1]:9000/", true},
        {"http://cloud.example.com", false},
        {"http://127.0.0.1.example.com", false},
        {"http://localhost.example.com", false},
        {"http://127.0.0.256", false},
        {"http://user@127.0.0.1", false},
        {"ftp://127.0.0.1", false},
        {"not a url", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(holo::MayCarryCredentials(c.url), c.allowed) << c.url;
}

TEST(HttpUrl, SplitsAddresses) {
    // The host comes back in lower case, while the path stays encoded.
    auto u = holo::ParseUrl("http://Bucket.OSS-Local.localhost:8123/a/b%20c?acl&x=1#frag");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->scheme, "http");
    EXPECT_EQ(u->host, "bucket.oss-local.localhost");
    EXPECT_EQ(u->port, 8123);
    EXPECT_EQ(u->path, "/a/b%20c");
    EXPECT_EQ(u->query, "acl&x=1");
    // Ports end at 65535.
    EXPECT_FALSE(holo::ParseUrl("http://host:99999/"));
    EXPECT_FALSE(holo::ParseUrl("http://host:12ab/"));
}

TEST(HttpUrl, PercentEncodingRoundTrips) {
    // The flag decides whether '/' is kept, as here, or encoded, as below.
    EXPECT_EQ(holo::PercentEncode("u1/3f_a b+c.mp4", true), "u1/3f_a%20b%2Bc.mp4");
    EXPECT_EQ(holo::PercentEncode("a/b", false), "a%2Fb");
    EXPECT_EQ(holo::PercentEncode("\xe8\xa7\x86", true), "%E8%A7%86");
    EXPECT_EQ(holo::PercentDecode("%E8%A7%86%2f"), "\xe8\xa7\x86/");
    EXPECT_FALSE(holo::PercentDecode("%4"));
    EXPECT_FALSE(holo::PercentDecode("%zz"));
}
