/*
 * These helpers wrap std::filesystem, file streams and a few POSIX calls, turning errors into
 * return values. Text reading builds on byte reading, and the atomic write builds on the plain
 * write followed by a rename. The name and path checks near the end work on text alone, whereas
 * the picked-file check opens its file. The only shared state is an atomic counter that keeps
 * temporary names apart.
 */
#include "holo/io/Files.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace holo {
namespace fs = std::filesystem;

std::optional<std::vector<std::uint8_t>> ReadFileBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    in.seekg(0, std::ios::end);
    // The position at the end gives the size; tellg returns -1 on failure, which must be caught
    // before the cast to size_t.
    const std::streamoff size = in.tellg();
    if (size < 0) {
        return std::nullopt;
    }
    in.seekg(0, std::ios::beg);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    // An empty file skips the read and yields an empty vector, so callers can tell it from
    // nullopt.
    if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size)) {
        spdlog::warn("Could not read {}", file.string());
        return std::nullopt;
    }
    return bytes;
}

std::optional<std::string> ReadFileText(const fs::path& file) {
    auto bytes = ReadFileBytes(file);
    if (!bytes) {
        return std::nullopt;
    }
    return std::string(bytes->begin(), bytes->end());
}

bool WriteFileBytes(const fs::path& file, std::span<const std::uint8_t> bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) {
        spdlog::error("Could not open {} for writing", file.string());
        return false;
    }
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Closing flushes buffered bytes, so a late failure such as a full disk shows in the stream
    // state tested next.
    out.close();
    if (!out) {
        spdlog::error("Could not write {}", file.string());
        return false;
    }
    return true;
}

bool WriteFileAtomic(const fs::path& file, std::span<const std::uint8_t> bytes) {
    static std::atomic<unsigned> counter{0};
    fs::path temp = file;
    // The suffix goes on the full path, keeping the temporary file in the same folder, since a
    // rename cannot cross file systems. Process id and counter separate concurrent writers:
    // "a.json" becomes "a.json.tmp123-0", then "a.json.tmp123-1".
    temp += ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    if (!WriteFileBytes(temp, bytes)) {
        std::error_code ec;
        fs::remove(temp, ec);
        return false;
    }
    std::error_code ec;
    fs::rename(temp, file, ec);
    if (ec) {
        spdlog::error("Could not move {} into place: {}", file.string(), ec.message());
        // This reuses ec, so the rename's message has to be logged first.
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

std::vector<fs::path> ListTopLevelFiles(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // A separate error code lets one entry of unknown type be skipped without ending the loop,
        // which stops once ec is set.
        std::error_code typeEc;
        if (it->is_regular_file(typeEc)) {
            files.push_back(it->path());
        }
    }
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().string() < b.filename().string();
    });
    return files;
}

bool CreateFolders(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    // An error is ignored if the folder exists anyway, for instance because another process just
    // made it.
    if (ec && !fs::is_directory(folder)) {
        spdlog::error("Could not create folder {}: {}", folder.string(), ec.message());
        return false;
    }
    return true;
}

bool RemovePath(const fs::path& path) {
    std::error_code ec;
    // A path that is already missing is no error here, so the result is true.
    fs::remove_all(path, ec);
    if (ec) {
        spdlog::warn("Could not remove {}: {}", path.string(), ec.message());
        return false;
    }
    return true;
}

bool PathExists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

std::string UrlLastSegment(std::string_view url) {
    // The cut comes first because a query may hold slashes: "a/b.zip?next=/c" gives "b.zip". A
    // trailing slash gives an empty string.
    const std::size_t cut = url.find_first_of("?#");
    if (cut != std::string_view::npos) {
        url = url.substr(0, cut);
    }
    const std::size_t slash = url.rfind('/');
    if (slash != std::string_view::npos) {
        url = url.substr(slash + 1);
    }
    return std::string(url);
}

bool IsSafeFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '_' || c == '-';
    });
}

bool IsInsideFolder(const fs::path& root, const fs::path& path) {
    std::error_code ec;
    const fs::path base = fs::absolute(root, ec).lexically_normal();
    if (ec) {
        return false;
    }
    const fs::path full = fs::absolute(path, ec).lexically_normal();
    if (ec) {
        return false;
    }
    // Comparing whole path components avoids prefix mistakes: against "/data/app", "/data/app2/f"
    // becomes "../app2/f" and is refused. The root itself becomes "." and counts as inside.
    const fs::path rel = full.lexically_relative(base);
    if (rel.empty()) {
        return false;
    }
    const auto first = *rel.begin();
    return first != ".." && !rel.is_absolute();
}

std::string CheckPickedFile(const fs::path& file, std::uint64_t maxBytes) {
    // Non-blocking, so that opening a FIFO does not wait for a writer.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::string("cannot be opened: ") + std::strerror(errno);
    struct stat st {};
    const bool statted = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (!statted)
        return std::string("cannot be examined: ") + std::strerror(errno);
    // Type is tested before size because st_size is only dependable for regular files; exactly
    // maxBytes still passes.
    if (!S_ISREG(st.st_mode))
        return "is not a regular file";
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes)
        return "holds " + std::to_string(st.st_size) + " bytes, more than the limit of " +
               std::to_string(maxBytes);
    return {};
}

}  // namespace holo
