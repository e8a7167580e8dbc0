// holostage upload: runs one cloud upload of a local file and prints the registered id.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <holo/core/Dispatcher.h>
#include <holo/core/Engine.h>
#include <holo/core/Json.h>
#include <holo/core/Log.h>
#include <holo/io/Http.h>
#include <holo/io/HttpUrl.h>

#include "Command.h"
#include "bridge/AcceptMobileCommand.h"
#include "bridge/Deployment.h"
#include "render/UpLoadOss.h"

namespace {

constexpr const char* kUsage =
    "usage: holostage upload FILE --server URL [--token T] [--deployment FILE]\n"
    "                        [--storage-suffix S] [--storage-scheme http|https]\n"
    "                        [--signature v1|v4]\n"
    "  FILE               the file to upload; its file name is the registered name\n"
    "  --server URL       the cloud service (https, or a loopback address)\n"
    "  --token T          the bearer token (default: HOLOSTAGE_TOKEN)\n"
    "  --deployment FILE  deployment settings\n"
    "  --storage-suffix S, --storage-scheme http|https, --signature v1|v4  storage endpoint rules\n"
    "With a loopback --server and no --storage-suffix, the storage is taken to be the local cloud\n"
    "on the same port.\n";

using holostage::app::Failure;
using holostage::app::Missing;

int Usage(const std::string& problem) {
    return holostage::app::UsageError("upload", problem);
}

// Everything typed by the user is checked before an engine or a request exists, so a bad call ends
// early with its own message. After that the upload runs asynchronously and this thread ticks the
// engine until an id or the end of the work is seen.
int RunUpload(std::span<const std::string> args) {
    holo::log::Init();
    std::string file, server, deploymentFile;
    std::optional<std::string> token, suffix, scheme, signature;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.starts_with("--")) {
            static const char* const kOptions[] = {"--server",         "--token",
                                                   "--deployment",     "--storage-suffix",
                                                   "--storage-scheme", "--signature"};
            if (std::find(std::begin(kOptions), std::end(kOptions), a) == std::end(kOptions))
                return Usage("unknown option '" + a + "'");
            if (i + 1 >= args.size())
                return Usage(a + " needs a value");
            // The next argument is taken as the value whatever it looks like: in "--token
            // --server", the token becomes "--server".
            const std::string& v = args[++i];
            if (a == "--server")
                server = v;
            else if (a == "--token")
                token = v;
            else if (a == "--deployment")
                deploymentFile = v;
            else if (a == "--storage-suffix")
                suffix = v;
            else if (a == "--storage-scheme")
                scheme = v;
            else
                signature = v;
        } else if (file.empty()) {
            file = a;
        } else {
            return Usage("one file at a time");
        }
    }
    if (file.empty())
        return Missing("upload", "FILE");
    if (server.empty())
        return Missing("upload", "--server URL");
    if (!token) {
        // An empty HOLOSTAGE_TOKEN counts as unset. The variable is read only when --token was not
        // given.
        const char* env = std::getenv("HOLOSTAGE_TOKEN");
        if (env && *env)
            token = env;
        else
            return Missing("upload", "--token T (or HOLOSTAGE_TOKEN)");
    }
    if (signature && *signature != "v1" && *signature != "v4")
        return Usage("--signature is v1 or v4");

    std::error_code ec;
    // A directory fails this test too, and the error_code form turns a path that cannot be
    // examined into this message instead of an exception.
    if (!std::filesystem::is_regular_file(file, ec))
        return Failure("upload", "the file '" + file + "' does not exist");

    // The settings are loaded first and then changed through the reference to the current
    // deployment, so an option on the command line wins over the file.
    holostage::Deployment::Load(deploymentFile);
    holostage::Deployment& deployment = holostage::Deployment::Current();
    auto parts = holo::ParseUrl(server);
    if (!suffix && parts && holo::IsLoopbackHost(parts->host) && parts->port) {
        suffix = ".localhost:" + std::to_string(parts->port);
        if (!scheme)
            scheme = parts->scheme;
    }
    if (suffix)
        deployment.storageDomainSuffix = *suffix;
    if (scheme)
        deployment.storageScheme = *scheme;
    if (signature)
        deployment.storageSignature = *signature;
    // The current settings are copied, two timeouts replaced and the whole set put back, so the
    // other fields keep their values.
    holo::HttpSettings http = holo::Http::Settings();
    http.connectTimeoutSeconds = static_cast<long>(deployment.connectTimeoutSeconds);
    http.lowSpeedSeconds = static_cast<long>(deployment.lowSpeedTimeSeconds);
    holo::Http::SetSettings(http);

    holo::Dispatcher::SetMainThread();
    holo::Engine engine(holo::EngineOptions{.simulatedDelta = 0});
    auto* receiver =
        engine.CreateNode("AcceptMobileCommand")->AddComponent<holostage::AcceptMobileCommand>();
    engine.Tick();
    holo::Json command;
    command["message"] = "server";
    command["server"] = server;
    receiver->AcceptCommand(command.dump());
    // AcceptCommand's result is read back from mHost: unless it equals the given URL exactly, the
    // run ends here, before the token is handed over.
    if (receiver->mHost != server) {
        return Failure("upload", "the server must be https or a loopback address");
    }
    // A fresh object keeps the "server" field out of the token command.
    command = holo::Json::object();
    command["message"] = "token";
    command["token"] = *token;
    receiver->AcceptCommand(command.dump());
    command.clear();

    std::filesystem::path absolute = std::filesystem::absolute(file);
    // The first error is the cause; the phone's notice has no screen here and is not one.
    std::string cause;
    // The callback holds a reference to `cause`, so it must be removed before this function
    // returns. Errors are not printed as they come: the first one without "notice" in its text is
    // kept for the final message, and other levels go to stderr.
    holo::log::SetCallback([&cause](holo::log::Level level, std::string_view text) {
        if (level == holo::log::Level::Error) {
            if (text.find("notice") == std::string_view::npos && cause.empty())
                cause = text;
            return;
        }
        // A string_view need not end in a zero byte, hence the explicit length.
        std::fprintf(stderr, "%s %.*s\n", level == holo::log::Level::Info ? "[info]" : "[warning]",
                     static_cast<int>(text.size()), text.data());
    });
    std::optional<int32_t> id;
    int lastPercent = -1;
    holostage::UpLoadOss* oss = holostage::UpLoadOss::Instance();
    oss->UpLoadAsset(
        absolute.string(),
        [&](const holo::OssProgress& p) {
            // One line per step of ten. Since -1 / 10 is 0 in C++, nothing prints below 10%: 12
            // prints (1 against 0), 19 does not, 20 does.
            if (p.PercentDone() / 10 != lastPercent / 10)
                std::fprintf(stderr, "uploading %s: %d%%\n", absolute.filename().c_str(),
                             p.PercentDone());
            lastPercent = p.PercentDone();
        },
        {}, [&](int32_t registered) { id = registered; });
    // The callbacks above write to locals by reference, and this loop keeps those locals alive
    // while the upload works. It ends with an id on success, or without one when the uploader is
    // no longer busy.
    while (!id && oss->Busy()) {
        engine.Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // From here on a late log line can no longer reach `cause`.
    holo::log::SetCallback({});
    if (!id)
        return Failure("upload", "the upload of '" + absolute.string() + "' failed: " +
                                     (cause.empty() ? "no answer from the cloud" : cause));
    // Progress and log lines above go to stderr, so a script can read the id from stdout.
    std::printf("%d\n", *id);
    return 0;
}

}  // namespace

HOLO_COMMAND("upload", "upload a file to the cloud and print its registered id", kUsage, RunUpload);
