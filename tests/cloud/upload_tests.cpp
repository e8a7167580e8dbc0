// The cloud upload end to end: UpLoadAsset through a headless application against the local
// cloud. The REST calls go through a small recording relay in front of it, which can also
// answer the way a broken service would.
#include <gtest/gtest.h>

#include <signal.h>
#include <spdlog/sinks/ostream_sink.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>

#include "../support/FaultProxy.h"
#include "bridge/AcceptMobileCommand.h"
#include "bridge/Application.h"
#include "bridge/Deployment.h"
#include "bridge/GameEntry.h"
#include "bridge/UIExtension.h"
#include "holo/cloud/OssMultipart.h"
#include "holo/core/Json.h"
#include "holo/devcloud/Server.h"
#include "holo/io/Hash.h"
#include "holo/io/Http.h"
#include "http_test_server.h"
#include "render/UpLoadOss.h"

namespace fs = std::filesystem;
using holo::test::FaultProxy;
using holo::test::TestHttpServer;
using holo::test::TestRequest;
using holostage::UpLoadOss;

namespace {

// The same value is accepted by the cloud, given to the application and searched for in the log,
// so it must be distinctive enough not to turn up there by chance.
constexpr const char* kBearer = "bearer-7f3a-secret";

// How the relay treats the REST calls. The first three token modes after Forward answer without
// asking the cloud. BadRegion and WrongSecret pass the call on and alter one field of a good
// answer. RegistrationFails leaves token requests alone and answers the others with 500.
enum class Relay {
    Forward,
    TokenRefused,
    TokenError500,
    TokenGarbage,
    BadRegion,
    WrongSecret,
    RegistrationFails
};

// The answer is kept as the application received it, after any change by the relay, so the search
// for leaked secrets uses the values the application really held.
struct Recorded {
    TestRequest request;
    std::string answer;
};

// Puts a headless application between two local servers. Its REST calls go to the relay, which
// passes them to the cloud or spoils them as m_mode says, while uploads to the storage go to the
// cloud directly. Upload() drives one transfer by ticking the application and returns what the
// callbacks delivered, in order.
class UpLoadAssetTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() /
                ("holo_upload_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);

        // Attached before the application is built, so that messages from its start are searched
        // for secrets too. The sink writes into m_logText by reference and must be detached before
        // that member dies.
        m_log = std::make_shared<spdlog::sinks::ostream_sink_mt>(m_logText);
        spdlog::default_logger()->sinks().push_back(m_log);

        holo::devcloud::ServerOptions options;
        options.dataDir = m_dir / "cloud";
        options.tokens = {kBearer};
        m_cloud = std::make_unique<holo::devcloud::Server>(options);
        ASSERT_TRUE(m_cloud->Start());
        // The cloud is already running at this point, because the relay forwards to its address.
        m_relay = std::make_unique<TestHttpServer>(
            [this](const TestRequest& r, int fd) { Answer(r, fd); });

        holostage::ApplicationOptions app;
        app.render = false;
        m_app = std::make_unique<holostage::Application>(app);
        // After the application has read the deployment file: this cloud's port is new.
        holostage::Deployment& d = holostage::Deployment::Current();
        // The deployment is shared by the whole process. TearDown puts this copy back, so changes
        // made by a test end with it.
        m_savedDeployment = d;
        d.storageDomainSuffix = m_cloud->StorageDomainSuffix();
        d.storageScheme = "http";
        // Address and token arrive as commands, the way a host would send them, and not through
        // the options.
        Command("server", "server", m_relay->Url(""));
        Command("token", "token", kBearer);
    }

    void TearDown() override {
        // Taken down from the caller to the called: the application talks to the relay, and the
        // relay to the cloud.
        m_app.reset();
        m_relay.reset();
        m_cloud.reset();
        holostage::Deployment::Current() = m_savedDeployment;
        // By now the application and both servers are gone, so the log can be read as finished
        // once the sink is out of the logger.
        auto& sinks = spdlog::default_logger()->sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), m_log), sinks.end());
        // Whatever happened, no secret reached the log.
        std::string log = m_logText.str();
        EXPECT_EQ(log.find(kBearer), std::string::npos) << "the bearer token was logged";
        // Checks the secrets of each recorded token answer, including the false one the relay puts
        // in for WrongSecret.
        for (const auto& secret : IssuedSecrets())
            EXPECT_EQ(log.find(secret), std::string::npos) << "a storage secret was logged";
        fs::remove_all(m_dir);
    }

    // Builds the message as JSON text, for example {"message":"token","token":"..."}, so the
    // application's own parsing is part of the test.
    void Command(const char* message, const char* field, const std::string& value) {
        holo::Json c;
        c["message"] = message;
        c[field] = value;
        m_app->AcceptCommand(c.dump());
    }

    // The relay: records every REST call and answers as `m_mode` says.
    void Answer(const TestRequest& r, int fd) {
        std::string answer;
        int status = 200;
        bool isToken = r.target == "/orvo/rest/v1/upload/token";
        // Read once, so a change of mode during a request cannot mix two behaviours in one answer.
        Relay mode = m_mode;
        if (isToken && mode == Relay::TokenRefused) {
            status = 401;
        } else if (isToken && mode == Relay::TokenError500) {
            status = 500;
        } else if (isToken && mode == Relay::TokenGarbage) {
            answer = "<html>not json</html>";
        } else if (!isToken && mode == Relay::RegistrationFails) {
            status = 500;
        } else {
            holo::HttpRequest forward{
                .method = r.method, .url = m_cloud->BaseUrl() + r.target, .body = r.body};
            // Only these two headers are passed on. Host and length belong to the new request and
            // are made by the client that sends it. Names are compared in lower case, as the test
            // server delivers them.
            for (const auto& [name, value] : r.headers)
                if (name == "authorization" || name == "content-type")
                    forward.headers.push_back({name, value});
            holo::HttpResponse response = holo::Http::SendSync(forward);
            status = response.status;
            answer = std::string(response.Text());
            // Other statuses are passed on untouched, since they need not carry a data object to
            // edit.
            if (isToken && status == 200 &&
                (mode == Relay::BadRegion || mode == Relay::WrongSecret)) {
                holo::Json j = holo::Json::parse(answer);
                if (mode == Relay::BadRegion)
                    j["data"]["region"] = "evil.example.com/x";
                if (mode == Relay::WrongSecret)
                    j["data"]["accessKeySecret"] = "not-the-secret";
                answer = j.dump();
            }
        }
        {
            std::lock_guard lock(m_mutex);
            // Recorded before the answer goes out. Once the application has acted on an answer,
            // the call is therefore certain to be in Calls().
            m_recorded.push_back({r, answer});
        }
        TestHttpServer::Respond(fd, status, answer, "Content-Type: application/json\r\n");
    }

    std::vector<Recorded> Calls() {
        // The relay's handler adds entries while the test reads, so the list is copied under the
        // lock and the caller works on its own copy.
        std::lock_guard lock(m_mutex);
        return m_recorded;
    }

    std::vector<std::string> IssuedSecrets() {
        std::vector<std::string> out;
        for (const auto& c : Calls()) {
            // Parsing with exceptions turned off yields a value that is no object for an empty or
            // HTML answer, and the check below then skips it.
            holo::Json j = holo::Json::parse(c.answer, nullptr, false);
            if (j.is_object() && j.contains("data") && j["data"].is_object())
                for (const char* name : {"accessKeySecret", "securityToken"})
                    if (j["data"].contains(name) && j["data"][name].is_string())
                        out.push_back(j["data"][name]);
        }
        return out;
    }

    fs::path WriteFile(const std::string& name, std::size_t size) {
        std::string bytes(size, '\0');
        // A fixed pattern, the same on each run: byte 1 is 7919 >> 3 = 989, whose low eight bits
        // are 221.
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7919) >> 3);
        fs::path file = m_dir / name;
        // The unnamed stream is closed at the end of the statement, so the whole file is on disk
        // before its path is returned.
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }

    // Ticks frames until `done` or about five seconds of real time.
    bool RunUntil(const std::function<bool()>& done) {
        // The condition is tested before each tick, so nothing runs if it already holds. 2500
        // rounds of 2 ms give the five seconds, and the time spent in the ticks comes on top.
        for (int i = 0; i < 2500 && !done(); ++i) {
            m_app->Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }

    bool NoticeShown() {
        auto& ui = holostage::GameEntry::UI();
        // A form still being loaded counts as shown, because opening it may take several frames.
        return holostage::UIExtension::HasUIForm(ui, holostage::UIFormId::HttpErrorToastForm) ||
               holostage::UIExtension::IsLoadingUIForm(ui, holostage::UIFormId::HttpErrorToastForm);
    }

    // What one upload delivered, in order.
    struct Outcome {
        std::vector<std::string> events;  // "progress N", "result", "id N"
        std::optional<int32_t> id;
        bool resultOk = false;
    };

    Outcome Upload(const fs::path& file) {
        // The callbacks share ownership of the outcome, so one that comes after this function has
        // returned still writes to valid memory.
        auto outcome = std::make_shared<Outcome>();
        UpLoadOss::Instance()->UpLoadAsset(
            file.string(),
            [outcome](const holo::OssProgress& p) {
                outcome->events.push_back("progress " + std::to_string(p.PercentDone()));
            },
            [outcome](const holo::OssPutResult& r) {
                outcome->events.push_back("result");
                outcome->resultOk = r.Ok();
            },
            [outcome](int32_t id) {
                outcome->events.push_back("id " + std::to_string(id));
                outcome->id = id;
            });
        // Waits for the uploader to be idle rather than for an id, since a failed upload ends
        // without one.
        RunUntil([] { return !UpLoadOss::Instance()->Busy(); });
        // Late callbacks would show up here.
        for (int i = 0; i < 10; ++i) m_app->Tick();
        return *outcome;
    }

    fs::path m_dir;
    std::ostringstream m_logText;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> m_log;
    std::unique_ptr<holo::devcloud::Server> m_cloud;
    std::unique_ptr<TestHttpServer> m_relay;
    std::unique_ptr<holostage::Application> m_app;
    holostage::Deployment m_savedDeployment;
    // Set by the test and read by the relay's handler, which may run on another thread.
    std::atomic<Relay> m_mode{Relay::Forward};
    std::mutex m_mutex;
    std::vector<Recorded> m_recorded;
};

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST_F(UpLoadAssetTest, StoresTheExactBytesRegistersThemAndDeliversTheIdLast) {
    fs::path file = WriteFile("my video.mp4", 900 * 1024 + 11);
    for (const char* signature : {"v4", "v1"}) {
        SCOPED_TRACE(signature);
        holostage::Deployment::Current().storageSignature = signature;
        Outcome out = Upload(file);
        ASSERT_TRUE(out.id) << m_logText.str();
        EXPECT_TRUE(out.resultOk);
        // The three events checked next are read from the end of the list, so there must be at
        // least that many.
        ASSERT_GE(out.events.size(), 3u);
        EXPECT_EQ(out.events.back(), "id " + std::to_string(*out.id));
        EXPECT_EQ(out.events[out.events.size() - 2], "result");
        EXPECT_EQ(out.events[out.events.size() - 3], "progress 100");
        // Everything before the last two events has to be progress. With five events this looks at
        // 0, 1 and 2.
        for (std::size_t i = 0; i + 2 < out.events.size(); ++i)
            EXPECT_TRUE(out.events[i].starts_with("progress ")) << out.events[i];

        auto files = holo::devcloud::ListRegisteredFiles(m_dir / "cloud");
        auto it = std::find_if(files.begin(), files.end(),
                               [&](const auto& f) { return f.id == *out.id; });
        ASSERT_NE(it, files.end());
        EXPECT_EQ(it->name, "my video.mp4");
        // The key is the issued path, a random version 4 UUID, an underscore and the file's own
        // name. The fixed 4 and the group [89ab] are the version and variant digits of such a
        // UUID.
        static const std::regex kKey(
            "user-1/[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}_my "
            "video\\.mp4");
        EXPECT_TRUE(std::regex_match(it->key, kKey)) << it->key;
        EXPECT_TRUE(ReadAll(it->file) == ReadAll(file)) << "stored bytes differ";
        EXPECT_TRUE(fs::exists(file)) << "the upload itself never deletes the local file";
    }
    UpLoadOss* oss = UpLoadOss::Instance();
    // The secrets and the client that held them must be gone once the chain is done, while the
    // path and bucket, which are no secrets, stay readable.
    EXPECT_TRUE(oss->_accessKeySecret.empty());
    EXPECT_TRUE(oss->_securityToken.empty());
    EXPECT_EQ(oss->_client, nullptr);
    EXPECT_EQ(oss->_path, "user-1");
    EXPECT_EQ(oss->_bucketName, "holostage");
    EXPECT_FALSE(NoticeShown());
}

TEST_F(UpLoadAssetTest, SendsTheRestRequestsAsGiven) {
    fs::path file = WriteFile("cover.png", 2048);
    Outcome first = Upload(file);
    ASSERT_TRUE(first.id);
    // The next upload starts from the id callback, as the recording screen chains them.
    std::optional<int32_t> secondId;
    // No progress or result callback is given here, and the upload has to manage without them. The
    // id is captured by reference, which holds because the next line waits for it.
    UpLoadOss::Instance()->UpLoadAsset(file.string(), {}, {}, [&](int32_t id) { secondId = id; });
    ASSERT_TRUE(RunUntil([&] { return secondId.has_value(); }));
    EXPECT_NE(*secondId, *first.id);

    std::vector<Recorded> calls = Calls();
    // Two uploads make a token request and a registration each. The transfers to the storage
    // bypass the relay and are not counted.
    ASSERT_EQ(calls.size(), 4u);
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const TestRequest& r = calls[i].request;
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.Header("authorization"), std::string("Bearer ") + kBearer);
        EXPECT_EQ(r.Header("content-type"), "application/json");
        EXPECT_EQ(r.Header("content-length"), std::to_string(r.body.size()));
        // Calls alternate: 0 and 2 ask for a token, 1 and 3 register the stored object.
        if (i % 2 == 0) {
            EXPECT_EQ(r.target, "/orvo/rest/v1/upload/token");
            EXPECT_EQ(r.body, "");
        } else {
            EXPECT_EQ(r.target, "/orvo/rest/v1/upload/fileObject");
            holo::Json body = holo::Json::parse(r.body);
            ASSERT_EQ(body.size(), 2u);
            // holo::Json keeps keys in the order they were read. The first key in the text must be
            // path, although name would come first if they were sorted.
            EXPECT_EQ(body.begin().key(), "path");
            EXPECT_EQ(body["name"], "cover.png");
            keys.push_back(body["path"]);
        }
    }
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_NE(keys[0], keys[1]) << "two uploads of one file need two keys";

    // An empty bearer token is sent as "Bearer " and nothing else.
    Command("token", "token", "");
    Outcome refused = Upload(file);
    EXPECT_FALSE(refused.id);
    // The last recorded call is the token request, as a refused token ends the chain before any
    // registration.
    EXPECT_EQ(Calls().back().request.Header("authorization"), "Bearer ");
}

// Runs one upload for each way the chain can break and checks how far it got: whether the result
// callback ran, whether the user saw a notice and whether an object was stored. None of the cases
// may deliver an id or register a file.
TEST_F(UpLoadAssetTest, FailuresStopTheChainAsDecided) {
    struct Case {
        const char* name;
        Relay relay;
        bool unreadableFile;
        bool resultCalled;
        bool notice;
        bool stored;
    };
    // The registration case breaks last, after the transfer, so it alone has a result and a stored
    // object. A token answer that is not JSON and an unreadable file end the upload without a
    // notice.
    const Case cases[] = {
        {"token refused", Relay::TokenRefused, false, false, true, false},
        {"token request answered 500", Relay::TokenError500, false, false, true, false},
        {"token answer that is not JSON", Relay::TokenGarbage, false, false, false, false},
        {"region that is not one name", Relay::BadRegion, false, false, true, false},
        {"signature the storage refuses", Relay::WrongSecret, false, false, true, false},
        {"unreadable file", Relay::Forward, true, false, false, false},
        {"registration fails", Relay::RegistrationFails, false, true, true, true},
    };
    fs::path file = WriteFile("clip.mp4", 64 * 1024);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh notice state for each case.
        auto& ui = holostage::GameEntry::UI();
        // The application lives through all the cases, so a notice left open by the previous one
        // would be taken for this one's.
        if (auto* open =
                holostage::UIExtension::GetUIForm(ui, holostage::UIFormId::HttpErrorToastForm))
            holostage::UIExtension::CloseUIForm(ui, open);
        RunUntil([&] { return !NoticeShown(); });
        m_mode = c.relay;
        std::size_t storedBefore = 0;
        // The cloud creates this folder when it needs it, and iterating over a missing one would
        // throw. Objects are counted before and after because the cloud is shared by the cases.
        if (fs::exists(m_dir / "cloud" / "objects"))
            for (auto& e : fs::recursive_directory_iterator(m_dir / "cloud" / "objects"))
                storedBefore += e.is_regular_file();

        Outcome out = Upload(c.unreadableFile ? m_dir / "missing.mp4" : file);
        EXPECT_FALSE(out.id);
        // The count is compared with a bool, so true asks for exactly one result and false for
        // none.
        EXPECT_EQ(std::count(out.events.begin(), out.events.end(), "result"), c.resultCalled);
        EXPECT_EQ(NoticeShown(), c.notice);
        std::size_t storedAfter = 0;
        if (fs::exists(m_dir / "cloud" / "objects"))
            for (auto& e : fs::recursive_directory_iterator(m_dir / "cloud" / "objects"))
                storedAfter += e.is_regular_file();
        EXPECT_EQ(storedAfter - storedBefore, c.stored ? 1u : 0u);
        EXPECT_TRUE(holo::devcloud::ListRegisteredFiles(m_dir / "cloud").empty());
        EXPECT_TRUE(UpLoadOss::Instance()->_accessKeySecret.empty());
        EXPECT_TRUE(fs::exists(file));
    }
}

TEST_F(UpLoadAssetTest, ACloudThatIsNotListeningShowsTheNotice) {
    int port;
    {
        // The temporary server gives its port and is destroyed at the end of the statement, which
        // leaves a port where nobody listens.
        port = TestHttpServer([](const TestRequest&, int) {}).Port();
    }
    // Replaces the relay's address given in SetUp, so the very first request of the chain already
    // fails.
    Command("server", "server", "http://127.0.0.1:" + std::to_string(port));
    Outcome out = Upload(WriteFile("clip.mp4", 1000));
    EXPECT_TRUE(out.events.empty());
    EXPECT_TRUE(NoticeShown());
}

namespace {

// Comparing digests keeps a failure message at 32 digits a side instead of 30 MiB of bytes.
std::string Md5Of(const fs::path& file) {
    return holo::ToHex(holo::Md5(ReadAll(file)));
}

}  // namespace

// A phone network at its worst, between the app and the storage: every connection cut after
// 700 KB, one 10 s stall of all traffic, three 503 answers. The clip still arrives whole and
// the id comes once.
TEST_F(UpLoadAssetTest, AMultipartUploadGetsThroughCutsAStallAnd503s) {
    // 30 MiB is about 44 times the proxy's cut interval of 716800 bytes, so the upload cannot slip
    // through between two cuts.
    fs::path file = WriteFile("long clip.mp4", 30u << 20);
    FaultProxy proxy(m_cloud->Port(), m_dir / "proxy.stats",
                     {"--cut-every", "716800", "--stall-after", "8000000", "--stall-seconds", "10",
                      "--fail", "3,9,17"});
    ASSERT_GT(proxy.Port(), 0) << "the fault proxy did not start";
    holostage::Deployment& d = holostage::Deployment::Current();
    // Only the storage traffic goes through the proxy. Token and registration calls still take the
    // undisturbed relay.
    d.storageDomainSuffix = ".localhost:" + std::to_string(proxy.Port());
    // Parts smaller than the network's drop interval: a 1 MiB part would need to outlast one
    // and a half drops while sharing them with two others in flight.
    d.multipartPartBytes = 512 * 1024;

    auto ids = std::make_shared<std::vector<int32_t>>();
    auto percents = std::make_shared<std::vector<int>>();
    UpLoadOss::Instance()->UpLoadAsset(
        file.string(),
        [percents](const holo::OssProgress& p) { percents->push_back(p.PercentDone()); }, {},
        [ids](int32_t id) { ids->push_back(id); });
    // Up to 60000 rounds of 2 ms, two minutes at least, because the stall alone lasts longer than
    // the five seconds RunUntil allows.
    for (int i = 0; i < 60000 && UpLoadOss::Instance()->Busy(); ++i) {
        m_app->Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A second id delivered late would arrive in these extra frames and break the count below.
    for (int i = 0; i < 20; ++i) m_app->Tick();
    ASSERT_EQ(ids->size(), 1u) << m_logText.str().substr(0, 4000);
    auto files = holo::devcloud::ListRegisteredFiles(m_dir / "cloud");
    auto it = std::find_if(files.begin(), files.end(),
                           [&](const auto& f) { return f.id == ids->front(); });
    ASSERT_NE(it, files.end());
    EXPECT_EQ(Md5Of(it->file), Md5Of(file)) << "the stored clip differs";
    EXPECT_GT(proxy.Stat("cuts"), 10) << "the network did not cut";
    // One for each request number given to --fail. With the cuts and the stall this proves that
    // the upload met the faults and did not merely miss them.
    EXPECT_EQ(proxy.Stat("failed"), 3);
    EXPECT_EQ(proxy.Stat("stalls"), 1);
    // Progress follows acknowledged parts: it never goes back and ends at 100.
    ASSERT_FALSE(percents->empty());
    EXPECT_TRUE(std::is_sorted(percents->begin(), percents->end()));
    EXPECT_EQ(percents->back(), 100);
    EXPECT_FALSE(fs::exists(holo::OssCheckpoint::PathFor(file))) << "the checkpoint stays";
    // Faults that the retries overcome must stay hidden from the user.
    EXPECT_FALSE(NoticeShown());
}
