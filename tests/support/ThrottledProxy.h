// A loopback TCP relay that makes a slow network of a fast one: what clients send goes on to
// the target port at a capped rate (the first `throttledBytes` of each connection), what the
// target answers comes back at once. For journeys that must act while an upload is under way.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace holostage::test {

// Relays loopback TCP connections to another local port and slows the client side of each. The
// constructor listens on a port the kernel picks and starts the accept thread, which gives each
// client a relay thread of its own. A relay polls both sockets in turn and paces client bytes
// against a clock started once the target is connected. The threads share a stop flag and a byte
// counter; the destructor raises the flag, then joins the accept thread and the relays.
class ThrottledProxy {
public:
    ThrottledProxy(int targetPort, std::size_t bytesPerSecond, std::size_t throttledBytes)
        : m_target(targetPort), m_rate(bytesPerSecond), m_throttled(throttledBytes) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        // The address asks for port 0, so the kernel picks a free one and getsockname reads it
        // back. If a step fails, Port() stays 0 and no thread starts.
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(m_listener, 64) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
            return;
        m_port = ntohs(addr.sin_port);
        m_accept = std::thread([this] { Accept(); });
    }
    ~ThrottledProxy() {
        // The flag must be up before the shutdown: that wakes the blocked accept4 with an error,
        // and Accept goes on looping after an error unless the flag is set.
        m_stop = true;
        ::shutdown(m_listener, SHUT_RDWR);
        if (m_accept.joinable())
            m_accept.join();
        // With the accept thread joined, no relay can be added any more. Relay does not take this
        // mutex, so joining under it cannot deadlock.
        std::lock_guard lock(m_mutex);
        for (auto& t : m_relays) t.join();
        ::close(m_listener);
    }
    ThrottledProxy(const ThrottledProxy&) = delete;
    ThrottledProxy& operator=(const ThrottledProxy&) = delete;

    int Port() const { return m_port; }
    // Bytes clients sent through so far.
    std::uint64_t Forwarded() const { return m_forwarded; }

private:
    void Accept() {
        while (!m_stop) {
            int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                if (m_stop)
                    return;
                continue;
            }
            std::lock_guard lock(m_mutex);
            m_relays.emplace_back([this, client] { Relay(client); });
        }
    }

    void Relay(int client) {
        int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<std::uint16_t>(m_target));
        if (::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(server);
            ::close(client);
            return;
        }
        std::vector<char> buffer(16 * 1024);
        // Client bytes of this connection alone, which decide its throttling; m_forwarded sums
        // them over the connections.
        std::size_t sent = 0;
        const auto start = std::chrono::steady_clock::now();
        bool open = true;
        while (open && !m_stop) {
            pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            // The 50 ms timeout bounds how long an idle relay takes to notice m_stop.
            if (::poll(fds, 2, 50) <= 0)
                continue;
            for (int k = 0; k < 2 && open; ++k) {
                // A hang-up or error counts as readable, so that recv reports it and the relay
                // ends.
                if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const bool upstream = k == 0;
                std::size_t room = buffer.size();
                if (upstream && sent < m_throttled) {
                    // Never ahead of the rate: wait until the next slice is due.
                    room = std::min<std::size_t>(room, 4096);
                    // Seconds after the start when the next read is due: at 65536 bytes per
                    // second, 4096 bytes sent give 0.0625 s. The small slice keeps each wait to
                    // about 4096 / m_rate seconds.
                    const double due = static_cast<double>(sent) / static_cast<double>(m_rate);
                    const double now =
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
                            .count();
                    if (due > now)
                        std::this_thread::sleep_for(std::chrono::duration<double>(due - now));
                }
                ssize_t n = ::recv(fds[k].fd, buffer.data(), room, 0);
                // The end of either stream closes both directions.
                if (n <= 0) {
                    open = false;
                    break;
                }
                if (upstream) {
                    sent += static_cast<std::size_t>(n);
                    m_forwarded += static_cast<std::uint64_t>(n);
                }
                const int to = upstream ? server : client;
                // send may take only part of the bytes, so the rest is offered again.
                for (ssize_t done = 0; done < n;) {
                    ssize_t w = ::send(to, buffer.data() + done, static_cast<std::size_t>(n - done),
                                       MSG_NOSIGNAL);
                    if (w <= 0) {
                        open = false;
                        break;
                    }
                    done += w;
                }
            }
        }
        ::close(server);
        ::close(client);
    }

    int m_target;
    std::size_t m_rate;
    std::size_t m_throttled;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<std::uint64_t> m_forwarded{0};
    std::mutex m_mutex;
    std::thread m_accept;
    std::vector<std::thread> m_relays;
};

}  // namespace holostage::test
