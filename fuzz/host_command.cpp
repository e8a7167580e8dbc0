// The host command entry: each input is a few command texts, one a line, given to a running
// instance (headless, no drawing) that talks to a local cloud serving the sample content, with
// its caches in a scratch folder. "$BASE" in a command becomes the cloud's address, so seeds can
// pick models, effects and templates the cloud really has; enough frames follow each input for
// downloads, unpacking and loading to run.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "FuzzSupport.h"
#include "holo/core/Json.h"
#include "holo/devcloud/Server.h"
#include "holostage.h"

namespace fs = std::filesystem;

namespace {

struct Host {
    holo::fuzz::ScratchFolder scratch{"host"};
    std::unique_ptr<holo::devcloud::Server> cloud;
    holostage_app* app = nullptr;
    std::string base;
    bool quiet = true;

    Host() {
        quiet = holo::fuzz::QuietLogs();
        if (quiet)
            holostage_set_log_level(HOLOSTAGE_LOG_ERROR + 1);
        const char* assets = std::getenv("HOLO_ASSETS");
        const fs::path content =
            fs::path(assets ? assets : "assets") / ".." / "samples" / "content";
        holo::devcloud::ServerOptions options;
        options.dataDir = scratch.path() / "cloud";
        options.contentDir = content;
        options.tokens = {"fuzz-token"};
        cloud = std::make_unique<holo::devcloud::Server>(options);
        if (!cloud->Start())
            __builtin_trap();
        base = cloud->BaseUrl();
        holo::Json deployment;
        deployment["assetBucketBase"] = base;
        deployment["store"] = {{"china", base}};
        deployment["storageDomainSuffix"] = cloud->StorageDomainSuffix();
        deployment["storageScheme"] = "http";
        const std::string file = (scratch.path() / "deployment.json").string();
        std::ofstream(file) << deployment.dump();

        holostage_config config = HOLOSTAGE_CONFIG_INIT;
        config.render = 0;  // commands and logic only: drawing is not what is fuzzed here
        config.frame_delta = 1.0 / 30;
        config.screen_width = 270;
        config.screen_height = 480;
        config.deployment_file = file.c_str();
        app = holostage_create(&config);
        if (!app)
            __builtin_trap();
        for (const std::string& command :
             {R"({"message":"resourcePath","path":")" + (scratch.path() / "res").string() + "\"}",
              R"({"message":"server","server":")" + base + "\"}",
              std::string(R"({"message":"token","token":"fuzz-token"})")})
            holostage_accept_command(app, command.c_str());
        for (int i = 0; i < 10; ++i) holostage_tick(app);
    }
    ~Host() {
        holostage_destroy(app);
        cloud->Stop();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Made once and never finished: at exit the engine's lazily made registries may already be
    // gone, so only the scratch folder is removed then (the instance stays reachable).
    static Host& host = *[] {
        static Host* made = new Host();
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(made->scratch.path(), ec);
        });
        return made;
    }();
    std::istringstream lines(std::string(reinterpret_cast<const char*>(data), size));
    std::string line;
    int commands = 0;
    while (std::getline(lines, line) && commands++ < 8) {
        for (std::size_t at = line.find("$BASE"); at != std::string::npos;
             at = line.find("$BASE", at + host.base.size()))
            line.replace(at, 5, host.base);
        holostage_accept_command(host.app, line.c_str());
        // Downloads, unpacking and imports run on workers against the real clock: a package or
        // bundle from the local cloud arrives, unpacks and loads in this time.
        for (int i = 0; i < 40; ++i) {
            holostage_tick(host.app);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    if (!host.quiet)  // what the commands left in the caches, to see how far a seed gets
        for (const auto& e : fs::recursive_directory_iterator(host.scratch.path()))
            std::fprintf(stderr, "fuzz: %s\n", e.path().c_str());
    return 0;
}
