// The storage's multipart upload: initiate, upload part, list parts, complete, abort, list
// uploads, with the service's answers and error codes.
//
// On disk, under DIR/multipart/<upload id>/: "upload.json" (bucket, key, content type, start
// time) and one file per part named "<number>-<MD5>-<CRC64>", each written under a temporary
// name and renamed into place, so what a killed server left is either a whole part or
// nothing. The object appears only on complete: the parts are joined into a file of the
// incoming folder, renamed over the object and recorded; then the upload's folder goes.
// Uploads older than their lifetime read as gone and are removed.
//
// Thread-safe: one lock per upload for part replacement, complete and abort.
#pragma once

#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "holo/devcloud/Server.h"

namespace holo::devcloud {

class Store;

struct MultipartReply {
    int status = 200;
    // Set for an error answer (the XML error body is the caller's).
    std::string code, message;
    std::string xml;
    std::vector<std::pair<std::string, std::string>> headers;
    // The request's body was not (wholly) read: the connection must close after the answer.
    bool bodyUnread = false;

    bool Failed() const { return !code.empty(); }
};

using QueryList = std::vector<std::pair<std::string, std::optional<std::string>>>;

class Multipart {
public:
    Multipart(std::filesystem::path dataDir, Store& store, std::chrono::seconds lifetime,
              std::function<Clock::time_point()> now);

    // Whether the request is one of the multipart calls (by method and sub-resource).
    static bool Handles(const std::string& method, const QueryList& query);
    // Bucket-level calls (list uploads) have no key.
    static bool IsBucketLevel(const std::string& method, const QueryList& query);

    // Removes expired uploads and what a killed server left half-written.
    void Sweep();

    // Serves a verified request: the bucket and key come from the signature check, `prefix`
    // is the caller's key prefix (lists show nothing outside it), `host` names the service.
    MultipartReply Serve(const httplib::Request& req, const QueryList& query,
                         const httplib::ContentReader* content, const std::string& bucket,
                         const std::string& key, const std::string& prefix,
                         const std::string& host);

private:
    struct Upload {
        std::string id, bucket, key, contentType;
        std::int64_t initiated = 0;  // seconds since the epoch
    };
    struct Part {
        int number = 0;
        std::uint64_t size = 0;
        std::string md5;  // upper-case hex
        std::string crc64;
        std::filesystem::path file;
        std::int64_t modified = 0;
    };

    MultipartReply Initiate(const httplib::Request& req, const std::string& bucket,
                            const std::string& key, bool urlEncoding);
    MultipartReply UploadPart(const httplib::Request& req, const httplib::ContentReader& content,
                              const std::string& bucket, const std::string& key,
                              const std::string& uploadId, const std::string& partNumber);
    MultipartReply ListParts(const QueryList& query, const std::string& bucket,
                             const std::string& key, const std::string& uploadId, bool urlEncoding);
    MultipartReply Complete(const httplib::Request& req, const httplib::ContentReader& content,
                            const std::string& bucket, const std::string& key,
                            const std::string& uploadId, const std::string& host, bool urlEncoding);
    MultipartReply Abort(const std::string& bucket, const std::string& key,
                         const std::string& uploadId);
    MultipartReply ListUploads(const QueryList& query, const std::string& bucket,
                               const std::string& prefix, bool urlEncoding);

    std::optional<Upload> Find(const std::string& uploadId, const std::string& bucket,
                               const std::string& key);
    std::optional<Upload> Read(const std::filesystem::path& folder);
    std::vector<Part> Parts(const std::string& uploadId);
    bool Expired(const Upload& upload) const;
    void Remove(const std::string& uploadId);
    std::shared_ptr<std::mutex> LockFor(const std::string& uploadId);
    std::filesystem::path Folder(const std::string& uploadId) const;

    std::filesystem::path m_dataDir;
    Store& m_store;
    std::chrono::seconds m_lifetime;
    std::function<Clock::time_point()> m_now;
    std::mutex m_mutex;
    std::map<std::string, std::weak_ptr<std::mutex>> m_locks;
};

}  // namespace holo::devcloud
