/*
 * Draws thumbnails by running one preview child process per picture and collecting the outcomes by
 * polling. A request is answered straight away when the source is missing or the cache holds the
 * picture; otherwise it joins a job with the same hash or starts a new one in the queue. Each poll
 * first reaps children, then fills the free slots from the queue, then hands over the answers
 * gathered since the last poll. The hash ties the steps together: it names the cached file, the
 * file in the run folder and the job. A separate helper downloads a remote source to a local file,
 * so that it can be requested like the others.
 */
#include "studio/Thumbnails.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include <holo/io/Files.h>
#include <holo/io/Hash.h>
#include <holo/io/Http.h>
#include <holo/io/HttpUrl.h>

extern char** environ;

namespace holostage::studio {

namespace fs = std::filesystem;

namespace {

// Counted in bytes, before the "..." that LastWords adds.
constexpr std::size_t kMaxErrorLine = 300;

// The first 16 bytes of the SHA-256 digest as 32 hex digits: short enough for a file name, long
// enough that two sources do not meet by chance.
std::string HexPrefix(std::string_view text) {
    const holo::Sha256Digest d = holo::Sha256(text);
    return holo::ToHex(std::span<const std::uint8_t>(d.data(), 16));
}

// Checks the eight-byte PNG signature and that at least one byte follows it; the picture itself is
// not decoded. An unreadable file gives false as well.
bool LooksLikePng(const fs::path& file) {
    const auto bytes = holo::ReadFileBytes(file);
    static constexpr std::uint8_t kMagic[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    return bytes && bytes->size() > 8 && std::equal(kMagic, kMagic + 8, bytes->begin());
}

// Copies through a temporary name, so a reader of `to` sees the old file or the whole new one.
bool CopyAtomic(const fs::path& from, const fs::path& to) {
    // The source is read whole before anything is written, so a failed read leaves `to` as it was.
    const auto bytes = holo::ReadFileBytes(from);
    return bytes && holo::CreateFolders(to.parent_path()) && holo::WriteFileAtomic(to, *bytes);
}

// What the preview said last about why it failed: its own "holostage preview:" line when
// there is one, else its last line.
std::string LastWords(const fs::path& log) {
    const std::string text = holo::ReadFileText(log).value_or("");
    std::string last, own;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A last line without a newline still counts: `end` becomes the text's size, and `start`
        // then lands past it and ends the loop.
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (!line.empty()) {
            last = line;
            // With position 0, rfind only tests the start of the line. A later match replaces an
            // earlier one, so the last such line wins.
            if (line.rfind("holostage preview:", 0) == 0 || line.rfind("holostage:", 0) == 0)
                own = line;
        }
        start = end + 1;
    }
    std::string line = own.empty() ? last : own;
    // A line of 350 bytes comes out as 303: the first 300 and the three dots.
    if (line.size() > kMaxErrorLine)
        line = line.substr(0, kMaxErrorLine) + "...";
    return line;
}

std::string UrlForMessages(const std::string& url) {
    // Credentials in an address are not shown.
    const auto parts = holo::ParseUrl(url);
    // Text that does not parse cannot be split into parts to show or hide, so none of it is
    // repeated.
    if (!parts)
        return "the address";
    std::string shown = parts->scheme + "://" + parts->host;
    if (parts->port) {
        shown += ':';
        shown += std::to_string(parts->port);
    }
    return shown + parts->path;
}

}  // namespace

fs::path Thumbnails::DefaultCacheFolder() {
    // The XDG rule: a relative XDG_CACHE_HOME is ignored.
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/')
        return fs::path(xdg) / "holostage" / "thumbnails";
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return fs::path(home) / ".cache" / "holostage" / "thumbnails";
    // An empty path means no persistent cache: the constructor keeps it empty, and Request and
    // Finish then skip their cache steps.
    return {};
}

Thumbnails::Thumbnails(ThumbnailOptions options) : m_options(std::move(options)) {
    if (m_options.program.empty()) {
        std::error_code ec;
        m_options.program = fs::read_symlink("/proc/self/exe", ec);
    }
    if (m_options.cacheFolder.empty())
        m_options.cacheFolder = DefaultCacheFolder();
    // From here on an empty cacheFolder is the one sign that there is no cache, whether none was
    // known or it could not be made.
    if (!m_options.cacheFolder.empty() && !holo::CreateFolders(m_options.cacheFolder))
        m_options.cacheFolder.clear();
    // At zero Poll would never start a job, and a negative number would turn into a huge limit in
    // its cast to size_t.
    m_options.maxRunning = std::max(1, m_options.maxRunning);
}

Thumbnails::~Thumbnails() {
    // Each child is killed and then waited for, so no zombie stays behind and nobody writes the
    // two files while they are removed. Queued jobs and answers not yet polled are dropped.
    for (Child& c : m_running) {
        ::kill(c.pid, SIGKILL);
        int status = 0;
        while (::waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
        }
        std::error_code ec;
        fs::remove(c.out, ec);
        fs::remove(c.log, ec);
    }
}

// Looks at queued and running jobs only. A key whose answer already sits in m_done counts as free
// and may be requested again.
bool Thumbnails::IsWaiting(const std::string& key) const {
    auto has = [&](const Job& j) {
        return std::find(j.keys.begin(), j.keys.end(), key) != j.keys.end();
    };
    return std::any_of(m_queue.begin(), m_queue.end(), has) ||
           std::any_of(m_running.begin(), m_running.end(),
                       [&](const Child& c) { return has(c.job); });
}

// Gives one result per key, all with the same picture or error. They wait in m_done until Poll
// returns them.
void Thumbnails::Answer(const std::vector<std::string>& keys, const fs::path& png,
                        const std::string& error, bool cached) {
    for (const std::string& key : keys) m_done.push_back({key, png, error, cached});
}

void Thumbnails::Request(const std::string& key, const fs::path& file) {
    if (IsWaiting(key))
        return;
    std::error_code ec;
    // Absolute, so the preview can never take the file's name for one of its options.
    const fs::path source = fs::absolute(file, ec).lexically_normal();
    const auto size = fs::file_size(source, ec);
    // The time is read only when the size was, because a later success would clear the error that
    // the check below relies on.
    const auto mtime = ec ? fs::file_time_type() : fs::last_write_time(source, ec);
    if (ec || !fs::is_regular_file(source, ec)) {
        Answer({key}, {}, "no such file: " + file.string(), false);
        return;
    }
    // The newlines keep neighbouring numbers apart: size 12 with time 345 must not hash like size
    // 123 with time 45.
    const std::string hash = HexPrefix(source.string() + "\n" + std::to_string(size) + "\n" +
                                       std::to_string(mtime.time_since_epoch().count()) + "\n" +
                                       std::to_string(m_options.size));
    // Another key for the same unchanged file joins the job that is already there, so one preview
    // answers both.
    for (Job& j : m_queue)
        if (j.hash == hash) {
            j.keys.push_back(key);
            return;
        }
    for (Child& c : m_running)
        if (c.job.hash == hash) {
            c.job.keys.push_back(key);
            return;
        }
    const fs::path mine = m_options.runFolder / (hash + ".png");
    if (!m_options.cacheFolder.empty()) {
        const fs::path kept = m_options.cacheFolder / (hash + ".png");
        // The answer points at a copy in the run folder, never into the shared cache. If the kept
        // file is no PNG or cannot be copied, the job is queued as if there were no cache entry,
        // and Finish then writes the entry anew.
        if (fs::exists(kept, ec) && LooksLikePng(kept) && CopyAtomic(kept, mine)) {
            Answer({key}, mine, {}, true);
            return;
        }
    }
    m_queue.push_back({{key}, source, hash});
}

void Thumbnails::Start(Job job) {
    static unsigned counter = 0;
    if (!holo::CreateFolders(m_options.runFolder)) {
        Answer(job.keys, {}, "cannot make the thumbnail folder " + m_options.runFolder.string(),
               false);
        return;
    }
    // Process id and counter make the working names unique, even when the same hash is rendered
    // again or by another studio using the same folder.
    const std::string unique = std::to_string(::getpid()) + "-" + std::to_string(counter++);
    Child child;
    child.out = m_options.runFolder / (job.hash + ".rendering-" + unique + ".png");
    child.log = m_options.runFolder / (job.hash + ".log-" + unique);

    const std::vector<std::string> argv = {
        m_options.program.string(),     "preview", job.file.string(), "--size",
        std::to_string(m_options.size), "--out",   child.out.string()};
    // These pointers lead into the strings of `argv`, which therefore has to stay alive and
    // unchanged until the spawn. The null pointer ends the list.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // A file rather than a pipe: nobody has to drain it while the preview runs.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, child.log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // The studio's window, sockets and files are none of the preview's business.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    // posix_spawn returns the error number instead of setting errno, so `rc` is what strerror
    // gets. The log may exist even when the program did not start, hence its removal below.
    const int rc = ::posix_spawn(&child.pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        Answer(job.keys, {},
               "cannot start " + m_options.program.string() + ": " + std::strerror(rc), false);
        std::error_code ec;
        fs::remove(child.log, ec);
        return;
    }
    ++m_spawned;
    // The job is moved only now because the failure path above still needs its keys. The clock
    // also starts here, so time spent in the queue does not count towards the timeout.
    child.job = std::move(job);
    child.started = std::chrono::steady_clock::now();
    m_running.push_back(std::move(child));
}

// Takes a child that has already been reaped. Success needs both exit code 0 and a PNG on disk;
// every other outcome becomes an error line for the job's keys.
void Thumbnails::Finish(Child& child, int status) {
    std::error_code ec;
    const std::string name = child.job.file.filename().string();
    std::string error;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        if (!LooksLikePng(child.out))
            error = "holostage preview of " + name + " wrote no picture";
    } else {
        const std::string said = LastWords(child.log);
        if (WIFSIGNALED(status))
            error = "holostage preview of " + name + " was killed by signal " +
                    std::to_string(WTERMSIG(status));
        else
            error = "holostage preview of " + name + " failed (exit " +
                    std::to_string(WEXITSTATUS(status)) + ")";
        if (!said.empty())
            error += ": " + said;
    }
    fs::remove(child.log, ec);
    if (!error.empty()) {
        fs::remove(child.out, ec);
        Answer(child.job.keys, {}, error, false);
        return;
    }
    // Copied before the rename below takes `out` away. The result is not checked because a failed
    // copy only costs the next run its shortcut.
    if (!m_options.cacheFolder.empty())
        CopyAtomic(child.out, m_options.cacheFolder / (child.job.hash + ".png"));
    const fs::path mine = m_options.runFolder / (child.job.hash + ".png");
    // Both names are in the run folder, so the finished picture appears under its final name in
    // one step.
    fs::rename(child.out, mine, ec);
    if (ec) {
        fs::remove(child.out, ec);
        Answer(child.job.keys, {}, "cannot keep the thumbnail of " + name, false);
        return;
    }
    Answer(child.job.keys, mine, {}, false);
}

std::vector<ThumbnailResult> Thumbnails::Poll() {
    const auto now = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < m_running.size();) {
        Child& c = m_running[i];
        int status = 0;
        const pid_t r = ::waitpid(c.pid, &status, WNOHANG);
        // Saved at once, since the file removals below may change errno before the message is
        // built.
        const int waitError = errno;
        // waitpid gives 0 while the child runs. A child that has exited is finished normally even
        // if the timeout has passed by now; only one still running is killed for it.
        if (r == 0 && now - c.started < m_options.timeout) {
            ++i;
            continue;
        }
        if (r == c.pid) {
            Finish(c, status);
        } else {
            if (r == 0) {
                ::kill(c.pid, SIGKILL);
                while (::waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
                }
            }
            std::error_code ec;
            fs::remove(c.out, ec);
            fs::remove(c.log, ec);
            const std::string name = c.job.file.filename().string();
            Answer(c.job.keys, {},
                   r == 0
                       ? "holostage preview of " + name + " took longer than " +
                             std::to_string(m_options.timeout.count()) + " s"
                       : "holostage preview of " + name + " was lost: " + std::strerror(waitError),
                   false);
        }
        // The next child moves into place `i`, so the index stays. The reference `c` must not be
        // used after this.
        m_running.erase(m_running.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // A job that fails to start adds no child, so the loop goes straight on to the next one and
    // the slot is not wasted.
    while (m_running.size() < static_cast<std::size_t>(m_options.maxRunning) && !m_queue.empty()) {
        Job job = std::move(m_queue.front());
        m_queue.pop_front();
        Start(std::move(job));
    }
    return std::exchange(m_done, {});
}

// --- Remote sources ---

std::shared_ptr<holo::HttpTransfer> DownloadSource(
    const std::string& url, const fs::path& folder,
    std::function<void(const fs::path& file, const std::string& error)> done) {
    holo::HttpRequest request;
    request.url = url;
    request.followRedirects = true;
    // The extension tells the preview an OBJ from an FBX; the rest of the name is ours.
    std::string ext = fs::path(holo::UrlLastSegment(url)).extension().string();
    // The length includes the dot, so at most five letters or digits follow it: ".obj" is kept,
    // ".geojson" is dropped. This also keeps odd characters from the address out of the file name.
    if (ext.size() > 6 || !std::all_of(ext.begin() + (ext.empty() ? 0 : 1), ext.end(),
                                       [](unsigned char c) { return std::isalnum(c) != 0; }))
        ext.clear();
    const fs::path file = folder / ("source-" + HexPrefix(url) + ext);
    const std::string shown = UrlForMessages(url);
    // The callback holds copies of the path and the message text because it runs after this
    // function has returned.
    return holo::Http::Send(std::move(request), {},
                            [file, shown, done = std::move(done)](holo::HttpResponse& response) {
                                std::string error;
                                if (!response.Ok())
                                    error = "cannot download " + shown + ": " +
                                            (response.Answered()
                                                 ? "HTTP status " + std::to_string(response.status)
                                                 : response.error);
                                else if (!holo::CreateFolders(file.parent_path()) ||
                                         !holo::WriteFileAtomic(file, response.body))
                                    error = "cannot write " + file.string();
                                if (done)
                                    done(error.empty() ? file : fs::path(), error);
                            });
}

}  // namespace holostage::studio
