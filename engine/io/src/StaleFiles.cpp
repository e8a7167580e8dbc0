/*
 * Deletes files and folders that finished processes left behind, recognising them by the process
 * id in their names. The sweep looks at the direct entries of one folder, takes the pid from each
 * name, and removes an entry only when that process is gone and nothing found in it changed
 * recently. A name that fits no known pattern is left alone, so a new kind of run file needs its
 * own pattern before it can be swept.
 */
#include "holo/io/StaleFiles.h"

#include <signal.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>

namespace holo {
namespace fs = std::filesystem;

namespace {

std::optional<int> ToPid(const std::string& digits) {
    int pid = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    // The whole text must be digits that fit an int; an overflowing number sets ec. Pids 0 and 1
    // are turned down, so such a name counts as no run file.
    if (ec != std::errc{} || ptr != digits.data() + digits.size() || pid <= 1)
        return std::nullopt;
    return pid;
}

// The newest modification time of an entry, looking inside folders.
fs::file_time_type NewestTime(const fs::path& entry) {
    std::error_code ec;
    fs::file_time_type newest = fs::last_write_time(entry, ec);
    if (fs::is_directory(entry, ec) && !fs::is_symlink(entry, ec)) {
        for (auto it = fs::recursive_directory_iterator(
                 entry, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            auto t = it->symlink_status(ec).type() == fs::file_type::symlink
                         ? fs::file_time_type::min()
                         : fs::last_write_time(it->path(), ec);
            if (!ec && t > newest)
                newest = t;
            // An entry that vanished or cannot be read must not end the walk: the loop condition
            // tests this same ec.
            ec.clear();
        }
    }
    return newest;
}

}  // namespace

std::optional<int> RunFilePid(std::string_view name) {
    // The first form that matches decides, and its one numeric group is the pid: "run-4321-7" and
    // "a.png.tmp4321-7" both give 4321.
    static const std::regex kForms[] = {
        std::regex(R"(^holostage(?:-[a-z]+)+-([0-9]+)([-.].*)?$)"),
        std::regex(R"(^recording-[0-9]{8}-[0-9]{6}-([0-9]+)-[0-9]+\.mp4$)"),
        std::regex(R"(^.+\.tmp([0-9]+)-[0-9]+$)"),
        std::regex(R"(^run-([0-9]+)-[0-9]+$)"),
    };
    const std::string text(name);
    std::smatch match;
    for (const std::regex& form : kForms)
        if (std::regex_match(text, match, form))
            return ToPid(match[1].str());
    return std::nullopt;
}

std::chrono::seconds DefaultSweepAge() {
    const char* text = std::getenv("HOLOSTAGE_SWEEP_AGE");
    if (text && *text) {
        long long seconds = 0;
        const char* end = text + std::strlen(text);
        auto [ptr, ec] = std::from_chars(text, end, seconds);
        // "0" is accepted and "10s" is not, because parsing must reach the end of the text.
        if (ec == std::errc{} && ptr == end && seconds >= 0)
            return std::chrono::seconds(seconds);
        spdlog::warn("HOLOSTAGE_SWEEP_AGE='{}' is not a number of seconds; 60 s are used", text);
    }
    return std::chrono::seconds(60);
}

bool ProcessRunning(int pid) {
    // EPERM: it exists but belongs to another user.
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

std::vector<fs::path> SweepStaleRunFiles(const fs::path& folder, std::chrono::seconds minimumAge) {
    std::vector<fs::path> removed;
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return removed;
    const int self = static_cast<int>(::getpid());
    const auto cutoff = fs::file_time_type::clock::now() - minimumAge;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const fs::path entry = it->path();
        const std::optional<int> pid = RunFilePid(entry.filename().string());
        // The empty pid is ruled out before it is dereferenced, and the folder walk comes last
        // because it costs most. With a minimum age of 60 s, an entry changed 59 s ago stays even
        // though its process has ended.
        if (!pid || *pid == self || ProcessRunning(*pid) || NewestTime(entry) > cutoff)
            continue;
        std::error_code removeError;
        fs::remove_all(entry, removeError);
        if (removeError) {
            spdlog::warn("Stale file {} of process {} could not be removed: {}", entry.string(),
                         *pid, removeError.message());
            continue;
        }
        removed.push_back(entry);
    }
    if (!removed.empty())
        spdlog::info("Removed {} stale files of finished runs from {}", removed.size(),
                     folder.string());
    return removed;
}

}  // namespace holo
