// Index: helpers / dispatch / initiate / parts / list parts / complete / abort / list uploads /
// upload folders.
#include "Multipart.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <set>
#include <sstream>

#include "Crc64.h"
#include "Store.h"
#include "holo/core/Json.h"
#include "holo/core/Log.h"
#include "holo/core/Strings.h"
#include "holo/io/Files.h"
#include "holo/io/Hash.h"
#include "holo/io/HttpUrl.h"

namespace holo::devcloud {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// --- Helpers ------------------------------------------------------------------------------

namespace {

// Checked when a part arrives. Part file names hold the number in five digits, and 10000 still
// fits; a limit above 99999 would push the first dash past index 5, where Parts expects it.
constexpr int kMaxPartNumber = 10000;
// 5,368,709,120 bytes. The ull suffix matters, because 5 << 30 does not fit a 32-bit int.
constexpr std::uint64_t kMaxPartSize = 5ull << 30;
// 102,400 bytes. Complete applies it to the chosen parts except the last; UploadPart accepts
// smaller ones, since it cannot know which part will be last.
constexpr std::uint64_t kMinPartSize = 100 * 1024;
// 2,097,152 bytes. Complete collects the part list in memory before parsing it, so this bounds
// what one request can take up.
constexpr std::size_t kMaxCompleteBody = 2 << 20;
// Both the default page size and the ceiling of the two list calls: a larger max-parts or
// max-uploads is lowered to it, not refused.
constexpr int kMaxListed = 1000;

// Gives two upper-case hex digits per byte, so 16 bytes make the 32-digit upload id that Find
// insists on. It repeats until RAND_bytes reports success, because on failure the buffer would
// hold plain zeros.
std::string RandomHex(std::size_t bytes) {
    std::vector<std::uint8_t> raw(bytes);
    while (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1) {
    }
    return ToHex(raw, true);
}

// The first entry of that name wins. A null result means the name is absent, while a pointer to an
// empty optional means it is there without a value, as in "?uploads". The pointer refers into
// `query` and is good no longer than that list.
const std::optional<std::string>* FindQuery(const QueryList& query, std::string_view name) {
    for (const auto& [n, v] : query)
        if (n == name)
            return &v;
    return nullptr;
}

// Absent, valueless and empty all come out as "". Where mere presence counts, use FindQuery.
std::string QueryValue(const QueryList& query, std::string_view name) {
    auto* v = FindQuery(query, name);
    return v && *v ? **v : std::string();
}

// Leaves bodyUnread alone: a caller that answers before the request's body was read has to set it
// on the result.
MultipartReply Error(int status, std::string code, std::string message) {
    MultipartReply r;
    r.status = status;
    r.code = std::move(code);
    r.message = std::move(message);
    return r;
}

// One answer for an id that is malformed, unknown, expired or belongs to another bucket or key, so
// the caller cannot tell these cases apart.
MultipartReply NoSuchUpload() {
    return Error(404, "NoSuchUpload",
                 "The specified upload does not exist. The upload ID may be invalid, or the "
                 "upload may have been aborted or completed.");
}

// Formats in UTC; the input has whole seconds, so the milliseconds are the fixed text ".000". 0
// gives 1970-01-01T00:00:00.000Z. gmtime_r fills a local struct, where gmtime would share one
// between the server's threads.
std::string IsoMillis(std::int64_t seconds) {
    std::time_t s = static_cast<std::time_t>(seconds);
    std::tm p{};
    gmtime_r(&s, &p);
    char buffer[40];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S.000Z", &p);
    return buffer;
}

// Unix time of the last change, found through the file's age: a file written 5 seconds ago by the
// file clock becomes the system clock's now minus 5 seconds. An unreadable time gives 0, which
// lists as 1970.
std::int64_t ModifiedSeconds(const fs::path& file) {
    std::error_code ec;
    auto t = fs::last_write_time(file, ec);
    if (ec)
        return 0;
    // The file clock and the system clock differ by a constant (GCC 12 has no clock_cast).
    auto system = std::chrono::system_clock::now() +
                  std::chrono::duration_cast<std::chrono::system_clock::duration>(
                      t - fs::file_time_type::clock::now());
    return std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count();
}

// Raw format adds no indentation or line breaks. The declaration comes from Root; pugixml would
// otherwise write a default one of its own.
std::string Xml(const pugi::xml_document& doc) {
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw);
    return out.str();
}

// Appends the declaration before the root element, as XML requires it to come first. The returned
// node is a handle into `doc`, so `doc` must outlive it.
pugi::xml_node Root(pugi::xml_document& doc, const char* name) {
    auto decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    return doc.append_child(name);
}

// pugixml escapes characters such as & and < when the document is saved, so callers pass plain
// text.
void Add(pugi::xml_node parent, const char* name, const std::string& value) {
    parent.append_child(name).text() = value.c_str();
}

// An ETag as written in a request: quotes optional, any case.
std::string EtagDigest(std::string_view etag) {
    // Trimming comes first, or a space outside the quotes would hide them from the check below.
    // The result is upper-case to match the MD5 in the part file names: "ab12" in quotes becomes
    // AB12.
    etag = Trim(etag);
    if (etag.size() >= 2 && etag.front() == '"' && etag.back() == '"')
        etag = etag.substr(1, etag.size() - 2);
    std::string out(etag);
    // toupper is undefined for negative values, which a plain char above 127 can be; hence the
    // detour through unsigned char.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// The whole text must be a number that fits an int: "", "12a", " 5" and "+5" give nothing, and so
// does an overflow. "-3" does parse, so callers check the range themselves.
std::optional<int> ParseNumber(std::string_view text) {
    int value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Streams `content` into `fd`, hashing; false when the body did not come whole.
struct Received {
    // `complete` is what the content reader returned, so it is also false when the callback
    // stopped the read. `writeOk` concerns the disk alone and can be false although the whole body
    // arrived.
    bool complete = false, tooLarge = false, writeOk = true;
    std::uint64_t size = 0, crc = 0;
    Md5Digest md5{};
};

// Writes, hashes and counts each block in one pass, so the part is not read again for its MD5 and
// CRC. The caller keeps ownership of `fd` and closes it. `limit` is the size the request declared.
Received Receive(const httplib::ContentReader& content, int fd, std::uint64_t limit) {
    Received r;
    EVP_MD_CTX* md5 = EVP_MD_CTX_new();
    EVP_DigestInit_ex(md5, EVP_md5(), nullptr);
    r.complete = content([&](const char* data, std::size_t length) {
        // Checked before the block is written, so the file does not grow past the limit. Returning
        // false makes the reader give up, which leaves `complete` false as well.
        if (r.size + length > limit) {
            r.tooLarge = true;
            return false;
        }
        std::size_t done = 0;
        // write may take fewer bytes than asked, so the rest is offered again. After a failed
        // write the callback still returns true: the remaining body is read and dropped, and the
        // connection is left at the end of this request.
        while (r.writeOk && done < length) {
            ssize_t n = ::write(fd, data + done, length - done);
            if (n <= 0)
                r.writeOk = false;
            else
                done += static_cast<std::size_t>(n);
        }
        EVP_DigestUpdate(md5, data, length);
        r.crc = Crc64Update(r.crc, data, length);
        r.size += length;
        return true;
    });
    unsigned int n = 0;
    EVP_DigestFinal_ex(md5, r.md5.data(), &n);
    EVP_MD_CTX_free(md5);
    // Flushed before UploadPart renames the file to its final name, so that a part that shows up
    // in the folder has its bytes on disk. Skipped once a write has failed.
    r.writeOk = r.writeOk && ::fsync(fd) == 0;
    return r;
}

// A key as a list shows it: percent-encoded when the caller asked for encoding-type=url.
std::string Shown(const std::string& key, bool urlEncoding) {
    return urlEncoding ? PercentEncode(key, false) : key;
}

}  // namespace

// --- Dispatch -----------------------------------------------------------------------------

Multipart::Multipart(fs::path dataDir, Store& store, std::chrono::seconds lifetime,
                     std::function<Clock::time_point()> now)
    : m_dataDir(std::move(dataDir)), m_store(store), m_lifetime(lifetime), m_now(std::move(now)) {}

// Tells from the method and the query alone whether a request is a multipart one. Presence is
// enough, a value is not needed. A PUT must name both the upload and the part, and one with
// x-oss-copy-source in its query is left to others.
bool Multipart::Handles(const std::string& method, const QueryList& query) {
    bool uploadId = FindQuery(query, "uploadId") != nullptr;
    bool uploads = FindQuery(query, "uploads") != nullptr;
    if (method == "POST")
        return uploads || uploadId;
    if (method == "PUT")
        return uploadId && FindQuery(query, "partNumber") != nullptr &&
               !FindQuery(query, "x-oss-copy-source");
    if (method == "GET" || method == "HEAD")
        return uploadId || uploads;
    if (method == "DELETE")
        return uploadId;
    return false;
}

// With both names in the query, as in "?uploads&uploadId=X", the request concerns one upload and
// lists its parts, so it does not count as bucket-level.
bool Multipart::IsBucketLevel(const std::string& method, const QueryList& query) {
    return (method == "GET" || method == "HEAD") && FindQuery(query, "uploads") &&
           !FindQuery(query, "uploadId");
}

// Expects a request that Handles accepted: whatever no earlier branch claims ends in ListParts.
// The order also settles overlaps, as a POST with both `uploads` and `uploadId` starts a new
// upload. `content` may be null, and then no branch that reads a body is taken.
MultipartReply Multipart::Serve(const httplib::Request& req, const QueryList& query,
                                const httplib::ContentReader* content, const std::string& bucket,
                                const std::string& key, const std::string& prefix,
                                const std::string& host) {
    bool url = QueryValue(query, "encoding-type") == "url";
    std::string uploadId = QueryValue(query, "uploadId");
    MultipartReply r;
    if (req.method == "POST" && FindQuery(query, "uploads"))
        r = Initiate(req, bucket, key, url);
    else if (req.method == "POST" && content)
        r = Complete(req, *content, bucket, key, uploadId, host, url);
    else if (req.method == "PUT" && content)
        r = UploadPart(req, *content, bucket, key, uploadId, QueryValue(query, "partNumber"));
    else if (req.method == "DELETE")
        r = Abort(bucket, key, uploadId);
    else if (IsBucketLevel(req.method, query))
        r = ListUploads(query, bucket, prefix, url);
    else
        r = ListParts(query, bucket, key, uploadId, url);
    if (r.Failed())
        spdlog::warn("local cloud: {} {}/{} (multipart) failed: {} {}", req.method, bucket, key,
                     r.code, r.message);
    return r;
}

// --- Initiate -----------------------------------------------------------------------------

MultipartReply Multipart::Initiate(const httplib::Request& req, const std::string& bucket,
                                   const std::string& key, bool urlEncoding) {
    // Starting an upload is also the moment to clear out expired uploads and the leftovers of
    // killed servers.
    Sweep();
    // `initiated` comes from m_now, the clock Expired reads too, so the two can be subtracted. It
    // is stored with the upload, so its age goes on counting across a restart.
    Upload upload{
        RandomHex(16), bucket, key,
        req.has_header("Content-Type") ? req.get_header_value("Content-Type")
                                       : "application/octet-stream",
        std::chrono::duration_cast<std::chrono::seconds>(m_now().time_since_epoch()).count()};
    fs::path root = m_dataDir / "multipart";
    // The leading dot hides the folder from ListUploads, and Sweep leaves a .new- folder alone for
    // its first minute. It lies beside its final place, so the rename below is a single step
    // within one directory.
    fs::path staging = root / (".new-" + upload.id);
    std::error_code ec;
    fs::create_directories(staging, ec);
    Json meta = Json::object();
    meta["bucket"] = upload.bucket;
    meta["key"] = upload.key;
    meta["contentType"] = upload.contentType;
    meta["initiated"] = upload.initiated;
    std::string text = meta.dump();
    // The folder appears under its id only once its description is whole.
    if (ec ||
        !WriteFileAtomic(
            staging / "upload.json",
            std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())) ||
        ::rename(staging.c_str(), Folder(upload.id).c_str()) != 0) {
        // Clears a half-made folder. The error it may set is ignored, because the answer is a
        // failure either way.
        fs::remove_all(staging, ec);
        return Error(500, "InternalError", "The upload could not be started.");
    }
    pugi::xml_document doc;
    auto result = Root(doc, "InitiateMultipartUploadResult");
    Add(result, "Bucket", bucket);
    Add(result, "Key", Shown(key, urlEncoding));
    Add(result, "UploadId", upload.id);
    if (urlEncoding)
        Add(result, "EncodingType", "url");
    MultipartReply r;
    r.xml = Xml(doc);
    spdlog::info("local cloud: multipart upload {} of {}/{} started", upload.id, bucket, key);
    return r;
}

// --- Parts --------------------------------------------------------------------------------

MultipartReply Multipart::UploadPart(const httplib::Request& req,
                                     const httplib::ContentReader& content,
                                     const std::string& bucket, const std::string& key,
                                     const std::string& uploadId, const std::string& partNumber) {
    // For answers given before the body was touched: it tells the caller that the body still waits
    // on the connection.
    auto unread = [](MultipartReply r) {
        r.bodyUnread = true;
        return r;
    };
    // The checks that need no body come first, so a request that is bound to fail costs no disk
    // space.
    auto number = ParseNumber(partNumber);
    if (!number || *number < 1 || *number > kMaxPartNumber)
        return unread(Error(400, "InvalidArgument",
                            "Part number must be an integer between 1 and 10000, inclusive."));
    if (!Find(uploadId, bucket, key))
        return unread(NoSuchUpload());
    // The declared length is needed twice: as Receive's limit, and as the exact size the part must
    // have. A body sent without Content-Length is therefore answered 411. The unsigned type makes
    // from_chars refuse "-1".
    std::uint64_t declared = 0;
    std::string length(Trim(req.get_header_value("Content-Length")));
    auto [ptr, ec0] = std::from_chars(length.data(), length.data() + length.size(), declared);
    if (length.empty() || ec0 != std::errc{} || ptr != length.data() + length.size())
        return unread(
            Error(411, "MissingContentLength", "You must provide the Content-Length HTTP header."));
    // Exactly 5 GiB still passes.
    if (declared > kMaxPartSize)
        return unread(Error(400, "EntityTooLarge", "Your proposed upload exceeds the limit."));

    fs::path folder = Folder(uploadId);
    // The process id lets Sweep tell this server's running uploads from those of a killed one, and
    // the random tail keeps two requests for the same part apart. Parts skips the name, because
    // its first dash is at index 9, not 5.
    fs::path temp = folder / (".incoming-" + std::to_string(::getpid()) + "-" + RandomHex(8));
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return unread(Error(500, "InternalError", "The part could not be written."));
    Received got = Receive(content, fd, declared);
    // close stands first so that it runs even after a failed write; it can also report a write
    // error that came late.
    got.writeOk = ::close(fd) == 0 && got.writeOk;
    std::error_code ec;
    // Drops the temporary file. The body counts as unread only when it was cut short or stopped at
    // the limit; after a disk error Receive has still consumed all of it, so bodyUnread stays
    // false.
    auto fail = [&](MultipartReply r) {
        fs::remove(temp, ec);
        r.bodyUnread = !got.complete || got.tooLarge;
        return r;
    };
    // Comes before the disk check, so a short body is reported as the client's error even if
    // writing failed as well. The size is compared too, as it must equal the declared one exactly.
    if (!got.complete || got.tooLarge || got.size != declared)
        return fail(Error(400, "IncompleteBody",
                          "You did not provide the number of bytes specified by the "
                          "Content-Length HTTP header."));
    if (!got.writeOk)
        return fail(Error(500, "InternalError", "The part could not be written."));
    // Base64 of the 16 raw digest bytes, the form the Content-MD5 header uses. It is compared when
    // the client sent that header and returned in either case.
    std::string contentMd5 = Base64Encode(got.md5);
    if (req.has_header("Content-MD5") && Trim(req.get_header_value("Content-MD5")) != contentMd5)
        return fail(Error(400, "InvalidDigest", "The Content-MD5 you specified is not valid."));

    std::string md5 = ToHex(got.md5, true);
    char name[32];
    std::snprintf(name, sizeof name, "%05d", *number);
    // The file name is the part's whole record: number, MD5 and CRC, which Parts reads back. Part
    // 7 is "00007-", 32 hex digits, "-" and the CRC in decimal. The same bytes sent again give the
    // same name, so the rename simply replaces the file.
    fs::path final = folder / (std::string(name) + "-" + md5 + "-" + std::to_string(got.crc));
    {
        // Taken only now that the body is on disk, so a slow client does not hold up others
        // working on this upload. From here Complete, Abort and other parts of the upload wait
        // until the new file is in place.
        auto lock = LockFor(uploadId);
        std::lock_guard guard(*lock);
        // Completed or aborted while the body arrived.
        if (!Find(uploadId, bucket, key))
            return fail(NoSuchUpload());
        // The part replaces any earlier one of its number.
        for (const Part& p : Parts(uploadId))
            if (p.number == *number && p.file != final)
                fs::remove(p.file, ec);
        // The part appears under its final name in one step, so a listing does not meet a
        // half-written one.
        if (::rename(temp.c_str(), final.c_str()) != 0)
            return fail(Error(500, "InternalError", "The part could not be stored."));
    }
    MultipartReply r;
    r.headers = {{"ETag", "\"" + md5 + "\""},
                 {"Content-MD5", contentMd5},
                 {"x-oss-hash-crc64ecma", std::to_string(got.crc)}};
    return r;
}

// Pages by part number, with the marker exclusive. With parts 1 to 5, marker 2 and max-parts 2, it
// returns 3 and 4, sets NextPartNumberMarker to 4 and IsTruncated to true. It takes no lock, so
// parts may come and go while it reads.
MultipartReply Multipart::ListParts(const QueryList& query, const std::string& bucket,
                                    const std::string& key, const std::string& uploadId,
                                    bool urlEncoding) {
    if (!Find(uploadId, bucket, key))
        return NoSuchUpload();
    int maxParts = kMaxListed;
    if (auto v = QueryValue(query, "max-parts"); !v.empty()) {
        auto n = ParseNumber(v);
        if (!n || *n < 1)
            return Error(400, "InvalidArgument", "max-parts must be a positive integer.");
        maxParts = std::min(*n, kMaxListed);
    }
    // Part numbers start at 1, so 0 stands before all of them.
    int marker = 0;
    if (auto v = QueryValue(query, "part-number-marker"); !v.empty()) {
        auto n = ParseNumber(v);
        if (!n || *n < 0)
            return Error(400, "InvalidArgument", "part-number-marker must be an integer.");
        marker = *n;
    }
    pugi::xml_document doc;
    auto result = Root(doc, "ListPartsResult");
    Add(result, "Bucket", bucket);
    Add(result, "Key", Shown(key, urlEncoding));
    Add(result, "UploadId", uploadId);
    Add(result, "PartNumberMarker", std::to_string(marker));
    std::vector<Part> parts = Parts(uploadId);
    std::erase_if(parts, [&](const Part& p) { return p.number <= marker; });
    // Decided before the list is cut, as the sizes could not be compared afterwards.
    bool truncated = static_cast<int>(parts.size()) > maxParts;
    if (truncated)
        parts.resize(static_cast<std::size_t>(maxParts));
    // An empty page repeats the caller's marker, since there is no last part to name.
    Add(result, "NextPartNumberMarker",
        std::to_string(parts.empty() ? marker : parts.back().number));
    Add(result, "MaxParts", std::to_string(maxParts));
    Add(result, "IsTruncated", truncated ? "true" : "false");
    if (urlEncoding)
        Add(result, "EncodingType", "url");
    for (const Part& p : parts) {
        auto part = result.append_child("Part");
        Add(part, "PartNumber", std::to_string(p.number));
        Add(part, "LastModified", IsoMillis(p.modified));
        Add(part, "ETag", "\"" + p.md5 + "\"");
        Add(part, "HashCrc64ecma", p.crc64);
        Add(part, "Size", std::to_string(p.size));
    }
    MultipartReply r;
    r.xml = Xml(doc);
    return r;
}

// --- Complete -----------------------------------------------------------------------------

MultipartReply Multipart::Complete(const httplib::Request& req,
                                   const httplib::ContentReader& content, const std::string& bucket,
                                   const std::string& key, const std::string& uploadId,
                                   const std::string& host, bool urlEncoding) {
    std::string body;
    bool tooLarge = false;
    bool complete = content([&](const char* data, std::size_t length) {
        // Tested before appending, so the string does not exceed the limit even by one block.
        if (body.size() + length > kMaxCompleteBody) {
            tooLarge = true;
            return false;
        }
        body.append(data, length);
        return true;
    });
    if (!complete || tooLarge) {
        MultipartReply r = Error(400, "MalformedXML",
                                 "The XML you provided was not well-formed or did not validate "
                                 "against our published schema.");
        // Needed for this error alone: the later ones are returned after the body was read to its
        // end.
        r.bodyUnread = true;
        return r;
    }
    // Taken after the body has arrived and held until the answer is built. No part can be replaced
    // while it is being joined, and a second complete request for the same upload waits, then
    // finds the upload gone.
    auto lock = LockFor(uploadId);
    std::lock_guard guard(*lock);
    auto upload = Find(uploadId, bucket, key);
    if (!upload)
        return NoSuchUpload();

    pugi::xml_document request;
    std::vector<std::pair<int, std::string>> listed;
    // From here on wellFormed only turns false. When the root element is absent, pugixml hands
    // back an empty node, and the loop below has nothing to walk.
    bool wellFormed =
        request.load_buffer(body.data(), body.size()) && request.child("CompleteMultipartUpload");
    for (pugi::xml_node p : request.child("CompleteMultipartUpload").children("Part")) {
        // child_value gives "" for a missing element, which ParseNumber rejects, so a Part without
        // a number ends up as malformed.
        auto number = ParseNumber(Trim(p.child_value("PartNumber")));
        if (!number || !p.child("ETag")) {
            wellFormed = false;
            break;
        }
        // An empty ETag is accepted here, but it cannot equal a 32-digit MD5 and is refused below
        // as InvalidPart.
        listed.emplace_back(*number, EtagDigest(p.child_value("ETag")));
    }
    if (!wellFormed || listed.empty())
        return Error(400, "MalformedXML",
                     "The XML you provided was not well-formed or did not validate against our "
                     "published schema.");
    // The comparison is strict, so a repeated number is refused too: 1, 2, 2 fails. Gaps such as
    // 1, 3, 7 are fine.
    for (std::size_t i = 1; i < listed.size(); ++i)
        if (listed[i].first <= listed[i - 1].first)
            return Error(400, "InvalidPartOrder",
                         "The list of parts was not in ascending order. The parts list must be "
                         "specified in order by part number.");
    // `chosen` points into this map, so it must stay unchanged until the parts are joined.
    std::map<int, Part> stored;
    for (Part& p : Parts(uploadId)) stored[p.number] = std::move(p);
    std::vector<const Part*> chosen;
    // Each listed part must exist with the MD5 the client names. Stored parts that are not listed
    // stay out of the object and are deleted with the upload.
    for (const auto& [number, etag] : listed) {
        auto it = stored.find(number);
        if (it == stored.end() || it->second.md5 != etag)
            return Error(400, "InvalidPart",
                         "One or more of the specified parts could not be found or the specified "
                         "entity tag might not have matched the part's entity tag.");
        chosen.push_back(&it->second);
    }
    // The last part may be smaller: 102400, 102400, 5 passes, while 5, 102400 does not. Writing i
    // + 1 < size avoids size - 1, which would wrap around on an empty list.
    for (std::size_t i = 0; i + 1 < chosen.size(); ++i)
        if (chosen[i]->size < kMinPartSize)
            return Error(400, "EntityTooSmall",
                         "Your proposed upload is smaller than the minimum allowed size.");

    // Join the parts in the incoming folder (swept at start when a killed server left one),
    // then rename over the object: a reader sees the old object or the whole new one.
    fs::path incoming = m_dataDir / "incoming";
    // A failure to create the folder is not tested here; it shows up when the open below fails.
    std::error_code ec;
    fs::create_directories(incoming, ec);
    fs::path temp =
        incoming / ("holostage-upload-" + std::to_string(::getpid()) + "-" + RandomHex(8));
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // Carries the first failure through all the steps that follow: later work is skipped, but the
    // descriptors are still closed and the temporary file is removed.
    bool ok = fd >= 0;
    // The CRC runs on across part boundaries, so it is that of the whole object and not a mix of
    // the parts' own values.
    std::uint64_t crc = 0, size = 0;
    // The raw MD5 bytes of the parts in order, 16 for each. Three parts give 48 bytes, whose MD5
    // followed by "-3" is the object's ETag.
    std::string digests;
    // One MiB on the heap; a worker thread's stack is no place for it.
    std::vector<char> buffer(1 << 20);
    for (const Part* p : chosen) {
        if (!ok)
            break;
        int in = ::open(p->file.c_str(), O_RDONLY | O_CLOEXEC);
        ok = in >= 0;
        // Ends on a read of 0, the end of this part, or on an error. Only the error clears `ok`.
        while (ok) {
            ssize_t n = ::read(in, buffer.data(), buffer.size());
            if (n < 0)
                ok = false;
            if (n <= 0)
                break;
            crc = Crc64Update(crc, buffer.data(), static_cast<std::size_t>(n));
            size += static_cast<std::uint64_t>(n);
            // A short write leaves a remainder, which is offered again from `done` on.
            for (ssize_t done = 0; ok && done < n;) {
                ssize_t w = ::write(fd, buffer.data() + done, static_cast<std::size_t>(n - done));
                if (w <= 0)
                    ok = false;
                else
                    done += w;
            }
        }
        if (in >= 0)
            ::close(in);
        // Turns the hex from the file name back into bytes, two digits at a time: "0A" becomes the
        // byte 10.
        for (std::size_t i = 0; i + 1 < p->md5.size(); i += 2)
            digests.push_back(static_cast<char>(std::stoi(p->md5.substr(i, 2), nullptr, 16)));
    }
    if (fd >= 0) {
        // Flushed before the rename, or a crash could leave the object's name on data that never
        // reached the disk. close runs whatever happened before.
        ok = ok && ::fsync(fd) == 0;
        ok = ::close(fd) == 0 && ok;
    }
    fs::path relative = fs::path("objects") / bucket / fs::path(key);
    fs::path final = m_dataDir / relative;
    if (ok) {
        fs::create_directories(final.parent_path(), ec);
        // A folder stands at the object's path when other keys continue it: with "a/b" stored, "a"
        // cannot be. The reverse, a file where a parent folder is needed, shows up in `ec`.
        ok = !ec && !fs::is_directory(final) && ::rename(temp.c_str(), final.c_str()) == 0;
    }
    if (!ok) {
        fs::remove(temp, ec);
        return Error(500, "InternalError", "The object could not be written.");
    }
    // The service's multipart ETag: the MD5 of the parts' MD5s and their count.
    std::string etag =
        "\"" + ToHex(Md5(digests), true) + "-" + std::to_string(chosen.size()) + "\"";
    // The record is written after the file is in place and holds its path relative to the data
    // directory.
    ObjectRecord record{bucket,
                        key,
                        size,
                        etag,
                        std::to_string(crc),
                        upload->contentType,
                        relative.generic_string()};
    if (!m_store.PutObject(record))
        return Error(500, "InternalError", "The object could not be recorded.");
    // Comes last: if the record fails above, the parts are still there and the client can send the
    // same request again. The caller's lock is still held.
    Remove(uploadId);

    pugi::xml_document doc;
    auto result = Root(doc, "CompleteMultipartUploadResult");
    if (urlEncoding)
        Add(result, "EncodingType", "url");
    Add(result, "Location", "http://" + host + "/" + PercentEncode(key, true));
    Add(result, "Bucket", bucket);
    Add(result, "Key", Shown(key, urlEncoding));
    Add(result, "ETag", etag);
    MultipartReply r;
    r.xml = Xml(doc);
    r.headers = {{"ETag", etag}, {"x-oss-hash-crc64ecma", std::to_string(crc)}};
    spdlog::info("local cloud: stored {}/{} ({} bytes in {} parts)", bucket, key, size,
                 chosen.size());
    (void)req;
    return r;
}

// --- Abort --------------------------------------------------------------------------------

MultipartReply Multipart::Abort(const std::string& bucket, const std::string& key,
                                const std::string& uploadId) {
    // Waits for a running Complete or a part being put in place; the Find below then tells whether
    // the upload still exists. A part whose body is still arriving finds it gone at its own second
    // Find.
    auto lock = LockFor(uploadId);
    std::lock_guard guard(*lock);
    if (!Find(uploadId, bucket, key))
        return NoSuchUpload();
    Remove(uploadId);
    spdlog::info("local cloud: multipart upload {} of {}/{} aborted", uploadId, bucket, key);
    MultipartReply r;
    // 204 means success without content, so no XML is built.
    r.status = 204;
    return r;
}

// --- List uploads -------------------------------------------------------------------------

MultipartReply Multipart::ListUploads(const QueryList& query, const std::string& bucket,
                                      const std::string& prefix, bool urlEncoding) {
    std::string asked = QueryValue(query, "prefix");
    // The slash keeps neighbours apart: the prefix "u1" must not open "u12/". With own "u1/",
    // asking for "u1/a" uses "u1/a", asking for "" or "u" narrows to "u1/", and "u2/" is refused.
    std::string own = prefix + "/";
    // Nothing outside the caller's own prefix is shown; a prefix elsewhere is refused.
    std::string effective;
    if (asked.starts_with(own))
        effective = asked;
    else if (own.starts_with(asked))
        effective = own;
    else
        return Error(403, "AccessDenied",
                     "You have no right to list uploads outside the path of your credentials.");
    std::string delimiter = QueryValue(query, "delimiter");
    std::string keyMarker = QueryValue(query, "key-marker");
    std::string idMarker = QueryValue(query, "upload-id-marker");
    int maxUploads = kMaxListed;
    if (auto v = QueryValue(query, "max-uploads"); !v.empty()) {
        auto n = ParseNumber(v);
        if (!n || *n < 1)
            return Error(400, "InvalidArgument", "max-uploads must be a positive integer.");
        maxUploads = std::min(*n, kMaxListed);
    }
    std::vector<Upload> uploads;
    std::error_code ec;
    // The error_code forms do not throw. A missing folder, as before the first upload, simply
    // gives an empty list.
    for (fs::directory_iterator it(m_dataDir / "multipart", ec), end; !ec && it != end;
         it.increment(ec)) {
        // Skips the .new- and .gone- folders of uploads being started or removed.
        if (it->path().filename().string().starts_with("."))
            continue;
        auto u = Read(it->path());
        // Expired uploads are hidden here but not deleted; Find and Sweep do that.
        if (u && u->bucket == bucket && u->key.starts_with(effective) && !Expired(*u))
            uploads.push_back(*u);
    }
    std::sort(uploads.begin(), uploads.end(), [](const Upload& a, const Upload& b) {
        return std::tie(a.key, a.initiated, a.id) < std::tie(b.key, b.initiated, b.id);
    });
    std::erase_if(uploads, [&](const Upload& u) {
        if (keyMarker.empty())
            return false;
        return idMarker.empty() ? u.key <= keyMarker
                                : u.key < keyMarker || (u.key == keyMarker && u.id <= idMarker);
    });

    pugi::xml_document doc;
    auto result = Root(doc, "ListMultipartUploadsResult");
    Add(result, "Bucket", bucket);
    Add(result, "KeyMarker", Shown(keyMarker, urlEncoding));
    Add(result, "UploadIdMarker", idMarker);
    // These two and IsTruncated below are put in now to hold their place among the elements; their
    // values are known only after the loop.
    auto nextKey = result.append_child("NextKeyMarker");
    auto nextId = result.append_child("NextUploadIdMarker");
    Add(result, "Delimiter", delimiter);
    Add(result, "Prefix", Shown(asked, urlEncoding));
    Add(result, "MaxUploads", std::to_string(maxUploads));
    auto truncatedNode = result.append_child("IsTruncated");
    if (urlEncoding)
        Add(result, "EncodingType", "url");
    int count = 0;
    bool truncated = false;
    std::set<std::string> common;
    std::string lastKey, lastId;
    for (const Upload& u : uploads) {
        // Tested before an upload is taken, so a page that ends exactly with the last one is not
        // called truncated.
        if (count == maxUploads) {
            truncated = true;
            break;
        }
        if (!delimiter.empty()) {
            // The search starts behind the prefix, so a delimiter inside the prefix does not
            // count. With "u1/" and "/", the key "u1/a/b" has its match at index 4 and falls under
            // "u1/a/".
            auto at = u.key.find(delimiter, effective.size());
            if (at != std::string::npos) {
                std::string cp = u.key.substr(0, at + delimiter.size());
                // A common prefix counts once towards max-uploads, however many uploads share it.
                if (common.insert(cp).second) {
                    ++count;
                    lastKey = cp;
                    lastId.clear();
                }
                continue;
            }
        }
        auto node = result.append_child("Upload");
        Add(node, "Key", Shown(u.key, urlEncoding));
        Add(node, "UploadId", u.id);
        Add(node, "Initiated", IsoMillis(u.initiated));
        ++count;
        lastKey = u.key;
        lastId = u.id;
    }
    // The set yields them sorted and without duplicates.
    for (const auto& cp : common)
        Add(result.append_child("CommonPrefixes"), "Prefix", Shown(cp, urlEncoding));
    truncatedNode.text() = truncated ? "true" : "false";
    nextKey.text() = (truncated ? Shown(lastKey, urlEncoding) : std::string()).c_str();
    nextId.text() = (truncated ? lastId : std::string()).c_str();
    MultipartReply r;
    r.xml = Xml(doc);
    return r;
}

// --- Upload folders -----------------------------------------------------------------------

fs::path Multipart::Folder(const std::string& uploadId) const {
    // Joins without checking, so the id must be one that Find accepted, RandomHex made or a
    // directory listing gave.
    return m_dataDir / "multipart" / uploadId;
}

// The id is the folder's name and is not stored in the file. A missing, damaged or incomplete
// description gives nothing, and callers treat that as no upload.
std::optional<Multipart::Upload> Multipart::Read(const fs::path& folder) {
    auto text = ReadFileText(folder / "upload.json");
    // With exceptions turned off, bad JSON parses to a discarded value. Neither that nor the null
    // used for a missing file is an object, so one test covers both.
    Json j = text ? Json::parse(*text, nullptr, false) : Json();
    if (!j.is_object())
        return std::nullopt;
    // at and get throw on a missing or wrongly typed field.
    try {
        return Upload{folder.filename().string(), j.at("bucket").get<std::string>(),
                      j.at("key").get<std::string>(), j.at("contentType").get<std::string>(),
                      j.at("initiated").get<std::int64_t>()};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The gate for ids from requests: it checks the form before any path is built, then that the
// upload belongs to this bucket and key. It takes no lock itself, because some callers already
// hold the upload's mutex, which one thread cannot lock twice.
std::optional<Multipart::Upload> Multipart::Find(const std::string& uploadId,
                                                 const std::string& bucket,
                                                 const std::string& key) {
    // Ids are ours: 32 upper-case hex digits; anything else cannot name a folder.
    if (uploadId.size() != 32 || !std::all_of(uploadId.begin(), uploadId.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
        }))
        return std::nullopt;
    auto upload = Read(Folder(uploadId));
    if (!upload || upload->bucket != bucket || upload->key != key)
        return std::nullopt;
    // An upload past its lifetime is removed on first use, without waiting for the next Sweep.
    if (Expired(*upload)) {
        Remove(uploadId);
        return std::nullopt;
    }
    return upload;
}

// Rebuilds the list from the file names on every call; there is no index to keep in step.
std::vector<Multipart::Part> Multipart::Parts(const std::string& uploadId) {
    std::vector<Part> parts;
    std::error_code ec;
    for (fs::directory_iterator it(Folder(uploadId), ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        // "<number>-<MD5>-<CRC64>"
        auto first = name.find('-');
        auto second = name.find('-', first + 1);
        // Five digits, a dash and 32 hex digits put the second dash at 5 + 1 + 32 = 38. This
        // leaves out upload.json and the .incoming- files.
        if (first != 5 || second != 38)
            continue;
        auto number = ParseNumber(std::string_view(name).substr(0, 5));
        if (!number)
            continue;
        // A file may vanish between the listing and this call, when a newer part replaces it; it
        // is then left out.
        std::error_code sizeEc;
        std::uint64_t size = fs::file_size(it->path(), sizeEc);
        if (sizeEc)
            continue;
        parts.push_back({*number, size, name.substr(6, 32), name.substr(39), it->path(),
                         ModifiedSeconds(it->path())});
    }
    // Directory order is unspecified, while ListParts cuts its pages by ascending number.
    std::sort(parts.begin(), parts.end(),
              [](const Part& a, const Part& b) { return a.number < b.number; });
    return parts;
}

// The limit itself counts as expired: started at 1000 with a lifetime of 3600 seconds, an upload
// is gone from 4600 on.
bool Multipart::Expired(const Upload& upload) const {
    auto now = std::chrono::duration_cast<std::chrono::seconds>(m_now().time_since_epoch());
    return now.count() - upload.initiated >= m_lifetime.count();
}

void Multipart::Remove(const std::string& uploadId) {
    // Renamed first, so a half-removed folder never reads as an upload.
    fs::path gone = m_dataDir / "multipart" / (".gone-" + uploadId + "-" + RandomHex(4));
    std::error_code ec;
    // When the rename fails, for instance because the folder is already gone, nothing is deleted.
    // A .gone- folder that could not be emptied is left to Sweep.
    if (::rename(Folder(uploadId).c_str(), gone.c_str()) == 0)
        fs::remove_all(gone, ec);
}

// Gives all users of one upload the same mutex. The map holds weak pointers, so a mutex lives as
// long as some caller keeps the returned pointer; keep it in a variable declared before the guard,
// so that the guard unlocks first. m_mutex covers the map alone and is released before the caller
// waits.
std::shared_ptr<std::mutex> Multipart::LockFor(const std::string& uploadId) {
    std::lock_guard lock(m_mutex);
    // Drops entries nobody uses any more, so the map does not grow with every id ever asked for.
    std::erase_if(m_locks, [](const auto& e) { return e.second.expired(); });
    auto& weak = m_locks[uploadId];
    auto strong = weak.lock();
    // Either the entry is new or its last user has left; both need a fresh mutex.
    if (!strong) {
        strong = std::make_shared<std::mutex>();
        weak = strong;
    }
    return strong;
}

void Multipart::Sweep() {
    std::error_code ec;
    fs::path root = m_dataDir / "multipart";
    // The closing dash matters: without it, process 12 would take the files of process 123 for its
    // own.
    std::string mine = ".incoming-" + std::to_string(::getpid()) + "-";
    // The names are gathered first, because the loop below deletes and renames entries of the
    // directory it would otherwise be walking.
    std::vector<fs::path> folders;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        folders.push_back(it->path());
    for (const fs::path& folder : folders) {
        std::string name = folder.filename().string();
        if (name.starts_with(".new-") || name.starts_with(".gone-")) {
            // Left by a server killed while it started or removed an upload; not ours now.
            std::error_code timeEc;
            auto age = fs::file_time_type::clock::now() - fs::last_write_time(folder, timeEc);
            // A .gone- folder is rubbish at any age. A .new- one may belong to an Initiate running
            // right now, so it must be over a minute old, and it stays if its age cannot be read.
            if (name.starts_with(".gone-") || (!timeEc && age > std::chrono::minutes(1)))
                fs::remove_all(folder, ec);
            continue;
        }
        auto upload = Read(folder);
        // A folder without a readable description is left untouched.
        if (!upload)
            continue;
        if (Expired(*upload)) {
            // Waits for a request that is still working on the upload. If that request removed the
            // folder meanwhile, Remove finds nothing to rename and does nothing.
            auto lock = LockFor(name);
            std::lock_guard guard(*lock);
            Remove(name);
            spdlog::info("local cloud: multipart upload {} of {} expired", name, upload->key);
            continue;
        }
        // Part bodies a killed server was receiving.
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            std::string part = it->path().filename().string();
            // Files with this process's id may belong to requests still receiving, so they stay.
            if (part.starts_with(".incoming-") && !part.starts_with(mine))
                fs::remove(it->path(), ec);
        }
    }
}

}  // namespace holo::devcloud
