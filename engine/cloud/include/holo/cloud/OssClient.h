// Object storage client: puts a local file into a bucket with temporary credentials.
//
// The request goes to "<scheme>://<bucket>.<endpoint>/<key>", carries x-oss-date, the security
// token and a V4 signature (V1 when asked), and streams the file with upload progress. An
// answer with an HTTP status of 400 or more is a service error, with the code and message of
// the storage's XML error body when it has one; anything else that stops the put (the file,
// the network, a refused address) is a client error.
//
// Credentials are only sent over https or to a loopback host, and never logged. The client
// holds its credentials; destroy it (or Clear()) when the upload ends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "holo/cloud/OssSigner.h"
#include "holo/io/Http.h"

namespace holo {

enum class OssSignatureVersion { V1, V4 };

struct OssCredentials {
    std::string accessKeyId;
    std::string accessKeySecret;
    std::string securityToken;  // empty for permanent keys
};

struct OssClientOptions {
    std::string scheme = "https";
    OssSignatureVersion signature = OssSignatureVersion::V4;
    // Region id of the endpoint ("oss-cn-hangzhou"), needed for V4 scopes.
    std::string region;
};

struct OssProgress {
    std::uint64_t transferred = 0;
    std::uint64_t total = 0;
    // 0..100; an empty file has nothing left to send.
    int PercentDone() const { return total ? static_cast<int>(transferred * 100 / total) : 100; }
};

struct OssPutResult {
    enum class Kind { Success, ServiceError, ClientError };
    Kind kind = Kind::ClientError;
    long status = 0;
    std::string etag;
    std::string requestId;
    std::string crc64;
    // Service errors: the fields of the storage's <Error> answer.
    std::string code;
    std::string message;
    std::string hostId;
    // One line that says what went wrong, safe to log.
    std::string error;

    bool Ok() const { return kind == Kind::Success; }
    bool IsServiceError() const { return kind == Kind::ServiceError; }
};

using OssProgressFn = std::function<void(const OssProgress&)>;
using OssResultFn = std::function<void(OssPutResult&)>;

class OssClient {
public:
    // `endpoint` is "host[:port]" of the region, e.g. "oss-cn-hangzhou.aliyuncs.com".
    OssClient(std::string endpoint, OssCredentials credentials, OssClientOptions options = {});
    ~OssClient();
    OssClient(const OssClient&) = delete;
    OssClient& operator=(const OssClient&) = delete;

    // Starts the put on the HTTP worker; progress and the result arrive on the main thread,
    // every progress call before the result.
    std::shared_ptr<HttpTransfer> PutObject(const std::string& bucket, const std::string& key,
                                            const std::filesystem::path& file,
                                            OssProgressFn onProgress, OssResultFn onResult) const;

    // The same put on the calling thread; progress is called from inside it.
    OssPutResult PutObjectSync(const std::string& bucket, const std::string& key,
                               const std::filesystem::path& file,
                               const OssProgressFn& onProgress = {}) const;

    // The signed request for a put at time `now`, or a client error.
    std::variant<HttpRequest, OssPutResult> BuildPut(const std::string& bucket,
                                                     const std::string& key,
                                                     const std::filesystem::path& file,
                                                     oss::Clock::time_point now) const;

    // Any signed storage request: `query` goes into the address (percent-encoded) and the
    // signature; `headers` (Content-Type, Content-MD5, x-oss-*) are signed as the protocol says.
    // A key may be empty for a bucket-level request.
    using Query = std::vector<std::pair<std::string, std::optional<std::string>>>;
    std::variant<HttpRequest, OssPutResult> BuildRequest(const std::string& method,
                                                         const std::string& bucket,
                                                         const std::string& key, const Query& query,
                                                         std::vector<HttpHeader> headers,
                                                         oss::Clock::time_point now) const;

    // Reads the storage's answer to a put (or any storage request).
    static OssPutResult ReadAnswer(const HttpResponse& response);

    // Forgets the credentials (overwritten first).
    void Clear();

    const std::string& Endpoint() const { return m_endpoint; }

private:
    std::string m_endpoint;
    OssCredentials m_credentials;
    OssClientOptions m_options;
};

// A bucket name that can become a DNS label: 3..63 of [a-z0-9-], not starting or ending
// with '-'.
bool IsValidBucketName(std::string_view bucket);
// An object key the service accepts: 1..1023 bytes of valid UTF-8, not starting with '/' or '\'.
bool IsValidObjectKey(std::string_view key);
// Content-Type by file extension (video/mp4, image/png, ...), else application/octet-stream.
std::string ContentTypeFor(const std::filesystem::path& file);

}  // namespace holo
