// A tiny HTTP/1.1 server on a loopback port for the HTTP layer's tests: one thread per
// connection, one request per connection, the handler writes the raw answer itself so tests
// can stall, drip or cut a response.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace holo::test {

struct TestRequest {
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;

    // The match is exact, so callers pass the name in lower case, as Serve stores it. An absent
    // header and an empty one both give an empty string; headers.count tells them apart.
    std::string Header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

// The constructor starts the accepting thread, which starts a further thread for each connection.
// The handler runs on those threads, possibly on several at once, so state it shares with a test
// needs its own guard. Destruction waits for all of them: whatever the handler captures must
// outlive the server, and a handler that never returns blocks the destructor.
class TestHttpServer {
public:
    using Handler = std::function<void(const TestRequest&, int fd)>;

    explicit TestHttpServer(Handler handler) : m_handler(std::move(handler)) {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system pick a free port; getsockname below reads back which one it was.
        addr.sin_port = 0;
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_listen, 16);
        socklen_t len = sizeof addr;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        // Started in the body, not in the initialiser list, because Accept uses members declared
        // after m_thread.
        m_thread = std::thread([this] { Accept(); });
    }

    ~TestHttpServer() {
        // The accepting thread is joined first since it is what adds to m_connections; after that
        // the list can no longer grow. Serve never takes m_mutex, so joining under the lock cannot
        // deadlock.
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
        std::lock_guard lock(m_mutex);
        for (auto& t : m_connections) t.join();
    }

    int Port() const { return m_port; }
    std::string Url(std::string_view path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
    }

    // send may take only part of the data, so the loop drops what went out and goes on.
    // MSG_NOSIGNAL turns a client that hung up into an error return, where SIGPIPE would end the
    // test process.
    static void Write(int fd, std::string_view data) {
        while (!data.empty()) {
            ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            data.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    // Each line in extraHeaders must bring its own "\r\n", because the blank line that ends the
    // head follows directly.
    static void Respond(int fd, int status, std::string_view body,
                        std::string_view extraHeaders = {}) {
        std::string head = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) +
                           "\r\nContent-Length: " + std::to_string(body.size()) +
                           "\r\nConnection: close\r\n" + std::string(extraHeaders) + "\r\n";
        Write(fd, head);
        Write(fd, body);
    }

private:
    static std::string Reason(int status) {
        switch (status) {
            case 200:
                return "OK";
            case 401:
                return "Unauthorized";
            case 403:
                return "Forbidden";
            case 404:
                return "Not Found";
            case 500:
                return "Internal Server Error";
            default:
                return "Status";
        }
    }

    void Accept() {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            // The 50 ms limit bounds how long a quiet server takes to notice m_stop.
            if (::poll(&p, 1, 50) <= 0)
                continue;
            int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd < 0)
                continue;
            std::lock_guard lock(m_mutex);
            m_connections.emplace_back([this, fd] { Serve(fd); });
        }
    }

    void Serve(int fd) {
        std::string data;
        char buffer[65536];
        std::size_t headerEnd;
        // The head may arrive in several pieces, so the search covers everything gathered so far.
        while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                ::close(fd);
                return;
            }
            data.append(buffer, static_cast<std::size_t>(n));
        }
        TestRequest request;
        std::string_view head(data.data(), headerEnd);
        auto lineEnd = head.find("\r\n");
        std::string_view first = head.substr(0, lineEnd);
        // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the two characters
        // from 4, "/a".
        auto sp1 = first.find(' '), sp2 = first.rfind(' ');
        request.method = std::string(first.substr(0, sp1));
        request.target = std::string(first.substr(sp1 + 1, sp2 - sp1 - 1));
        std::string_view rest = lineEnd == std::string_view::npos ? "" : head.substr(lineEnd + 2);
        while (!rest.empty()) {
            auto e = rest.find("\r\n");
            std::string_view line = rest.substr(0, e);
            auto colon = line.find(':');
            if (colon != std::string_view::npos) {
                std::string name(line.substr(0, colon));
                std::transform(name.begin(), name.end(), name.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                std::string_view value = line.substr(colon + 1);
                while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
                request.headers[name] = std::string(value);
            }
            // The last header line has no line break left, as head stops before the blank line.
            if (e == std::string_view::npos)
                break;
            rest = rest.substr(e + 2);
        }
        std::size_t length = 0;
        if (auto it = request.headers.find("content-length"); it != request.headers.end())
            length = std::stoul(it->second);
        // Reading the head may already have brought in part of the body; only the remainder is
        // awaited below.
        request.body = data.substr(headerEnd + 4);
        while (request.body.size() < length) {
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            request.body.append(buffer, static_cast<std::size_t>(n));
        }
        m_handler(request, fd);
        ::shutdown(fd, SHUT_WR);
        // Let the client read the answer before the socket goes away.
        while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
        }
        ::close(fd);
    }

    Handler m_handler;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_mutex;
    // Finished threads stay here until the destructor joins them.
    std::vector<std::thread> m_connections;
};

}  // namespace holo::test
