// The zip reader: listing and extracting an arbitrary archive into a scratch folder, which
// must never receive a file outside it.
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "holo/io/Files.h"
#include "holo/io/Zip.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fs::path scratch = [] {
        spdlog::set_level(spdlog::level::off);
        holo::ZipLimits limits;
        limits.maxTotalBytes = 64 << 20;
        limits.maxEntryBytes = 32 << 20;
        holo::SetZipLimits(limits);
        fs::path dir = fs::temp_directory_path() / ("holo_fuzz_zip_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        return dir;
    }();
    const fs::path archive = scratch / "input.zip";
    const fs::path target = scratch / "out";
    {
        std::ofstream out(archive, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    holo::ListZip(archive);
    // The first byte picks a password, so encrypted entries are read too.
    const std::string password = size > 0 && (data[0] & 1) ? "K7mQ2xR" : "";
    holo::ZipExtractResult result = holo::ExtractZip(archive, target, password);
    for (const fs::path& file : result.files)
        if (!holo::IsInsideFolder(target, file))
            __builtin_trap();
    std::error_code ec;
    fs::remove_all(target, ec);
    return 0;
}
