// Small file-system helpers that never throw: failures are reported by the return value and
// one log line. Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace holo {

std::optional<std::vector<std::uint8_t>> ReadFileBytes(const std::filesystem::path& file);
std::optional<std::string> ReadFileText(const std::filesystem::path& file);

// Replaces `file`; the parent folder must exist.
bool WriteFileBytes(const std::filesystem::path& file, std::span<const std::uint8_t> bytes);

// Writes beside `file` under a temporary name and renames it into place, so a reader never
// sees a half-written file and a crash leaves the old one.
bool WriteFileAtomic(const std::filesystem::path& file, std::span<const std::uint8_t> bytes);

// Regular files directly inside `folder`, in ordinal (byte-wise) name order; empty when the
// folder is missing.
std::vector<std::filesystem::path> ListTopLevelFiles(const std::filesystem::path& folder);

bool CreateFolders(const std::filesystem::path& folder);
// Removes a file or a folder with its contents; true when nothing is left.
bool RemovePath(const std::filesystem::path& path);
bool PathExists(const std::filesystem::path& path);

// The last "/"-separated piece of `url` after query ("?...") and fragment ("#...") are cut off.
std::string UrlLastSegment(std::string_view url);

// A name that may become one file or folder name: [A-Za-z0-9._-]+, not "." or "..".
bool IsSafeFileName(std::string_view name);

// True when `path` lies inside `root` after both are made absolute and normalised
// lexically (no ".." escapes, no absolute jumps).
bool IsInsideFolder(const std::filesystem::path& root, const std::filesystem::path& path);

// Whether a file someone picked may be read: a regular file (no FIFO, device, socket or
// folder, judged on the opened file itself without waiting for a writer) of at most
// `maxBytes`. Empty when it may; otherwise why not.
std::string CheckPickedFile(const std::filesystem::path& file, std::uint64_t maxBytes);

}  // namespace holo
