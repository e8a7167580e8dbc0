// holostage cloud: runs the local cloud until interrupted, or lists what was uploaded to it.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "Command.h"
#include "bridge/Deployment.h"
#include "holo/core/Log.h"
#include "holo/devcloud/Server.h"

namespace {

// Reads the options into ServerOptions, then takes one of two paths. With --list, it prints what
// the data folder has registered and returns without starting a server. Otherwise it blocks the
// stop signals, starts the server, prints its addresses and sleeps until a signal arrives, then
// stops the server. The signals have to be blocked before the server object exists, and the
// addresses are printed after a successful start. Mistakes in the options end the run before
// anything is served.
constexpr const char* kUsage =
    "usage: holostage cloud --data DIR [--port P] [--content DIR] [--token T ...]\n"
    "                       [--token-file FILE] [--bucket NAME] [--region ID]\n"
    "                       [--credential-ttl SECONDS] [--upload-expiry SECONDS]\n"
    "       holostage cloud --list [--data DIR]\n"
    "  --data DIR        where the metadata and the stored files live\n"
    "  --port P          loopback port, 0..65535 (default 8765, where assets/deployment.json\n"
    "                    expects the cloud; 0: any free port)\n"
    "  --content DIR     static content, served under /content (as assets/deployment.json\n"
    "                    expects) and at the root (default: the shipped sample content)\n"
    "  --token T         a bearer token the service accepts (repeatable)\n"
    "  --token-file FILE one token per line\n"
    "  --bucket NAME     the storage bucket\n"
    "  --region ID       the storage region\n"
    "  --credential-ttl SECONDS  lifetime of temporary storage credentials\n"
    "  --upload-expiry SECONDS   an unfinished multipart upload is removed this long after\n"
    "                            its start (default 7 days)\n"
    "  --list            print the registered files of --data (default: this folder)\n";

using holostage::app::Failure;

// The default port is also written out in the usage text above, so change both together.
constexpr int kShippedPort = 8765;

int Usage(const std::string& problem) {
    return holostage::app::UsageError("cloud", problem);
}

// Accepts the text only if the whole of it is one number that fits an int. For "80x", stoi reads
// 80 but uses 2 of 3 characters, so the result is nullopt. Empty text and values too large for int
// make stoi throw, which also ends in nullopt.
std::optional<int> ParseInt(const std::string& text) {
    try {
        std::size_t used = 0;
        int value = std::stoi(text, &used);
        if (used == text.size())
            return value;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// Checks the folder and its cloud.db first, so that a mistyped path gets a clear message instead
// of an empty list. The error_code overloads report a path that cannot be examined as absent
// rather than throwing.
int List(const std::string& dataDir) {
    std::error_code ec;
    if (!std::filesystem::is_directory(dataDir, ec))
        return Failure("cloud", "the data folder '" + dataDir + "' does not exist");
    if (!std::filesystem::exists(std::filesystem::path(dataDir) / "cloud.db", ec))
        return Failure("cloud", "the folder '" + dataDir + "' holds no local cloud (no cloud.db)");
    auto files = holo::devcloud::ListRegisteredFiles(dataDir);
    // A cloud without files is a normal result, so the exit code is 0.
    if (files.empty()) {
        std::printf("no files registered in %s\n", dataDir.c_str());
        return 0;
    }
    std::printf("%-6s %-20s %-10s %12s  %-28s %s\n", "id", "registered", "owner", "bytes", "name",
                "file");
    // The column widths repeat those of the heading above. The casts make the integer types match
    // %lld and %llu whatever types the fields have.
    for (const auto& f : files)
        std::printf("%-6lld %-20s %-10s %12llu  %-28s %s\n", static_cast<long long>(f.id),
                    f.registered.c_str(), f.owner.c_str(), static_cast<unsigned long long>(f.size),
                    f.name.c_str(), f.file.empty() ? "(missing)" : f.file.c_str());
    return 0;
}

int RunCloud(std::span<const std::string> args) {
    holo::log::Init();
    holo::devcloud::ServerOptions options;
    // The shipped deployment's address: a first try needs no option but the data folder.
    options.port = kShippedPort;
    std::string dataDir;
    bool list = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the argument after the current option and moves i onto it, so the loop does not
        // read the value as an option. Returns null, leaving i alone, when the option is the last
        // argument.
        auto value = [&]() -> const std::string* {
            return i + 1 < args.size() ? &args[++i] : nullptr;
        };
        if (a == "--list") {
            list = true;
        } else if (a == "--data" || a == "--content" || a == "--token" || a == "--token-file" ||
                   a == "--bucket" || a == "--region" || a == "--port" || a == "--credential-ttl" ||
                   a == "--upload-expiry") {
            const std::string* v = value();
            if (!v)
                return Usage(a + " needs a value");
            if (a == "--data") {
                dataDir = *v;
            } else if (a == "--content") {
                options.contentDir = *v;
            } else if (a == "--token") {
                // Tokens add up, from repeated --token options and from token files alike, whereas
                // for the other options with a value the last one given wins.
                options.tokens.push_back(*v);
            } else if (a == "--token-file") {
                std::ifstream in(*v);
                if (!in)
                    return Failure("cloud", "cannot read the token file '" + *v + "'");
                // Empty lines and lines starting with '#' are skipped; other lines become tokens
                // exactly as they stand, spaces included.
                for (std::string line; std::getline(in, line);)
                    if (!line.empty() && line.front() != '#')
                        options.tokens.push_back(line);
            } else if (a == "--bucket") {
                options.bucket = *v;
            } else if (a == "--region") {
                options.region = *v;
            } else if (a == "--port") {
                // Zero passes the check because it asks for any free port.
                auto port = ParseInt(*v);
                if (!port || *port < 0 || *port > 65535)
                    return Usage("--port needs 0..65535");
                options.port = *port;
            } else {
                // Only --credential-ttl and --upload-expiry get here, the other names having been
                // handled above. An option added to the list at the top needs its own branch, or
                // it would be read as a credential lifetime.
                auto seconds = ParseInt(*v);
                if (!seconds || *seconds <= 0)
                    return Usage(a + " needs seconds > 0");
                if (a == "--upload-expiry")
                    options.incompleteUploadLifetime = std::chrono::seconds(*seconds);
                else
                    options.credentialLifetime = std::chrono::seconds(*seconds);
            }
        } else {
            return Usage("unknown option '" + a + "'");
        }
    }
    // Decided after the loop, so --list works before or after --data. Listing may fall back to the
    // current folder; running the service needs --data to be named.
    if (list)
        return List(dataDir.empty() ? "." : dataDir);
    if (dataDir.empty())
        return holostage::app::Missing("cloud", "--data DIR");
    options.dataDir = dataDir;
    // A folder given with --content wins. If no shipped content is found either, contentDir stays
    // unset.
    if (!options.contentDir) {
        const std::string shipped = holostage::Deployment::FindShipped("samples/content", "models");
        if (!shipped.empty())
            options.contentDir = shipped;
    }

    // Wait for the signal in this thread; the server's threads must not take it.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // New threads inherit the signal mask of the thread that creates them, so this must come
    // before the server is created. It also keeps an early Ctrl+C pending until sigwait takes it,
    // instead of ending the process at once.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    holo::devcloud::Server server(std::move(options));
    if (!server.Start())
        return Failure("cloud", "the local cloud did not start (see the log)");
    std::printf("listening on %s\nstorage domain suffix %s\n", server.BaseUrl().c_str(),
                server.StorageDomainSuffix().c_str());
    // Output to a pipe or file is buffered, and the next step waits indefinitely. Without the
    // flush, a script waiting for the address would not see it.
    std::fflush(stdout);
    int received = 0;
    // Returns once SIGINT or SIGTERM is pending. Both lead to the same orderly stop, so the signal
    // number is not looked at.
    sigwait(&signals, &received);
    spdlog::info("local cloud: stopping");
    server.Stop();
    return 0;
}

}  // namespace

HOLO_COMMAND("cloud", "run the local cloud service and object storage", kUsage, RunCloud);
