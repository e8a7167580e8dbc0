// The zip reader: listing and extracting an arbitrary archive into a scratch folder, which
// must never receive a file outside it.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "FuzzSupport.h"
#include "holo/io/Files.h"
#include "holo/io/Zip.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static holo::fuzz::ScratchFolder scratch{[] {
        holo::fuzz::QuietLogs();
        holo::ZipLimits limits;
        limits.maxTotalBytes = 64 << 20;
        limits.maxEntryBytes = 32 << 20;
        holo::SetZipLimits(limits);
        return std::string("zip");
    }()};
    const fs::path archive = scratch.path() / "input.zip";
    const fs::path target = scratch.path() / "out";
    {
        std::ofstream out(archive, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    holo::ListZip(archive);
    // Without a password and with the one the encrypted seeds use: both branches of the reader
    // (plain entries, traditional PKWARE decryption and a wrong password) every time.
    for (const char* password : {"", "K7mQ2xR"}) {
        holo::ZipExtractResult result = holo::ExtractZip(archive, target, password);
        for (const fs::path& file : result.files)
            if (!holo::IsInsideFolder(target, file))
                __builtin_trap();
        std::error_code ec;
        fs::remove_all(target, ec);
    }
    return 0;
}
