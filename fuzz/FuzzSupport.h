// Helpers shared by the fuzz targets: quiet logs (HOLO_FUZZ_LOG=1 keeps them, to see why a seed
// goes where it goes) and scratch folders in the temporary folder that go when the process ends.
#pragma once

#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace holo::fuzz {

inline bool QuietLogs() {
    const char* keep = std::getenv("HOLO_FUZZ_LOG");
    const bool quiet = !keep || std::string(keep) != "1";
    spdlog::set_level(quiet ? spdlog::level::off : spdlog::level::debug);
    return quiet;
}

// A folder of this process, removed at exit (libFuzzer ends its runs with exit()).
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& name)
        : m_path(std::filesystem::temp_directory_path() /
                 ("holo_fuzz_" + name + "_" + std::to_string(::getpid()))) {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
        std::filesystem::create_directories(m_path, ec);
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

}  // namespace holo::fuzz
