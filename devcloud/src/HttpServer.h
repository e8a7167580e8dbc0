// The local cloud's HTTP server: cpp-httplib's request handling on connections that this
// class serves itself, so that no client can hold a worker for ever.
//
// - Every request's headers must arrive within a deadline and a size limit; a body that stalls, or
// crawls
//   below a minimum rate, ends the request.
// - Connections are served by a bounded pool of workers. One client address may hold at most
//   maxWorkersPerAddress of them once fewer than reservedWorkers are free, so a crowd of slow
//   clients from one address never starves another's; connections that find no worker wait
//   in line (without a worker: up to maxWaitingPerAddress per address, maxWaiting in all),
//   beyond that they are answered 503 and closed. A kept-alive connection that falls idle is handed
//   to one watcher thread, which gives it back to the pool when its next request arrives, so idle
//   clients hold no worker (they may stay idle for a minute).
// - The listening socket is exclusive: a port another process listens on is refused.
// - A handler that answers without reading the request's body marks the connection to be
//   closed after the answer, so the body is never read.
#pragma once

#include <httplib.h>

#include <deque>
#include <map>
#include <mutex>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace holo::devcloud {

struct HttpLimits {
    std::chrono::milliseconds headerDeadline{10'000};
    // The request line and headers together; more ends the connection.
    std::size_t maxHeaderBytes = 64 * 1024;
    // A body read that waits longer than this for its next byte fails (however often the
    // server looks in between).
    std::chrono::milliseconds bodyStall{15'000};
    // After the first bodyStall of the body, it must average at least this many bytes a second.
    std::size_t bodyMinBytesPerSecond = 1024;
    std::chrono::milliseconds keepAliveIdle{60'000};
    std::chrono::milliseconds writeStall{30'000};
    std::size_t workers = 64;
    std::size_t maxWorkersPerAddress = 16;
    std::size_t reservedWorkers = 16;
    std::size_t maxWaitingPerAddress = 256;
    std::size_t maxWaiting = 2048;
    std::size_t requestsPerConnection = 1000;
};

class HttpServer : public httplib::Server {
public:
    explicit HttpServer(HttpLimits limits = {});
    ~HttpServer() override;

    // After binding: room for many pending connections, so a burst of clients (slow ones
    // included) never makes another's connection attempt wait for a retry.
    void WidenBacklog();

    // Serves one connection's bytes without a socket and returns everything answered
    // (tests and fuzzing).
    std::string ServeBytes(std::string_view bytes);

    // Called from a handler: the connection closes once this answer is sent, and whatever of
    // the request is left unread is never read.
    static void CloseAfterResponse();

private:
    class Pool;
    struct Idle {
        int sock;
        std::size_t served;
        std::chrono::steady_clock::time_point until;
    };

    struct Waiting {
        int sock;
        std::size_t served;
        std::string address;
    };
    struct Address {
        std::size_t serving = 0;  // connections of this address on a worker
        std::size_t waiting = 0;
    };

    bool process_and_close_socket(socket_t sock) override;
    void Serve(int sock, std::size_t served);
    void Park(int sock, std::size_t served);
    // Gives the connection a worker, or a place in its address's line, or a 503.
    void Admit(int sock, std::size_t served);
    // A connection of `address` left its worker: the first in line that may have it gets it.
    void Release(const std::string& address);
    // m_mutex held.
    bool MayServe(const Address& a) const;
    void RunLocked(int sock, std::size_t served, const std::string& address);
    void WatchIdle();

    HttpLimits m_limits;
    std::mutex m_mutex;
    Pool* m_pool = nullptr;  // owned by the listener while it runs
    std::map<std::string, Address> m_addresses;
    std::deque<Waiting> m_waiting;
    std::size_t m_serving = 0;
    std::vector<Idle> m_idle;
    int m_wake = -1;
    bool m_quit = false;
    std::thread m_watcher;
};

// True when something else already listens on `host`:`port` (so binding would fail).
bool PortInUse(const std::string& host, int port);

}  // namespace holo::devcloud
