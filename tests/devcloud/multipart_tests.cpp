// The local cloud's multipart upload, in-process, through requests signed by our client: the
// service's answers and error codes, and what survives a restart and what expires.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <pugixml.hpp>

#include "holo/cloud/OssClient.h"
#include "holo/core/Json.h"
#include "holo/devcloud/Server.h"
#include "holo/io/Hash.h"
#include "holo/io/Http.h"

namespace fs = std::filesystem;
using holo::HttpResponse;
using holo::Json;

namespace {

// An ETag as the service writes it. Built by appending: GCC 12 warns falsely on "\"" + s.
std::string Quoted(const std::string& text) {
    // The count-and-character constructor makes a one-character string to append to.
    std::string quoted(1, '"');
    quoted += text;
    quoted += '"';
    return quoted;
}

// Start hands both tokens to the server, so either one can ask for credentials. The second stands
// for another caller in the test of whose uploads are listed.
constexpr const char* kTokenA = "mp-token-a-51f0";
constexpr const char* kTokenB = "mp-token-b-77c2";
constexpr std::size_t kKiB = 1024;

// Fills the buffer from a 32-bit xorshift generator, one low byte per step, so equal size and seed
// give equal bytes and a test can compare content without a fixture file. Xorshift never leaves a
// zero state. The multiplier is odd, so the start is zero only for seed -1, which would give all
// zero bytes.
std::string Bytes(std::size_t size, int seed) {
    std::string out(size, '\0');
    std::uint32_t x = 2654435761u * static_cast<std::uint32_t>(seed + 1);
    for (auto& c : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return out;
}

// The tests compare this text exactly with the service's ETags, so its letter case has to match
// theirs.
std::string Md5Hex(const std::string& bytes) {
    return holo::ToHex(holo::Md5(bytes), true);
}

// A missing root or child gives an empty string, because pugixml lets null nodes be queried. A
// comparison with an expected value then fails instead of crashing.
std::string XmlValue(const HttpResponse& r, const char* root, const char* child) {
    pugi::xml_document doc;
    doc.load_buffer(r.body.data(), r.body.size());
    return doc.child(root).child_value(child);
}

// Empty for an answer without an Error document, so comparing it with a code also catches a
// request that wrongly succeeded.
std::string ErrorCode(const HttpResponse& r) {
    return XmlValue(r, "Error", "Code");
}

class MultipartCloud : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep test processes running side by side out of each
        // other's folders.
        m_dir = fs::temp_directory_path() /
                ("holo_multipart_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        Start();
        // Has to follow Start: Client fetches its credentials from the running server over HTTP.
        m_a = Client(kTokenA);
    }
    void TearDown() override {
        // The server goes first, so nothing is still using the folder when it is deleted.
        m_server.reset();
        fs::remove_all(m_dir);
    }

    // Also serves as a restart: the old server is destroyed before a new one opens the same data
    // folder, and m_shift keeps its value. It returns void because ASSERT_TRUE needs a plain
    // return.
    void Start() {
        m_server.reset();
        holo::devcloud::ServerOptions options;
        options.dataDir = m_dir / "data";
        options.tokens = {kTokenA, kTokenB};
        options.incompleteUploadLifetime = std::chrono::seconds(600);
        // Adds the shift at each reading, so a test moves the server's time by writing m_shift and
        // need not wait. The lambda holds the fixture's pointer, so the server must not outlive
        // the fixture.
        options.clock = [this] {
            return holo::devcloud::Clock::now() + m_shift.load();
        };
        m_server = std::make_unique<holo::devcloud::Server>(options);
        ASSERT_TRUE(m_server->Start());
    }

    // Credentials as the token endpoint answered them, with the client that signs with them. The
    // raw answer is kept so that a second client can be made from it after a restart.
    struct Caller {
        Json data;
        std::unique_ptr<holo::OssClient> client;
        // Puts the name under the path the credentials were issued for. An empty name gives the
        // path with a trailing slash, which the listing test uses as a prefix.
        std::string Key(const std::string& name) const {
            return data["path"].get<std::string>() + "/" + name;
        }
    };

    // With no data it asks the token endpoint for credentials; with data from an earlier Caller it
    // skips that request. Either way the endpoint comes from the current m_server, so a Caller
    // made before a restart has to be replaced.
    Caller Client(const char* token, Json data = {}) {
        if (data.is_null()) {
            holo::HttpRequest r{.method = "POST",
                                .url = m_server->BaseUrl() + "/orvo/rest/v1/upload/token",
                                .headers = {{"Authorization", std::string("Bearer ") + token}}};
            HttpResponse answer = holo::Http::SendSync(r);
            EXPECT_EQ(answer.status, 200) << answer.error;
            data = Json::parse(answer.Text())["data"];
        }
        // The region goes into both the host name and the signing options, and the two have to
        // agree.
        const std::string region = data["region"];
        Caller c{data, std::make_unique<holo::OssClient>(
                           region + m_server->StorageDomainSuffix(),
                           holo::OssCredentials{data["accessKeyId"], data["accessKeySecret"],
                                                data["securityToken"]},
                           holo::OssClientOptions{.scheme = "http", .region = region})};
        return c;
    }

    // Signs a request, sends it and blocks until the answer arrives. Refusals come back as
    // ordinary responses, so the tests can inspect their status and body.
    HttpResponse Call(const Caller& c, const std::string& method, const std::string& key,
                      holo::OssClient::Query query, std::string body = {},
                      std::vector<holo::HttpHeader> headers = {}) {
        // libcurl would name a form type for a POST; the signature covers the type.
        if (method == "POST")
            headers.push_back({"Content-Type", "application/xml"});
        // Signed with the real time, not the server's shifted clock: after a shift the server sees
        // a request that is m_shift old.
        auto built = c.client->BuildRequest(method, c.data["bucket"], key, query,
                                            std::move(headers), holo::oss::Clock::now());
        auto* request = std::get_if<holo::HttpRequest>(&built);
        // An EXPECT, since ASSERT cannot be used in a function that returns a value; the check
        // below then leaves early.
        EXPECT_TRUE(request);
        if (!request)
            return {};
        // Attached after signing, so the signature is computed without the body.
        request->body = std::move(body);
        return holo::Http::SendSync(*request);
    }

    std::string Initiate(const Caller& c, const std::string& key) {
        // The nullopt stands for a query parameter that has a name and no value.
        HttpResponse r = Call(c, "POST", key, {{"uploads", std::nullopt}});
        EXPECT_EQ(r.status, 200) << r.Text();
        return XmlValue(r, "InitiateMultipartUploadResult", "UploadId");
    }

    // The number is passed on unchecked, so that tests can send ones outside the valid range.
    HttpResponse Part(const Caller& c, const std::string& key, const std::string& id, int number,
                      const std::string& bytes) {
        return Call(c, "PUT", key, {{"partNumber", std::to_string(number)}, {"uploadId", id}},
                    bytes);
    }

    // Writes the parts in the order given, without sorting or checking, so tests can send wrong
    // lists. An empty vector gives a root element with no Part in it. Quotes around an ETag need
    // no escaping in XML element text.
    HttpResponse Complete(const Caller& c, const std::string& key, const std::string& id,
                          const std::vector<std::pair<int, std::string>>& parts) {
        std::string xml = "<CompleteMultipartUpload>";
        for (const auto& [n, etag] : parts)
            xml += "<Part><PartNumber>" + std::to_string(n) + "</PartNumber><ETag>" + etag +
                   "</ETag></Part>";
        xml += "</CompleteMultipartUpload>";
        return Call(c, "POST", key, {{"uploadId", id}}, xml);
    }

    HttpResponse ListParts(const Caller& c, const std::string& key, const std::string& id) {
        return Call(c, "GET", key, {{"uploadId", id}});
    }

    fs::path m_dir;
    // Atomic because the test thread writes it while the server reads it from another thread:
    // SendSync blocks the test thread until the server has answered. Declared before m_server, so
    // it is destroyed after it.
    std::atomic<std::chrono::seconds> m_shift{std::chrono::seconds(0)};
    std::unique_ptr<holo::devcloud::Server> m_server;
    Caller m_a;
};

TEST_F(MultipartCloud, TheObjectAppearsOnlyOnCompleteWithThePartsJoinedInOrder) {
    const std::string key = m_a.Key("clip.mp4");
    const std::string id = Initiate(m_a, key);
    ASSERT_EQ(id.size(), 32u);
    // Every part but the last needs at least 100 KiB. The second sits exactly on that limit, and
    // the last shows that a tiny final part is accepted.
    std::vector<std::string> parts = {Bytes(200 * kKiB, 1), Bytes(100 * kKiB, 2), Bytes(7, 3)};
    // Sent out of order: the object follows the part numbers.
    for (int n : {3, 1, 2}) {
        HttpResponse r = Part(m_a, key, id, n, parts[n - 1]);
        ASSERT_EQ(r.status, 200) << r.Text();
        EXPECT_EQ(std::string(r.Header("etag")), Quoted(Md5Hex(parts[n - 1])));
    }
    EXPECT_EQ(Call(m_a, "GET", key, {}).status, 404) << "the object exists before complete";

    HttpResponse listed = ListParts(m_a, key, id);
    ASSERT_EQ(listed.status, 200);
    pugi::xml_document doc;
    doc.load_buffer(listed.body.data(), listed.body.size());
    int count = 0;
    for (pugi::xml_node p : doc.child("ListPartsResult").children("Part")) {
        ++count;
        int n = std::atoi(p.child_value("PartNumber"));
        // Comparing with the running count catches a gap or a repeat as well as a wrong order.
        EXPECT_EQ(n, count) << "parts are listed by number";
        EXPECT_EQ(std::string(p.child_value("ETag")), Quoted(Md5Hex(parts[n - 1])));
        EXPECT_EQ(std::stoull(p.child_value("Size")), parts[n - 1].size());
    }
    // Without this an empty list would pass, as the loop body would never run.
    EXPECT_EQ(count, 3);

    HttpResponse done = Complete(m_a, key, id,
                                 {{1, Quoted(Md5Hex(parts[0]))},
                                  {2, Md5Hex(parts[1])},  // quotes are optional
                                  {3, Quoted(Md5Hex(parts[2]))}});
    ASSERT_EQ(done.status, 200) << done.Text();
    // The ETag of a joined object is the MD5 of the parts' raw digests, not of their hex text or
    // of the content. Three parts give 3 x 16 = 48 bytes to hash, and "-3" adds the part count.
    std::string digests;
    for (const auto& p : parts) {
        auto d = holo::Md5(p);
        digests.append(reinterpret_cast<const char*>(d.data()), d.size());
    }
    EXPECT_EQ(XmlValue(done, "CompleteMultipartUploadResult", "ETag"),
              Quoted(Md5Hex(digests) + "-3"));
    HttpResponse object = Call(m_a, "GET", key, {});
    ASSERT_EQ(object.status, 200);
    EXPECT_EQ(std::string(object.Text()), parts[0] + parts[1] + parts[2]);
    EXPECT_EQ(ErrorCode(ListParts(m_a, key, id)), "NoSuchUpload") << "completed uploads are gone";
}

TEST_F(MultipartCloud, CompleteAndPartsAreRefusedWithTheServicesCodes) {
    const std::string key = m_a.Key("refused.bin");
    const std::string id = Initiate(m_a, key);
    std::string big = Bytes(150 * kKiB, 4), small = Bytes(50 * kKiB, 5), last = Bytes(9, 6);
    ASSERT_EQ(Part(m_a, key, id, 1, big).status, 200);
    ASSERT_EQ(Part(m_a, key, id, 2, small).status, 200);
    ASSERT_EQ(Part(m_a, key, id, 3, last).status, 200);
    auto tag = [](const std::string& b) {
        return Quoted(Md5Hex(b));
    };
    struct Case {
        const char* what;
        std::vector<std::pair<int, std::string>> parts;
        int status;
        const char* code;
    };
    // Each list breaks one rule and keeps the others. The wrong ETag, for example, is on part 3
    // after a valid part 1, so neither order nor size can be the reason. In the size case part 2
    // has 50 KiB and is not last, while part 3 may be 9 bytes.
    const Case cases[] = {
        {"a wrong ETag", {{1, tag(big)}, {3, tag(big)}}, 400, "InvalidPart"},
        {"a part never uploaded", {{1, tag(big)}, {4, tag(last)}}, 400, "InvalidPart"},
        {"parts out of order", {{3, tag(last)}, {1, tag(big)}}, 400, "InvalidPartOrder"},
        {"a part listed twice", {{1, tag(big)}, {1, tag(big)}}, 400, "InvalidPartOrder"},
        {"a part under 100 KiB before the last",
         {{2, tag(small)}, {3, tag(last)}},
         400,
         "EntityTooSmall"},
        {"no part at all", {}, 400, "MalformedXML"},
    };
    // All cases run against the same upload, which has to stay usable for the completion at the
    // end.
    for (const Case& c : cases) {
        HttpResponse r = Complete(m_a, key, id, c.parts);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(ErrorCode(r), c.code) << c.what;
    }
    // Sent through Call, since Complete can only produce well-formed XML.
    EXPECT_EQ(ErrorCode(Call(m_a, "POST", key, {{"uploadId", id}}, "<Complete")), "MalformedXML");
    // 0 and 10001 lie just outside the part numbers 1 to 10000.
    EXPECT_EQ(ErrorCode(Part(m_a, key, id, 0, last)), "InvalidArgument");
    EXPECT_EQ(ErrorCode(Part(m_a, key, id, 10001, last)), "InvalidArgument");
    // The header carries the base64 of the raw digest, here of other bytes than the body sent.
    EXPECT_EQ(ErrorCode(Call(m_a, "PUT", key, {{"partNumber", "4"}, {"uploadId", id}}, last,
                             {{"Content-MD5", holo::Base64Encode(holo::Md5("other"))}})),
              "InvalidDigest");
    // As long as a real id, so it is refused for being unknown and not for its length.
    const std::string unknown(32, 'A');
    EXPECT_EQ(ErrorCode(Part(m_a, key, unknown, 1, last)), "NoSuchUpload");
    EXPECT_EQ(Complete(m_a, key, unknown, {{1, tag(big)}}).status, 404);
    EXPECT_EQ(ErrorCode(Part(m_a, m_a.Key("other.bin"), id, 1, last)), "NoSuchUpload")
        << "an upload id belongs to its key";
    // Refusals change nothing: the right list still completes, with parts left out dropped.
    HttpResponse done = Complete(m_a, key, id, {{1, tag(big)}, {3, tag(last)}});
    ASSERT_EQ(done.status, 200) << done.Text();
    // Part 2 was uploaded but not listed, so its 50 KiB neither reach the object nor count as too
    // small.
    EXPECT_EQ(std::string(Call(m_a, "GET", key, {}).Text()), big + last);
}

TEST_F(MultipartCloud, AbortRemovesTheUploadAndItsParts) {
    const std::string key = m_a.Key("aborted.bin");
    const std::string id = Initiate(m_a, key);
    ASSERT_EQ(Part(m_a, key, id, 1, Bytes(120 * kKiB, 7)).status, 200);
    HttpResponse aborted = Call(m_a, "DELETE", key, {{"uploadId", id}});
    EXPECT_EQ(aborted.status, 204);
    // Relies on the server keeping an upload's parts in a folder named after its id.
    EXPECT_FALSE(fs::exists(m_dir / "data" / "multipart" / id));
    EXPECT_EQ(ErrorCode(ListParts(m_a, key, id)), "NoSuchUpload");
    EXPECT_EQ(ErrorCode(Part(m_a, key, id, 2, "late")), "NoSuchUpload");
    EXPECT_EQ(Call(m_a, "DELETE", key, {{"uploadId", id}}).status, 404);
}

TEST_F(MultipartCloud, UploadsAndPartsOfAStoppedCloudSurviveItsRestart) {
    const std::string key = m_a.Key("restart.bin");
    const std::string id = Initiate(m_a, key);
    std::string first = Bytes(110 * kKiB, 8), second = Bytes(33, 9);
    ASSERT_EQ(Part(m_a, key, id, 1, first).status, 200);
    // The credentials must be carried over by hand, as m_a's client still points at the stopped
    // server's address.
    Json data = m_a.data;
    Start();                               // a new server on the same folder (and a new port)
    Caller again = Client(kTokenA, data);  // the credentials issued before still hold
    HttpResponse listed = ListParts(again, key, id);
    ASSERT_EQ(listed.status, 200) << listed.Text();
    EXPECT_EQ(XmlValue(listed, "ListPartsResult", "UploadId"), id);
    ASSERT_EQ(Part(again, key, id, 2, second).status, 200);
    // Part 1 was stored by the old server and part 2 by the new one, so both the bytes and the
    // ETag of part 1 must have been read back from disk.
    HttpResponse done = Complete(
        again, key, id, {{1, Quoted(Md5Hex(first))}, {2, Quoted(Md5Hex(second))}});
    ASSERT_EQ(done.status, 200) << done.Text();
    EXPECT_EQ(std::string(Call(again, "GET", key, {}).Text()), first + second);
}

TEST_F(MultipartCloud, IncompleteUploadsExpireAfterTheirLifetime) {
    const std::string key = m_a.Key("expiring.bin");
    const std::string id = Initiate(m_a, key);
    ASSERT_EQ(Part(m_a, key, id, 1, Bytes(100 * kKiB, 10)).status, 200);
    // Within the allowed clock skew, so the requests themselves are still accepted.
    m_shift = std::chrono::seconds(590);
    // Ten seconds short of the 600 set in Start, which leaves room for the time the test itself
    // takes.
    EXPECT_EQ(ListParts(m_a, key, id).status, 200) << "expired before its lifetime";
    m_shift = std::chrono::seconds(601);
    // One second past the lifetime counted from the start of the upload. If the listing at 590 had
    // renewed it, the upload would still be there.
    EXPECT_EQ(ErrorCode(ListParts(m_a, key, id)), "NoSuchUpload");
    EXPECT_FALSE(fs::exists(m_dir / "data" / "multipart" / id)) << "the parts stay on disk";
}

TEST_F(MultipartCloud, ListUploadsShowsTheCallersOwnUploadsOnly) {
    Caller b = Client(kTokenB);
    const std::string mine = Initiate(m_a, m_a.Key("mine.bin"));
    // Gives the listing something to leave out; without it the test would pass even if nothing
    // were filtered.
    Initiate(b, b.Key("theirs.bin"));
    // An empty key addresses the bucket itself. No prefix is sent, so the server has to narrow the
    // list to the caller on its own.
    HttpResponse listed = Call(m_a, "GET", "", {{"uploads", std::nullopt}});
    ASSERT_EQ(listed.status, 200) << listed.Text();
    pugi::xml_document doc;
    doc.load_buffer(listed.body.data(), listed.body.size());
    std::vector<std::string> keys;
    for (pugi::xml_node u : doc.child("ListMultipartUploadsResult").children("Upload")) {
        keys.push_back(u.child_value("Key"));
        EXPECT_EQ(std::string(u.child_value("UploadId")), mine);
    }
    // Comparing the whole vector also fails on an empty list, which the loop above would let
    // through.
    EXPECT_EQ(keys, std::vector<std::string>{m_a.Key("mine.bin")});
    // Naming another caller's path is refused outright, not answered with an empty list.
    HttpResponse elsewhere =
        Call(m_a, "GET", "", {{"uploads", std::nullopt}, {"prefix", b.Key("")}});
    EXPECT_EQ(elsewhere.status, 403);
    EXPECT_EQ(ErrorCode(elsewhere), "AccessDenied");
    HttpResponse intruder = Call(b, "POST", m_a.Key("intruder.bin"), {{"uploads", std::nullopt}});
    EXPECT_EQ(ErrorCode(intruder), "AccessDenied") << "an upload outside the caller's prefix";
}

}  // namespace
