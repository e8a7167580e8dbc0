// Per-run files of processes that no longer run: recognising and sweeping them.
//
// Every file a run leaves in a shared folder carries its process id in a fixed place:
//   holostage-<kind>[-<kind>...]-<pid>[-<more>][.<ext>]
//                                               working folders and files (demo, demo-template,
//                                               demo-tool, studio, preview, pack, upload)
//   recording-<date>-<time>-<pid>-<n>.mp4       recordings
//   <name>.tmp<pid>-<n>                         files being written in place
//   run-<pid>-<n>                               a run's own temporary cache folder
// A name of that form whose process is gone, and whose newest content is older than a
// minimum age, is stale: nothing of a live run is ever swept. New per-run names follow one of
// these forms (or add theirs to RunFilePid), and nothing handed to the host or the user (an
// output) is ever named so or kept in a swept folder. Any thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace holo {

// The process id a per-run file name carries, or nothing for any other name.
std::optional<int> RunFilePid(std::string_view name);
// Whether a process with this id exists (it may belong to someone else).
bool ProcessRunning(int pid);
// How old a stale entry must be before it is swept: 60 s, or HOLOSTAGE_SWEEP_AGE seconds.
std::chrono::seconds DefaultSweepAge();

// Removes the stale per-run entries directly inside `folder` (folders with their contents) and
// returns what it removed. Entries of this process are never touched.
std::vector<std::filesystem::path> SweepStaleRunFiles(
    const std::filesystem::path& folder, std::chrono::seconds minimumAge = DefaultSweepAge());

}  // namespace holo
