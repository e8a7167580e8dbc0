// A loopback TCP proxy that behaves like a bad phone network, for upload tests: every N bytes
// of client traffic it cuts the connection that carries them, stalls all traffic once for a
// while, answers
// chosen requests with 503 itself, and can throttle. It reads the client's HTTP/1.1 request
// heads (to count requests and skip bodies); answers pass through untouched.
//
//   holo_fault_proxy --target PORT [--port P] [--cut-every BYTES] [--stall-after BYTES
//                    --stall-seconds S] [--fail 3,7,12] [--rate BYTES_PER_SECOND]
//                    [--drop-answer 5,9] [--stats FILE]
//
// Prints "listening on PORT" once ready. With --stats, rewrites FILE after every request and
// cut: "upstream_bytes N", "requests N", "cuts N", "failed N", "stalls N", "dropped N".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace {

using SteadyClock = std::chrono::steady_clock;

// Relays HTTP/1.1 traffic from loopback clients to a local target port and injects faults into it
// on the way. main fills the global options, listens, and gives each accepted client a detached
// thread running Serve, which owns that socket and opens a matching one to the target. Serve
// splits the client's bytes into heads and bodies, since faults are chosen by request number or by
// bytes forwarded. Those counts are process-wide atomics, so a fault can be triggered by the
// traffic of several connections together. The options must be complete before the first thread
// starts, because they are read without a lock.
struct Options {
    // 0 lets the kernel choose; main prints the port it got.
    int port = 0;
    int target = 0;
    std::uint64_t cutAfter = 0;  // 0: never
    // Total forwarded bytes, over all connections, at which the single stall begins; 0 means none.
    std::uint64_t stallAfter = 0;
    int stallSeconds = 0;
    std::set<long> fail;  // request numbers (1-based) answered with 503
    std::set<long> drop;  // request numbers whose answers are lost
    // Bytes per second for each connection separately; 0 means no cap.
    std::uint64_t rate = 0;
    std::string stats;
};

Options g_options;
// Heads and body bytes passed to the target. Requests answered with 503 here add nothing.
std::atomic<std::uint64_t> g_upstream{0};
std::atomic<long> g_requests{0}, g_cuts{0}, g_failed{0}, g_stalls{0}, g_dropped{0};
// Goes up once and stays up, so that the process stalls only once.
std::atomic<bool> g_stalled{false};
std::atomic<long long> g_stallUntil{0};  // steady ticks
std::mutex g_statsMutex;
std::mutex g_countMutex;

// Writes a temporary file and renames it over the real one, so a reader polling the file sees
// either the old counts or the new ones, not half a file. The mutex keeps two connections from
// writing the same temporary file together.
void WriteStats() {
    if (g_options.stats.empty())
        return;
    std::lock_guard lock(g_statsMutex);
    std::string temp = g_options.stats + ".tmp";
    {
        // The inner block closes the stream, and so flushes it, before the rename.
        std::ofstream out(temp);
        out << "upstream_bytes " << g_upstream << "\nrequests " << g_requests << "\ncuts " << g_cuts
            << "\nfailed " << g_failed << "\nstalls " << g_stalls << "\ndropped " << g_dropped
            << "\n";
    }
    std::rename(temp.c_str(), g_options.stats.c_str());
}

// Sends the whole range, however many calls that takes. On false, part of it may already have gone
// out, so callers give up the connection.
bool SendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Holds the calling connection until the stall is over. The end time is read afresh on each pass,
// so threads that arrive later wait for the same moment; before a stall it is 0 and the call
// returns at once.
void WaitOutStall() {
    for (;;) {
        long long until = g_stallUntil;
        long long now = SteadyClock::now().time_since_epoch().count();
        if (now >= until)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The answer of an overloaded service; the connection closes after it.
void Answer503(int client) {
    ++g_failed;
    std::string body =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Error><Code>ServiceUnavailable</Code>"
        "<Message>Please try again later.</Message></Error>";
    std::string answer =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/xml\r\n"
        "Content-Length: " +
        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    SendAll(client, answer.data(), answer.size());
}

// Returns a connected socket the caller must close, or -1.
int ConnectUpstream() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(g_options.target));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

std::uint64_t ContentLength(const std::string& head) {
    std::string lower = head;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The leading line break ties the match to the start of a header line, so a name such as
    // X-Content-Length does not match. The searched text is 17 characters long, hence the offset;
    // strtoull skips the spaces after it. Without the header the result is 0, and the bytes after
    // the head are read as the next head.
    auto at = lower.find("\r\ncontent-length:");
    return at == std::string::npos ? 0 : std::strtoull(lower.c_str() + at + 17, nullptr, 10);
}

// One client connection: heads are parsed, bodies counted, answers relayed as they come.
void Serve(int client) {
    int upstream = ConnectUpstream();
    if (upstream < 0) {
        ::close(client);
        return;
    }
    // Kept across reads, because a head may arrive in several pieces.
    std::string head;
    std::uint64_t bodyLeft = 0;
    bool discarding = false;  // the request is answered with 503 here
    bool dropping = false;    // the request goes through, its answer does not
    // Set once the whole dropped request has gone upstream. Anything the target sends before that,
    // such as an interim answer, still reaches the client.
    bool dropArmed = false;
    std::uint64_t sentHere = 0;
    auto start = SteadyClock::now();
    char buffer[16384];
    bool open = true;
    while (open) {
        pollfd fds[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
        if (::poll(fds, 2, 1000) < 0 && errno != EINTR)
            break;
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t n = ::recv(upstream, buffer, sizeof buffer, 0);
            // The service acted on the request; its answer is lost on the way back.
            if (n > 0 && dropArmed) {
                ++g_dropped;
                WriteStats();
                break;
            }
            if (n <= 0 || !SendAll(client, buffer, static_cast<std::size_t>(n)))
                break;
        }
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        std::size_t used = 0;
        // One read may hold the end of a body and the start of the next request, so the buffer is
        // consumed piece by piece.
        while (open && used < static_cast<std::size_t>(n)) {
            std::size_t take = 0;
            if (bodyLeft == 0) {
                // Head bytes, up to the blank line.
                while (used + take < static_cast<std::size_t>(n)) {
                    // Copying byte by byte stops exactly after the blank line, leaving body bytes
                    // in the buffer. Testing the tail of head, not of the buffer, finds a blank
                    // line split between two reads.
                    head.push_back(buffer[used + take++]);
                    if (head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0)
                        break;
                }
                bool complete =
                    head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0;
                if (!complete) {
                    used += take;
                    break;
                }
                // Numbers run over all connections in the order their heads are completed, so a
                // retried request gets a new number.
                long number = ++g_requests;
                bodyLeft = ContentLength(head);
                discarding = g_options.fail.count(number) > 0;
                // A request listed for both faults is failed, not dropped.
                dropping = !discarding && g_options.drop.count(number) > 0;
                // Without a body, the code below that arms the drop is not reached for this
                // request, so it is armed here.
                dropArmed = dropping && bodyLeft == 0;
                std::string whole = head;
                head.clear();
                used += take;
                if (!discarding) {
                    // The head is forwarded with the body bytes below, counted alike.
                    if (!SendAll(upstream, whole.data(), whole.size())) {
                        open = false;
                        break;
                    }
                    g_upstream += whole.size();
                    sentHere += whole.size();
                }
                if (discarding && bodyLeft == 0) {
                    Answer503(client);
                    open = false;
                }
                WriteStats();
                continue;
            }
            // Never past the end of this body: what follows in the buffer belongs to the next
            // request.
            take = static_cast<std::size_t>(
                std::min<std::uint64_t>(bodyLeft, static_cast<std::size_t>(n) - used));
            // The body is read to its end before the 503 goes out, so the client can finish
            // sending and then read the answer.
            if (discarding) {
                bodyLeft -= take;
                used += take;
                if (bodyLeft == 0) {
                    Answer503(client);
                    WriteStats();
                    open = false;
                }
                continue;
            }
            // The cut: the connection that carries the next multiple of N bytes ends there.
            bool cut = false;
            if (g_options.cutAfter) {
                std::lock_guard lock(g_countMutex);
                std::uint64_t before = g_upstream;
                // The next multiple strictly above the count, so a cut piece is never empty. With
                // cuts every 1000 bytes, 2300 forwarded and 900 in hand, the boundary is 3000: 700
                // bytes still go through, then the connection ends.
                std::uint64_t boundary = (before / g_options.cutAfter + 1) * g_options.cutAfter;
                if (before + take >= boundary) {
                    take = static_cast<std::size_t>(boundary - before);
                    cut = true;
                }
            }
            // The piece that would reach the threshold is itself held back. Of several connections
            // arriving here together, exchange lets just one start the stall.
            if (g_options.stallAfter && !g_stalled && g_upstream + take >= g_options.stallAfter &&
                !g_stalled.exchange(true)) {
                ++g_stalls;
                // Stored as raw clock ticks, the unit WaitOutStall compares with.
                g_stallUntil = (SteadyClock::now() + std::chrono::seconds(g_options.stallSeconds))
                                   .time_since_epoch()
                                   .count();
                WriteStats();
            }
            WaitOutStall();
            if (take > 0 && !SendAll(upstream, buffer + used, take)) {
                open = false;
                break;
            }
            g_upstream += take;
            sentHere += take;
            bodyLeft -= take;
            used += take;
            dropArmed = dropping && bodyLeft == 0;
            // The bytes up to the boundary are sent and counted first, so the target is left with
            // a truncated body.
            if (cut) {
                ++g_cuts;
                WriteStats();
                open = false;
                break;
            }
            if (g_options.rate) {
                // The time by which this connection's bytes, heads included, are allowed: at 50000
                // bytes per second, 16384 bytes are due 327680 microseconds after the start. A
                // time already past does not sleep, so a connection that was idle or stalled may
                // catch up.
                auto due = start + std::chrono::microseconds(sentHere * 1000000 / g_options.rate);
                std::this_thread::sleep_until(due);
            }
        }
    }
    ::shutdown(client, SHUT_RDWR);
    ::shutdown(upstream, SHUT_RDWR);
    ::close(client);
    ::close(upstream);
}

int Usage() {
    std::fprintf(stderr,
                 "usage: holo_fault_proxy --target PORT [--port P] [--cut-every BYTES]\n"
                 "       [--stall-after BYTES --stall-seconds S] [--fail N,N,...]\n"
                 "       [--drop-answer N,N,...] [--rate BYTES_PER_SECOND] [--stats FILE]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Each option takes a value, so a last argument standing alone is an error.
        if (i + 1 >= argc)
            return Usage();
        std::string v = argv[++i];
        if (a == "--port")
            g_options.port = std::atoi(v.c_str());
        else if (a == "--target")
            g_options.target = std::atoi(v.c_str());
        else if (a == "--cut-every")
            g_options.cutAfter = std::strtoull(v.c_str(), nullptr, 10);
        else if (a == "--stall-after")
            g_options.stallAfter = std::strtoull(v.c_str(), nullptr, 10);
        else if (a == "--stall-seconds")
            g_options.stallSeconds = std::atoi(v.c_str());
        else if (a == "--rate")
            g_options.rate = std::strtoull(v.c_str(), nullptr, 10);
        else if (a == "--stats")
            g_options.stats = v;
        else if (a == "--fail" || a == "--drop-answer") {
            // For "5,9" the first pass takes "5" and moves to index 2; the second finds no comma,
            // takes the rest and ends. An empty item becomes 0, which matches no request, as
            // numbers start at 1.
            for (std::size_t at = 0; at < v.size();) {
                std::size_t comma = v.find(',', at);
                (a == "--fail" ? g_options.fail : g_options.drop)
                    .insert(std::atol(v.substr(at, comma - at).c_str()));
                at = comma == std::string::npos ? v.size() : comma + 1;
            }
        } else
            return Usage();
    }
    if (g_options.target <= 0)
        return Usage();
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(g_options.port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 128) != 0) {
        std::perror("holo_fault_proxy: listen");
        return 1;
    }
    // Replaces the requested port with the real one, which matters when 0 was asked for.
    socklen_t length = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length);
    std::printf("listening on %d\n", ntohs(addr.sin_port));
    // Output to a pipe is buffered, so without the flush a waiting parent process would not see
    // the line.
    std::fflush(stdout);
    // Puts zero counts in the file before the first client is accepted.
    WriteStats();
    for (;;) {
        int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Serve closes the socket itself; nothing joins these threads.
        std::thread(Serve, client).detach();
    }
    return 0;
}
