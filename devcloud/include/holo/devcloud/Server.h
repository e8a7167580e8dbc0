// The local cloud: a stand-in for the cloud REST service and the object storage on one
// loopback port, for development, tests and the demo.
//
//   POST /orvo/rest/v1/upload/token       bearer token -> temporary storage credentials
//   POST /orvo/rest/v1/upload/fileObject  bearer token + {"path","name"} -> {"data":{"id"}}
//   PUT  <object>                         signed object put (V1 or V4)
//   POST/PUT/GET/DELETE <object>?uploads|uploadId=…  multipart upload (Multipart.h)
//   GET  <path>, GET /content/<path>      static files of the content folder, when given
//
// The storage is reached by virtual-hosted names under the loopback domain
// ("<bucket>.<region>.localhost:<port>", which libcurl resolves by itself), by path style
// ("/<bucket>/<key>") or on the bare host with the bucket only in the signature. Objects are
// written atomically under DIR/objects; metadata lives in DIR/cloud.db. Bearer tokens are
// stored as digests; temporary secrets are derived from the folder's key and never stored
// (so credentials outlive a restart, as the service's do); neither is ever logged.
//
// Requests are served on the server's own threads; Start/Stop from one thread. Slow clients
// are cut off by deadlines and never hold up others; a port already in use is refused.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace holo::devcloud {

using Clock = std::chrono::system_clock;

struct ServerOptions {
    std::filesystem::path dataDir;
    int port = 0;  // 0 picks a free port
    std::optional<std::filesystem::path> contentDir;
    // Bearer tokens to accept, added to those already in the data folder.
    std::vector<std::string> tokens;
    std::string bucket = "holostage";
    std::string region = "oss-local";
    std::chrono::seconds credentialLifetime{3600};
    std::chrono::seconds allowedClockSkew{15 * 60};
    // A multipart upload neither completed nor aborted this long after its start is removed.
    std::chrono::seconds incompleteUploadLifetime{7 * 24 * 3600};
    // A request's headers must arrive within headerDeadline; a body may not stall longer
    // than bodyStall. Idle kept-alive connections stay open for a minute.
    std::chrono::milliseconds headerDeadline{10'000};
    std::chrono::milliseconds bodyStall{15'000};
    // The time the storage checks dates and expiry against; the system clock when empty.
    std::function<Clock::time_point()> clock;
    // A storage credential accepted besides those the token route issues, for replaying
    // recorded requests (the fuzz target's signed seeds). Never set by the tool or the demo.
    struct FixedCredential {
        std::string accessKeyId, secret, securityToken;
        std::string prefix;  // keys must start with "<prefix>/"
    };
    std::optional<FixedCredential> fixedCredential;
};

struct RegisteredFile {
    std::int64_t id = 0;
    std::string name;
    std::string bucket;
    std::string key;
    std::string owner;       // the token's key prefix
    std::string registered;  // ISO 8601 UTC
    std::uint64_t size = 0;
    std::filesystem::path file;  // where the bytes are on disk; empty when missing
};

class Server {
public:
    explicit Server(ServerOptions options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Opens the data folder and starts listening on 127.0.0.1 (and ::1 when free). False,
    // with a logged reason, when either fails.
    bool Start();
    void Stop();
    bool Running() const;

    int Port() const;
    // "http://127.0.0.1:<port>": the REST base address.
    std::string BaseUrl() const;
    // What turns the region into the storage endpoint: ".localhost:<port>".
    std::string StorageDomainSuffix() const;
    const ServerOptions& Options() const;
    // Answers one connection's raw bytes in-process, as the listener would (fuzzing);
    // empty before Start.
    std::string ServeBytes(std::string_view raw);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The files registered in a data folder, oldest first.
std::vector<RegisteredFile> ListRegisteredFiles(const std::filesystem::path& dataDir);

}  // namespace holo::devcloud
