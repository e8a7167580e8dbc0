// The local cloud's REST service, storage routes and static content, in-process.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <spdlog/sinks/ostream_sink.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "holo/cloud/OssClient.h"
#include "holo/cloud/OssSigner.h"
#include "holo/core/Json.h"
#include "holo/core/Log.h"
#include "holo/core/Strings.h"
#include "holo/devcloud/Server.h"
#include "holo/io/Http.h"
#include "holo/io/HttpUrl.h"

namespace fs = std::filesystem;
using holo::HttpResponse;
using holo::Json;

namespace {

// The two tokens SetUp starts the server with. Start also adds both to m_secrets, so either of
// them turning up in the captured log fails the test in TearDown.
constexpr const char* kTokenA = "token-a-9d2e";
constexpr const char* kTokenB = "token-b-41c7";

// Gives back the raw bytes of the file, binary so that nothing is translated. A file that cannot
// be opened reads as an empty string, so a missing file shows up as a failed comparison in the
// caller and not as an exception.
std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A plain TCP connection to the local cloud, for requests no well-behaved client sends.
class RawConnection {
public:
    // `from` is the loopback address the connection comes from (all of 127/8 is local).
    explicit RawConnection(int port, const char* from = nullptr) {
        m_sock = ::socket(AF_INET, SOCK_STREAM, 0);
        // Binding before connecting fixes the source address the server sees. The port in the
        // zeroed structure stays 0, which lets the system pick a free one, so many connections can
        // share one source address.
        if (from) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            ::inet_pton(AF_INET, from, &local.sin_addr);
            ::bind(m_sock, reinterpret_cast<sockaddr*>(&local), sizeof local);
        }
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A refused connection is recorded here and not thrown. Callers that depend on the
        // connection ask Connected() first, and the crowd test uses it to decide on a retry.
        m_connected = ::connect(m_sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~RawConnection() { ::close(m_sock); }
    // The object owns its descriptor and closes it in the destructor, so a copy would close the
    // same number twice, possibly after it had been given to another socket.
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool Connected() const { return m_connected; }
    // True means the kernel took all the bytes in one call; a short write counts as failure and is
    // not retried. MSG_NOSIGNAL turns a write to a connection the peer has closed into an error
    // return, where a SIGPIPE would otherwise end the whole test process.
    bool Send(std::string_view bytes) {
        return ::send(m_sock, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }
    // Closes the sending half alone: the server sees the end of the input, while its answer can
    // still be read with Receive.
    void EndSending() { ::shutdown(m_sock, SHUT_WR); }
    // Reads until `wanted` bytes follow the headers, the peer closes or `timeout` passes.
    std::string Receive(std::chrono::milliseconds timeout, bool untilClosed = false) {
        std::string out;
        auto until = std::chrono::steady_clock::now() + timeout;
        // The deadline covers the whole call, not the gap between two reads, so a peer that keeps
        // sending cannot stretch it by more than one pass of the loop.
        while (std::chrono::steady_clock::now() < until) {
            pollfd p{m_sock, POLLIN, 0};
            // Completeness is checked when 20 ms pass without input, not after each read, so bytes
            // that follow closely are still gathered. With untilClosed a whole answer does not end
            // the loop, which is how a test learns whether the server also closes the connection.
            if (::poll(&p, 1, 20) <= 0) {
                if (!untilClosed && Complete(out))
                    break;
                continue;
            }
            char buffer[4096];
            ssize_t n = ::recv(m_sock, buffer, sizeof buffer, 0);
            // Zero is an orderly close and a negative value an error such as a reset; both are
            // recorded as closed. What arrived before that is still returned.
            if (n <= 0) {
                m_closed = true;
                break;
            }
            out.append(buffer, static_cast<size_t>(n));
        }
        return out;
    }
    // Set by Receive alone, so it stays false until a Receive has run into the end of the
    // connection. PeerGone asks the socket itself.
    bool Closed() const { return m_closed; }
    // Whether the peer has closed (or reset) the connection, without waiting.
    bool PeerGone() {
        // A zero timeout makes poll return at once. Nothing readable means that no close has been
        // seen yet.
        pollfd p{m_sock, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0)
            return false;
        char c;
        // The byte is peeked at, not taken, so a later Receive still gets it. An answer waiting to
        // be read therefore counts as the peer being there, even when a close follows behind it.
        return ::recv(m_sock, &c, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
    }

private:
    // A whole answer: headers and as many bytes as its Content-Length says.
    static bool Complete(const std::string& text) {
        auto end = text.find("\r\n\r\n");
        if (end == std::string::npos)
            return false;
        // Header names may come in any case, so the search runs on a lowered copy of the head.
        // Offsets into the full text still come from `end`.
        std::string head = holo::Lower(text.substr(0, end));
        auto at = head.find("content-length:");
        // 15 is the length of "content-length:"; stoul skips the space after it and stops at the
        // line end. Without the header the length is 0, so an interim "100 Continue" counts as
        // whole as soon as its blank line is in.
        size_t length = at == std::string::npos ? 0 : std::stoul(head.substr(at + 15));
        // The 4 is the blank line's CRLF CRLF. With 40 bytes before it and a length of 5, the
        // answer is whole at 49 bytes; more than that is accepted too.
        return text.size() >= end + 4 + length;
    }

    int m_sock = -1;
    bool m_connected = false;
    bool m_closed = false;
};

// "HTTP/1.1 " is 9 characters and atoi stops at the space after the number, so "HTTP/1.1 404 Not
// Found" gives 404. Silence or anything else gives 0, which matches no expected status. If several
// answers were read, the first one counts.
int StatusOf(const std::string& answer) {
    return answer.starts_with("HTTP/1.1 ") ? std::atoi(answer.c_str() + 9) : 0;
}

// Returns what follows the first blank line as it came over the wire, without undoing any transfer
// encoding. Headers that never finished give an empty body.
std::string BodyOf(const std::string& answer) {
    auto end = answer.find("\r\n\r\n");
    return end == std::string::npos ? "" : answer.substr(end + 4);
}

// Gives each test its own folder, a running server on top of it and a captured log. The helpers
// note the secrets they hand out in m_secrets, and TearDown searches the log for each of them, so
// every test using this fixture also checks that none was logged.
class LocalCloud : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name together keep tests that run at the same time in
        // separate processes out of each other's folders.
        m_dir = fs::temp_directory_path() /
                ("holo_devcloud_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a run that was killed may have left a folder of the same
        // name; its data would change what the server finds.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "content" / "assets" / "Android");
        std::ofstream(m_dir / "content" / "assets" / "Android" / "pricetag") << "bundle bytes";
        std::ofstream(m_dir / "outside.txt") << "private";
        // The link lies inside the content folder while its target lies beside it. Checking the
        // path text alone would let it through, which is the case the content test asks about.
        fs::create_symlink(m_dir / "outside.txt", m_dir / "content" / "link.txt");
        m_log = std::make_shared<spdlog::sinks::ostream_sink_mt>(m_logText);
        // Attached before Start, so that what the server logs while starting is searched as well.
        spdlog::default_logger()->sinks().push_back(m_log);
        Start({kTokenA, kTokenB});
    }
    void TearDown() override {
        // The server is destroyed before the sink list is edited and the text is read, since
        // neither is guarded by a lock here.
        m_server.reset();
        auto& sinks = spdlog::default_logger()->sinks();
        // The default logger outlives the test, while the sink writes into m_logText, a member of
        // this fixture. Left in the list, it would write to a destroyed stream in the next test.
        sinks.erase(std::remove(sinks.begin(), sinks.end(), m_log), sinks.end());
        std::string log = m_logText.str();
        for (const auto& secret : m_secrets)
            EXPECT_EQ(log.find(secret), std::string::npos) << "a secret reached the log";
        fs::remove_all(m_dir);
    }

    // Also called from within tests, to restart on the same data folder or with other limits.
    // `adjust` runs after the defaults are filled in, so it can override any of them.
    void Start(std::vector<std::string> tokens,
               std::function<void(holo::devcloud::ServerOptions&)> adjust = {}) {
        // The old server is destroyed before the new one is built, so that two do not work on the
        // one data folder at once.
        m_server.reset();
        holo::devcloud::ServerOptions options;
        options.dataDir = m_dir / "data";
        options.contentDir = m_dir / "content";
        options.tokens = std::move(tokens);
        if (adjust)
            adjust(options);
        m_server = std::make_unique<holo::devcloud::Server>(options);
        // A failed assertion leaves this helper only. A test that called it goes on with its next
        // statement.
        ASSERT_TRUE(m_server->Start());
        // Both tokens are noted even when the server was given one or none. Repeated calls add
        // duplicates, which merely repeat the search.
        m_secrets.insert(m_secrets.end(), {kTokenA, kTokenB});
    }

    // An empty `authorization` sends no such header at all, which differs from sending "Bearer "
    // with nothing behind it; the bearer test needs both forms.
    HttpResponse Post(const std::string& path, const std::string& authorization,
                      const std::string& body = "") {
        holo::HttpRequest r{.method = "POST", .url = m_server->BaseUrl() + path, .body = body};
        if (!authorization.empty())
            r.headers.push_back({"Authorization", authorization});
        r.headers.push_back({"Content-Type", "application/json"});
        return holo::Http::SendSync(r);
    }

    // Each call asks the server for a new set, so calling twice with one token gives two key
    // pairs. The secret key and the session token are noted for the log search in TearDown.
    Json Credentials(const char* token) {
        HttpResponse r = Post("/orvo/rest/v1/upload/token", std::string("Bearer ") + token);
        EXPECT_EQ(r.status, 200) << r.error;
        Json data = Json::parse(r.Text())["data"];
        m_secrets.push_back(data["accessKeySecret"]);
        m_secrets.push_back(data["securityToken"]);
        return data;
    }

    // Stores `bytes` under `key` through the client (virtual-hosted, V4).
    void PutObject(const Json& data, const std::string& key, const std::string& bytes) {
        fs::path file = m_dir / "upload.bin";
        // The temporary stream is closed at the end of this statement, so the bytes are on disk
        // before the client opens the file. The same file name is written over on each call.
        std::ofstream(file, std::ios::binary) << bytes;
        // Json values convert to std::string on assignment; the named copy is needed because the
        // region goes into both the endpoint and the signing options.
        const std::string region = data["region"];
        holo::OssClient client(
            region + m_server->StorageDomainSuffix(),
            {data["accessKeyId"], data["accessKeySecret"], data["securityToken"]},
            {.scheme = "http", .region = region});
        auto result = client.PutObjectSync(data["bucket"], key, file);
        ASSERT_TRUE(result.Ok()) << result.error;
    }

    // A V1-signed storage request at `url` for `bucket`/`key`.
    HttpResponse Signed(const std::string& method, const std::string& url, const Json& data,
                        const std::string& key, const std::string& body = "",
                        const std::vector<holo::HttpHeader>& unsigned_ = {}) {
        holo::HttpRequest r{.method = method, .url = url, .body = body};
        // These two headers are in place before signing and so belong to what is signed.
        r.headers = {{"x-oss-date", holo::oss::Rfc1123Date(holo::oss::Clock::now())},
                     {"x-oss-security-token", data["securityToken"]}};
        // Bucket and key are passed apart from the URL. The signature covers this pair, so one key
        // can be asked for under several URL styles and still be signed alike.
        holo::oss::SignRequest sign{
            .method = method, .bucket = data["bucket"], .key = key, .headers = r.headers};
        r.headers.push_back({"Authorization", holo::oss::V1Authorization(
                                                  std::string(data["accessKeyId"]),
                                                  std::string(data["accessKeySecret"]), sign)});
        // Appended after the signature was computed, so that headers such as Range and If-Range
        // travel outside it.
        r.headers.insert(r.headers.end(), unsigned_.begin(), unsigned_.end());
        return holo::Http::SendSync(r);
    }

    // The head of a V1-signed raw PUT of `key` (virtual-hosted), without the length header.
    std::string SignedPutHead(const Json& data, const std::string& key) {
        // The result ends after the Authorization line, without the blank line that closes the
        // headers. Callers append their framing headers and then the final CRLF, which lets them
        // send lengths a normal client would refuse to write.
        std::vector<holo::HttpHeader> headers = {
            {"x-oss-date", holo::oss::Rfc1123Date(holo::oss::Clock::now())},
            {"x-oss-security-token", data["securityToken"]}};
        holo::oss::SignRequest sign{
            .method = "PUT", .bucket = data["bucket"], .key = key, .headers = headers};
        // The key is percent-encoded in the request line but signed in its raw form. The bucket
        // appears as the first label of the Host header; the connection itself goes to the
        // loopback address whatever Host says.
        std::string head =
            "PUT /" + holo::PercentEncode(key, true) + " HTTP/1.1\r\n" +
            "Host: holostage.oss-local.localhost:" + std::to_string(m_server->Port()) + "\r\n";
        for (const auto& h : headers) head += h.name + ": " + h.value + "\r\n";
        head += "Authorization: " +
                holo::oss::V1Authorization(std::string(data["accessKeyId"]),
                                           std::string(data["accessKeySecret"]), sign) +
                "\r\n";
        return head;
    }

    // Uses the path style, with the bucket as first path segment. The extra headers are sent
    // unsigned.
    HttpResponse GetObject(const Json& data, const std::string& key,
                           const std::vector<holo::HttpHeader>& unsigned_ = {}) {
        return Signed("GET",
                      "http://127.0.0.1:" + std::to_string(m_server->Port()) + "/holostage/" +
                          holo::PercentEncode(key, true),
                      data, key, "", unsigned_);
    }

    fs::path m_dir;
    // Declared before the sink that writes into it, so it is destroyed after the sink.
    std::ostringstream m_logText;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> m_log;
    // Texts that must not occur in the log by the end of the test. A test that obtains a secret
    // without Credentials has to add it here itself for it to be checked.
    std::vector<std::string> m_secrets;
    std::unique_ptr<holo::devcloud::Server> m_server;
};

}  // namespace

TEST_F(LocalCloud, RestCallsNeedAKnownBearerToken) {
    struct Case {
        const char* name;
        std::string authorization;
        long status;
    };
    // The token with one character added catches a comparison that stops at the known token's
    // length. The last case shows that the scheme name is matched without regard to case, while it
    // still has to be the bearer scheme.
    const Case cases[] = {
        {"no header", "", 401},
        {"empty token", "Bearer ", 401},
        {"unknown token", "Bearer token-c", 401},
        {"another scheme", std::string("Basic ") + kTokenA, 401},
        {"the token as a prefix", std::string("Bearer ") + kTokenA + "x", 401},
        {"known token", std::string("Bearer ") + kTokenA, 200},
        {"scheme in any case", std::string("bearer ") + kTokenB, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpResponse token = Post("/orvo/rest/v1/upload/token", c.authorization);
        EXPECT_EQ(token.status, c.status);
        HttpResponse file = Post("/orvo/rest/v1/upload/fileObject", c.authorization,
                                 R"({"path":"user-1/none","name":"none"})");
        // The object was not stored, so with a good token this route gives some other status. What
        // has to agree between the two routes is solely whether the caller is turned away with
        // 401.
        EXPECT_EQ(file.status == 401, c.status == 401) << file.status;
        if (c.status == 401) {
            // A 401 has to name the scheme the client should use.
            EXPECT_EQ(token.Header("www-authenticate"), "Bearer");
        }
    }
}

TEST_F(LocalCloud, IssuesFreshCredentialsUnderEachTokensOwnPrefix) {
    // Two sets for one token and one for the other: the first two must share the path and differ
    // in their keys, the third must differ in its path.
    Json a1 = Credentials(kTokenA), a2 = Credentials(kTokenA), b = Credentials(kTokenB);
    for (const char* member : {"accessKeyId", "accessKeySecret", "securityToken", "bucket", "path",
                               "region", "expiration"})
        EXPECT_TRUE(a1.contains(member) && a1[member].is_string()) << member;
    EXPECT_EQ(a1["path"], a2["path"]);
    EXPECT_NE(a1["path"], b["path"]);
    EXPECT_NE(a1["accessKeyId"], a2["accessKeyId"]);
    EXPECT_NE(a1["accessKeySecret"], a2["accessKeySecret"]);
    EXPECT_TRUE(std::string(a1["accessKeyId"]).starts_with("STS."));
    EXPECT_EQ(a1["region"], "oss-local");
    // One token cannot store under another's prefix.
    fs::path file = m_dir / "f.bin";
    std::ofstream(file) << "x";
    const std::string region = b["region"];
    holo::OssClient client(region + m_server->StorageDomainSuffix(),
                           {b["accessKeyId"], b["accessKeySecret"], b["securityToken"]},
                           {.scheme = "http", .region = region});
    // The credentials are valid and the request is properly signed with them, so the refusal comes
    // from the key lying under the other token's path and not from a bad signature.
    auto r = client.PutObjectSync(b["bucket"], std::string(a1["path"]) + "/f.bin", file);
    EXPECT_EQ(r.code, "AccessDenied");
}

TEST_F(LocalCloud, RegistersStoredObjectsOnly) {
    Json data = Credentials(kTokenA);
    std::string prefix = data["path"];
    // "video" is 5 bytes long, which is the size the listing has to report below.
    PutObject(data, prefix + "/a.mp4", "video");
    // Must be stored as plain text: the listing at the end has to return it unchanged, and has to
    // exist at all.
    const std::string injection = "x'); DROP TABLE files;--.mp4";
    PutObject(data, prefix + "/b.mp4", "other");

    struct Case {
        const char* name;
        std::string body;
        long status;
    };
    // Building the body through Json escapes quotes and control characters, so that odd names
    // reach the server as valid JSON.
    auto body = [](const std::string& path, const std::string& name) {
        Json j;
        j["path"] = path;
        j["name"] = name;
        return j.dump();
    };
    // A path outside the caller's prefix gives 403 and one inside it that was not stored gives
    // 404. The last three bodies fail on their form, so it does not matter that no such object
    // exists.
    const Case cases[] = {
        {"stored object", body(prefix + "/a.mp4", "a.mp4"), 200},
        {"name with SQL in it", body(prefix + "/b.mp4", injection), 200},
        {"outside the prefix", body("user-2/a.mp4", "a.mp4"), 403},
        {"never stored", body(prefix + "/missing.mp4", "missing.mp4"), 404},
        {"not JSON", "path=a", 400},
        {"no name", R"({"path":"user-1/a.mp4"})", 400},
        {"name not text", R"({"path":"user-1/a.mp4","name":5})", 400},
    };
    // Collects the ids of the two accepted cases in table order, so ids[0] belongs to a.mp4.
    std::vector<int64_t> ids;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpResponse r =
            Post("/orvo/rest/v1/upload/fileObject", std::string("Bearer ") + kTokenA, c.body);
        EXPECT_EQ(r.status, c.status) << r.Text();
        if (c.status == 200)
            ids.push_back(Json::parse(r.Text())["data"]["id"]);
    }
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_NE(ids[0], ids[1]);
    // Registering the same object again keeps its id.
    HttpResponse again = Post("/orvo/rest/v1/upload/fileObject", std::string("Bearer ") + kTokenA,
                              body(prefix + "/a.mp4", "a.mp4"));
    EXPECT_EQ(Json::parse(again.Text())["data"]["id"], ids[0]);

    // Reads the data folder while the server is still running. The entries are expected in the
    // order of registration, a.mp4 first.
    auto files = holo::devcloud::ListRegisteredFiles(m_dir / "data");
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[1].name, injection);
    EXPECT_EQ(files[0].owner, prefix);
    EXPECT_EQ(files[0].size, 5u);
    EXPECT_EQ(ReadAll(files[0].file), "video");
}

TEST_F(LocalCloud, KeepsTokensAsDigestsAcrossRestarts) {
    Credentials(kTokenA);
    // Started without any token. That the old one is still accepted in the next line shows it was
    // taken from the data folder.
    Start({});
    EXPECT_EQ(Post("/orvo/rest/v1/upload/token", std::string("Bearer ") + kTokenA).status, 200);
    // The server is shut down before its files are read, so that the search runs over files no
    // server is writing.
    m_server.reset();
    std::string db = ReadAll(m_dir / "data" / "cloud.db");
    // Walks the whole data folder and not just the database, so that a token left in a file beside
    // it is found too. The database itself is read twice, which does no harm to a search.
    for (const auto& name : fs::recursive_directory_iterator(m_dir / "data"))
        if (name.is_regular_file())
            db += ReadAll(name.path());
    EXPECT_EQ(db.find(kTokenA), std::string::npos) << "a bearer token is stored in the clear";
    Start({});
}

TEST_F(LocalCloud, StorageAnswersEveryAddressingStyle) {
    Json data = Credentials(kTokenA);
    std::string prefix = data["path"];
    const std::string port = std::to_string(m_server->Port());
    struct Case {
        const char* name;
        std::string base;  // + key path
    };
    // The bucket is named in the host, in the path, or not in the URL at all. In the last style
    // the key follows the first slash directly, and the bucket is given to the signature alone.
    const Case cases[] = {
        {"virtual-hosted", "http://holostage.oss-local.localhost:" + port + "/"},
        {"path style", "http://127.0.0.1:" + port + "/holostage/"},
        {"bare host", "http://localhost:" + port + "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two of the names contain a space, so the key differs from its form in the URL: "path
        // style.bin" is requested as "path%20style.bin" but signed with the space.
        std::string key = prefix + "/" + c.name + ".bin";
        HttpResponse put =
            Signed("PUT", c.base + holo::PercentEncode(key, true), data, key, c.name);
        // Stops the test here if the put failed, as the read below would then fail for a reason
        // that has nothing to do with reading.
        ASSERT_EQ(put.status, 200) << put.Text();
        EXPECT_FALSE(put.Header("etag").empty());
        EXPECT_FALSE(put.Header("x-oss-hash-crc64ecma").empty());
        HttpResponse get = Signed("GET", c.base + holo::PercentEncode(key, true), data, key);
        EXPECT_EQ(get.status, 200);
        EXPECT_EQ(get.Text(), c.name);
    }
    // CRC-64/ECMA-182 (reflected) of "123456789" is 0x995DC9BBDF1939FA.
    std::string key = prefix + "/check.txt";
    HttpResponse put = Signed("PUT", cases[0].base + key, data, key, "123456789");
    // The header carries the checksum as an unsigned decimal number, not in hex, so the constant
    // has to be unsigned 64-bit: its top bit is set.
    EXPECT_EQ(put.Header("x-oss-hash-crc64ecma"), std::to_string(0x995DC9BBDF1939FAull));
}

TEST_F(LocalCloud, StorageErrorsCarryTheServiceCodeInXml) {
    Json data = Credentials(kTokenA);
    std::string url = "http://holostage.oss-local.localhost:" + std::to_string(m_server->Port()) +
                      "/" + std::string(data["path"]) + "/x.bin";
    struct Case {
        const char* name;
        std::vector<holo::HttpHeader> headers;
        long status;
        const char* code;
    };
    const std::string token = data["securityToken"];
    // Malformed or unknown authorization is a bad request, 400, while a missing one or one without
    // a date is refused with 403. The last case names a key id and session token the server has
    // just issued, so what it lacks is the date.
    const Case cases[] = {
        {"anonymous", {}, 403, "AccessDenied"},
        {"malformed authorization",
         {{"Authorization", "OSS4-HMAC-SHA256 nonsense"}},
         400,
         "InvalidArgument"},
        {"unknown scheme", {{"Authorization", "AWS a:b"}}, 400, "InvalidArgument"},
        {"no date",
         {{"Authorization", "OSS " + std::string(data["accessKeyId"]) + ":c2ln"},
          {"x-oss-security-token", token}},
         403,
         "AccessDenied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sent without the Signed helper, as the headers under test must arrive as they are
        // written in the table.
        HttpResponse r =
            holo::Http::SendSync({.method = "PUT", .url = url, .headers = c.headers, .body = "x"});
        EXPECT_EQ(r.Header("content-type"), "application/xml");
        // Parsed by the client's own reader, so the test also covers that client and server agree
        // on the XML.
        holo::OssPutResult parsed = holo::OssClient::ReadAnswer(r);
        EXPECT_EQ(parsed.status, c.status);
        EXPECT_EQ(parsed.code, c.code);
        EXPECT_FALSE(parsed.requestId.empty());
    }
    std::string key = std::string(data["path"]) + "/never.bin";
    // Properly signed and inside the caller's own path, so the missing object is what is left to
    // complain about.
    HttpResponse missing =
        Signed("GET", "http://127.0.0.1:" + std::to_string(m_server->Port()) + "/holostage/" + key,
               data, key);
    EXPECT_EQ(holo::OssClient::ReadAnswer(missing).code, "NoSuchKey");
}

TEST_F(LocalCloud, ServesTheContentFolderAndNothingOutsideIt) {
    const std::string base = m_server->BaseUrl();
    struct Case {
        const char* name;
        std::string path;
        long status;
        const char* body;
    };
    // Decoded, the two dotted paths are assets/../../outside.txt and ../outside.txt, and both lead
    // to the file SetUp wrote beside the content folder. Leaving the folder gives 403, whereas a
    // missing file and a folder both give 404. A null body means that the text is not compared.
    const Case cases[] = {
        {"a file", "/assets/Android/pricetag", 200, "bundle bytes"},
        {"a file with a query", "/assets/Android/pricetag?v=2", 200, "bundle bytes"},
        {"missing", "/assets/none", 404, nullptr},
        {"a folder", "/assets", 404, nullptr},
        {"encoded dots", "/assets/%2e%2e/%2e%2e/outside.txt", 403, nullptr},
        {"encoded slash and dots", "/%2e%2e%2foutside.txt", 403, nullptr},
        {"a link leaving the folder", "/link.txt", 403, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpResponse r = holo::Http::SendSync({.url = base + c.path});
        EXPECT_EQ(r.status, c.status);
        if (c.body) {
            EXPECT_EQ(r.Text(), c.body);
        }
        // "private" is the content of the file outside the folder. No answer may carry it,
        // whatever its status.
        EXPECT_EQ(r.Text().find("private"), std::string::npos);
    }
}

TEST_F(LocalCloud, APutKeepsTheStoredObjectUnlessItsWholeBodyArrives) {
    // The chunked case just goes quiet, so the server has to give up on it within the 5 s that
    // Receive waits below; the default stall limit is longer than that.
    Start({kTokenA}, [](auto& o) { o.bodyStall = std::chrono::milliseconds(300); });
    Json data = Credentials(kTokenA);
    const std::string key = std::string(data["path"]) + "/good.mp4";
    // The object each of the broken puts below tries to replace.
    PutObject(data, key, "the good object");
    const std::string hundred(100, 'x');
    struct Case {
        const char* name;
        std::string lengthHeaders;  // framing headers, each ending in CRLF
        std::string body;
        int status;
        const char* code;
    };
    // 2^64 is one more than an unsigned 64-bit number can hold, and 5368709121 is one byte more
    // than 5 GiB. In the chunked body "64" is hexadecimal for the 100 bytes that follow, and the
    // closing chunk of size zero is left out, so the body has no end.
    const Case cases[] = {
        {"declares 1000, sends 100", "Content-Length: 1000\r\n", hundred, 400, "IncompleteBody"},
        {"2^64", "Content-Length: 18446744073709551616\r\n", hundred, 400, "EntityTooLarge"},
        {"10^23", "Content-Length: 100000000000000000000000\r\n", hundred, 400, "EntityTooLarge"},
        {"over 5 GiB", "Content-Length: 5368709121\r\n", hundred, 400, "EntityTooLarge"},
        {"not a number", "Content-Length: 12abc\r\n", hundred, 400, "InvalidArgument"},
        {"negative", "Content-Length: -100\r\n", hundred, 400, "InvalidArgument"},
        {"two different lengths", "Content-Length: 100\r\nContent-Length: 90\r\n", hundred, 400,
         "InvalidArgument"},
        {"chunked, never ends", "Transfer-Encoding: chunked\r\n", "64\r\n" + hundred + "\r\n", 400,
         "IncompleteBody"},
        {"no length at all", "", "", 411, "MissingContentLength"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection connection(m_server->Port());
        ASSERT_TRUE(connection.Connected());
        connection.Send(SignedPutHead(data, key) + c.lengthHeaders + "\r\n" + c.body);
        // The truncated upload ends by closing; the chunked one just stops sending.
        if (std::string_view(c.name).starts_with("declares"))
            connection.EndSending();
        std::string answer = connection.Receive(std::chrono::seconds(5));
        EXPECT_EQ(StatusOf(answer), c.status) << answer;
        EXPECT_NE(BodyOf(answer).find(std::string("<Code>") + c.code + "</Code>"),
                  std::string::npos)
            << answer;
        // Read back after each case, so a put that damaged the object is reported under its own
        // name.
        HttpResponse stored = GetObject(data, key);
        EXPECT_EQ(stored.status, 200);
        EXPECT_EQ(stored.Text(), "the good object");
    }
    std::error_code ec;
    // With an error code the iterator of a missing folder is simply at its end, so an absent
    // incoming folder passes as well as an empty one.
    for (const auto& e : fs::directory_iterator(m_dir / "data" / "incoming", ec))
        ADD_FAILURE() << "left in the incoming folder: " << e.path();
}

TEST_F(LocalCloud, SlowClientsNeitherHoldUpOthersNorHaveTheirBodiesRead) {
    const std::string port = std::to_string(m_server->Port());
    // Sixteen clients that send one header line at a time, and sixteen unsigned puts that
    // claim a gigabyte and trickle it.
    std::vector<std::unique_ptr<RawConnection>> headerTricklers, bodyTricklers;
    // The first kind never sends the blank line that ends its headers. The second kind sends whole
    // headers without authorization, so the server can refuse it without looking at the body.
    for (int i = 0; i < 16; ++i) {
        headerTricklers.push_back(std::make_unique<RawConnection>(m_server->Port()));
        headerTricklers.back()->Send("PUT /holostage/user-1/slow HTTP/1.1\r\n");
        bodyTricklers.push_back(std::make_unique<RawConnection>(m_server->Port()));
        bodyTricklers.back()->Send("PUT /holostage/user-1/huge HTTP/1.1\r\nHost: localhost:" +
                                   port + "\r\nContent-Length: 1000000000\r\n\r\nxxxx");
    }
    std::atomic<bool> stop{false};
    // Sends while the main thread reads from the same sockets, which a socket allows. The flag is
    // atomic because both threads use it.
    std::thread trickle([&] {
        for (int line = 0; !stop; ++line) {
            for (auto& c : headerTricklers) c->Send("X-Slow-" + std::to_string(line) + ": 1\r\n");
            for (auto& c : bodyTricklers) c->Send("x");
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
    });
    // Leaves time for the slow clients to be taken in and for about two rounds of trickling before
    // the normal request is timed.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto started = std::chrono::steady_clock::now();
    HttpResponse r = Post("/orvo/rest/v1/upload/token", std::string("Bearer ") + kTokenA);
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(r.status, 200) << r.error;
    EXPECT_LT(took, std::chrono::seconds(1)) << "a normal request waited behind slow clients";
    // The refused puts were answered and closed without waiting for their gigabyte.
    for (auto& c : bodyTricklers) {
        // Waits past the complete answer for the close, since the connection being ended is part
        // of what is checked.
        std::string answer = c->Receive(std::chrono::seconds(2), true);
        EXPECT_EQ(StatusOf(answer), 403) << answer;
        EXPECT_TRUE(c->Closed()) << "the connection of a refused put stayed open";
    }
    // The checks above do not return early, so these two lines are reached. Leaving the test with
    // the thread still joinable would end the process, and the thread uses the two lists by
    // reference.
    stop = true;
    trickle.join();
}

TEST_F(LocalCloud, HeadersThatTakeLongerThanTheDeadlineEndTheConnection) {
    // The deadline is for the whole head. The loop below sends a line about each 100 ms, so a
    // limit on the silence between two lines would not be hit.
    Start({kTokenA}, [](auto& o) { o.headerDeadline = std::chrono::milliseconds(400); });
    RawConnection slow(m_server->Port());
    slow.Send("GET /assets/Android/pricetag HTTP/1.1\r\n");
    auto started = std::chrono::steady_clock::now();
    // At most 20 rounds of 100 ms, about 2 s, so a server that does not cut the connection makes
    // the test fail and not hang. Receive doubles as the pause between lines and as the check for
    // the close.
    for (int i = 0; i < 20 && !slow.Closed(); ++i) {
        slow.Send("X-Slow: 1\r\n");
        slow.Receive(std::chrono::milliseconds(100), true);
    }
    EXPECT_TRUE(slow.Closed());
    // 400 ms plus room for a busy machine, still less than the 2 s the loop may run.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500));
}

TEST_F(LocalCloud, APostWithoutABodyIsAnsweredAtOnce) {
    RawConnection connection(m_server->Port());
    // Neither a length nor a chunked encoding is announced, which in HTTP means a request without
    // a body. A server that waited for one would run past the 3 s below.
    connection.Send(std::string("POST /orvo/rest/v1/upload/token HTTP/1.1\r\nHost: 127.0.0.1\r\n") +
                    "Authorization: Bearer " + kTokenA + "\r\n\r\n");
    std::string answer = connection.Receive(std::chrono::seconds(3));
    EXPECT_EQ(StatusOf(answer), 200) << answer;
}

TEST_F(LocalCloud, EndlessHeadersEndTheConnection) {
    RawConnection flood(m_server->Port());
    flood.Send("GET /assets/Android/pricetag HTTP/1.1\r\n");
    // 9 + 1000 + 2 = 1011 bytes a line, so a thousand of them make about a megabyte.
    const std::string line = "X-Flood: " + std::string(1000, 'f') + "\r\n";
    // Ends at the first failed send, which is expected once the server has closed the connection.
    for (int i = 0; i < 1000 && flood.Send(line); ++i) {
    }
    std::string answer = flood.Receive(std::chrono::seconds(3), true);
    EXPECT_TRUE(flood.Closed()) << "a megabyte of headers was accepted";
    // The status may be 0 here: closing while the client is still sending can reset the connection
    // and lose the answer. What must not happen is a success.
    EXPECT_NE(StatusOf(answer), 200);
}

TEST_F(LocalCloud, ASecondListenerOnAPortInUseIsRefused) {
    holo::devcloud::ServerOptions options;
    // A data folder of its own, so the port is the one thing the two servers compete for.
    options.dataDir = m_dir / "second";
    options.port = m_server->Port();
    holo::devcloud::Server second(options);
    EXPECT_FALSE(second.Start());
    // The reason is looked up in the log captured by the fixture's sink, as Start returns no more
    // than success or failure.
    EXPECT_NE(m_logText.str().find("port in use"), std::string::npos) << m_logText.str();
    // The first one still answers every request.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(Post("/orvo/rest/v1/upload/token", std::string("Bearer ") + kTokenA).status, 200);
}

TEST_F(LocalCloud, AKeptAliveConnectionIsStillUsableAfterThirtyFiveIdleSeconds) {
    RawConnection connection(m_server->Port());
    const std::string request = "GET /assets/Android/pricetag HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    connection.Send(request);
    // Returns once the answer is whole and leaves the connection open; HTTP/1.1 keeps it alive
    // unless one side says otherwise.
    std::string first = connection.Receive(std::chrono::seconds(5));
    ASSERT_EQ(StatusOf(first), 200) << first;
    // A real wait, which makes this one of the slow tests. An idle limit of 35 s or less would
    // have closed the connection by the time the second request is sent.
    std::this_thread::sleep_for(std::chrono::seconds(35));
    connection.Send(request);
    std::string second = connection.Receive(std::chrono::seconds(5));
    EXPECT_EQ(StatusOf(second), 200) << second;
    EXPECT_EQ(BodyOf(second), "bundle bytes");
}

TEST_F(LocalCloud, KeysAndNamesAreCheckedAndIdsFollowEachOther) {
    Json data = Credentials(kTokenA);
    const std::string prefix = data["path"];
    // Object keys must be UTF-8.
    for (const std::string& key : {prefix + "/bad\xff.mp4", prefix + "/bad\xc0\xaf.mp4"}) {
        RawConnection connection(m_server->Port());
        connection.Send(SignedPutHead(data, key) + "Content-Length: 2\r\n\r\nab");
        std::string answer = connection.Receive(std::chrono::seconds(5));
        EXPECT_EQ(StatusOf(answer), 400) << answer;
        EXPECT_NE(answer.find("<Code>InvalidObjectName</Code>"), std::string::npos) << answer;
    }
    auto body = [](const std::string& path, const std::string& name) {
        Json j;
        j["path"] = path;
        j["name"] = name;
        return j.dump();
    };
    const std::string bearer = std::string("Bearer ") + kTokenA;
    PutObject(data, prefix + "/a.mp4", "a");
    // The explicit length 7 keeps the zero byte, at which a plain literal would end. The bytes c2
    // 85 are valid UTF-8 for U+0085, a control character above the ASCII range, so checking for
    // bytes below 0x20 is not enough.
    for (const std::string& name : {std::string("a\0b.mp4", 7), std::string("a\r\nX: b.mp4"),
                                    std::string("tab\t.mp4"), std::string("c1\xc2\x85.mp4")}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(
            Post("/orvo/rest/v1/upload/fileObject", bearer, body(prefix + "/a.mp4", name)).status,
            400);
    }
    // A registration that is refused, or repeated, takes no id.
    std::vector<int64_t> ids;
    // In the first round "again.mp4" is what registers a.mp4 and takes id 1; the call below then
    // repeats it and gets 1 again. In the later rounds that line is a mere repeat and none.mp4 is
    // refused, so b.mp4 has to get 2 and c.mp4 3.
    for (const char* name : {"a.mp4", "b.mp4", "c.mp4"}) {
        PutObject(data, prefix + "/" + name, name);
        Post("/orvo/rest/v1/upload/fileObject", bearer, body(prefix + "/a.mp4", "again.mp4"));
        Post("/orvo/rest/v1/upload/fileObject", bearer, body(prefix + "/none.mp4", "none.mp4"));
        HttpResponse r =
            Post("/orvo/rest/v1/upload/fileObject", bearer, body(prefix + "/" + name, name));
        ASSERT_EQ(r.status, 200) << r.Text();
        ids.push_back(Json::parse(r.Text())["data"]["id"]);
    }
    EXPECT_EQ(ids, (std::vector<int64_t>{1, 2, 3})) << "ids skip numbers";
}

TEST_F(LocalCloud, AStartRemovesWhatAKilledServerWasReceiving) {
    // A child that exits at once and is waited for yields the id of a process that is no longer
    // running. It leaves through _exit so that it does not run the parent's exit handlers or flush
    // its buffers a second time.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    const fs::path incoming = m_dir / "data" / "incoming";
    fs::create_directories(incoming);
    // The two names differ in the process id they carry: the finished child's here, and that of
    // this running process in the next one. That is what the start has to tell them apart by.
    const fs::path leftover = incoming / ("holostage-upload-" + std::to_string(child) + "-AbC");
    const fs::path live = incoming / ("holostage-upload-" + std::to_string(::getpid()) + "-DeF");
    std::ofstream(leftover) << "half an upload";
    std::ofstream(live) << "an upload in progress";
    // Destroys the server from SetUp and starts another on the same folder, after the two files
    // were put there.
    Start({kTokenA});
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_TRUE(fs::exists(live));
}

TEST_F(LocalCloud, ARefusedLargeUploadStillGetsTheServiceError) {
    Json data = Credentials(kTokenA);
    const fs::path file = m_dir / "large.bin";
    // 24 << 20 is 25,165,824 bytes, far more than the socket buffers are likely to take, so the
    // client is still sending when the refusal comes.
    std::ofstream(file, std::ios::binary) << std::string(24 << 20, 'v');
    const std::string region = data["region"];
    // A wrong secret: refused at once, the 24 MB body never read.
    holo::OssClient client(region + m_server->StorageDomainSuffix(),
                           {data["accessKeyId"], "not-the-secret", data["securityToken"]},
                           {.scheme = "http", .region = region});
    // If a server closes while unread data is waiting, TCP may answer with a reset and the client
    // can lose the response. The result must be the service's error, not a failed transfer.
    auto result =
        client.PutObjectSync(data["bucket"], std::string(data["path"]) + "/large.bin", file);
    EXPECT_EQ(result.kind, holo::OssPutResult::Kind::ServiceError) << result.error;
    EXPECT_EQ(result.code, "SignatureDoesNotMatch") << result.error;
}

// --- Limits that hold against hostile clients ---

TEST_F(LocalCloud, ABodyThatStallsIsCutAtTheStallDeadlineAfterItsLastByte) {
    Json data = Credentials(kTokenA);
    const std::string key = std::string(data["path"]) + "/stalled.mp4";
    RawConnection connection(m_server->Port());
    ASSERT_TRUE(connection.Connected());
    // Announces 10,000,000 bytes, of which the loop below sends 100,000, so the server is left
    // waiting for the rest.
    connection.Send(SignedPutHead(data, key) + "Content-Length: 10000000\r\n\r\n");
    // 100 KB at a good pace, then nothing: the server looks often, but the stall is measured
    // from the last byte.
    const std::string slice(10'000, 'b');
    for (int i = 0; i < 10; ++i) {
        connection.Send(slice);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Taken after the loop's last pause, so up to about 50 ms later than the last send; the
    // tolerance below allows for it.
    const auto lastByte = std::chrono::steady_clock::now();
    // Longer than the expected 15 s, so that a server cutting too late is measured and not just
    // missed.
    std::string answer = connection.Receive(std::chrono::seconds(20), true);
    const double cut =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - lastByte).count();
    EXPECT_TRUE(connection.Closed());
    EXPECT_NEAR(cut, 15.0, 1.0) << "the default stall limit is 15 s from the last byte";
    EXPECT_EQ(StatusOf(answer), 400) << answer;
    // The key was not used before in this test, so 404 shows that the partial body did not become
    // an object.
    EXPECT_EQ(GetObject(data, key).status, 404) << "a stalled put stores nothing";
}

TEST_F(LocalCloud, SlowReconnectingClientsOfOneAddressLeaveAnotherAddressServed) {
    // Short enough for the crowd to be cut and to return several times while the requests below
    // are timed.
    Start({kTokenA}, [](auto& o) { o.headerDeadline = std::chrono::milliseconds(2000); });
    const int port = m_server->Port();
    // 200 clients from 127.0.0.2 that trickle header lines, and connect again when cut.
    std::atomic<bool> stop{false};
    // Counts connections given up after their request line went out. Each of the 200 threads can
    // add one more on its way out when `stop` is set, so just a count above 200 proves that the
    // server cut any of them.
    std::atomic<int> reconnects{0};
    std::vector<std::thread> crowd;
    for (int i = 0; i < 200; ++i)
        crowd.emplace_back([&] {
            while (!stop) {
                RawConnection slow(port, "127.0.0.2");
                // A connection that fails or is dropped at once is tried again after a short
                // pause, and is not counted as a reconnect.
                if (!slow.Connected() || !slow.Send("GET /assets/Android/pricetag HTTP/1.1\r\n")) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    continue;
                }
                // PeerGone looks without waiting, so the thread notices the cut before its next
                // line and not by a failed send alone.
                for (int line = 0; !stop && !slow.PeerGone(); ++line) {
                    if (!slow.Send("X-Slow-" + std::to_string(line) + ": 1\r\n"))
                        break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(250));
                }
                ++reconnects;
            }
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::vector<double> took;
    // 40 requests with 100 ms between them take at least 4 s, so the measuring spans the 2 s
    // header deadline. The time limit ends it sooner if requests are slow.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(6);
    while (std::chrono::steady_clock::now() < until && took.size() < 40) {
        auto started = std::chrono::steady_clock::now();
        HttpResponse r =
            holo::Http::SendSync({.url = m_server->BaseUrl() + "/assets/Android/pricetag"});
        took.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        EXPECT_EQ(r.status, 200) << r.error;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    stop = true;
    // Joined before the assertion that follows: returning from the test with joinable threads
    // would end the process. They also refer to locals of this function.
    for (auto& t : crowd) t.join();
    ASSERT_FALSE(took.empty());
    std::sort(took.begin(), took.end());
    // The median is compared, so a few slow requests on a busy machine do not fail the test.
    EXPECT_LT(took[took.size() / 2], 0.5) << "median of " << took.size() << " requests";
    EXPECT_GT(reconnects.load(), 200) << "the crowd was cut and came back";
}

TEST_F(LocalCloud, OnlyARequestThatWouldBeAcceptedHearsContinue) {
    Json data = Credentials(kTokenA);
    const std::string key = std::string(data["path"]) + "/asked.bin";
    const std::string port = std::to_string(m_server->Port());
    const std::string plainPut =
        "PUT /holostage/" + key + " HTTP/1.1\r\nHost: localhost:" + port + "\r\n";
    std::string badlySigned = SignedPutHead(data, key);
    // The last colon in the head stands between the key id and the signature, whose base64 text
    // contains none. Four characters are replaced in place, so the header keeps its form and
    // length and just the signature is wrong.
    badlySigned.replace(badlySigned.rfind(':') + 1, 4, "AAAA");
    struct Case {
        const char* name;
        std::string head;  // request line and headers so far
        std::string length;
        int status;  // 100 when the body is welcome
    };
    // The order matters: the accepted put comes last and is the one case that stores something,
    // which the read after the loop relies on.
    const Case cases[] = {
        {"unauthenticated put", plainPut, "1000", 403},
        {"badly signed put", badlySigned, "1000", 403},
        {"6 GB put", SignedPutHead(data, key), "6000000000", 400},
        {"token request without bearer",
         "POST /orvo/rest/v1/upload/token HTTP/1.1\r\nHost: 127.0.0.1\r\n", "2", 401},
        {"signed put", SignedPutHead(data, key), "4", 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection connection(m_server->Port());
        // The head goes out alone, without its body, as a client that asks first would do. The
        // server has to decide from the headers.
        connection.Send(c.head + "Expect: 100-continue\r\nContent-Length: " + c.length +
                        "\r\n\r\n");
        std::string answer = connection.Receive(std::chrono::seconds(3));
        // An interim answer has no length header, so Receive counts it as whole at its blank line
        // and StatusOf reads 100 from it.
        EXPECT_EQ(StatusOf(answer), c.status) << answer;
        if (c.status != 100) {
            EXPECT_EQ(answer.find("100 Continue"), std::string::npos) << answer;
            continue;
        }
        connection.Send("abcd");
        // A second Receive on the same connection picks up the final answer, which comes once the
        // 4 announced bytes are in.
        std::string stored = connection.Receive(std::chrono::seconds(3));
        EXPECT_EQ(StatusOf(stored), 200) << stored;
    }
    EXPECT_EQ(GetObject(data, key).Text(), "abcd");
}

TEST_F(LocalCloud, ByteRangesAreAnsweredAsHttpSays) {
    Json data = Credentials(kTokenA);
    const std::string key = std::string(data["path"]) + "/ranged.bin";
    std::string bytes(300'000, '\0');
    // 7 and 26 share no factor, so the letters run through all 26 before repeating: a, h, o, v, c
    // and so on. A range that is off by some bytes then differs from the expected text, unless it
    // is off by a multiple of 26.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + (i * 7) % 26);
    PutObject(data, key, bytes);
    // The same bytes as a static file, so that one table can be run against both the storage route
    // and the content route.
    std::ofstream(m_dir / "content" / "ranged.bin", std::ios::binary) << bytes;
    struct Case {
        const char* range;  // nullptr: no Range header
        long status;
        const char* contentRange;   // nullptr: none
        std::size_t first, length;  // the body, for 200 and 206
    };
    // The last byte is at 299,999. "-500" means the last 500 bytes, hence 300,000 - 500 = 299,500
    // as start; a suffix longer than the file means all of it, and an end past the file is cut
    // back. A start at 300,000 or later, or a suffix of 0, selects nothing and gives 416 with the
    // size after the star.
    const Case cases[] = {
        {nullptr, 200, nullptr, 0, 300'000},
        {"bytes=0-99", 206, "bytes 0-99/300000", 0, 100},
        {"bytes=299999-", 206, "bytes 299999-299999/300000", 299'999, 1},
        {"bytes=1000-", 206, "bytes 1000-299999/300000", 1000, 299'000},
        {"bytes=-500", 206, "bytes 299500-299999/300000", 299'500, 500},
        {"bytes=-400000", 206, "bytes 0-299999/300000", 0, 300'000},
        {"bytes=100-999999999", 206, "bytes 100-299999/300000", 100, 299'900},
        {"bytes=299999-299999", 206, "bytes 299999-299999/300000", 299'999, 1},
        {"bytes=300000-", 416, "bytes */300000", 0, 0},
        {"bytes=999999999-", 416, "bytes */300000", 0, 0},
        {"bytes=300000-300010", 416, "bytes */300000", 0, 0},
        {"bytes=-0", 416, "bytes */300000", 0, 0},
        // A server may answer several ranges with the whole representation.
        {"bytes=0-9,20-29", 200, nullptr, 0, 300'000},
    };
    for (const bool storage : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(storage ? "storage " : "content ") +
                         (c.range ? c.range : "(none)"));
            std::vector<holo::HttpHeader> headers;
            if (c.range)
                headers.push_back({"Range", c.range});
            HttpResponse r = storage
                                 ? GetObject(data, key, headers)
                                 : holo::Http::SendSync({.url = m_server->BaseUrl() + "/ranged.bin",
                                                         .headers = headers});
            EXPECT_EQ(r.status, c.status) << r.error;
            // A missing header reads as empty text, so the rows without a content range also check
            // that none is sent.
            EXPECT_EQ(r.Header("content-range"), c.contentRange ? c.contentRange : "");
            // The 416 rows have a length of 0, so this also asks for their body to be empty.
            EXPECT_EQ(r.Header("content-length"), std::to_string(c.length));
            if (c.status != 416) {
                EXPECT_EQ(r.Header("accept-ranges"), "bytes");
                EXPECT_TRUE(r.Text() == std::string_view(bytes).substr(c.first, c.length))
                    << "the bytes asked for";
            }
        }
    }
    // A first position past 64 bits is refused before any handler sees it: still 416.
    EXPECT_EQ(GetObject(data, key, {{"Range", "bytes=99999999999999999999999-"}}).status, 416);
    // A range of a representation that has changed since is not applied.
    HttpResponse stale =
        GetObject(data, key, {{"Range", "bytes=0-9"}, {"If-Range", "\"not-the-etag\""}});
    // With an If-Range that does not match, the whole object is sent with 200, so a client does
    // not join a piece of the new version to what it holds of the old one.
    EXPECT_EQ(stale.status, 200);
    EXPECT_EQ(stale.body.size(), bytes.size());
    // An owned copy, since the response it is read from is a temporary that is gone after this
    // statement.
    const std::string etag(GetObject(data, key).Header("etag"));
    // The same range with the current tag is applied, which shows that the 200 above came from the
    // tag and not from If-Range as such.
    HttpResponse fresh = GetObject(data, key, {{"Range", "bytes=0-9"}, {"If-Range", etag}});
    EXPECT_EQ(fresh.status, 206);
    EXPECT_EQ(fresh.Text(), bytes.substr(0, 10));
}
