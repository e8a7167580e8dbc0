// Zip archives (libzip): extraction with a guard against entries that leave the target folder,
// and writing with optional traditional PKWARE encryption. Blocking; any thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace holo {

struct ZipEntryInfo {
    std::string name;  // as stored, "/"-separated
    std::uint64_t size = 0;
    bool isFolder = false;
    bool encrypted = false;
};

// Lists the entries of `archive`; nullopt when it is not a readable zip.
std::optional<std::vector<ZipEntryInfo>> ListZip(const std::filesystem::path& archive);

struct ZipExtractResult {
    bool ok = false;
    std::string error;                         // why it failed, for the log
    std::vector<std::filesystem::path> files;  // files written, in archive order
    std::vector<std::string> refused;          // entries that would have left the target
};

// What one extraction may write, so that a small archive cannot fill the disk: settings.
// The sizes an archive declares are checked before anything is written, and the bytes
// actually written are counted as well. The ratio applies to entries above ratioFloorBytes.
struct ZipLimits {
    std::uint64_t maxTotalBytes = 2ull << 30;
    std::uint64_t maxEntryBytes = 1ull << 30;
    std::uint64_t maxRatio = 200;
    std::uint64_t ratioFloorBytes = 1ull << 20;
    std::uint64_t maxEntries = 20000;
};
void SetZipLimits(const ZipLimits& limits);
ZipLimits GetZipLimits();

// Extracts every entry into `target` (created when missing), overwriting files of the same
// name. Absolute entries and entries that lead outside `target` are refused (listed, logged)
// without failing the rest. A damaged entry, a missing or wrong password or a write failure
// fails the call, and so does an archive over the zip limits (before writing anything when
// its declared sizes are over; the files it wrote are removed when its bytes are). An empty
// `password` reads an archive without encryption.
ZipExtractResult ExtractZip(const std::filesystem::path& archive,
                            const std::filesystem::path& target, std::string_view password = {});

// True for entry names that may be extracted: relative, and never above their folder.
bool IsSafeZipEntryName(std::string_view name);

struct ZipWriteEntry {
    std::string name;                // entry name inside the archive
    std::filesystem::path file;      // read from here when set ...
    std::vector<std::uint8_t> data;  // ... else these bytes are stored
};

struct ZipWriteOptions {
    // Non-empty: every entry is encrypted with traditional PKWARE encryption.
    std::string password;
    // Set for reproducible archives (same input, same bytes); otherwise the files' times.
    std::optional<std::time_t> modifiedTime;
};

// Writes a new archive at `archive` (an existing file is replaced), entries deflated, in the
// given order. On failure `error` says why and no archive is left behind.
bool WriteZip(const std::filesystem::path& archive, const std::vector<ZipWriteEntry>& entries,
              const ZipWriteOptions& options = {}, std::string* error = nullptr);

}  // namespace holo
