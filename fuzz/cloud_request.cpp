// The local cloud's HTTP request handling: arbitrary bytes as one connection's requests,
// answered in-process by a running server (REST routes, storage verification, content). The
// server knows one fixed storage credential and a fixed clock, so the signed seeds pass the
// access-key, token and date checks and reach signature parsing, object writes and ranges.
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "holo/devcloud/Server.h"

namespace {

// The server outlives every input and goes (with its folder) when the process ends.
struct Cloud {
    holo::fuzz::ScratchFolder scratch{"cloud"};
    std::unique_ptr<holo::devcloud::Server> server;

    Cloud() {
        holo::fuzz::QuietLogs();
        const auto dir = scratch.path();
        std::filesystem::create_directories(dir / "content" / "assets");
        std::ofstream(dir / "content" / "assets" / "file.txt") << "content of a static file";
        holo::devcloud::ServerOptions options;
        options.dataDir = dir / "data";
        options.contentDir = dir / "content";
        options.tokens = {"fuzz-token"};
        // The seeds are signed for this credential at this moment (Wed, 28 Dec 2022 10:27:41).
        options.fixedCredential = holo::devcloud::ServerOptions::FixedCredential{
            "STS.fuzz", "fuzz-secret", "fuzz-security-token", "fuzz"};
        options.clock = [] {
            return holo::devcloud::Clock::time_point(std::chrono::seconds(1672223261));
        };
        server = std::make_unique<holo::devcloud::Server>(options);
        if (!server->Start())
            __builtin_trap();
    }
    ~Cloud() {
        server->Stop();
        server.reset();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Cloud cloud;
    cloud.server->ServeBytes(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
