// Shared by the content tests: a static file server on loopback that counts what it is asked
// for, and a composer fixture whose folders are scratch folders of its own.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include <holo/io/Files.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "../support/AppFixture.h"
#include "bridge/AppConst.h"

namespace holostage::test {

namespace fs = std::filesystem;

// Serves the files under its root and counts requests by path, so a test can tell a download from
// a cache hit. Requests arrive on the server's threads, so the counts are guarded by a mutex.
class LoopbackServer {
public:
    explicit LoopbackServer(fs::path root) : m_root(std::move(root)) {
        fs::create_directories(m_root);
        // Runs ahead of routing, so requests for missing files and for /slow are counted too.
        // Unhandled lets the normal handling go on.
        m_server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
            std::lock_guard lock(m_mutex);
            ++m_requests[req.path];
            return httplib::Server::HandlerResponse::Unhandled;
        });
        // A large body in pieces with pauses, so a download spans many frames.
        m_server.Get("/slow/(.*)", [](const httplib::Request& req, httplib::Response& res) {
            // The size comes from the URL: /slow/65536 sends 65536 bytes in four pieces of 16384,
            // with at least 16 ms of pauses in all.
            const std::size_t size = std::stoul(req.matches[1]);
            res.set_content_provider(
                size, "application/octet-stream",
                [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(4));
                    // The letter depends on the offset, so the pieces differ: offset 0 gives 'a',
                    // and 16384 % 26 = 4 gives 'e'.
                    std::string chunk(std::min<std::size_t>(length, 16384),
                                      static_cast<char>('a' + offset % 26));
                    sink.write(chunk.data(), chunk.size());
                    return true;
                });
        });
        m_server.set_mount_point("/", m_root.string());
        // One request per connection, so stopping never waits for an idle keep-alive.
        m_server.set_keep_alive_max_count(1);
        // Binding happens here rather than on the thread, so the port is known before Url can be
        // called.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // Waits for the listen loop, so that a test's first request is accepted and an early stop
        // in the destructor takes effect and lets the join finish.
        while (!m_server.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~LoopbackServer() {
        m_server.stop();
        m_thread.join();
    }

    // Takes the path without a leading slash, as Put and Requests do.
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + "/" + path;
    }
    const fs::path& Root() const { return m_root; }
    void Put(const std::string& path, std::span<const std::uint8_t> bytes) const {
        fs::create_directories((m_root / path).parent_path());
        holo::WriteFileBytes(m_root / path, bytes);
    }
    int Requests(const std::string& path) {
        std::lock_guard lock(m_mutex);
        // A path never asked for reads as 0; the lookup adds an entry for it, which leaves the
        // total unchanged.
        return m_requests["/" + path];
    }
    int TotalRequests() {
        std::lock_guard lock(m_mutex);
        int n = 0;
        for (const auto& [p, c] : m_requests) n += c;
        return n;
    }

private:
    fs::path m_root;
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    std::mutex m_mutex;
    std::map<std::string, int> m_requests;
};

// A port nothing listens on: bound (never listened on) to learn a free number, then closed.
inline int UnusedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 makes the system pick a free port, which getsockname then reads back.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// Gives each test its own folders and server around AppFixture. Files put on the server land in
// "served", apart from the folders the application uses.
class ContentFixture : public AppFixture {
protected:
    void SetUp() override {
        std::random_device rd;
        // A random suffix keeps test processes running at the same time out of each other's
        // folders.
        m_scratch = fs::temp_directory_path() / ("holo_content_" + std::to_string(rd()));
        fs::create_directories(m_scratch);
        // Set before AppFixture::SetUp, so the application already starts with the scratch
        // folders.
        AppConst::SetPlatformPaths((m_scratch / "persistent").string(),
                                   (m_scratch / "cache").string(),
                                   (m_scratch / "streaming").string());
        server = std::make_unique<LoopbackServer>(m_scratch / "served");
        AppFixture::SetUp();
        // Set after the base SetUp, so this value stands whatever the start-up chose.
        AppConst::SetResourcePath((m_scratch / "persistent").string());
    }
    // The application goes first, while its server still answers, and the folder goes last, when
    // neither uses it any more.
    void TearDown() override {
        AppFixture::TearDown();
        server.reset();
        fs::remove_all(m_scratch);
    }

    // Ticks (with short real pauses for the transfer threads) until `done` or `maxFrames`.
    bool TickUntil(const std::function<bool()>& done, int maxFrames = 3000) {
        // With the default 3000 frames the pauses alone add up to at least 1.5 seconds. The
        // condition is checked before each frame and once more after the last.
        for (int i = 0; i < maxFrames; ++i) {
            if (done())
                return true;
            app->Tick();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        return done();
    }
    bool IsOpen(UIFormId id) { return UIExtension::HasUIForm(GameEntry::UI(), id); }

    const fs::path& Scratch() const { return m_scratch; }
    std::unique_ptr<LoopbackServer> server;

private:
    fs::path m_scratch;
};

}  // namespace holostage::test
