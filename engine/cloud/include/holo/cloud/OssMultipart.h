// Multipart upload of a large file: initiate, parts (a few at a time, each retried), complete;
// abort when it finally fails. The upload id and the acknowledged parts are kept in a checkpoint
// file, so an upload cut short (the app killed, the network gone) resumes where it stopped:
// the parts the storage already lists, and whose ETag is the MD5 of the same bytes here, are
// not sent again.
//
// Retried with exponential back-off and jitter: no answer (connection refused or cut, time-out),
// 5xx and throttling (429) answers. Never a 4xx: the storage meant it.
//
// Run() works on the calling thread (parts on threads of its own) and calls onProgress from
// them, serialised; OssUploadJob runs it on a worker and hands progress and the result to the
// main thread. The checkpoint holds no secret: credentials stay in the client.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "holo/cloud/OssClient.h"

namespace holo {

struct OssMultipartSettings {
    // Files larger than this go in parts; smaller ones keep the single put.
    std::uint64_t thresholdBytes = 5ull << 20;
    std::uint64_t partBytes = 1ull << 20;
    int parallel = 3;
    // Tries of one request in a row without any part acknowledged meanwhile, the first included.
    int maxAttempts = 8;
    std::chrono::milliseconds firstDelay{500};
    std::chrono::milliseconds maxDelay{8000};
};

// What an upload did, for logs, tests and benchmarks.
struct OssUploadReport {
    int parts = 0;
    int partsReused = 0;          // listed by the storage and verified: not sent again
    int partsSent = 0;            // acknowledged in this run
    int retries = 0;              // requests sent again after a retryable failure
    std::uint64_t bytesSent = 0;  // part bytes put on the wire, retries included
    bool resumed = false;
};

// The file beside an upload's file that lets a later run resume it.
struct OssCheckpoint {
    struct Part {
        int number = 0;
        std::uint64_t size = 0;
        std::string etag;  // as the storage answered, quotes included
    };
    std::string endpoint;
    std::string bucket;
    std::string key;
    std::string uploadId;
    std::uint64_t fileSize = 0;
    std::int64_t fileTime = 0;  // modification time, in the file system's ticks
    std::uint64_t partBytes = 0;
    std::vector<Part> parts;  // acknowledged ones, any order

    // "<file>.upload" beside the file.
    static std::filesystem::path PathFor(const std::filesystem::path& file);
    // Nothing when missing or unreadable (logged).
    static std::optional<OssCheckpoint> Load(const std::filesystem::path& checkpoint);
    // Written under a temporary name and renamed into place.
    bool Save(const std::filesystem::path& checkpoint) const;
    // Whether it was made for this very file (size and modification time).
    bool Describes(const std::filesystem::path& file) const;
};

class OssMultipartUpload {
public:
    // `client` must outlive Run(). An empty `checkpoint` path keeps none.
    OssMultipartUpload(const OssClient& client, std::string bucket, std::string key,
                       std::filesystem::path file, std::filesystem::path checkpoint,
                       OssMultipartSettings settings = {});

    // Uploads the file; the result of the complete (or of the failure). Progress is the bytes
    // the storage acknowledged, parts it already had included.
    OssPutResult Run(const OssProgressFn& onProgress = {});
    // Stops at the next request or back-off; the checkpoint stays for a later resume. Any thread.
    void Cancel();
    bool Cancelled() const { return m_cancel; }
    OssUploadReport Report() const;

private:
    struct Plan {
        int number;
        std::uint64_t offset;
        std::uint64_t size;
    };
    OssPutResult Send(const std::string& method, const OssClient::Query& query,
                      std::vector<HttpHeader> headers, std::string body, HttpResponse* answer,
                      bool countBytes);
    bool Resume(OssCheckpoint& checkpoint, std::vector<bool>& done, OssPutResult& failure);
    OssPutResult UploadParts(const std::vector<Plan>& todo, OssCheckpoint& checkpoint,
                             const OssProgressFn& onProgress);
    bool Wait(std::chrono::milliseconds delay);
    void SaveCheckpoint(const OssCheckpoint& checkpoint);
    void Abort(const OssCheckpoint& checkpoint);
    bool CompletedMeanwhile(const std::vector<OssCheckpoint::Part>& parts);

    const OssClient& m_client;
    std::string m_bucket, m_key;
    std::filesystem::path m_file, m_checkpointPath;
    OssMultipartSettings m_settings;
    std::atomic<bool> m_cancel{false};
    std::atomic<std::uint64_t> m_acks{0};  // parts acknowledged so far
    mutable std::mutex m_mutex;            // the report, the checkpoint, progress
    std::condition_variable m_wake;
    OssUploadReport m_report;
    std::uint64_t m_acknowledged = 0, m_total = 0;
};

// A multipart upload on its own worker thread ("holo-oss-upload"); progress (at most once
// per frame) and the result arrive on the main thread, the result last. Destroying the job
// cancels it; no callback runs afterwards.
class OssUploadJob {
public:
    static std::shared_ptr<OssUploadJob> Start(std::shared_ptr<const OssClient> client,
                                               std::string bucket, std::string key,
                                               std::filesystem::path file,
                                               std::filesystem::path checkpoint,
                                               OssMultipartSettings settings,
                                               OssProgressFn onProgress, OssResultFn onResult);
    ~OssUploadJob();
    void Cancel();
    // Waits up to `timeout` for the worker to end (after Cancel, for a clean exit).
    bool WaitFinished(std::chrono::milliseconds timeout);
    OssUploadReport Report() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

}  // namespace holo
