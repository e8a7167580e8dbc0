// The object storage client against the local cloud, in-process.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../support/FaultProxy.h"
#include "holo/cloud/OssClient.h"
#include "holo/cloud/OssMultipart.h"
#include "holo/core/Dispatcher.h"
#include "holo/core/Json.h"
#include "holo/devcloud/Server.h"
#include "holo/io/Hash.h"
#include "holo/io/Http.h"

namespace fs = std::filesystem;
using holo::OssClient;
using holo::OssClientOptions;
using holo::OssCredentials;
using holo::OssPutResult;
using holo::OssSignatureVersion;

namespace {

// Repeatable filler: the same size and seed give the same bytes, so a payload can be rebuilt
// instead of stored. Byte 1 with seed 7 is 2654435768 >> 13 = 324027, whose low eight bits are
// 187.
std::string Bytes(std::size_t size, unsigned seed) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 2654435761u + seed) >> 13);
    return s;
}

// A file that cannot be opened reads as an empty string, so a missing object shows up as a content
// mismatch rather than an exception.
std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// One answer of the token endpoint: the temporary key and the place it may write to. The path has
// no slash at its end, so callers add one before the object name.
struct Issued {
    OssCredentials credentials;
    std::string bucket, path, region;
};

// Starts a fresh local cloud for each test and writes one clip to send. A test asks Credentials()
// for a token over HTTP, hands it to Client() to get a signing client for that server, and then
// looks at the stored object directly on disk through Stored().
class OssClientAgainstLocalCloud : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep tests that run side by side out of each other's
        // folders.
        m_dir = fs::temp_directory_path() /
                ("holo_oss_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        holo::devcloud::ServerOptions options;
        options.dataDir = m_dir / "data";
        options.tokens = {"bearer-one"};
        // The offset is read at each call of the clock, so a test can move the server's time while
        // it runs. The client's clock stays where it is. The offset is atomic because the server
        // may ask for the time on a thread other than the test's.
        options.clock = [this] {
            return holo::oss::Clock::now() + m_serverOffset.load();
        };
        m_server = std::make_unique<holo::devcloud::Server>(options);
        ASSERT_TRUE(m_server->Start());
        // Nothing in the fixture creates m_dir itself. Writing the clip relies on the server
        // having made its data folder below it, so this has to come after the start.
        m_file = m_dir / "clip.mp4";
        // 716805 bytes: with parts of 100 KiB that makes seven full parts and an eighth of five
        // bytes, so the short last part is covered too.
        m_payload = Bytes(700 * 1024 + 5, 7);
        std::ofstream(m_file, std::ios::binary) << m_payload;
    }
    void TearDown() override {
        // The server goes first, so that it is not still using the folder while it is being
        // deleted.
        m_server.reset();
        fs::remove_all(m_dir);
    }

    Issued Credentials() {
        auto r = holo::Http::SendSync({.method = "POST",
                                       .url = m_server->BaseUrl() + "/orvo/rest/v1/upload/token",
                                       .headers = {{"Authorization", "Bearer bearer-one"}}});
        EXPECT_TRUE(r.Ok()) << r.error;
        holo::Json data = holo::Json::parse(r.Text())["data"];
        // Filled by position: key id, secret and token in the order of OssCredentials, then the
        // rest in the order of Issued. The strings share one type, so a swapped pair would still
        // compile.
        return {{data["accessKeyId"], data["accessKeySecret"], data["securityToken"]},
                data["bucket"],
                data["path"],
                data["region"]};
    }

    std::unique_ptr<OssClient> Client(const Issued& issued, OssSignatureVersion version,
                                      std::string region = {}) {
        // A given region replaces only the one in the options. The host name below keeps the
        // region the credentials were issued for.
        OssClientOptions options{.scheme = "http",
                                 .signature = version,
                                 .region = region.empty() ? issued.region : region};
        return std::make_unique<OssClient>(issued.region + m_server->StorageDomainSuffix(),
                                           issued.credentials, options);
    }

    // Follows the server's layout on disk, objects/<bucket>/<key>, so a check of the stored bytes
    // does not depend on the client under test.
    fs::path Stored(const Issued& issued, const std::string& key) const {
        return m_dir / "data" / "objects" / issued.bucket / key;
    }

    fs::path m_dir, m_file;
    std::string m_payload;
    std::atomic<std::chrono::seconds> m_serverOffset{std::chrono::seconds(0)};
    std::unique_ptr<holo::devcloud::Server> m_server;
};

}  // namespace

TEST_F(OssClientAgainstLocalCloud, PutsTheExactBytesWithEitherSignature) {
    for (auto version : {OssSignatureVersion::V4, OssSignatureVersion::V1}) {
        SCOPED_TRACE(version == OssSignatureVersion::V4 ? "V4" : "V1");
        Issued issued = Credentials();
        // The space, plus sign and parentheses need care in a URL and in the text that is signed.
        // If client and server encoded them differently, the signature would fail or the object
        // would land under another name.
        std::string key = issued.path + "/0f8fad5b-d9cb-469f-a165-70867728950e_a clip+(1).mp4";
        OssPutResult result = Client(issued, version)->PutObjectSync(issued.bucket, key, m_file);
        ASSERT_TRUE(result.Ok()) << result.error;
        EXPECT_EQ(result.status, 200);
        // For an object sent in one put the ETag is the MD5 of its bytes in hex, and the double
        // quotes are part of the value.
        EXPECT_EQ(result.etag, "\"" + holo::ToHex(holo::Md5(m_payload), true) + "\"");
        EXPECT_FALSE(result.requestId.empty());
        // Compared inside EXPECT_TRUE, a mismatch prints the short message instead of two binary
        // strings of 700 KB.
        EXPECT_TRUE(ReadAll(Stored(issued, key)) == m_payload) << "stored bytes differ";
    }
    EXPECT_TRUE(fs::is_empty(m_dir / "data" / "incoming")) << "a temporary file was left";
}

TEST_F(OssClientAgainstLocalCloud, AsyncPutReportsProgressOnTheMainThreadBeforeTheResult) {
    Issued issued = Credentials();
    auto client = Client(issued, OssSignatureVersion::V4);
    std::vector<int> percents;
    bool onMain = true;
    std::optional<OssPutResult> result;
    // The callbacks run from the dispatcher's queue, so nothing is reported until the loop below
    // drains it on this thread.
    client->PutObject(
        issued.bucket, issued.path + "/async.mp4", m_file,
        [&](const holo::OssProgress& p) {
            // Once false, the flag stays false, so a single callback on the wrong thread is enough
            // to fail the check after the loop.
            onMain &= holo::Dispatcher::IsMainThread();
            EXPECT_FALSE(result) << "progress after the result";
            percents.push_back(p.PercentDone());
        },
        [&](OssPutResult& r) {
            onMain &= holo::Dispatcher::IsMainThread();
            // Copied out, because the loop and the checks read it after the callback has returned.
            // Setting it also ends the loop.
            result = r;
        });
    // The deadline turns a result that never comes into a failed assertion instead of a test that
    // hangs.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!result && std::chrono::steady_clock::now() < end) {
        holo::Dispatcher::Drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->Ok()) << result->error;
    EXPECT_TRUE(onMain);
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);
    // Sorted allows repeats: two reports may round to the same percentage, but none may go back.
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
}

// Each refused case spoils one thing in a request that is otherwise valid, so the error code can
// be pinned to that one cause. The last case is accepted and shows that the limit on clock skew
// lies between 14 and 20 minutes.
TEST_F(OssClientAgainstLocalCloud, TheStorageRefusesWithItsOwnErrorCodes) {
    struct Case {
        const char* name;
        std::function<void(Issued&)> change;
        OssSignatureVersion version;
        std::string key;  // relative to the credentials' path unless it starts with '!'
        // Added to the time the request is signed with, so a negative value plays a client whose
        // clock is behind. The server's clock is not moved.
        std::chrono::seconds skew;
        long status;
        const char* code;
    };
    // The secret is never sent, only used for signing, so the server finds out by computing a
    // different signature.
    const auto wrongSecret = [](Issued& i) {
        i.credentials.accessKeySecret += "x";
    };
    const auto noToken = [](Issued& i) {
        i.credentials.securityToken.clear();
    };
    // Flips one bit of the first character: the token keeps its length and is still present, but
    // is no longer the one issued.
    const auto otherToken = [](Issued& i) {
        i.credentials.securityToken[0] ^= 1;
    };
    const auto unknownId = [](Issued& i) {
        i.credentials.accessKeyId = "STS.nobody";
    };
    const auto same = [](Issued&) {
    };
    using V = OssSignatureVersion;
    using std::chrono::minutes;
    // Keys are joined to the issued path: "a.mp4" becomes user-1/a.mp4 and the climbing case
    // user-1/../../escape.mp4. The key user-1x/a.mp4 begins with the same characters as user-1, so
    // it is refused only if the prefix is compared with its slash.
    const Case cases[] = {
        {"wrong secret V4", wrongSecret, V::V4, "a.mp4", {}, 403, "SignatureDoesNotMatch"},
        {"wrong secret V1", wrongSecret, V::V1, "a.mp4", {}, 403, "SignatureDoesNotMatch"},
        {"no security token", noToken, V::V4, "a.mp4", {}, 403, "InvalidAccessKeyId"},
        {"another security token", otherToken, V::V1, "a.mp4", {}, 403, "InvalidAccessKeyId"},
        {"unknown key id", unknownId, V::V4, "a.mp4", {}, 403, "InvalidAccessKeyId"},
        {"outside the prefix", same, V::V4, "!elsewhere/a.mp4", {}, 403, "AccessDenied"},
        {"prefix without its slash", same, V::V1, "!user-1x/a.mp4", {}, 403, "AccessDenied"},
        {"climbing out of the folder",
         same,
         V::V4,
         "../../escape.mp4",
         {},
         400,
         "InvalidObjectName"},
        {"clock 20 minutes behind", same, V::V4, "a.mp4", minutes(-20), 403,
         "RequestTimeTooSkewed"},
        {"clock 20 minutes ahead", same, V::V1, "a.mp4", minutes(20), 403, "RequestTimeTooSkewed"},
        {"clock 14 minutes ahead", same, V::V1, "ok.mp4", minutes(14), 200, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh credentials for each case, since the change below edits them in place.
        Issued issued = Credentials();
        c.change(issued);
        std::string key = c.key.starts_with('!') ? c.key.substr(1) : issued.path + "/" + c.key;
        auto built = Client(issued, c.version)
                         ->BuildPut(issued.bucket, key, m_file, holo::oss::Clock::now() + c.skew);
        // The client has to build even the bad requests. If it stopped one itself, the case would
        // no longer show what the storage answers.
        ASSERT_TRUE(std::holds_alternative<holo::HttpRequest>(built));
        OssPutResult r =
            OssClient::ReadAnswer(holo::Http::SendSync(std::get<holo::HttpRequest>(built)));
        EXPECT_EQ(r.status, c.status) << r.error;
        EXPECT_EQ(r.code, c.code);
        if (c.status != 200) {
            EXPECT_TRUE(r.IsServiceError());
            EXPECT_FALSE(r.message.empty());
            EXPECT_FALSE(r.requestId.empty());
            // A refusal must come before anything is stored under the key, not after.
            EXPECT_FALSE(fs::exists(Stored(issued, key)));
        }
    }
    EXPECT_FALSE(fs::exists(m_dir / "escape.mp4"));
    EXPECT_TRUE(fs::is_empty(m_dir / "data" / "incoming"));
}

TEST_F(OssClientAgainstLocalCloud, ExpiredCredentialsAreRefusedAsExpired) {
    // Issued before the server's clock is moved. The other way round they would be issued at the
    // later time and still be valid.
    Issued issued = Credentials();
    m_serverOffset = std::chrono::hours(2);  // past the one-hour lifetime
    // Signed at the server's time, so only the expiry is wrong.
    auto built = Client(issued, OssSignatureVersion::V4)
                     ->BuildPut(issued.bucket, issued.path + "/late.mp4", m_file,
                                holo::oss::Clock::now() + std::chrono::hours(2));
    OssPutResult r =
        OssClient::ReadAnswer(holo::Http::SendSync(std::get<holo::HttpRequest>(built)));
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(r.code, "SecurityTokenExpired");
}

TEST_F(OssClientAgainstLocalCloud, FailuresWithoutAnAnswerAreClientErrors) {
    Issued issued = Credentials();
    struct Case {
        const char* name;
        // Run inside the loop, so a failure is reported under the name of its case.
        std::function<OssPutResult()> put;
        const char* errorContains;
    };
    int refusedPort;
    {
        holo::devcloud::ServerOptions o;
        o.dataDir = m_dir / "other";
        // Borrows a port that was free a moment ago: the server starts, its port is noted, and the
        // end of the block stops it. It has its own data folder, so the fixture's server is not
        // disturbed.
        holo::devcloud::Server other(o);
        ASSERT_TRUE(other.Start());
        refusedPort = other.Port();
    }
    const Case cases[] = {
        {"unreadable file",
         [&] {
             return Client(issued, OssSignatureVersion::V4)
                 ->PutObjectSync(issued.bucket, issued.path + "/x.mp4", m_dir / "missing.mp4");
         },
         "cannot open"},
        {"nobody listening",
         [&] {
             OssClient client(issued.region + ".localhost:" + std::to_string(refusedPort),
                              issued.credentials, {.scheme = "http", .region = issued.region});
             return client.PutObjectSync(issued.bucket, issued.path + "/x.mp4", m_file);
         },
         ""},
        {"plain http to another machine",
         [&] {
             // The region fits the host name, which leaves the plain scheme as the one thing to
             // object to. The client has to refuse before it connects.
             OssClient client("oss-cn-hangzhou.example.com", issued.credentials,
                              {.scheme = "http", .region = "oss-cn-hangzhou"});
             return client.PutObjectSync(issued.bucket, issued.path + "/x.mp4", m_file);
         },
         "plain http"},
        {"bucket that is not a host label",
         [&] {
             // The bucket becomes the first label of the host name. With this value the host would
             // end at the slash, and the signed request would go to a different machine.
             return Client(issued, OssSignatureVersion::V4)
                 ->PutObjectSync("evil.example.com/", issued.path + "/x.mp4", m_file);
         },
         "bucket"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OssPutResult r = c.put();
        EXPECT_EQ(r.kind, OssPutResult::Kind::ClientError);
        // Status 0 stands for no HTTP answer at all, which is what separates these results from a
        // refusal by the storage.
        EXPECT_EQ(r.status, 0);
        EXPECT_FALSE(r.error.empty());
        EXPECT_NE(r.error.find(c.errorContains), std::string::npos) << r.error;
    }
}

namespace {

// Writes down an upload as an interrupted run would have left it. Size and modification time are
// taken from the file as it is now, so call this after the last write to it. The list of parts
// starts empty and is filled by the caller.
holo::OssCheckpoint CheckpointFor(const fs::path& file, const std::string& bucket,
                                  const std::string& key, const std::string& uploadId,
                                  std::uint64_t partBytes) {
    holo::OssCheckpoint c;
    c.bucket = bucket;
    c.key = key;
    c.uploadId = uploadId;
    c.fileSize = fs::file_size(file);
    c.fileTime = static_cast<std::int64_t>(fs::last_write_time(file).time_since_epoch().count());
    c.partBytes = partBytes;
    return c;
}

// pugixml answers a missing node with an empty one, so an unexpected document gives an empty
// string instead of a crash.
std::string XmlChild(const holo::HttpResponse& r, const char* root, const char* child) {
    pugi::xml_document doc;
    doc.load_buffer(r.body.data(), r.body.size());
    return doc.child(root).child_value(child);
}

}  // namespace

// What the storage lists is only trusted when it is the same bytes: a part whose ETag is not
// the MD5 of the file's range is sent again, the rest is not.
TEST_F(OssClientAgainstLocalCloud, AResumeSendsOnlyThePartsStoredWithTheSameBytes) {
    constexpr std::uint64_t kPart = 100 * 1024;  // 700 KiB + 5 bytes: eight parts
    for (OssSignatureVersion version : {OssSignatureVersion::V1, OssSignatureVersion::V4}) {
        Issued issued = Credentials();
        auto client = Client(issued, version);
        // Each round has its own key, but the checkpoint path comes from the file and is shared.
        // The first round must have removed its checkpoint before the second begins.
        const std::string key =
            issued.path + "/resumed-" + (version == OssSignatureVersion::V1 ? "v1" : "v4") + ".mp4";
        // Sends single signed requests, so the test can prepare a half-finished upload without the
        // multipart class it is about to check.
        auto send = [&](const std::string& method, OssClient::Query query, std::string body,
                        std::vector<holo::HttpHeader> headers) {
            auto built = client->BuildRequest(method, issued.bucket, key, query, headers,
                                              holo::oss::Clock::now());
            auto request = std::get<holo::HttpRequest>(built);
            // The body is attached after signing, so the signature does not cover it.
            request.body = std::move(body);
            return holo::Http::SendSync(request);
        };
        // A query entry without a value is sent as the bare name, "?uploads", which is how a
        // multipart upload is opened.
        holo::HttpResponse init =
            send("POST", {{"uploads", std::nullopt}}, "", {{"Content-Type", "video/mp4"}});
        ASSERT_EQ(init.status, 200) << init.Text();
        const std::string id = XmlChild(init, "InitiateMultipartUploadResult", "UploadId");
        holo::OssCheckpoint checkpoint = CheckpointFor(m_file, issued.bucket, key, id, kPart);
        for (int n : {1, 2, 3}) {
            // Part 2 has the right length but other content, so its size gives nothing away. Parts
            // 1 and 3 are cut from the payload at offsets 0 and 204800.
            std::string bytes =
                n == 2 ? Bytes(kPart, 99) : m_payload.substr((n - 1) * kPart, kPart);
            holo::HttpResponse part =
                send("PUT", {{"partNumber", std::to_string(n)}, {"uploadId", id}}, bytes, {});
            ASSERT_EQ(part.status, 200) << part.Text();
            // The checkpoint takes the ETag the storage returned, for part 2 as well. Checkpoint
            // and storage therefore agree, and only a comparison with the file's own bytes reveals
            // the wrong part.
            checkpoint.parts.push_back({n, kPart, std::string(part.Header("etag"))});
        }
        const fs::path saved = holo::OssCheckpoint::PathFor(m_file);
        ASSERT_TRUE(checkpoint.Save(saved));

        holo::OssMultipartSettings settings;
        settings.partBytes = kPart;
        holo::OssMultipartUpload upload(*client, issued.bucket, key, m_file, saved, settings);
        OssPutResult result = upload.Run();
        ASSERT_TRUE(result.Ok()) << result.error;
        holo::OssUploadReport report = upload.Report();
        EXPECT_TRUE(report.resumed);
        EXPECT_EQ(report.parts, 8);
        EXPECT_EQ(report.partsReused, 2) << "parts 1 and 3 are the file's bytes";
        // Part 2 again and parts 4 to 8 for the first time: 1 + 5 = 6.
        EXPECT_EQ(report.partsSent, 6) << "part 2 held other bytes";
        EXPECT_EQ(ReadAll(Stored(issued, key)), m_payload);
        EXPECT_FALSE(fs::exists(saved)) << "a completed upload leaves its checkpoint";
    }
}

TEST_F(OssClientAgainstLocalCloud, AGoneUploadStartsAgainAndARefusalIsNotRetried) {
    Issued issued = Credentials();
    auto client = Client(issued, OssSignatureVersion::V4);
    const std::string key = issued.path + "/again.mp4";
    const fs::path saved = holo::OssCheckpoint::PathFor(m_file);
    // The checkpoint fits the file, bucket and key, and only its upload id is unknown to the
    // storage. Nothing on the client's side rules out a resume, so the storage's answer has to
    // decide.
    ASSERT_TRUE(
        CheckpointFor(m_file, issued.bucket, key, std::string(32, 'F'), 100 * 1024).Save(saved));
    holo::OssMultipartSettings settings;
    settings.partBytes = 100 * 1024;
    holo::OssMultipartUpload upload(*client, issued.bucket, key, m_file, saved, settings);
    ASSERT_TRUE(upload.Run().Ok());
    EXPECT_FALSE(upload.Report().resumed) << "an upload the storage does not know was resumed";
    EXPECT_EQ(ReadAll(Stored(issued, key)), m_payload);

    // Outside the credentials' prefix: the storage refuses, once.
    holo::OssMultipartUpload refused(*client, issued.bucket, "elsewhere/x.mp4", m_file, {},
                                     settings);
    OssPutResult result = refused.Run();
    EXPECT_TRUE(result.IsServiceError());
    EXPECT_EQ(result.code, "AccessDenied");
    EXPECT_EQ(refused.Report().retries, 0) << "a 4xx answer was retried";
}

// An upload the storage no longer knows (aborted elsewhere) fails at the next part without a
// retry, and the client abandons it: no checkpoint is left to resume from.
TEST_F(OssClientAgainstLocalCloud, APartRefusedWithA4xxEndsTheUploadAndItsCheckpoint) {
    Issued issued = Credentials();
    auto client = Client(issued, OssSignatureVersion::V4);
    const std::string key = issued.path + "/gone.mp4";
    const fs::path saved = holo::OssCheckpoint::PathFor(m_file);
    holo::OssMultipartSettings settings;
    settings.partBytes = 100 * 1024;
    // With one part at a time no other part is in flight when the callback aborts the upload, so
    // exactly one has been sent.
    settings.parallel = 1;
    holo::OssMultipartUpload upload(*client, issued.bucket, key, m_file, saved, settings);
    bool aborted = false;
    OssPutResult result = upload.Run([&](const holo::OssProgress& p) {
        // Skips reports made before any part has arrived and aborts once only, on the first report
        // with bytes behind it.
        if (aborted || p.transferred == 0)
            return;
        aborted = true;
        // The upload id is not handed out by the running upload, so it is read from the
        // checkpoint, which must already be on disk when the first part is reported.
        auto checkpoint = holo::OssCheckpoint::Load(saved);
        ASSERT_TRUE(checkpoint);
        auto built =
            client->BuildRequest("DELETE", issued.bucket, key, {{"uploadId", checkpoint->uploadId}},
                                 {}, holo::oss::Clock::now());
        EXPECT_EQ(holo::Http::SendSync(std::get<holo::HttpRequest>(built)).status, 204);
    });
    // Without this the test could go on after an upload in which the callback never stepped in.
    ASSERT_TRUE(aborted);
    EXPECT_TRUE(result.IsServiceError());
    EXPECT_EQ(result.code, "NoSuchUpload");
    EXPECT_EQ(upload.Report().retries, 0) << "a 404 was retried";
    EXPECT_EQ(upload.Report().partsSent, 1);
    EXPECT_FALSE(fs::exists(saved)) << "the checkpoint of an abandoned upload stays";
    EXPECT_FALSE(fs::exists(Stored(issued, key)));
}

// The storage completes the upload but its answer is lost on the way: the retried complete
// finds the upload gone, and the client sees the object whole under its key instead of failing.
TEST_F(OssClientAgainstLocalCloud, ACompleteWhoseAnswerWasLostStillSucceeds) {
    // Requests: 1 initiate, 2..9 the eight parts, 10 the complete.
    holo::test::FaultProxy proxy(m_server->Port(), m_dir / "proxy.stats", {"--drop-answer", "10"});
    ASSERT_GT(proxy.Port(), 0);
    Issued issued = Credentials();
    // Only the storage client goes through the proxy. The token request above went straight to the
    // server and does not shift the count of requests.
    OssClient client(issued.region + ".localhost:" + std::to_string(proxy.Port()),
                     issued.credentials, {.scheme = "http", .region = issued.region});
    const std::string key = issued.path + "/lost-answer.mp4";
    holo::OssMultipartSettings settings;
    settings.partBytes = 100 * 1024;
    // Parts sent one by one keep the numbering fixed, so request 10 is certain to be the complete.
    settings.parallel = 1;
    settings.firstDelay = std::chrono::milliseconds(50);
    holo::OssMultipartUpload upload(client, issued.bucket, key, m_file,
                                    holo::OssCheckpoint::PathFor(m_file), settings);
    OssPutResult result = upload.Run();
    EXPECT_TRUE(result.Ok()) << result.error;
    // Shows that the fault took place. Otherwise an undisturbed upload would pass this test as
    // well.
    EXPECT_EQ(proxy.Stat("dropped"), 1) << "the complete's answer was not dropped";
    EXPECT_EQ(ReadAll(Stored(issued, key)), m_payload);
    EXPECT_FALSE(fs::exists(holo::OssCheckpoint::PathFor(m_file)));
}
