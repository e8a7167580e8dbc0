/*
 * Builds signed object storage requests, uploads a file with a single PUT and turns HTTP answers
 * into OssPutResult. PutObject and PutObjectSync both go through BuildPut, which adds the file to
 * what BuildRequest has checked, addressed and signed; ReadAnswer then interprets the response for
 * both. Building can fail before anything is sent, so it yields either a request or a finished
 * ClientError result, and callers have to test which one they hold. The members shared by these
 * calls are the endpoint, the options and the credentials, and after Clear() no further request
 * can be built.
 */
#include "holo/cloud/OssClient.h"
#include "holo/core/Strings.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <system_error>
#include <variant>

#include "holo/core/Dispatcher.h"
#include "holo/io/HttpUrl.h"

namespace holo {

namespace {

void Wipe(std::string& s) {
    std::fill(s.begin(), s.end(), '\0');
    s.clear();
    s.shrink_to_fit();
}

OssPutResult ClientError(std::string text) {
    OssPutResult r;
    r.kind = OssPutResult::Kind::ClientError;
    r.error = std::move(text);
    return r;
}

// "/" + the key, percent-encoded; dot segments encoded too so no client or proxy folds them.
std::string KeyPath(std::string_view key) {
    // Splits at each slash and encodes the segments one by one, so the slashes stay separators.
    // Empty segments survive: "a//../b" becomes "/a//%2E%2E/b", and "a/" keeps its trailing slash
    // because the last, empty segment still adds one. An empty key gives "/".
    std::string out;
    while (true) {
        std::string_view segment = key.substr(0, key.find('/'));
        out += "/";
        if (segment == ".")
            out += "%2E";
        else if (segment == "..")
            out += "%2E%2E";
        else
            out += PercentEncode(segment, false);
        if (segment.size() == key.size())
            return out;
        key.remove_prefix(segment.size() + 1);
    }
}

}  // namespace

// The name becomes the first label of the host in BuildRequest, so dots, slashes and upper case
// letters are refused along with a hyphen at either end. The length is 3 to 63 characters, both
// included.
bool IsValidBucketName(std::string_view b) {
    if (b.size() < 3 || b.size() > 63 || b.front() == '-' || b.back() == '-')
        return false;
    return std::all_of(b.begin(), b.end(), [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
}

// The limit of 1023 counts bytes, not characters: a key of 400 three-byte characters is 1200 bytes
// long and is refused.
bool IsValidObjectKey(std::string_view key) {
    return !key.empty() && key.size() <= 1023 && key.front() != '/' && key.front() != '\\' &&
           key.find('\0') == std::string_view::npos && IsValidUtf8(key);
}

// Goes by the last extension alone, in any case: "Clip.MP4" gives video/mp4. The file is not
// opened, and an unknown or missing extension gives the generic binary type.
std::string ContentTypeFor(const std::filesystem::path& file) {
    std::string ext = Lower(file.extension().string());
    if (ext == ".mp4")
        return "video/mp4";
    if (ext == ".png")
        return "image/png";
    if (ext == ".jpg" || ext == ".jpeg")
        return "image/jpeg";
    if (ext == ".json")
        return "application/json";
    if (ext == ".txt")
        return "text/plain";
    if (ext == ".zip")
        return "application/zip";
    return "application/octet-stream";
}

OssClient::OssClient(std::string endpoint, OssCredentials credentials, OssClientOptions options)
    : m_endpoint(std::move(endpoint)),
      m_credentials(std::move(credentials)),
      m_options(std::move(options)) {}

OssClient::~OssClient() {
    Clear();
}

// Emptying the id and the secret also makes BuildRequest answer "no storage credentials" from then
// on. It takes no lock, so no request may be under construction on another thread.
void OssClient::Clear() {
    Wipe(m_credentials.accessKeyId);
    Wipe(m_credentials.accessKeySecret);
    Wipe(m_credentials.securityToken);
}

std::variant<HttpRequest, OssPutResult> OssClient::BuildPut(const std::string& bucket,
                                                            const std::string& key,
                                                            const std::filesystem::path& file,
                                                            oss::Clock::time_point now) const {
    // BuildRequest accepts an empty key as a request on the bucket itself, so an upload has to
    // refuse it here first.
    if (!IsValidObjectKey(key))
        return ClientError("invalid object key '" + key + "'");
    auto built =
        BuildRequest("PUT", bucket, key, {}, {{"Content-Type", ContentTypeFor(file)}}, now);
    // The file is attached after signing, which works because SignRequest covers the method,
    // names, headers and query but not the body.
    if (auto* request = std::get_if<HttpRequest>(&built))
        request->bodyFile = file;
    return built;
}

std::variant<HttpRequest, OssPutResult> OssClient::BuildRequest(
    const std::string& method, const std::string& bucket, const std::string& key,
    const Query& query, std::vector<HttpHeader> headers, oss::Clock::time_point now) const {
    if (!IsValidBucketName(bucket))
        return ClientError("invalid bucket name '" + bucket + "'");
    if (!key.empty() && !IsValidObjectKey(key))
        return ClientError("invalid object key '" + key + "'");
    if (m_credentials.accessKeyId.empty() || m_credentials.accessKeySecret.empty())
        return ClientError("no storage credentials");
    std::string url = m_options.scheme + "://" + bucket + "." + m_endpoint +
                      (key.empty() ? std::string("/") : KeyPath(key));
    // The address is checked before the query is appended and before anything is signed, so a
    // malformed endpoint or a refused plain http host ends here without a signature being made.
    auto parts = ParseUrl(url);
    if (!parts || (parts->scheme != "http" && parts->scheme != "https"))
        return ClientError("invalid storage address for endpoint '" + m_endpoint + "'");
    if (!MayCarryCredentials(url))
        return ClientError("refusing to send storage credentials over plain http to " +
                           parts->host);
    char separator = '?';
    // The URL carries encoded names and values, while the signer below gets the raw pairs. A
    // parameter without a value stays a bare name, so "uploads" gives "?uploads" with no equals
    // sign.
    for (const auto& [name, value] : query) {
        url += separator;
        url += PercentEncode(name, false);
        if (value)
            url += "=" + PercentEncode(*value, false);
        separator = '&';
    }

    HttpRequest request{.method = method, .url = url, .headers = std::move(headers)};
    bool v4 = m_options.signature == OssSignatureVersion::V4;
    // The date, the payload marker and the security token have to be in the list before it is
    // copied into the SignRequest, since the signature is computed from that copy. Only
    // Authorization, which holds the result, is added afterwards.
    request.headers.push_back(
        {"x-oss-date", v4 ? oss::Iso8601BasicDate(now) : oss::Rfc1123Date(now)});
    if (v4)
        request.headers.push_back({"x-oss-content-sha256", std::string(oss::kUnsignedPayload)});
    if (!m_credentials.securityToken.empty())
        request.headers.push_back({"x-oss-security-token", m_credentials.securityToken});

    oss::SignRequest sign{
        .method = method, .bucket = bucket, .key = key, .headers = request.headers, .query = query};
    std::string authorization;
    if (v4) {
        if (m_options.region.empty())
            return ClientError("V4 signing needs the region");
        authorization =
            oss::V4Authorization(m_credentials.accessKeyId, m_credentials.accessKeySecret,
                                 oss::SigningRegion(m_options.region), sign);
    } else {
        authorization =
            oss::V1Authorization(m_credentials.accessKeyId, m_credentials.accessKeySecret, sign);
    }
    request.headers.push_back({"Authorization", std::move(authorization)});
    return request;
}

OssPutResult OssClient::ReadAnswer(const HttpResponse& response) {
    OssPutResult r;
    r.status = response.status;
    r.requestId = std::string(response.Header("x-oss-request-id"));
    // Without an answer there is no status or service code to report, so the transport's error
    // text becomes a ClientError.
    if (!response.Answered())
        return ClientError(response.error);
    if (response.status >= 200 && response.status < 300 && response.Ok()) {
        r.kind = OssPutResult::Kind::Success;
        r.etag = std::string(response.Header("etag"));
        r.crc64 = std::string(response.Header("x-oss-hash-crc64ecma"));
        return r;
    }
    r.kind = OssPutResult::Kind::ServiceError;
    pugi::xml_document doc;
    // The error document is optional: an empty or unreadable body leaves code and message empty,
    // and the text is then just "storage answered 503" plus the request id if the header had one.
    if (!response.body.empty() && doc.load_buffer(response.body.data(), response.body.size(),
                                                  pugi::parse_default, pugi::encoding_utf8)) {
        pugi::xml_node error = doc.child("Error");
        r.code = error.child_value("Code");
        r.message = error.child_value("Message");
        // pugixml returns an empty string for a missing element, so the id taken from the header
        // is replaced only when the body really names one.
        if (const char* id = error.child_value("RequestId"); *id)
            r.requestId = id;
        r.hostId = error.child_value("HostId");
    }
    r.error = "storage answered " + std::to_string(response.status);
    if (!r.code.empty())
        r.error += " " + r.code;
    if (!r.message.empty())
        r.error += ": " + r.message;
    if (!r.requestId.empty())
        r.error += " (request " + r.requestId + ")";
    return r;
}

std::shared_ptr<HttpTransfer> OssClient::PutObject(const std::string& bucket,
                                                   const std::string& key,
                                                   const std::filesystem::path& file,
                                                   OssProgressFn onProgress,
                                                   OssResultFn onResult) const {
    // A request that cannot be built returns nullptr, yet onResult still gets the failure through
    // the dispatcher. Callers therefore must not read a null transfer as "no result will come".
    auto built = BuildPut(bucket, key, file, oss::Clock::now());
    if (auto* failure = std::get_if<OssPutResult>(&built)) {
        // Still delivered on the main thread, never from inside this call.
        auto result = std::make_shared<OssPutResult>(std::move(*failure));
        Dispatcher::Post([result, onResult = std::move(onResult)] {
            if (onResult)
                onResult(*result);
        });
        return nullptr;
    }
    std::error_code ec;
    std::uint64_t total = std::filesystem::file_size(file, ec);
    if (ec)
        total = 0;
    // Holds the last upload count passed on, so callbacks that bring no new bytes are dropped. It
    // starts empty rather than at zero, which lets a first report of 0 bytes through. An
    // unreadable file size shows as a total of 0.
    auto last = std::make_shared<std::optional<std::uint64_t>>();
    HttpProgressFn progress;
    if (onProgress) {
        progress = [onProgress = std::move(onProgress), total, last](const HttpProgress&,
                                                                     const HttpProgress& up) {
            if (*last == up.done)
                return;
            *last = up.done;
            onProgress(OssProgress{up.done, total});
        };
    }
    return Http::Send(std::move(std::get<HttpRequest>(built)), std::move(progress),
                      [onResult = std::move(onResult)](HttpResponse& response) {
                          OssPutResult result = ReadAnswer(response);
                          if (onResult)
                              onResult(result);
                      });
}

OssPutResult OssClient::PutObjectSync(const std::string& bucket, const std::string& key,
                                      const std::filesystem::path& file,
                                      const OssProgressFn& onProgress) const {
    auto built = BuildPut(bucket, key, file, oss::Clock::now());
    if (auto* failure = std::get_if<OssPutResult>(&built))
        return std::move(*failure);
    std::error_code ec;
    std::uint64_t total = std::filesystem::file_size(file, ec);
    if (ec)
        total = 0;
    std::optional<std::uint64_t> last;
    HttpProgressFn progress;
    if (onProgress) {
        // Capturing locals by reference is enough here, because they outlive the SendSync call
        // that uses the callback; PutObject has already returned by then and needs shared state
        // instead.
        progress = [&](const HttpProgress&, const HttpProgress& up) {
            if (last == up.done)
                return;
            last = up.done;
            onProgress(OssProgress{up.done, total});
        };
    }
    return ReadAnswer(Http::SendSync(std::get<HttpRequest>(built), progress));
}

}  // namespace holo
