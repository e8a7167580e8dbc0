#include "holo/io/Http.h"
#include "holo/core/Strings.h"

#include <curl/curl.h>
#include <pthread.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "holo/core/Dispatcher.h"
#include "holo/core/Log.h"

namespace holo {

// --- Shared request set-up ---------------------------------------------------------------

namespace {

// Guards g_settings, which one thread may replace while another copies it in Prepare.
std::mutex g_settingsMutex;
HttpSettings g_settings;

// The static local runs curl_global_init once and makes threads that arrive at the same moment
// wait for it. Prepare and the HttpWorker constructor both call this, so it precedes the first
// easy or multi handle whichever is made first.
void EnsureCurlGlobal() {
    static const bool initialised = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return true;
    }();
    (void)initialised;
}

// Only `s` is lowered, so a `prefix` with capitals never matches.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && Lower(s.substr(0, prefix.size())) == prefix;
}

// One transfer's libcurl state; lives until the transfer ends.
struct Easy {
    CURL* curl = nullptr;
    curl_slist* headerList = nullptr;
    std::FILE* file = nullptr;
    std::FILE* out = nullptr;  // the answer body's file, when one is named
    std::filesystem::path outPath;
    std::string body;  // owned copy for POST/PUT from memory
    std::size_t bodyOffset = 0;
    std::string statusLine;
    HttpResponse response;
    std::uint64_t maxBodyBytes = 0;
    std::string writeError;  // why the body was refused
    // Stays empty when libcurl has no message of its own; Conclude then falls back to
    // curl_easy_strerror.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    // A nonzero result makes libcurl abort the transfer.
    std::function<int(curl_off_t, curl_off_t, curl_off_t, curl_off_t)> onProgress;

    Easy() = default;
    // Prepare gives libcurl the address of this object and of its buffers, and the destructor
    // releases raw handles, so a copy would leave libcurl pointing at the first object and release
    // everything twice.
    Easy(const Easy&) = delete;
    Easy& operator=(const Easy&) = delete;
    ~Easy() {
        // The easy handle goes first, because it refers to the header list until it is cleaned up.
        if (curl)
            curl_easy_cleanup(curl);
        if (headerList)
            curl_slist_free_all(headerList);
        if (file)
            std::fclose(file);
        if (out)
            std::fclose(out);
    }
};

// Any result other than n makes libcurl end with CURLE_WRITE_ERROR; Conclude then reports the
// reason left in writeError.
std::size_t OnWrite(char* data, std::size_t size, std::size_t count, void* user) {
    auto* easy = static_cast<Easy*>(user);
    const std::size_t n = size * count;
    // Compares with the room left instead of adding, so no sum can overflow, and the min keeps the
    // subtraction from wrapping. With a limit of 100 and 90 bytes received, 10 more pass and 11
    // are refused. It counts bytes as they arrive, so it also covers an answer that announced no
    // length.
    if (n > easy->maxBodyBytes -
                std::min<std::uint64_t>(easy->maxBodyBytes, easy->response.bodyBytes)) {
        easy->writeError = "the answer is larger than the download limit of " +
                           std::to_string(easy->maxBodyBytes) + " bytes";
        return 0;
    }
    if (easy->out) {
        if (std::fwrite(data, 1, n, easy->out) != n) {
            easy->writeError = "cannot write the answer to " + easy->outPath.string() + ": " +
                               std::strerror(errno);
            return 0;
        }
        easy->response.bodyBytes += n;
        return n;
    }
    easy->response.bodyBytes += n;
    // An exception must not unwind through libcurl's C frames, so running out of memory becomes a
    // refused write.
    try {
        easy->response.body.insert(easy->response.body.end(), data, data + n);
    } catch (const std::bad_alloc&) {
        easy->writeError = "out of memory for the answer";
        return 0;
    }
    return n;
}

// Called once for each header line. Names are stored in lower case, which HttpResponse::Header
// relies on. A line without a colon, such as the blank one that ends the headers, is skipped but
// still counted as consumed, since a smaller count would fail the transfer.
std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* easy = static_cast<Easy*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        // A new response (after 100 Continue or a redirect): forget the previous one's headers.
        easy->statusLine = std::string(Trim(line));
        easy->response.headers.clear();
        return size * count;
    }
    auto colon = line.find(':');
    if (colon != std::string_view::npos && colon > 0)
        easy->response.headers.push_back(
            {Lower(Trim(line.substr(0, colon))), std::string(Trim(line.substr(colon + 1)))});
    return size * count;
}

// Feeds a PUT body from the open file, or else from memory. A result of 0 means the body has
// ended, so a read error has to return the abort code to be told apart from the end of the file.
std::size_t OnRead(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto* easy = static_cast<Easy*>(user);
    std::size_t room = size * count;
    if (easy->file) {
        std::size_t n = std::fread(buffer, 1, room, easy->file);
        if (n == 0 && std::ferror(easy->file))
            return CURL_READFUNC_ABORT;
        return n;
    }
    // A 10-byte body read with room for 4 gives 4, 4, 2 and then 0.
    std::size_t n = std::min(room, easy->body.size() - easy->bodyOffset);
    std::memcpy(buffer, easy->body.data() + easy->bodyOffset, n);
    easy->bodyOffset += n;
    return n;
}

int OnXferInfo(void* user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal,
               curl_off_t ulNow) {
    auto* easy = static_cast<Easy*>(user);
    return easy->onProgress ? easy->onProgress(dlTotal, dlNow, ulTotal, ulNow) : 0;
}

// Refuses characters that would change what is sent: CR or LF ends the line early and starts
// another header, NUL cuts the text when it is passed as a C string, and a colon in the name moves
// the split between name and value. An empty value is allowed.
bool HeaderIsSafe(const HttpHeader& h) {
    auto bad = [](char c) {
        return c == '\r' || c == '\n' || c == '\0';
    };
    return !h.name.empty() && h.name.find(':') == std::string::npos &&
           std::none_of(h.name.begin(), h.name.end(), bad) &&
           std::none_of(h.value.begin(), h.value.end(), bad);
}

// Configures `easy` for `request`; returns an error text when the request cannot be sent.
std::string Prepare(Easy& easy, const HttpRequest& request) {
    EnsureCurlGlobal();
    HttpSettings settings = Http::Settings();
    const std::string& m = request.method;
    if (m != "GET" && m != "POST" && m != "PUT" && m != "HEAD" && m != "DELETE")
        return "unsupported HTTP method " + m;
    bool isFile = StartsWithNoCase(request.url, "file://");
    if (isFile && m != "GET" && m != "HEAD")
        return "only GET reads a file:// address";
    for (const auto& h : request.headers)
        if (!HeaderIsSafe(h))
            return "malformed request header";

    easy.curl = curl_easy_init();
    if (!easy.curl)
        return "cannot create an HTTP transfer";
    CURL* c = easy.curl;
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    // The request itself may name a local file, but a redirect may not lead to one.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https,file");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for its timeouts, which would disturb a program with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "holostage");
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, easy.errorBuffer);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, settings.connectTimeoutSeconds);
    // Gives up when the rate stays below the limit for lowSpeedSeconds on end. Without a total
    // timeout in the request, this and the connect timeout are what end a stalled transfer.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, settings.lowSpeedBytesPerSecond);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, settings.lowSpeedSeconds);
    if (request.timeoutSeconds > 0)
        curl_easy_setopt(c, CURLOPT_TIMEOUT, request.timeoutSeconds);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings.caBundle.empty())
        curl_easy_setopt(c, CURLOPT_CAINFO, settings.caBundle.c_str());
    easy.maxBodyBytes = settings.maxBodyBytes;
    // Lets libcurl refuse an answer by its announced length, while OnWrite applies the same limit
    // to the bytes that arrive. The option takes a signed 64-bit number, so a limit of INT64_MAX
    // or more is left to OnWrite alone.
    if (settings.maxBodyBytes < static_cast<std::uint64_t>(INT64_MAX))
        curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(settings.maxBodyBytes));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnWrite);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &easy);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &easy);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnXferInfo);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &easy);
    // libcurl calls the progress function only when this is 0.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    // For the other methods a 3xx answer is returned as it is, and Conclude does not count it as
    // an error.
    if (m == "GET" && request.followRedirects) {
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    }

    if (m == "GET") {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else if (m == "HEAD") {
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else if (m == "POST") {
        // CURLOPT_POSTFIELDS keeps the pointer without copying, so the bytes must sit in `easy`,
        // which outlives the transfer. The explicit size allows NUL bytes in the body.
        easy.body = request.body;
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(easy.body.size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, easy.body.data());
    } else if (m == "PUT") {
        curl_off_t size = 0;
        // A named file takes precedence over request.body, and OnRead streams it in pieces instead
        // of loading it whole.
        if (!request.bodyFile.empty()) {
            easy.file = std::fopen(request.bodyFile.c_str(), "rb");
            if (!easy.file)
                return "cannot open " + request.bodyFile.string() + ": " + std::strerror(errno);
            std::error_code ec;
            auto fileSize = std::filesystem::file_size(request.bodyFile, ec);
            if (ec)
                return "cannot read " + request.bodyFile.string() + ": " + ec.message();
            size = static_cast<curl_off_t>(fileSize);
        } else {
            easy.body = request.body;
            size = static_cast<curl_off_t>(easy.body.size());
        }
        curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(c, CURLOPT_READFUNCTION, OnRead);
        curl_easy_setopt(c, CURLOPT_READDATA, &easy);
        curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, size);
    } else {
        // Only DELETE gets here, given the method check at the top.
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, m.c_str());
    }

    // "Expect:" with nothing after the colon tells libcurl to leave out the header it would add by
    // itself. The loop notes whether the caller set one, which must then be kept.
    bool hasExpect = false;
    for (const auto& h : request.headers) {
        hasExpect = hasExpect || Lower(h.name) == "expect";
        // "Name;" is libcurl's way to send a header with an empty value.
        std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
        easy.headerList = curl_slist_append(easy.headerList, line.c_str());
    }
    // Some servers never answer 100-continue; do not make every upload wait a second for it.
    if (!hasExpect)
        easy.headerList = curl_slist_append(easy.headerList, "Expect:");
    // libcurl does not copy the list, so it has to last as long as the handle.
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, easy.headerList);
    // Last, so that no earlier refusal leaves an empty file behind.
    if (!request.responseFile.empty()) {
        // An existing file at this path is emptied here, before the transfer has begun.
        easy.out = std::fopen(request.responseFile.c_str(), "wb");
        if (!easy.out)
            return "cannot write " + request.responseFile.string() + ": " + std::strerror(errno);
        easy.outPath = request.responseFile;
    }
    return {};
}

// Fills the response's status and error once libcurl reports the transfer ended.
void Conclude(Easy& easy, CURLcode code) {
    long status = 0;
    curl_easy_getinfo(easy.curl, CURLINFO_RESPONSE_CODE, &status);
    const char* scheme = nullptr;
    curl_easy_getinfo(easy.curl, CURLINFO_SCHEME, &scheme);
    if (scheme && Lower(scheme) == "file")
        status = 0;
    easy.response.status = status;
    // The order decides which text wins: the size limit and refused writes have their own wording,
    // other libcurl failures use its message, and an answer that arrived with a status of 400 or
    // more fails with its status line, for example "HTTP/1.1 404 Not Found".
    if (code == CURLE_FILESIZE_EXCEEDED) {
        easy.response.error = "the announced answer is larger than the download limit of " +
                              std::to_string(easy.maxBodyBytes) + " bytes";
    } else if (code == CURLE_WRITE_ERROR && !easy.writeError.empty()) {
        easy.response.error = easy.writeError;
    } else if (code != CURLE_OK) {
        easy.response.error = easy.errorBuffer[0] ? easy.errorBuffer : curl_easy_strerror(code);
    } else if (status >= 400) {
        easy.response.error =
            easy.statusLine.empty() ? "HTTP " + std::to_string(status) : easy.statusLine;
    }
    if (easy.out) {
        // fclose writes out what is still buffered, so a full disk may show only here. `out` is
        // cleared so that the destructor does not close it again, and an earlier error is kept.
        const bool closed = std::fclose(easy.out) == 0;
        easy.out = nullptr;
        if (!closed && easy.response.error.empty())
            easy.response.error = "cannot write the answer to " + easy.outPath.string();
        // Half an answer is no answer: nothing of a failed transfer stays behind.
        if (!easy.response.error.empty()) {
            std::error_code ec;
            std::filesystem::remove(easy.outPath, ec);
        }
    }
}

// Logs what a caller's callback throws. SendSync runs callbacks inside curl_easy_perform, where an
// exception would otherwise have to cross C code.
void SafeCall(const char* what, const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        spdlog::error("HTTP {} callback failed: {}", what, e.what());
    } catch (...) {
        spdlog::error("HTTP {} callback failed", what);
    }
}

}  // namespace

std::string_view HttpResponse::Header(std::string_view name) const {
    // Lowering the asked name makes the lookup ignore case. The first of several equal names wins,
    // and an absent header looks the same as one with an empty value.
    std::string lower = Lower(name);
    for (const auto& h : headers)
        if (h.name == lower)
            return h.value;
    return {};
}

HttpProgress HttpTransfer::Download() const {
    // The two numbers are loaded separately, so while the worker is storing they may come from
    // different updates.
    return {m_downDone.load(), m_downTotal.load()};
}
HttpProgress HttpTransfer::Upload() const {
    return {m_upDone.load(), m_upTotal.load()};
}

// --- Worker ------------------------------------------------------------------------------

class HttpWorker {
public:
    static HttpWorker& Get() {
        static HttpWorker worker;
        return worker;
    }

    void Add(std::shared_ptr<HttpTransfer> transfer, HttpRequest request, HttpProgressFn onProgress,
             HttpCompleteFn onComplete) {
        std::lock_guard lock(m_mutex);
        // The thread starts with the first request, and again with the next one after Stop has
        // joined it.
        if (!m_thread.joinable())
            Start();
        m_incoming.push_back({std::move(transfer), std::move(request), std::move(onProgress),
                              std::move(onComplete)});
        // Ends the worker's wait. A wakeup sent while it is not waiting makes its next poll return
        // at once, so the request is not left until the poll times out.
        curl_multi_wakeup(m_multi);
    }

    void Wake() {
        std::lock_guard lock(m_mutex);
        if (m_multi)
            curl_multi_wakeup(m_multi);
    }

    // The mutex is released before the join because Run takes it on each pass and could otherwise
    // never see m_stop. Requests that Run did not pick up are dropped without a callback, and
    // resetting m_stop lets a later Add start over.
    void Stop() {
        {
            std::lock_guard lock(m_mutex);
            if (!m_thread.joinable())
                return;
            m_stop = true;
            curl_multi_wakeup(m_multi);
        }
        m_thread.join();
        std::lock_guard lock(m_mutex);
        m_incoming.clear();
        m_stop = false;
    }

    ~HttpWorker() {
        // The thread uses m_multi until it is joined.
        Stop();
        if (m_multi)
            curl_multi_cleanup(m_multi);
    }

private:
    struct Pending {
        std::shared_ptr<HttpTransfer> transfer;
        HttpRequest request;
        HttpProgressFn onProgress;
        HttpCompleteFn onComplete;
    };
    // The callbacks are held by shared pointers because tasks posted to the Dispatcher may run
    // after the worker has destroyed this object.
    struct Active {
        std::shared_ptr<HttpTransfer> transfer;
        std::shared_ptr<HttpProgressFn> onProgress;
        std::shared_ptr<HttpCompleteFn> onComplete;
        Easy easy;
    };

    HttpWorker() {
        EnsureCurlGlobal();
        m_multi = curl_multi_init();
    }

    // m_mutex held.
    void Start() {
        m_thread = std::thread([this] {
            pthread_setname_np(pthread_self(), "holo-http");
            Run();
        });
    }

    // One pass begins queued requests, drops cancelled ones, lets libcurl move data, finishes what
    // has ended, then waits up to a second for activity or a wakeup.
    void Run() {
        for (;;) {
            std::vector<Pending> incoming;
            {
                std::lock_guard lock(m_mutex);
                if (m_stop)
                    break;
                // Taking the whole queue at once keeps the lock short, so Add and Wake do not wait
                // for transfer work.
                incoming.swap(m_incoming);
            }
            for (auto& p : incoming) Begin(std::move(p));
            DropCancelled();

            int running = 0;
            curl_multi_perform(m_multi, &running);
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(m_multi, &left)) {
                if (msg->msg != CURLMSG_DONE)
                    continue;
                auto it = m_active.find(msg->easy_handle);
                if (it == m_active.end())
                    continue;
                // The message is no longer valid once its handle is removed, so the result is
                // copied first. The handle must leave m_multi before `active` goes out of scope
                // and cleans it up.
                CURLcode code = msg->data.result;
                curl_multi_remove_handle(m_multi, msg->easy_handle);
                std::unique_ptr<Active> active = std::move(it->second);
                m_active.erase(it);
                Conclude(active->easy, code);
                Complete(*active);
            }
            curl_multi_poll(m_multi, nullptr, 0, 1000, nullptr);
        }
        // Abandoned at shutdown: no callback runs for them.
        for (auto& [handle, active] : m_active) {
            // The flag also silences a progress task that is already posted.
            active->transfer->m_cancelled = true;
            curl_multi_remove_handle(m_multi, handle);
        }
        m_active.clear();
    }

    void Begin(Pending p) {
        auto active = std::make_unique<Active>();
        active->transfer = std::move(p.transfer);
        active->onProgress = std::make_shared<HttpProgressFn>(std::move(p.onProgress));
        active->onComplete = std::make_shared<HttpCompleteFn>(std::move(p.onComplete));
        // Cancelled while still queued: it ends here without a callback.
        if (active->transfer->m_cancelled)
            return;
        std::string error = Prepare(active->easy, p.request);
        // A request that cannot be sent still ends through the Dispatcher, so the caller learns of
        // it in onComplete like any other failure.
        if (!error.empty()) {
            active->easy.response.error = std::move(error);
            Complete(*active);
            return;
        }
        // The raw pointer holds for as long as libcurl can call the lambda, since Active owns the
        // transfer. The posted task may run later than that and takes a weak pointer.
        HttpTransfer* transfer = active->transfer.get();
        auto progressFn = active->onProgress;
        std::weak_ptr<HttpTransfer> weak = active->transfer;
        active->easy.onProgress = [transfer, progressFn, weak](curl_off_t dlTotal, curl_off_t dlNow,
                                                               curl_off_t ulTotal,
                                                               curl_off_t ulNow) -> int {
            if (transfer->m_cancelled)
                return 1;
            Store(*transfer, dlTotal, dlNow, ulTotal, ulNow);
            // At most one progress task is waiting per transfer. libcurl may report many times
            // before it runs, and the task then reads the latest figures.
            if (*progressFn && !transfer->m_progressPosted.exchange(true)) {
                Dispatcher::Post([weak, progressFn] {
                    if (auto t = weak.lock()) {
                        // Cleared before Deliver, so figures stored during the callback can post a
                        // new task.
                        t->m_progressPosted = false;
                        if (!t->m_done && !t->m_cancelled)
                            Deliver(*t, *progressFn);
                    }
                });
            }
            return 0;
        };
        // Read before the move below empties `active`.
        CURL* handle = active->easy.curl;
        m_active[handle] = std::move(active);
        curl_multi_add_handle(m_multi, handle);
    }

    // Ends cancelled transfers without a callback. Erasing an entry cleans up its easy handle, so
    // that handle has to leave m_multi first.
    void DropCancelled() {
        for (auto it = m_active.begin(); it != m_active.end();) {
            if (it->second->transfer->m_cancelled) {
                curl_multi_remove_handle(m_multi, it->first);
                it = m_active.erase(it);
            } else {
                ++it;
            }
        }
    }

    static void Store(HttpTransfer& t, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal,
                      curl_off_t ulNow) {
        t.m_downDone = static_cast<std::uint64_t>(dlNow);
        t.m_downTotal = static_cast<std::uint64_t>(dlTotal);
        t.m_upDone = static_cast<std::uint64_t>(ulNow);
        t.m_upTotal = static_cast<std::uint64_t>(ulTotal);
    }

    // Main thread: calls onProgress when the figures moved since the last call.
    static void Deliver(HttpTransfer& t, const HttpProgressFn& fn) {
        HttpProgress down = t.Download(), up = t.Upload();
        if (down == t.m_lastDown && up == t.m_lastUp)
            return;
        t.m_lastDown = down;
        t.m_lastUp = up;
        SafeCall("progress", [&] { fn(down, up); });
    }

    // Worker: hands the result to the main thread.
    static void Complete(Active& active) {
        HttpTransfer& t = *active.transfer;
        if (active.easy.response.Ok()) {
            // A body of unknown length is complete now; so is the upload.
            t.m_downDone = active.easy.response.bodyBytes;
            // libcurl gives a total of 0 while the length is unknown. For such a download of 5000
            // bytes the total becomes max(0, 5000) = 5000, so the last progress call shows it
            // finished.
            t.m_downTotal = std::max<std::uint64_t>(t.m_downTotal, t.m_downDone);
            if (t.m_upTotal)
                t.m_upDone = t.m_upTotal.load();
        }
        // Moved before the post, so the worker is done with the response when the main thread
        // reads it. Ok() and bodyBytes have to be read before this line.
        t.m_response = std::move(active.easy.response);
        Dispatcher::Post([transfer = active.transfer, onProgress = active.onProgress,
                          onComplete = active.onComplete] {
            // Tested when the task runs, so a Cancel on the main thread after the post still
            // prevents both callbacks.
            if (transfer->m_cancelled)
                return;
            if (*onProgress)
                Deliver(*transfer, *onProgress);
            // Set before the completion callback, so a progress task that runs later stays silent.
            transfer->m_done = true;
            if (*onComplete)
                SafeCall("completion", [&] { (*onComplete)(transfer->m_response); });
        });
    }

    // Guards m_incoming, m_stop and the starting of m_thread.
    std::mutex m_mutex;
    std::vector<Pending> m_incoming;
    CURLM* m_multi = nullptr;
    std::thread m_thread;
    bool m_stop = false;
    std::map<CURL*, std::unique_ptr<Active>> m_active;  // worker thread only
};

void HttpTransfer::Cancel() {
    // The flag is set before the wakeup, so the woken worker finds it in DropCancelled.
    m_cancelled = true;
    HttpWorker::Get().Wake();
}

// --- Http --------------------------------------------------------------------------------

std::shared_ptr<HttpTransfer> Http::Send(HttpRequest request, HttpProgressFn onProgress,
                                         HttpCompleteFn onComplete) {
    // The worker holds its own reference, so dropping the returned pointer does not stop the
    // request.
    auto transfer = std::make_shared<HttpTransfer>();
    HttpWorker::Get().Add(transfer, std::move(request), std::move(onProgress),
                          std::move(onComplete));
    return transfer;
}

// Runs the whole transfer on the calling thread, without the worker. onProgress is called on that
// thread when the figures have changed, and it cannot stop the transfer because the lambda returns
// 0 in each case.
HttpResponse Http::SendSync(const HttpRequest& request, const HttpProgressFn& onProgress) {
    Easy easy;
    std::string error = Prepare(easy, request);
    if (!error.empty()) {
        easy.response.error = std::move(error);
        return std::move(easy.response);
    }
    HttpProgress lastDown, lastUp;
    if (onProgress) {
        easy.onProgress = [&](curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal,
                              curl_off_t ulNow) -> int {
            HttpProgress down{static_cast<std::uint64_t>(dlNow),
                              static_cast<std::uint64_t>(dlTotal)};
            HttpProgress up{static_cast<std::uint64_t>(ulNow), static_cast<std::uint64_t>(ulTotal)};
            if (down == lastDown && up == lastUp)
                return 0;
            lastDown = down;
            lastUp = up;
            SafeCall("progress", [&] { onProgress(down, up); });
            return 0;
        };
    }
    Conclude(easy, curl_easy_perform(easy.curl));
    return std::move(easy.response);
}

// Transfers that are already prepared keep the settings they started with.
void Http::SetSettings(const HttpSettings& settings) {
    std::lock_guard lock(g_settingsMutex);
    g_settings = settings;
}

HttpSettings Http::Settings() {
    std::lock_guard lock(g_settingsMutex);
    return g_settings;
}

void Http::Shutdown() {
    // Transfers under way end without a callback, and a later Send starts the worker again.
    HttpWorker::Get().Stop();
}

}  // namespace holo
