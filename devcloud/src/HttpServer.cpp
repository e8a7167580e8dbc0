/*
 * Serves HTTP connections on a fixed set of workers, with deadlines on slow clients and a share of
 * workers per address. An accepted socket goes to Admit, which starts it, queues it or refuses it;
 * Serve answers its requests and, once it falls quiet, parks it with the watcher thread, which
 * sends it back through Admit when something arrives. Release follows each job and starts waiting
 * connections. m_mutex guards the pool pointer, the counters and the waiting and idle lists.
 * ServeBytes bypasses the scheduling and runs requests over memory.
 */
#include "HttpServer.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace holo::devcloud {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Carries a handler's wish back to the loop that called process_request on the same thread. Both
// loops clear it before each request and read it afterwards.
thread_local bool t_closeAfterResponse = false;

void IpAndPort(const sockaddr_storage& addr, std::string& ip, int& port) {
    // INET6_ADDRSTRLEN is large enough for either family. Any other family leaves the port
    // untouched and the address empty.
    std::array<char, INET6_ADDRSTRLEN> text{};
    if (addr.ss_family == AF_INET) {
        const auto& a = reinterpret_cast<const sockaddr_in&>(addr);
        inet_ntop(AF_INET, &a.sin_addr, text.data(), text.size());
        port = ntohs(a.sin_port);
    } else if (addr.ss_family == AF_INET6) {
        const auto& a = reinterpret_cast<const sockaddr_in6&>(addr);
        inet_ntop(AF_INET6, &a.sin6_addr, text.data(), text.size());
        port = ntohs(a.sin6_port);
    }
    ip = text.data();
}

// Waits for `events` on `sock` up to `timeout`; false on time-out or error.
bool WaitFor(int sock, short events, std::chrono::milliseconds timeout) {
    pollfd p{sock, events, 0};
    // Clamped because poll takes a negative timeout as "wait forever", and a deadline already
    // passed gives a negative count.
    int ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, timeout.count()));
    int n;
    do {
        n = ::poll(&p, 1, ms);
    } while (n < 0 && errno == EINTR);
    // Errors and hang-ups also make poll return a positive count, so true means the next call will
    // not block, not that data is there.
    return n > 0;
}

// A connection's socket with deadlines: the headers of each request within one deadline,
// the body without long stalls and above a minimum rate.
class DeadlineStream final : public httplib::Stream {
public:
    // The limits and the listener socket are held by reference and must outlive the stream. Serve
    // passes the server's own members.
    DeadlineStream(int sock, const HttpLimits& limits, const std::atomic<socket_t>& listener)
        : m_sock(sock), m_limits(limits), m_listener(listener) {}

    // Must run before each request, or the previous one's header count and deadline would still
    // apply. Buffered bytes are kept, since they may be the start of a pipelined request.
    void BeginRequest() {
        m_inHeaders = true;
        m_headerBytes = 0;
        m_tail = 0;
        m_deadline = SteadyClock::now() + m_limits.headerDeadline;
    }
    bool HasBuffered() const { return m_pos < m_end; }
    // A deadline passed or the peer went away: the connection is done.
    bool Failed() const { return m_failed; }

    bool is_readable() const override {
        // The buffer is checked first, because poll knows nothing of bytes already taken from the
        // socket.
        return HasBuffered() || WaitFor(m_sock, POLLIN, ReadWait());
    }
    bool is_writable() const override { return WaitFor(m_sock, POLLOUT, m_limits.writeStall); }

    ssize_t read(char* ptr, size_t size) override {
        if (!HasBuffered() && !Fill())
            return -1;
        // Hands out what is buffered, even if less than asked for; the socket is read again only
        // once the buffer is empty.
        size_t n = std::min(size, m_end - m_pos);
        std::memcpy(ptr, m_buffer.data() + m_pos, n);
        m_pos += n;
        // A read is booked under the phase it started in, so bytes sharing a read with the closing
        // empty line count as header bytes.
        if (m_inHeaders) {
            m_headerBytes += n;
            WatchHeaderEnd(ptr, n);
        } else
            m_bodyBytes += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable())
            return -1;
        ssize_t n;
        do {
            // Without MSG_NOSIGNAL, writing to a peer that has gone would raise SIGPIPE, which by
            // default ends the process. A short count is passed on to the caller.
            n = ::send(m_sock, ptr, size, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        return n;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage addr{};
        socklen_t length = sizeof addr;
        if (::getpeername(m_sock, reinterpret_cast<sockaddr*>(&addr), &length) == 0)
            IpAndPort(addr, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage addr{};
        socklen_t length = sizeof addr;
        if (::getsockname(m_sock, reinterpret_cast<sockaddr*>(&addr), &length) == 0)
            IpAndPort(addr, ip, port);
    }
    socket_t socket() const override { return m_sock; }

private:
    // Gives the time the next byte may still take; zero or less means the client has used up its
    // allowance. Oversized headers are cut off the same way, by leaving no time.
    std::chrono::milliseconds ReadWait() const {
        auto now = SteadyClock::now();
        if (m_inHeaders && m_headerBytes > m_limits.maxHeaderBytes)
            return std::chrono::milliseconds(0);
        if (m_inHeaders)
            return std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - now);
        // The body: the next byte within bodyStall of the last one (a deadline, not a fresh
        // wait at every look), and past the first bodyStall an average of at least the
        // minimum rate.
        auto wait = m_limits.bodyStall -
                    std::chrono::duration_cast<std::chrono::milliseconds>(now - m_lastByte);
        if (wait.count() <= 0)
            return std::chrono::milliseconds(0);
        // With a bodyStall of 15 s and a minimum of 1000 bytes per second, 12000 bytes after 16 s
        // make 750 per second and end the wait; after 14 s the rate is not judged yet.
        auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_bodyStart);
        if (elapsed > m_limits.bodyStall && m_limits.bodyMinBytesPerSecond > 0) {
            double rate = static_cast<double>(m_bodyBytes) * 1000.0 /
                          static_cast<double>(std::max<long long>(1, elapsed.count()));
            if (rate < static_cast<double>(m_limits.bodyMinBytesPerSecond))
                return std::chrono::milliseconds(0);
        }
        return wait;
    }

    bool Fill() {
        // Short steps, so that a stopping server does not wait for its slowest client.
        bool ready = false;
        // The allowance is worked out anew at each step of at most 100 ms, and the loop also ends
        // once the listener socket is invalid.
        for (auto wait = ReadWait(); !ready && wait.count() > 0 && m_listener != INVALID_SOCKET;
             wait = ReadWait())
            ready = WaitFor(m_sock, POLLIN, std::min(wait, std::chrono::milliseconds(100)));
        if (!ready) {
            m_failed = true;
            return false;
        }
        ssize_t n;
        do {
            n = ::recv(m_sock, m_buffer.data(), m_buffer.size(), 0);
        } while (n < 0 && errno == EINTR);
        // Zero is the peer's orderly close. It is recorded as a failure like an error, so Serve
        // leaves its loop.
        if (n <= 0) {
            m_failed = true;
            return false;
        }
        m_pos = 0;
        m_end = static_cast<size_t>(n);
        m_lastByte = SteadyClock::now();
        return true;
    }

    // The headers end at the first empty line ("\r\n\r\n", or "\n\n" from lax clients).
    void WatchHeaderEnd(const char* data, size_t n) {
        for (size_t i = 0; i < n && m_inHeaders; ++i) {
            // Holds the last four bytes seen, so an empty line split over several reads is still
            // found. "\r\n\r\n" becomes 0x0d0a0d0a, and for "\n\n" only the low two bytes are
            // compared.
            m_tail = (m_tail << 8) | static_cast<unsigned char>(data[i]);
            if ((m_tail & 0xffffffffu) == 0x0d0a0d0au || (m_tail & 0xffffu) == 0x0a0au) {
                m_inHeaders = false;
                // The body's clocks start here, so time spent on the headers counts neither as a
                // stall nor against the rate.
                m_bodyStart = SteadyClock::now();
                m_lastByte = m_bodyStart;
                m_bodyBytes = 0;
            }
        }
    }

    int m_sock;
    const HttpLimits& m_limits;
    const std::atomic<socket_t>& m_listener;
    std::array<char, 64 * 1024> m_buffer{};
    size_t m_pos = 0, m_end = 0;
    bool m_inHeaders = true;
    bool m_failed = false;
    std::size_t m_headerBytes = 0;
    std::uint32_t m_tail = 0;
    SteadyClock::time_point m_deadline{};
    SteadyClock::time_point m_bodyStart{};
    SteadyClock::time_point m_lastByte{};
    std::uint64_t m_bodyBytes = 0;
};

// One connection's bytes in memory, for ServeBytes.
class MemoryStream final : public httplib::Stream {
public:
    explicit MemoryStream(std::string_view in) : m_in(in) {}
    std::string out;

    bool is_readable() const override { return true; }
    bool is_writable() const override { return true; }
    ssize_t read(char* ptr, size_t size) override {
        // At the end of the input this gives 0, which a stream's reader takes as a closed
        // connection.
        size_t n = std::min(size, m_in.size());
        std::memcpy(ptr, m_in.data(), n);
        m_in.remove_prefix(n);
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char* ptr, size_t size) override {
        out.append(ptr, size);
        return static_cast<ssize_t>(size);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = "127.0.0.1";
        port = 40000;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = "127.0.0.1";
        port = 80;
    }
    socket_t socket() const override { return INVALID_SOCKET; }
    bool Empty() const { return m_in.empty(); }

private:
    std::string_view m_in;
};

// Closes without a reset that could destroy the answer still in flight: stop sending, then
// discard a little of what the client still sends, briefly.
void LingeringClose(int sock) {
    ::shutdown(sock, SHUT_WR);
    std::array<char, 16 * 1024> sink;
    std::size_t discarded = 0;
    auto until = SteadyClock::now() + std::chrono::milliseconds(500);
    // Ends at whichever comes first: the peer's close, 100 ms of silence, 500 ms in all or 1 MiB
    // discarded.
    while (discarded < (1u << 20) && SteadyClock::now() < until &&
           WaitFor(sock, POLLIN, std::chrono::milliseconds(100))) {
        ssize_t n = ::recv(sock, sink.data(), sink.size(), 0);
        if (n <= 0)
            break;
        discarded += static_cast<std::size_t>(n);
    }
    ::close(sock);
}

// A full server's answer to one connection too many, without waiting for the client.
void Refuse(int sock) {
    static constexpr std::string_view kBusy =
        "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nRetry-After: 1\r\n"
        "Content-Length: 0\r\n\r\n";
    // Admit runs on the listener's and the watcher's thread, so this send must not block; whatever
    // does not fit the socket's buffer is dropped.
    [[maybe_unused]] auto n = ::send(sock, kBusy.data(), kBusy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
}

// Empty when the peer is already gone; such connections are then counted together under the empty
// address.
std::string PeerAddress(int sock) {
    sockaddr_storage addr{};
    socklen_t length = sizeof addr;
    std::string ip;
    int port = 0;
    if (::getpeername(sock, reinterpret_cast<sockaddr*>(&addr), &length) == 0)
        IpAndPort(addr, ip, port);
    return ip;
}

// Ranges are answered by the handlers (which know the representation's size); the library's
// own range handling is never applied to an answer.
void LeaveRangesToHandlers(httplib::Request& req) {
    // Only the parsed list is emptied; the request's headers are left as they are for the handlers
    // to read.
    req.ranges.clear();
}

}  // namespace

// The listener's task queue. The listener's own "enqueue" only admits the connection (on the
// listener's thread, at once); admitted connections run on a fixed pool of workers.
class HttpServer::Pool final : public httplib::TaskQueue {
public:
    // Registers itself with the server. While no pool is registered, Admit closes whatever it is
    // given.
    Pool(std::size_t workers, HttpServer& server) : m_threads(workers), m_server(server) {
        std::lock_guard lock(m_server.m_mutex);
        m_server.m_pool = this;
    }
    void enqueue(std::function<void()> fn) override { fn(); }
    void Run(std::function<void()> fn) { m_threads.enqueue(std::move(fn)); }
    void shutdown() override {
        {
            // The pointer is cleared first, so Admit and Release start nothing more. The lock is
            // dropped before the workers are shut down, since a finishing job needs it in Release
            // and waiting with it held would deadlock.
            std::lock_guard lock(m_server.m_mutex);
            m_server.m_pool = nullptr;
            for (const Waiting& w : m_server.m_waiting) ::close(w.sock);
            m_server.m_waiting.clear();
            for (auto& [address, a] : m_server.m_addresses) a.waiting = 0;
        }
        m_threads.shutdown();
    }

private:
    httplib::ThreadPool m_threads;
    HttpServer& m_server;
};

HttpServer::HttpServer(HttpLimits limits) : m_limits(limits) {
    std::size_t workers = std::max<std::size_t>(1, m_limits.workers);
    new_task_queue = [this, workers] {
        return new Pool(workers, *this);
    };
    // Exclusive port: address reuse for quick restarts, never port sharing.
    set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    auto idle = std::chrono::duration_cast<std::chrono::seconds>(m_limits.keepAliveIdle);
    // The library counts whole seconds, so an idle limit below one second would be cut to 0; it is
    // raised to 1.
    set_keep_alive_timeout(std::max<time_t>(1, idle.count()));
    set_keep_alive_max_count(m_limits.requestsPerConnection);
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // The watcher lives as long as this object, not just while the server listens.
    m_watcher = std::thread([this] {
        pthread_setname_np(pthread_self(), "holo-http-idle");
        WatchIdle();
    });
}

HttpServer::~HttpServer() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    // Wakes the watcher from its poll so that it sees m_quit at once. Without an eventfd it still
    // notices when its 50 ms poll runs out.
    std::uint64_t one = 1;
    if (m_wake >= 0) [[maybe_unused]]
        auto n = ::write(m_wake, &one, sizeof one);
    // The join comes before the closes below: until then the watcher may still be polling these
    // sockets and m_wake.
    m_watcher.join();
    for (const Idle& idle : m_idle) ::close(idle.sock);
    if (m_wake >= 0)
        ::close(m_wake);
}

void HttpServer::WidenBacklog() {
    // Listening again on a listening socket only changes its backlog.
    if (svr_sock_ != INVALID_SOCKET)
        ::listen(svr_sock_, SOMAXCONN);
}

// Works only from the thread that is handling the request; set on another thread, the flag is not
// seen by the loop serving this connection.
void HttpServer::CloseAfterResponse() {
    t_closeAfterResponse = true;
}

std::string HttpServer::ServeBytes(std::string_view bytes) {
    MemoryStream stream(bytes);
    // Pipelined requests are answered in turn into a single output, until the input is used up,
    // one of them ends the connection or the limit is reached.
    for (std::size_t i = 0; i < m_limits.requestsPerConnection && !stream.Empty(); ++i) {
        t_closeAfterResponse = false;
        bool closed = false;
        bool ok = process_request(stream, stream.Empty(), closed, LeaveRangesToHandlers);
        if (!ok || closed || t_closeAfterResponse)
            break;
    }
    t_closeAfterResponse = false;
    return std::move(stream.out);
}

// Hands the socket over to Admit and returns at once; the answer, and the close, usually come
// later on another thread.
bool HttpServer::process_and_close_socket(socket_t sock) {
    Admit(sock, 0);
    return true;
}

// Needs m_mutex. With 8 workers, 2 per address and 2 reserved, an address serving fewer than 2
// connections may take any free worker; from 2 on it needs at least 3 free, so the last 2 stay
// open to other addresses.
bool HttpServer::MayServe(const Address& a) const {
    const std::size_t workers = std::max<std::size_t>(1, m_limits.workers);
    if (m_serving >= workers)
        return false;
    const std::size_t free = workers - m_serving;
    return a.serving < std::max<std::size_t>(1, m_limits.maxWorkersPerAddress) ||
           free > m_limits.reservedWorkers;
}

// Needs m_mutex held and a registered pool. The counters go up before the job is queued, so the
// next MayServe already sees it, and the job's own copy of the address lets Release undo exactly
// this count.
void HttpServer::RunLocked(int sock, std::size_t served, const std::string& address) {
    ++m_addresses[address].serving;
    ++m_serving;
    m_pool->Run([this, sock, served, address] {
        Serve(sock, served);
        Release(address);
    });
}

// Takes over the socket: it is run, queued or closed on each path. `served` travels with it, so
// the limit of requests per connection holds across parking and waiting.
void HttpServer::Admit(int sock, std::size_t served) {
    std::string address = PeerAddress(sock);
    {
        std::lock_guard lock(m_mutex);
        if (!m_pool) {
            ::close(sock);
            return;
        }
        Address& a = m_addresses[address];
        if (MayServe(a)) {
            RunLocked(sock, served, address);
            return;
        }
        if (a.waiting < m_limits.maxWaitingPerAddress && m_waiting.size() < m_limits.maxWaiting) {
            ++a.waiting;
            m_waiting.push_back({sock, served, address});
            return;
        }
        // The lookup above may have just created this entry; dropping it keeps refused addresses
        // from piling up in the map.
        if (a.serving == 0 && a.waiting == 0)
            m_addresses.erase(address);
    }
    // Outside the lock, so the socket calls do not hold up other threads.
    Refuse(sock);
}

void HttpServer::Release(const std::string& address) {
    std::lock_guard lock(m_mutex);
    if (m_serving > 0)
        --m_serving;
    if (auto it = m_addresses.find(address); it != m_addresses.end()) {
        if (it->second.serving > 0)
            --it->second.serving;
        if (it->second.serving == 0 && it->second.waiting == 0)
            m_addresses.erase(it);
    }
    // Once the pool is gone, its shutdown has already closed and cleared the waiting connections.
    if (!m_pool)
        return;
    // Oldest first, skipping addresses that already hold their share.
    for (auto w = m_waiting.begin(); w != m_waiting.end();) {
        Address& a = m_addresses[w->address];
        if (!MayServe(a)) {
            // With no worker free, no later entry can start either, so the scan stops. Otherwise
            // only this address is at its share, and one further back may still fit.
            if (m_serving >= std::max<std::size_t>(1, m_limits.workers))
                break;
            ++w;
            continue;
        }
        --a.waiting;
        // Taken out of the list before the erase, because RunLocked still needs its socket, count
        // and address.
        Waiting next = std::move(*w);
        w = m_waiting.erase(w);
        RunLocked(next.sock, next.served, next.address);
    }
}

void HttpServer::Serve(int sock, std::size_t served) {
    DeadlineStream stream(sock, m_limits, svr_sock_);
    bool closeSoftly = false;
    while (served < m_limits.requestsPerConnection && svr_sock_ != INVALID_SOCKET) {
        // A connection with nothing to read waits with the watcher, not on a worker.
        if (!stream.HasBuffered() && !WaitFor(sock, POLLIN, std::chrono::milliseconds(20))) {
            // Only reached with an empty buffer: the stream ends with this call, and bytes it had
            // already read would be lost with it. After Park the socket belongs to the watcher and
            // must not be touched here.
            Park(sock, served);
            return;
        }
        stream.BeginRequest();
        t_closeAfterResponse = false;
        bool closed = false;
        // Tells the library to close after this answer. With a limit of 100, the request that
        // starts at served = 99 is the last.
        bool last = served + 1 == m_limits.requestsPerConnection;
        bool ok = process_request(stream, last, closed, LeaveRangesToHandlers);
        ++served;
        // Copied before it is cleared, so the wish does not leak into the next connection this
        // worker serves.
        closeSoftly = t_closeAfterResponse;
        t_closeAfterResponse = false;
        if (!ok || closed || closeSoftly || stream.Failed())
            break;
    }
    if (closeSoftly) {
        LingeringClose(sock);
    } else {
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
    }
}

void HttpServer::Park(int sock, std::size_t served) {
    {
        std::lock_guard lock(m_mutex);
        // The idle time starts afresh at each parking.
        m_idle.push_back({sock, served, SteadyClock::now() + m_limits.keepAliveIdle});
    }
    // Wakes the watcher so that it adds this socket to its poll set now rather than after its
    // current step.
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(m_wake, &one, sizeof one);
}

void HttpServer::WatchIdle() {
    std::vector<pollfd> fds;
    while (true) {
        std::vector<Idle> idle;
        {
            std::lock_guard lock(m_mutex);
            if (m_quit)
                return;
            // Taking the whole list lets poll run without the lock. Sockets parked meanwhile
            // collect in m_idle and are joined with the kept ones below.
            idle.swap(m_idle);
        }
        // Slot 0 is the wake-up descriptor, so idle[k] belongs to fds[k + 1].
        fds.assign(1, pollfd{m_wake, POLLIN, 0});
        for (const Idle& i : idle) fds.push_back({i.sock, POLLIN, 0});
        // Short steps: the listener's stop is noticed quickly.
        int n = ::poll(fds.data(), fds.size(), 50);
        if (n > 0 && (fds[0].revents & POLLIN)) {
            // Reading resets the eventfd's counter; left unread, it would make each later poll
            // return at once.
            std::uint64_t count;
            [[maybe_unused]] auto r = ::read(m_wake, &count, sizeof count);
        }
        auto now = SteadyClock::now();
        bool stopping = svr_sock_ == INVALID_SOCKET;
        std::vector<Idle> keep;
        for (std::size_t k = 0; k < idle.size(); ++k) {
            const Idle& i = idle[k];
            // Activity wins over expiry: a socket with an event at its deadline is still admitted.
            // A hang-up is an event too, and it goes back through Admit like data. Admit takes
            // m_mutex itself, so the lock must not be held in this loop.
            if (stopping || (!fds[k + 1].revents && now >= i.until))
                ::close(i.sock);
            else if (fds[k + 1].revents)
                Admit(i.sock, i.served);
            else
                keep.push_back(i);
        }
        std::lock_guard lock(m_mutex);
        m_idle.insert(m_idle.end(), keep.begin(), keep.end());
    }
}

// Tries to bind each address the host stands for and closes the probe again, so the answer holds
// only for that moment.
bool PortInUse(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // Numeric addresses only, so there is no name lookup; a host name fails to resolve and gives
    // false.
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return false;
    bool inUse = false;
    for (addrinfo* a = found; a && !inUse; a = a->ai_next) {
        int sock = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (sock < 0)
            continue;
        // With address reuse, connections left over from an earlier run do not count as use, while
        // a socket still listening on the port does.
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        // Other bind failures, such as a missing permission, do not count as "in use". errno is
        // read before close can change it.
        inUse = ::bind(sock, a->ai_addr, a->ai_addrlen) != 0 && errno == EADDRINUSE;
        ::close(sock);
    }
    ::freeaddrinfo(found);
    return inUse;
}

}  // namespace holo::devcloud
