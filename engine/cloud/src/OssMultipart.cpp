// Index: checkpoint / requests and retries / resume / parts / run / worker job.
#include "holo/cloud/OssMultipart.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <pugixml.hpp>

#include <algorithm>
#include <random>
#include <sstream>

#include "holo/core/Dispatcher.h"
#include "holo/core/Json.h"
#include "holo/core/Log.h"
#include "holo/core/Strings.h"
#include "holo/io/Files.h"
#include "holo/io/Hash.h"

namespace holo {

namespace fs = std::filesystem;

namespace {

// The service's bounds: at most 10000 parts, each but the last at least 100 KiB.
constexpr int kMaxParts = 10000;
constexpr std::uint64_t kMinPartBytes = 100 * 1024;

// Leaves the service code empty, so a local failure or a cancel cannot be mistaken for the
// storage's "NoSuchUpload" in the callers that test for it.
OssPutResult Failure(std::string text) {
    OssPutResult r;
    r.kind = OssPutResult::Kind::ClientError;
    r.error = std::move(text);
    return r;
}

// The count is in the file system clock's own ticks, fit for comparing with an earlier value but
// not for showing as a date. A time that cannot be read gives 0.
std::int64_t FileTime(const fs::path& file) {
    std::error_code ec;
    auto t = fs::last_write_time(file, ec);
    return ec ? 0 : static_cast<std::int64_t>(t.time_since_epoch().count());
}

// An ETag without its quotes, upper case: the MD5 in hex for a part.
std::string EtagDigest(std::string_view etag) {
    // The result has to match ToHex(..., true) character for character, hence the upper case:
    // "\"9a0b\"" with its quotes and "9A0B" without them both come out as 9A0B.
    etag = Trim(etag);
    if (etag.size() >= 2 && etag.front() == '"' && etag.back() == '"')
        etag = etag.substr(1, etag.size() - 2);
    std::string out(etag);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Reads `size` bytes at `offset`; nothing when the file is shorter or unreadable.
std::optional<std::string> ReadRange(const fs::path& file, std::uint64_t offset,
                                     std::uint64_t size) {
    // Each call opens its own descriptor and reads with pread at an explicit offset, so parallel
    // workers share no file position.
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string bytes(size, '\0');
    std::uint64_t done = 0;
    // pread may deliver less than asked for, so the loop goes on from where the last read ended. A
    // size of 0 skips the loop and returns an empty string rather than nothing, which is what the
    // single part of an empty file needs.
    while (done < size) {
        ssize_t n =
            ::pread(fd, bytes.data() + done, size - done, static_cast<off_t>(offset + done));
        if (n <= 0)
            break;
        done += static_cast<std::uint64_t>(n);
    }
    ::close(fd);
    if (done != size)
        return std::nullopt;
    return bytes;
}

bool Retryable(const HttpResponse& response) {
    return !response.Answered() || response.status >= 500 || response.status == 429;
}

}  // namespace

// --- Checkpoint ---------------------------------------------------------------------------

fs::path OssCheckpoint::PathFor(const fs::path& file) {
    // Appends to the whole name and keeps the extension: "clip.mp4" gives "clip.mp4.upload", so
    // "clip.mp4" and "clip.png" in one folder do not share a checkpoint.
    fs::path out = file;
    out += ".upload";
    return out;
}

std::optional<OssCheckpoint> OssCheckpoint::Load(const fs::path& checkpoint) {
    std::error_code ec;
    if (!fs::is_regular_file(checkpoint, ec))
        return std::nullopt;
    auto text = ReadFileText(checkpoint);
    // Parsing is told not to throw and yields a discarded value for broken text, which then fails
    // the object test below. That way unreadable files, wrong versions and missing or mistyped
    // fields all end in the one handler.
    Json j = text ? Json::parse(*text, nullptr, false) : Json();
    try {
        if (!j.is_object() || j.value("version", 0) != 1)
            throw std::runtime_error("not an upload checkpoint");
        OssCheckpoint c;
        // at() throws when a field is absent, so any field added here as required makes existing
        // checkpoints of version 1 unreadable, and their uploads start again.
        c.endpoint = j.at("endpoint").get<std::string>();
        c.bucket = j.at("bucket").get<std::string>();
        c.key = j.at("key").get<std::string>();
        c.uploadId = j.at("uploadId").get<std::string>();
        c.fileSize = j.at("fileSize").get<std::uint64_t>();
        c.fileTime = j.at("fileTime").get<std::int64_t>();
        c.partBytes = j.at("partBytes").get<std::uint64_t>();
        for (const Json& p : j.at("parts"))
            c.parts.push_back({p.at("number").get<int>(), p.at("size").get<std::uint64_t>(),
                               p.at("etag").get<std::string>()});
        return c;
    } catch (const std::exception& e) {
        spdlog::warn("upload checkpoint {} ignored: {}", checkpoint.string(), e.what());
        return std::nullopt;
    }
}

// Rewrites the whole checkpoint each time. The caller has to keep the parts from changing
// meanwhile: the workers call this under m_mutex, and Run calls it before they start.
bool OssCheckpoint::Save(const fs::path& checkpoint) const {
    Json j = Json::object();
    j["version"] = 1;
    j["endpoint"] = endpoint;
    j["bucket"] = bucket;
    j["key"] = key;
    j["uploadId"] = uploadId;
    j["fileSize"] = fileSize;
    j["fileTime"] = fileTime;
    j["partBytes"] = partBytes;
    Json list = Json::array();
    for (const Part& p : parts) {
        Json part = Json::object();
        part["number"] = p.number;
        part["size"] = p.size;
        part["etag"] = p.etag;
        list.push_back(std::move(part));
    }
    j["parts"] = std::move(list);
    std::string text = j.dump();
    return WriteFileAtomic(
        checkpoint, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// The content itself is not compared here. Resume does that part by part with the MD5, for the
// parts the storage lists.
bool OssCheckpoint::Describes(const fs::path& file) const {
    std::error_code ec;
    std::uint64_t size = fs::file_size(file, ec);
    return !ec && size == fileSize && FileTime(file) == fileTime;
}

// --- Requests and retries -----------------------------------------------------------------

OssMultipartUpload::OssMultipartUpload(const OssClient& client, std::string bucket, std::string key,
                                       fs::path file, fs::path checkpoint,
                                       OssMultipartSettings settings)
    : m_client(client),
      m_bucket(std::move(bucket)),
      m_key(std::move(key)),
      m_file(std::move(file)),
      m_checkpointPath(std::move(checkpoint)),
      m_settings(settings) {
    // At least one worker and one try are needed for anything to be sent: a parallel of 0 becomes
    // 1 and 40 becomes 16, while maxAttempts of 0 would skip the loop in Send altogether.
    m_settings.parallel = std::clamp(m_settings.parallel, 1, 16);
    m_settings.maxAttempts = std::max(1, m_settings.maxAttempts);
}

void OssMultipartUpload::Cancel() {
    // The flag is set first and the lock taken before notifying. Otherwise the notification could
    // fall between Wait's test of the flag and its sleep, and the back-off would run to its end.
    // Nothing resets the flag, so this object cannot upload again after a cancel.
    m_cancel = true;
    std::lock_guard lock(m_mutex);
    m_wake.notify_all();
}

OssUploadReport OssMultipartUpload::Report() const {
    std::lock_guard lock(m_mutex);
    return m_report;
}

// Returns false when cancelled, true when the delay has passed. The predicate keeps a spurious
// wake-up from cutting the back-off short. It locks m_mutex, so the caller must not hold it.
bool OssMultipartUpload::Wait(std::chrono::milliseconds delay) {
    std::unique_lock lock(m_mutex);
    m_wake.wait_for(lock, delay, [this] { return m_cancel.load(); });
    return !m_cancel;
}

OssPutResult OssMultipartUpload::Send(const std::string& method, const OssClient::Query& query,
                                      std::vector<HttpHeader> headers, std::string body,
                                      HttpResponse* answer, bool countBytes) {
    // One generator per thread, so parallel parts draw their jitter without a lock.
    thread_local std::mt19937 random{std::random_device{}()};
    OssPutResult result = Failure("cancelled");
    // The tries count failures in a row: a part acknowledged meanwhile shows the network works,
    // so a long upload over a network that keeps dropping never runs out of them.
    std::uint64_t acknowledged = m_acks;
    for (int attempt = 1; attempt <= m_settings.maxAttempts; ++attempt) {
        // Any worker's acknowledged part resets the count for this request as well. If try 4
        // failed and another part got through during the back-off, the next try counts as 1
        // instead of 5, and a further failure waits the first delay again.
        if (m_acks != acknowledged) {
            acknowledged = m_acks;
            attempt = 1;
        }
        if (m_cancel)
            return Failure("cancelled");
        // Built afresh for each try because the date is part of the signature and would grow stale
        // over long back-offs. Headers and body are copied, not moved, since a later try needs
        // them again.
        auto built =
            m_client.BuildRequest(method, m_bucket, m_key, query, headers, oss::Clock::now());
        // A request that cannot be built would fail the same way next time, so it is not retried.
        if (auto* failure = std::get_if<OssPutResult>(&built))
            return std::move(*failure);
        HttpRequest& request = std::get<HttpRequest>(built);
        request.body = body;
        std::uint64_t sent = 0;
        HttpResponse response = Http::SendSync(
            request, [&](const HttpProgress&, const HttpProgress& up) { sent = up.done; });
        // A successful try counts the full body, a failed one the bytes last reported by the
        // transport. A 1000-byte part cut after 400 and then sent whole adds 1400.
        if (countBytes) {
            std::lock_guard lock(m_mutex);
            m_report.bytesSent += response.Ok() ? body.size() : sent;
        }
        result = OssClient::ReadAnswer(response);
        // The last response is handed out on failure too, so the caller can look at it. After a
        // cancel or a build failure, `answer` is left untouched.
        if (result.Ok() || !Retryable(response) || attempt == m_settings.maxAttempts) {
            if (answer)
                *answer = std::move(response);
            return result;
        }
        // Full back-off doubles per try up to the cap; the jitter spreads parallel parts.
        std::chrono::milliseconds delay = std::min<std::chrono::milliseconds>(
            m_settings.maxDelay, m_settings.firstDelay * (1L << std::min(attempt - 1, 20)));
        // With the default settings the delays are 500, 1000, 2000, 4000 and then 8000 ms, and the
        // wait is drawn from the upper half: 1000 to 2000 ms after the third try. Eight tries have
        // seven waits, at most 31.5 seconds together. The shift is limited to 20 so that a large
        // maxAttempts cannot overflow it.
        std::uniform_int_distribution<long long> jitter(delay.count() / 2, delay.count());
        std::chrono::milliseconds wait(jitter(random));
        {
            std::lock_guard lock(m_mutex);
            ++m_report.retries;
        }
        spdlog::warn("storage {} of {} failed ({}); try {} of {} in {} ms", method, m_key,
                     result.error, attempt + 1, m_settings.maxAttempts, wait.count());
        // The lock taken for the retry count has to be released by now, because Wait takes the
        // same mutex.
        if (!Wait(wait))
            return Failure("cancelled");
    }
    return result;
}

// A failed write is only logged: it costs the ability to resume, not the upload that is running.
void OssMultipartUpload::SaveCheckpoint(const OssCheckpoint& checkpoint) {
    if (!m_checkpointPath.empty() && !checkpoint.Save(m_checkpointPath))
        spdlog::warn("upload checkpoint {} could not be written", m_checkpointPath.string());
}

void OssMultipartUpload::Abort(const OssCheckpoint& checkpoint) {
    // A best effort: the upload failed already. Without the abort the storage still expires it.
    OssMultipartSettings saved = m_settings;
    // Send reads maxAttempts from the settings, so they are lowered for this one call and put
    // back. This takes no lock and relies on the workers being joined, which holds where Run calls
    // it, after UploadParts has returned.
    m_settings.maxAttempts = std::min(m_settings.maxAttempts, 2);
    OssPutResult r = Send("DELETE", {{"uploadId", checkpoint.uploadId}}, {}, {}, nullptr, false);
    m_settings = saved;
    std::error_code ec;
    // An upload the storage no longer knows counts as aborted. When the abort fails, the
    // checkpoint stays, and a later Run can still resume from it.
    if (r.Ok() || r.code == "NoSuchUpload") {
        spdlog::info("multipart upload of {} aborted", m_key);
        if (!m_checkpointPath.empty())
            fs::remove(m_checkpointPath, ec);
    } else {
        spdlog::warn("multipart upload of {} could not be aborted: {}", m_key, r.error);
    }
}

// --- Resume -------------------------------------------------------------------------------

// Lists the parts the storage holds for the checkpoint's upload and keeps those whose size and
// MD5 match the file; false when the upload is gone (start again) or cannot be listed.
bool OssMultipartUpload::Resume(OssCheckpoint& checkpoint, std::vector<bool>& done,
                                OssPutResult& failure) {
    std::vector<OssCheckpoint::Part> listed;
    std::string marker;
    // Each page continues from the marker of the one before. The limit ends the loop even if the
    // answers keep saying they are truncated; parts that were not listed by then are simply sent
    // again.
    for (int page = 0; page < 100; ++page) {
        OssClient::Query query{{"uploadId", checkpoint.uploadId}};
        if (!marker.empty())
            query.emplace_back("part-number-marker", marker);
        HttpResponse answer;
        OssPutResult r = Send("GET", query, {}, {}, &answer, false);
        // Run decides by this failure's code: "NoSuchUpload" leads to a fresh start, anything else
        // ends the run with the checkpoint kept. Both returns of false come before `done` is
        // touched, so a fresh start finds it all false.
        if (!r.Ok()) {
            failure = r;
            return false;
        }
        pugi::xml_document doc;
        if (!doc.load_buffer(answer.body.data(), answer.body.size())) {
            failure = Failure("the storage's part list cannot be read");
            return false;
        }
        pugi::xml_node result = doc.child("ListPartsResult");
        for (pugi::xml_node p : result.children("Part")) {
            listed.push_back({std::atoi(p.child_value("PartNumber")),
                              std::strtoull(p.child_value("Size"), nullptr, 10),
                              p.child_value("ETag")});
        }
        if (std::string_view(result.child_value("IsTruncated")) != "true")
            break;
        marker = result.child_value("NextPartNumberMarker");
    }
    // The saved part list is dropped in favour of the storage's own, so a part acknowledged just
    // before a crash but not yet in the checkpoint is still found.
    checkpoint.parts.clear();
    int parts = static_cast<int>(done.size());
    for (const auto& p : listed) {
        // The number comes from the answer and indexes `done`, so it is checked first. The check
        // also keeps the subtraction below from wrapping, as part numbers up to `parts` start
        // within the file.
        if (p.number < 1 || p.number > parts)
            continue;
        std::uint64_t offset = static_cast<std::uint64_t>(p.number - 1) * checkpoint.partBytes;
        // The last part is the remainder: with 1048576-byte parts and a file of 2621440 bytes,
        // part 3 starts at 2097152 and has 524288 bytes.
        std::uint64_t size = std::min(checkpoint.partBytes, checkpoint.fileSize - offset);
        if (p.size != size)
            continue;
        auto bytes = ReadRange(m_file, offset, size);
        if (!bytes || EtagDigest(p.etag) != ToHex(Md5(*bytes), true))
            continue;
        // Both records have to change together: `done` keeps the part out of the work list, and
        // checkpoint.parts puts it into the final complete request. Parts skipped above are in
        // neither and get sent again.
        done[p.number - 1] = true;
        checkpoint.parts.push_back(p);
    }
    return true;
}

// --- Parts --------------------------------------------------------------------------------

OssPutResult OssMultipartUpload::UploadParts(const std::vector<Plan>& todo,
                                             OssCheckpoint& checkpoint,
                                             const OssProgressFn& onProgress) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    OssPutResult failure;
    auto work = [&] {
        while (!failed && !m_cancel) {
            std::size_t i = next++;
            if (i >= todo.size())
                return;
            const Plan& part = todo[i];
            auto bytes = ReadRange(m_file, part.offset, part.size);
            OssPutResult r;
            if (!bytes) {
                r = Failure("cannot read part " + std::to_string(part.number) + " of " +
                            m_file.string());
            } else {
                // The digest is used twice: in Base64 as Content-MD5, with which the storage can
                // check what it received, and in hex to compare with the ETag it returns. It has
                // to be taken before the bytes are moved into Send.
                const Md5Digest digest = Md5(*bytes);
                const std::string md5 = ToHex(digest, true);
                r = Send("PUT",
                         {{"partNumber", std::to_string(part.number)},
                          {"uploadId", checkpoint.uploadId}},
                         {{"Content-Type", "application/octet-stream"},
                          {"Content-MD5", Base64Encode(digest)}},
                         std::move(*bytes), nullptr, true);
                if (r.Ok() && EtagDigest(r.etag) != md5)
                    r = Failure("the storage acknowledged part " + std::to_string(part.number) +
                                " with an ETag that is not its MD5");
            }
            // Held to the end of the pass: the report, the part list, the checkpoint file and
            // progress all change under it. onProgress therefore runs with m_mutex locked and must
            // not call Report() or Cancel() on this upload, which lock it too.
            std::lock_guard lock(m_mutex);
            if (!r.Ok()) {
                // Only the first failure is kept. A later one may be a mere consequence, and the
                // caller gets a single result.
                if (!failed.exchange(true))
                    failure = r;
                m_wake.notify_all();
                return;
            }
            ++m_report.partsSent;
            ++m_acks;
            // The part is recorded and saved before progress is reported, so a run that ends right
            // after the callback has already tried to store it.
            checkpoint.parts.push_back({part.number, part.size, r.etag});
            SaveCheckpoint(checkpoint);
            m_acknowledged += part.size;
            if (onProgress)
                onProgress(OssProgress{m_acknowledged, m_total});
        }
    };
    std::vector<std::thread> threads;
    // The calling thread is one of the workers: three in parallel means two extra threads. With
    // nothing left to send, none is started, work() returns at once and the result is a success,
    // so Run goes straight on to the complete request.
    int count = std::min<int>(m_settings.parallel, static_cast<int>(todo.size()));
    for (int t = 1; t < count; ++t) threads.emplace_back(work);
    work();
    // The workers use this function's locals by reference, so they have to end before it returns.
    // The join also makes reading `failure` below possible without the lock.
    for (auto& t : threads) t.join();
    if (failed)
        return failure;
    if (m_cancel)
        return Failure("cancelled");
    OssPutResult ok;
    ok.kind = OssPutResult::Kind::Success;
    return ok;
}

// --- Run ----------------------------------------------------------------------------------

// A complete whose answer was lost (the connection cut after the storage acted) is retried and
// finds the upload gone: the object then stands under the key with the ETag of these parts.
bool OssMultipartUpload::CompletedMeanwhile(const std::vector<OssCheckpoint::Part>& parts) {
    // The expected ETag is the MD5 over the parts' binary digests joined together, followed by a
    // dash and the part count. Each pair of hex digits becomes one byte, so three parts give 48
    // bytes and the suffix "-3". The order matters: the caller has to pass the parts sorted by
    // number.
    std::string digests;
    for (const auto& p : parts) {
        std::string hex = EtagDigest(p.etag);
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            digests.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    std::string expected = ToHex(Md5(digests), true) + "-" + std::to_string(parts.size());
    HttpResponse answer;
    OssPutResult head = Send("HEAD", {}, {}, {}, &answer, false);
    bool done = head.Ok() && EtagDigest(answer.Header("etag")) == expected;
    if (done)
        spdlog::info("multipart upload of {}: the storage had completed it already", m_key);
    return done;
}

OssPutResult OssMultipartUpload::Run(const OssProgressFn& onProgress) {
    std::error_code ec;
    const std::uint64_t size = fs::file_size(m_file, ec);
    if (ec)
        return Failure("cannot read " + m_file.string() + ": " + ec.message());
    std::uint64_t partBytes = std::max(m_settings.partBytes, kMinPartBytes);
    // Raises the part size when the file would need too many parts. A 20 GiB file would make 20480
    // parts of 1 MiB; rounding 21474836480 / 10000 up gives 2147484 bytes and exactly 10000 parts.
    partBytes = std::max<std::uint64_t>(partBytes, (size + kMaxParts - 1) / kMaxParts);
    // An empty file still gets one part, of zero bytes, so that there is something to complete.
    const int parts =
        static_cast<int>(std::max<std::uint64_t>(1, (size + partBytes - 1) / partBytes));
    {
        std::lock_guard lock(m_mutex);
        m_report = OssUploadReport{};
        m_report.parts = parts;
        m_total = size;
        m_acknowledged = 0;
    }

    OssCheckpoint checkpoint;
    std::vector<bool> done(static_cast<std::size_t>(parts), false);
    bool resumed = false;
    if (!m_checkpointPath.empty()) {
        auto saved = OssCheckpoint::Load(m_checkpointPath);
        // The part size has to match as well: a part number stands for an offset only together
        // with it, so a checkpoint made with other settings cannot be mapped onto this plan.
        if (saved && saved->Describes(m_file) && saved->bucket == m_bucket && saved->key == m_key &&
            saved->partBytes == partBytes && !saved->uploadId.empty()) {
            OssPutResult failure;
            checkpoint = *saved;
            if (Resume(checkpoint, done, failure)) {
                resumed = true;
            } else if (failure.code != "NoSuchUpload") {
                // Cannot tell what the storage has now; the checkpoint stays for a later try.
                return failure;
            }
        }
    }
    if (resumed) {
        std::lock_guard lock(m_mutex);
        m_report.resumed = true;
        m_report.partsReused = static_cast<int>(checkpoint.parts.size());
        // Parts already stored count as acknowledged from the start, so progress begins at their
        // total instead of at 0.
        for (const auto& p : checkpoint.parts) m_acknowledged += p.size;
        spdlog::info("resuming the upload of {}: {} of {} parts ({} bytes) already stored", m_key,
                     checkpoint.parts.size(), parts, m_acknowledged);
    } else {
        HttpResponse answer;
        // The object's content type is given here, with the start of the upload; the parts
        // themselves go as plain binary data.
        OssPutResult r = Send("POST", {{"uploads", std::nullopt}},
                              {{"Content-Type", ContentTypeFor(m_file)}}, {}, &answer, false);
        if (!r.Ok())
            return r;
        pugi::xml_document doc;
        // The parse result needs no test: a body that cannot be read has no UploadId element, and
        // the empty id is caught below.
        doc.load_buffer(answer.body.data(), answer.body.size());
        checkpoint = OssCheckpoint{};
        checkpoint.uploadId = doc.child("InitiateMultipartUploadResult").child_value("UploadId");
        if (checkpoint.uploadId.empty())
            return Failure("the storage answered the multipart start without an upload id");
        checkpoint.endpoint = m_client.Endpoint();
        checkpoint.bucket = m_bucket;
        checkpoint.key = m_key;
        checkpoint.fileSize = size;
        checkpoint.fileTime = FileTime(m_file);
        checkpoint.partBytes = partBytes;
        // Saved before the first part goes out, so a run that is killed early leaves the upload id
        // behind and the next one can find its parts.
        SaveCheckpoint(checkpoint);
    }
    if (onProgress) {
        std::lock_guard lock(m_mutex);
        onProgress(OssProgress{m_acknowledged, m_total});
    }

    std::vector<Plan> todo;
    for (int n = 1; n <= parts; ++n)
        if (!done[static_cast<std::size_t>(n - 1)]) {
            std::uint64_t offset = static_cast<std::uint64_t>(n - 1) * partBytes;
            todo.push_back({n, offset, std::min(partBytes, size - offset)});
        }
    OssPutResult r = UploadParts(todo, checkpoint, onProgress);
    if (!r.Ok()) {
        // A cancelled run leaves the upload and its checkpoint in place for a later resume; any
        // other failure gives both up, as far as the abort succeeds.
        if (!m_cancel)
            Abort(checkpoint);
        return r;
    }

    // Parts were appended in the order they were acknowledged, say 2, 1, 3. The complete request
    // lists them by ascending number, and CompletedMeanwhile depends on the same order.
    auto list = checkpoint.parts;
    std::sort(list.begin(), list.end(),
              [](const auto& a, const auto& b) { return a.number < b.number; });
    std::ostringstream xml;
    xml << "<CompleteMultipartUpload>";
    for (const auto& p : list)
        xml << "<Part><PartNumber>" << p.number << "</PartNumber><ETag>" << p.etag
            << "</ETag></Part>";
    xml << "</CompleteMultipartUpload>";
    HttpResponse answer;
    r = Send("POST", {{"uploadId", checkpoint.uploadId}}, {{"Content-Type", "application/xml"}},
             xml.str(), &answer, false);
    // "NoSuchUpload" alone does not prove success, since the upload may also have been aborted or
    // expired. Only a stored object with the expected ETag turns it into one.
    if (!r.Ok() && r.code == "NoSuchUpload" && CompletedMeanwhile(list))
        r = OssPutResult{.kind = OssPutResult::Kind::Success, .status = 200};
    if (!r.Ok()) {
        if (!m_cancel)
            Abort(checkpoint);
        return r;
    }
    pugi::xml_document doc;
    // The ETag of the finished object is taken from the answer's body; when the body names none,
    // the one ReadAnswer took from the header stays.
    if (doc.load_buffer(answer.body.data(), answer.body.size()))
        if (const char* etag = doc.child("CompleteMultipartUploadResult").child_value("ETag");
            *etag)
            r.etag = etag;
    if (!m_checkpointPath.empty())
        fs::remove(m_checkpointPath, ec);
    OssUploadReport report = Report();
    spdlog::info(
        "multipart upload of {} complete: {} parts, {} sent, {} reused, {} retries, {} "
        "part bytes sent",
        m_key, report.parts, report.partsSent, report.partsReused, report.retries,
        report.bytesSent);
    return r;
}

// --- Worker job ---------------------------------------------------------------------------

struct OssUploadJob::State {
    // Declared before `upload`, which keeps only a reference to the client: members are destroyed
    // in reverse order, so the client goes last.
    std::shared_ptr<const OssClient> client;
    std::unique_ptr<OssMultipartUpload> upload;
    OssProgressFn onProgress;
    OssResultFn onResult;
    std::atomic<bool> cancelled{false};
    // True while a progress delivery is queued, which keeps a fast upload from flooding the main
    // thread with one post per part.
    std::atomic<bool> progressPosted{false};
    std::atomic<std::uint64_t> done{0}, total{0};
    // Starts at a value no real count reaches, so a first progress of 0 bytes still differs from
    // it and is delivered.
    std::uint64_t delivered = UINT64_MAX;  // main thread
    std::mutex mutex;
    std::condition_variable finishedCv;
    bool finished = false;

    // Main thread.
    void Deliver() {
        std::uint64_t d = done;
        if (onProgress && d != delivered) {
            delivered = d;
            onProgress(OssProgress{d, total});
        }
    }
};

std::shared_ptr<OssUploadJob> OssUploadJob::Start(std::shared_ptr<const OssClient> client,
                                                  std::string bucket, std::string key,
                                                  fs::path file, fs::path checkpoint,
                                                  OssMultipartSettings settings,
                                                  OssProgressFn onProgress, OssResultFn onResult) {
    auto job = std::shared_ptr<OssUploadJob>(new OssUploadJob());
    auto state = std::make_shared<State>();
    // Dereferences `client` before it is moved into the state below; the other order would
    // dereference an empty pointer.
    state->upload =
        std::make_unique<OssMultipartUpload>(*client, std::move(bucket), std::move(key),
                                             std::move(file), std::move(checkpoint), settings);
    state->client = std::move(client);
    state->onProgress = std::move(onProgress);
    state->onResult = std::move(onResult);
    job->m_state = state;
    // The thread is detached and owns a reference to the state, so destroying the job does not
    // pull the upload or the client from under it.
    std::thread([state] {
        pthread_setname_np(pthread_self(), "holo-oss-upload");
        std::weak_ptr<State> weak = state;
        auto result = std::make_shared<OssPutResult>(state->upload->Run([&](const OssProgress& p) {
            // The numbers are stored before the flag is tested, and the main thread clears the
            // flag before it reads them. An update that finds a post still pending is thus picked
            // up by that post, and one that comes later queues its own.
            state->done = p.transferred;
            state->total = p.total;
            if (!state->progressPosted.exchange(true))
                Dispatcher::Post([weak] {
                    if (auto s = weak.lock()) {
                        s->progressPosted = false;
                        if (!s->cancelled)
                            s->Deliver();
                    }
                });
        }));
        // Holds the state strongly, so the result arrives even when the worker has already ended.
        // The extra Deliver() brings out the final progress before the result. The cancel flag is
        // tested at delivery, so a result already queued is dropped as well.
        Dispatcher::Post([state, result] {
            if (state->cancelled)
                return;
            state->Deliver();
            if (state->onResult)
                state->onResult(*result);
        });
        // Set after the result is posted: once WaitFinished returns true the result is queued for
        // the main thread, but not necessarily delivered.
        std::lock_guard lock(state->mutex);
        state->finished = true;
        state->finishedCv.notify_all();
    }).detach();
    return job;
}

// Does not wait for the worker, which may still be inside a request. It ends on its own, working
// on the state it shares.
OssUploadJob::~OssUploadJob() {
    Cancel();
}

void OssUploadJob::Cancel() {
    if (!m_state)
        return;
    // Set before the upload is stopped, so the "cancelled" result that Run then returns is not
    // passed to onResult.
    m_state->cancelled = true;
    m_state->upload->Cancel();
}

bool OssUploadJob::WaitFinished(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_state->mutex);
    // Returns false on time-out. The predicate covers a worker that ended before the call, whose
    // notification would otherwise be missed. It does not cancel anything itself.
    return m_state->finishedCv.wait_for(lock, timeout, [this] { return m_state->finished; });
}

OssUploadReport OssUploadJob::Report() const {
    return m_state->upload->Report();
}

}  // namespace holo
