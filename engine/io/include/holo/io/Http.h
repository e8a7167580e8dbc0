// HTTP transfers (libcurl).
//
// Http::Send starts a transfer on the "holo-http" worker thread and returns a handle at once;
// progress and the result reach the caller on the main thread through holo::Dispatcher, the
// result in the frame the transfer is seen finished. Http::SendSync runs one transfer on the
// calling thread and calls its progress callback from inside the transfer.
//
// A transfer fails on a network error (name resolution, connection, TLS, time-out, a local
// file that cannot be read) or an HTTP status of 400 or more; the response's error text then
// says why. TLS certificates are always verified. The layer logs nothing: URLs and headers
// may carry credentials, so callers decide what is safe to log.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace holo {

struct HttpSettings {
    long connectTimeoutSeconds = 15;
    // A transfer slower than lowSpeedBytesPerSecond for lowSpeedSeconds is aborted.
    long lowSpeedBytesPerSecond = 1;
    long lowSpeedSeconds = 60;
    // The largest answer body taken, in memory or into a file; a larger one fails the
    // transfer (announced sizes before any byte is taken, the bytes as they arrive).
    std::uint64_t maxBodyBytes = 512ull << 20;
    // Extra CA bundle (PEM); empty uses the system store.
    std::string caBundle;
};

struct HttpHeader {
    std::string name;
    std::string value;
};

struct HttpRequest {
    std::string method = "GET";  // GET, POST, PUT, HEAD, DELETE
    std::string url;             // http://, https:// or file://
    std::vector<HttpHeader> headers;
    std::string body;                // sent as is (POST/PUT); may be empty
    std::filesystem::path bodyFile;  // when set, PUT streams this file instead of `body`
    bool followRedirects = false;    // GET only; never to another scheme than http(s)
    // When set, the answer body is written to this file as it arrives (replacing it) and is
    // never held in memory; a failed transfer removes what was written.
    std::filesystem::path responseFile;
    // The whole transfer's deadline in seconds; 0: none beyond the time-out settings.
    long timeoutSeconds = 0;
};

struct HttpProgress {
    std::uint64_t done = 0;
    std::uint64_t total = 0;  // 0 when unknown
    // 0..1; 0 while the total is unknown.
    float Fraction() const {
        return total ? static_cast<float>(double(done) / double(total)) : 0.f;
    }
    // 0..100, rounded down.
    int Percent() const { return total ? static_cast<int>(done * 100 / total) : 0; }
    bool operator==(const HttpProgress&) const = default;
};

struct HttpResponse {
    long status = 0;                  // 0 when no HTTP response arrived (or for file://)
    std::vector<HttpHeader> headers;  // of the final response; names lower-cased
    std::vector<std::uint8_t> body;   // empty when the request named a responseFile
    std::uint64_t bodyBytes = 0;      // bytes of the body taken, in memory or in the file
    std::string error;                // empty on success

    bool Ok() const { return error.empty(); }
    // Whether a server answered at all (the failure, if any, is its status).
    bool Answered() const { return status != 0; }
    std::string_view Text() const {
        return {reinterpret_cast<const char*>(body.data()), body.size()};
    }
    // The first header of that name (case-insensitive), or empty.
    std::string_view Header(std::string_view name) const;
};

// Called with the download and upload progress so far.
using HttpProgressFn =
    std::function<void(const HttpProgress& download, const HttpProgress& upload)>;
using HttpCompleteFn = std::function<void(HttpResponse& response)>;

// A transfer in flight. Shared by the caller and the worker; read it on the main thread.
class HttpTransfer {
public:
    // True from the frame in which the completion callback runs.
    bool Done() const { return m_done; }
    HttpProgress Download() const;
    HttpProgress Upload() const;
    // Valid once Done(), unless the completion callback moved it away.
    HttpResponse& Response() { return m_response; }
    // Stops the transfer; no callback runs afterwards. Main thread.
    void Cancel();
    bool Cancelled() const { return m_cancelled; }

private:
    friend class HttpWorker;
    std::atomic<std::uint64_t> m_downDone{0}, m_downTotal{0}, m_upDone{0}, m_upTotal{0};
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_progressPosted{false};
    bool m_done = false;
    HttpProgress m_lastDown, m_lastUp;  // last values given to onProgress (main thread)
    HttpResponse m_response;
};

class Http {
public:
    // Starts `request` on the worker. `onProgress` runs on the main thread at most once per
    // frame while bytes move, and once more before `onComplete` with the final figures.
    static std::shared_ptr<HttpTransfer> Send(HttpRequest request, HttpProgressFn onProgress = {},
                                              HttpCompleteFn onComplete = {});

    // Runs `request` on the calling thread and returns when it ends. `onProgress` is called
    // from inside the transfer on this thread.
    static HttpResponse SendSync(const HttpRequest& request, const HttpProgressFn& onProgress = {});

    static void SetSettings(const HttpSettings& settings);
    static HttpSettings Settings();

    // Aborts every transfer of the worker and stops it (also done at exit). Later Send calls
    // start it again.
    static void Shutdown();
};

}  // namespace holo
