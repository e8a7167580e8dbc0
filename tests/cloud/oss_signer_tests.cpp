/*
 * Checks the two OSS request signers against known answers, without any network. Each test fills a
 * SignRequest by hand and compares a signer's output with literal text or with another signer
 * function's result. For V1 the finished header and the string behind it are compared; for V4 the
 * canonical request, the string to sign, the signature and the header are checked in turn, so a
 * failure shows which stage went wrong. The last test covers the two date forms those signers read
 * and write.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "holo/cloud/OssSigner.h"

using namespace holo::oss;

namespace {

// The request of the official SDKs' own signature tests.
SignRequest ExamplePut() {
    return {.method = "PUT",
            .bucket = "examplebucket",
            .key = "nelson",
            .headers = {{"Content-MD5", "eB5eJF1ptWaXm4bijSPyxw=="},
                        {"Content-Type", "text/html"},
                        {"x-oss-meta-author", "alice"},
                        {"x-oss-meta-magic", "abracadabra"},
                        {"x-oss-date", "Wed, 28 Dec 2022 10:27:41 GMT"}}};
}

}  // namespace

// Each variant starts as a copy of an earlier request with one thing changed, so a failing row
// points at the part of the signature that broke.
TEST(OssSignerV1, ReproducesTheReferenceVectors) {
    struct Case {
        const char* name;
        SignRequest request;
        const char* authorization;
    };
    SignRequest acl = ExamplePut();
    // A nullopt value means a parameter that is present without a value, written as "acl" and not
    // "acl=".
    acl.query = {{"acl", std::nullopt}};
    SignRequest aclAndUnsigned = acl;
    // V1 signs only the query parameters it knows as subresources, so param1 must leave the
    // signature as it was. That is why two rows below expect the same text.
    aclAndUnsigned.query.push_back({"param1", "value1"});
    SignRequest token = ExamplePut();
    token.headers.push_back({"x-oss-security-token", "token"});
    // No key is set, so this is a request on the bucket itself.
    SignRequest group{.method = "GET",
                      .bucket = "examplebucket",
                      .headers = {{"x-oss-date", "Wed, 28 Dec 2022 10:27:41 GMT"}},
                      .query = {{"resourceGroup", std::nullopt}}};
    SignRequest groupAcl = group;
    // Given in reverse alphabetical order on purpose to the check: V1 signs subresources sorted by
    // name.
    groupAcl.query = {{"resourceGroup", std::nullopt}, {"acl", std::nullopt}};

    const Case cases[] = {
        {"plain", ExamplePut(), "OSS ak:kSHKmLxlyEAKtZPkJhG9bZb5k7M="},
        {"acl", acl, "OSS ak:/afkugFbmWDQ967j1vr6zygBLQk="},
        {"acl and an unsigned parameter", aclAndUnsigned, "OSS ak:/afkugFbmWDQ967j1vr6zygBLQk="},
        {"security token", token, "OSS ak:H3PAlN3Vucn74tPVEqaQC4AnLwQ="},
        {"bucket resource group", group, "OSS ak:vkQmfuUDyi1uDi3bKt67oemssIs="},
        {"bucket acl and resource group", groupAcl, "OSS ak:x3E5TgOvl/i7PN618s5mEvpJDYk="},
    };
    for (const Case& c : cases)
        EXPECT_EQ(V1Authorization("ak", "sk", c.request), c.authorization) << c.name;
}

TEST(OssSignerV1, StringToSignTakesDateFromXOssDateElseDate) {
    SignRequest withDate{
        .method = "PUT",
        .bucket = "b1b",
        .key = "dir/a b.mp4",
        .headers = {{"Date", "Wed, 28 Dec 2022 10:27:41 GMT"}, {"X-OSS-Security-Token", "  t  "}}};
    // The two empty lines stand for the absent Content-MD5 and Content-Type. The token header
    // comes out with its name in lower case and its value trimmed from "  t  " to "t", while the
    // space in the key stays unencoded.
    EXPECT_EQ(V1StringToSign(withDate),
              "PUT\n\n\nWed, 28 Dec 2022 10:27:41 GMT\nx-oss-security-token:t\n/b1b/dir/a b.mp4");
    withDate.headers.push_back({"x-oss-date", "Thu, 29 Dec 2022 10:27:41 GMT"});
    // The newline before the date matters: it matches the date line itself, not a header line,
    // where "x-oss-date:" would come first.
    EXPECT_NE(V1StringToSign(withDate).find("\nThu, 29 Dec 2022 10:27:41 GMT\n"),
              std::string::npos);
}

TEST(OssSignerV4, CanonicalRequestEncodesTheResourceAndListsSignedHeaders) {
    SignRequest r{
        .method = "PUT",
        .bucket = "examplebucket",
        .key = "u1/3f a+b(1).mp4",
        .headers = {{"Content-Type", "video/mp4"},
                    {"Host", "examplebucket.oss-cn-hangzhou.aliyuncs.com"},
                    {"x-oss-date", "20221228T102741Z"},
                    {"x-oss-content-sha256", "UNSIGNED-PAYLOAD"},
                    {"X-Oss-Security-Token", "tok"}},
        .query = {{"uploadId", "0004B9894A22E5B1888A1E29F823****"}, {"acl", std::nullopt}}};
    // Query parameters come out sorted and encoded, so acl moves ahead of uploadId and each *
    // becomes %2A. In the path the slashes stay, but the space, plus and brackets are encoded.
    // Host is left out, and the empty line before the payload marker is the empty list of
    // additional headers.
    EXPECT_EQ(V4CanonicalRequest(r),
              "PUT\n"
              "/examplebucket/u1/3f%20a%2Bb%281%29.mp4\n"
              "acl&uploadId=0004B9894A22E5B1888A1E29F823%2A%2A%2A%2A\n"
              "content-type:video/mp4\n"
              "x-oss-content-sha256:UNSIGNED-PAYLOAD\n"
              "x-oss-date:20221228T102741Z\n"
              "x-oss-security-token:tok\n"
              "\n"
              "\n"
              "UNSIGNED-PAYLOAD");
    const std::vector<std::string> additional = {"host"};
    // Naming host as an additional header must both add its header line and fill the list line
    // that was empty above.
    std::string withHost = V4CanonicalRequest(r, additional);
    EXPECT_NE(withHost.find("host:examplebucket.oss-cn-hangzhou.aliyuncs.com\n"),
              std::string::npos);
    EXPECT_NE(withHost.find("\n\nhost\nUNSIGNED-PAYLOAD"), std::string::npos);
}

TEST(OssSignerV4, AuthorizationNamesTheScopeAndSignsWithTheDerivedKey) {
    SignRequest r{.method = "PUT",
                  .bucket = "examplebucket",
                  .key = "nelson",
                  .headers = {{"x-oss-date", "20221228T102741Z"},
                              {"x-oss-content-sha256", "UNSIGNED-PAYLOAD"}}};
    std::string auth = V4Authorization("ak", "sk", SigningRegion("oss-cn-hangzhou"), r);
    const std::string prefix =
        "OSS4-HMAC-SHA256 Credential=ak/20221228/cn-hangzhou/oss/aliyun_v4_request,Signature=";
    ASSERT_EQ(auth.substr(0, prefix.size()), prefix);
    // The last line of the string to sign is a hash of the canonical request, so the comparison
    // below cuts at the final newline and checks the three lines before it.
    std::string toSign = V4StringToSign(r, "20221228T102741Z", "cn-hangzhou");
    EXPECT_EQ(toSign.substr(0, toSign.rfind('\n')),
              "OSS4-HMAC-SHA256\n20221228T102741Z\n20221228/cn-hangzhou/oss/aliyun_v4_request");
    EXPECT_EQ(auth.substr(prefix.size()), V4Signature("sk", "20221228", "cn-hangzhou", toSign));
    // An HMAC-SHA256 is 32 bytes, written as 64 hex digits.
    EXPECT_EQ(auth.size(), prefix.size() + 64);
    // Any change to the signed parts changes the signature.
    SignRequest other = r;
    other.key = "nelson2";
    EXPECT_NE(V4Authorization("ak", "sk", "cn-hangzhou", other), auth);
    EXPECT_NE(V4Authorization("ak", "sk2", "cn-hangzhou", r), auth);
    EXPECT_NE(V4Authorization("ak", "sk", "cn-shanghai", r), auth);
}

TEST(OssSignerDates, FormatAndParseBothForms) {
    auto t = ParseRfc1123Date("Wed, 28 Dec 2022 10:27:41 GMT");
    ASSERT_TRUE(t);
    EXPECT_EQ(Rfc1123Date(*t), "Wed, 28 Dec 2022 10:27:41 GMT");
    EXPECT_EQ(Iso8601BasicDate(*t), "20221228T102741Z");
    EXPECT_EQ(ParseIso8601BasicDate("20221228T102741Z"), t);
    // Every string must fail in both parsers. The last two have the right basic shape but carry
    // month 13 and hour 25, so checking the layout alone is not enough.
    for (const char* bad : {"", "Wed, 28 Foo 2022 10:27:41 GMT", "Wed, 28 Dec 2022 10:27:41 UTC",
                            "2022-12-28T10:27:41Z", "20221328T102741Z", "20221228T252741Z"}) {
        EXPECT_FALSE(ParseRfc1123Date(bad)) << bad;
        EXPECT_FALSE(ParseIso8601BasicDate(bad)) << bad;
    }
}
