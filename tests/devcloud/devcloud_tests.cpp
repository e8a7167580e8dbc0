// The local cloud's REST service, storage routes and static content, in-process.
#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "holo/cloud/OssClient.h"
#include "holo/cloud/OssSigner.h"
#include "holo/core/Json.h"
#include "holo/core/Log.h"
#include "holo/devcloud/Server.h"
#include "holo/io/Http.h"
#include "holo/io/HttpUrl.h"

namespace fs = std::filesystem;
using holo::HttpResponse;
using holo::Json;

namespace {

constexpr const char* kTokenA = "token-a-9d2e";
constexpr const char* kTokenB = "token-b-41c7";

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class LocalCloud : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() /
                ("holo_devcloud_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "content" / "assets" / "Android");
        std::ofstream(m_dir / "content" / "assets" / "Android" / "pricetag") << "bundle bytes";
        std::ofstream(m_dir / "outside.txt") << "private";
        fs::create_symlink(m_dir / "outside.txt", m_dir / "content" / "link.txt");
        m_log = std::make_shared<spdlog::sinks::ostream_sink_mt>(m_logText);
        spdlog::default_logger()->sinks().push_back(m_log);
        Start({kTokenA, kTokenB});
    }
    void TearDown() override {
        m_server.reset();
        auto& sinks = spdlog::default_logger()->sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), m_log), sinks.end());
        std::string log = m_logText.str();
        for (const auto& secret : m_secrets)
            EXPECT_EQ(log.find(secret), std::string::npos) << "a secret reached the log";
        fs::remove_all(m_dir);
    }

    void Start(std::vector<std::string> tokens) {
        m_server.reset();
        holo::devcloud::ServerOptions options;
        options.dataDir = m_dir / "data";
        options.contentDir = m_dir / "content";
        options.tokens = std::move(tokens);
        m_server = std::make_unique<holo::devcloud::Server>(options);
        ASSERT_TRUE(m_server->Start());
        m_secrets.insert(m_secrets.end(), {kTokenA, kTokenB});
    }

    HttpResponse Post(const std::string& path, const std::string& authorization,
                      const std::string& body = "") {
        holo::HttpRequest r{.method = "POST", .url = m_server->BaseUrl() + path, .body = body};
        if (!authorization.empty())
            r.headers.push_back({"Authorization", authorization});
        r.headers.push_back({"Content-Type", "application/json"});
        return holo::Http::SendSync(r);
    }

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
        std::ofstream(file, std::ios::binary) << bytes;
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
                        const std::string& key, const std::string& body = "") {
        holo::HttpRequest r{.method = method, .url = url, .body = body};
        r.headers = {{"x-oss-date", holo::oss::Rfc1123Date(holo::oss::Clock::now())},
                     {"x-oss-security-token", data["securityToken"]}};
        holo::oss::SignRequest sign{
            .method = method, .bucket = data["bucket"], .key = key, .headers = r.headers};
        r.headers.push_back({"Authorization", holo::oss::V1Authorization(
                                                  std::string(data["accessKeyId"]),
                                                  std::string(data["accessKeySecret"]), sign)});
        return holo::Http::SendSync(r);
    }

    fs::path m_dir;
    std::ostringstream m_logText;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> m_log;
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
        EXPECT_EQ(file.status == 401, c.status == 401) << file.status;
        if (c.status == 401) {
            EXPECT_EQ(token.Header("www-authenticate"), "Bearer");
        }
    }
}

TEST_F(LocalCloud, IssuesFreshCredentialsUnderEachTokensOwnPrefix) {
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
    auto r = client.PutObjectSync(b["bucket"], std::string(a1["path"]) + "/f.bin", file);
    EXPECT_EQ(r.code, "AccessDenied");
}

TEST_F(LocalCloud, RegistersStoredObjectsOnly) {
    Json data = Credentials(kTokenA);
    std::string prefix = data["path"];
    PutObject(data, prefix + "/a.mp4", "video");
    const std::string injection = "x'); DROP TABLE files;--.mp4";
    PutObject(data, prefix + "/b.mp4", "other");

    struct Case {
        const char* name;
        std::string body;
        long status;
    };
    auto body = [](const std::string& path, const std::string& name) {
        Json j;
        j["path"] = path;
        j["name"] = name;
        return j.dump();
    };
    const Case cases[] = {
        {"stored object", body(prefix + "/a.mp4", "a.mp4"), 200},
        {"name with SQL in it", body(prefix + "/b.mp4", injection), 200},
        {"outside the prefix", body("user-2/a.mp4", "a.mp4"), 403},
        {"never stored", body(prefix + "/missing.mp4", "missing.mp4"), 404},
        {"not JSON", "path=a", 400},
        {"no name", R"({"path":"user-1/a.mp4"})", 400},
        {"name not text", R"({"path":"user-1/a.mp4","name":5})", 400},
    };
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

    auto files = holo::devcloud::ListRegisteredFiles(m_dir / "data");
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[1].name, injection);
    EXPECT_EQ(files[0].owner, prefix);
    EXPECT_EQ(files[0].size, 5u);
    EXPECT_EQ(ReadAll(files[0].file), "video");
}

TEST_F(LocalCloud, KeepsTokensAsDigestsAcrossRestarts) {
    Credentials(kTokenA);
    Start({});
    EXPECT_EQ(Post("/orvo/rest/v1/upload/token", std::string("Bearer ") + kTokenA).status, 200);
    m_server.reset();
    std::string db = ReadAll(m_dir / "data" / "cloud.db");
    for (const auto& name : fs::directory_iterator(m_dir / "data")) db += ReadAll(name.path());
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
    const Case cases[] = {
        {"virtual-hosted", "http://holostage.oss-local.localhost:" + port + "/"},
        {"path style", "http://127.0.0.1:" + port + "/holostage/"},
        {"bare host", "http://localhost:" + port + "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string key = prefix + "/" + c.name + ".bin";
        HttpResponse put =
            Signed("PUT", c.base + holo::PercentEncode(key, true), data, key, c.name);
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
        HttpResponse r =
            holo::Http::SendSync({.method = "PUT", .url = url, .headers = c.headers, .body = "x"});
        EXPECT_EQ(r.Header("content-type"), "application/xml");
        holo::OssPutResult parsed = holo::OssClient::ReadAnswer(r);
        EXPECT_EQ(parsed.status, c.status);
        EXPECT_EQ(parsed.code, c.code);
        EXPECT_FALSE(parsed.requestId.empty());
    }
    std::string key = std::string(data["path"]) + "/never.bin";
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
        EXPECT_EQ(r.Text().find("private"), std::string::npos);
    }
}
