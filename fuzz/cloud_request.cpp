// The local cloud's HTTP request handling: arbitrary bytes as one connection's requests,
// answered in-process by a running server (REST routes, storage verification, content).
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "holo/devcloud/Server.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static holo::devcloud::Server* server = [] {
        spdlog::set_level(spdlog::level::off);
        fs::path dir =
            fs::temp_directory_path() / ("holo_fuzz_cloud_" + std::to_string(::getpid()));
        fs::create_directories(dir / "content" / "assets");
        std::ofstream(dir / "content" / "assets" / "file.txt") << "content";
        holo::devcloud::ServerOptions options;
        options.dataDir = dir / "data";
        options.contentDir = dir / "content";
        options.tokens = {"fuzz-token"};
        auto* s = new holo::devcloud::Server(options);
        if (!s->Start())
            __builtin_trap();
        return s;
    }();
    server->ServeBytes(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
