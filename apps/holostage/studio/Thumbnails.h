// Thumbnails of the material library, drawn by our own `holostage preview` run as child
// processes (an argument vector, never a shell): a few at a time, so a slow or crashing preview
// never stalls or takes down the studio.
//
// Request() queues a file under the caller's key; Poll(), once a frame on the main thread,
// starts queued previews while fewer than maxRunning run, reaps the finished ones without
// waiting and returns their results. A finished thumbnail is a PNG in the caller's run folder.
//
// Pictures are also kept in a persistent cache (DefaultCacheFolder) named by a hash of the
// source's absolute path, byte size, modification time and the picture size, so the next run
// reuses them without a preview; a file that changes gets a new name. Files land there under a
// temporary name and are renamed into place, so studios running at once never read half a PNG.
//
// Remote materials: Thumbnails takes local files; DownloadSource fetches a URL into a folder
// first (engine HTTP, result on the main thread). A download's modification time is that of
// the download, so a remote source is previewed once per run.
//
// Main thread only. Destroying the object kills the previews still running.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace holo {
class HttpTransfer;
}

namespace holostage::studio {

struct ThumbnailOptions {
    // The `holostage` program; empty: the running executable (/proc/self/exe).
    std::filesystem::path program;
    // Where this run's PNGs go (created when missing); the caller owns and clears it.
    std::filesystem::path runFolder;
    // Kept across runs; empty: DefaultCacheFolder(). A folder that cannot be made is not used.
    std::filesystem::path cacheFolder;
    int size = 256;
    int maxRunning = 2;
    // A preview running longer is killed and reported as failed.
    std::chrono::seconds timeout{120};
};

struct ThumbnailResult {
    std::string key;
    std::filesystem::path png;  // empty when it failed
    std::string error;          // one line, when it failed
    bool cached = false;        // taken from the persistent cache, no preview ran
    bool Ok() const { return error.empty(); }
};

class Thumbnails {
public:
    explicit Thumbnails(ThumbnailOptions options);
    ~Thumbnails();
    Thumbnails(const Thumbnails&) = delete;
    Thumbnails& operator=(const Thumbnails&) = delete;

    // $XDG_CACHE_HOME/holostage/thumbnails, else ~/.cache/holostage/thumbnails; empty when
    // neither is known.
    static std::filesystem::path DefaultCacheFolder();

    // Queues a thumbnail of `file` under `key` (a key already waiting or running is left as
    // it is). A cache hit or a missing file is answered by the next Poll without a preview.
    void Request(const std::string& key, const std::filesystem::path& file);

    // Starts what may start, reaps what finished; the results since the last call.
    std::vector<ThumbnailResult> Poll();

    // Requests not answered yet (queued or running).
    std::size_t Pending() const { return m_queue.size() + m_running.size(); }
    std::size_t Running() const { return m_running.size(); }
    // Previews started since construction.
    int Spawned() const { return m_spawned; }

private:
    struct Job {
        std::vector<std::string> keys;  // requests answered by this one picture
        std::filesystem::path file;
        std::string hash;
    };
    struct Child {
        Job job;
        pid_t pid = -1;
        std::filesystem::path out;  // the preview's output, under a name of this run
        std::filesystem::path log;  // its standard error
        std::chrono::steady_clock::time_point started;
    };

    void Start(Job job);
    void Finish(Child& child, int status);
    void Answer(const std::vector<std::string>& keys, const std::filesystem::path& png,
                const std::string& error, bool cached);
    bool IsWaiting(const std::string& key) const;

    ThumbnailOptions m_options;
    std::deque<Job> m_queue;
    std::vector<Child> m_running;
    std::vector<ThumbnailResult> m_done;
    int m_spawned = 0;
};

// Downloads `url` into `folder` (created when missing) with the engine's HTTP layer; `done`
// gets the local file, or an error line, on the main thread. The file is named by a hash of
// the URL and written atomically. The transfer is returned so the caller may cancel it.
std::shared_ptr<holo::HttpTransfer> DownloadSource(
    const std::string& url, const std::filesystem::path& folder,
    std::function<void(const std::filesystem::path& file, const std::string& error)> done);

}  // namespace holostage::studio
