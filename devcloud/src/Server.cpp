// Index: options and helpers / REST service / storage (verification, put, get) /
// static content / start and stop.
#include "holo/devcloud/Server.h"
#include <holo/core/Strings.h>

#include <fcntl.h>
#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unistd.h>
#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "Crc64.h"
#include "Credentials.h"
#include "HttpServer.h"
#include "Multipart.h"
#include "Store.h"
#include "holo/cloud/OssClient.h"
#include "holo/cloud/OssSigner.h"
#include "holo/core/Json.h"
#include "holo/core/Log.h"
#include "holo/io/Files.h"
#include "holo/io/Hash.h"
#include "holo/io/HttpUrl.h"
#include "holo/io/StaleFiles.h"

namespace holo::devcloud {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// --- Helpers ------------------------------------------------------------------------------

namespace {

// Each REST path is matched in two places, by AddRoutes and by ContinueOrRefuse, so both must use
// these constants.
constexpr std::string_view kTokenPath = "/orvo/rest/v1/upload/token";
constexpr std::string_view kFileObjectPath = "/orvo/rest/v1/upload/fileObject";
// 5 shifted left by 30 is 5368709120 bytes, or 5 GiB. A declared length is held against it before
// the body is read; a chunked body is counted against it while it arrives.
constexpr std::uint64_t kMaxObjectSize = 5ull << 30;
// REST request bodies are small JSON objects.
constexpr std::size_t kMaxRestBody = 64 * 1024;

// Unbiased random text from `alphabet`, from the system's secure generator.
std::string RandomText(std::size_t length, std::string_view alphabet) {
    std::string out;
    out.reserve(length);
    // The largest multiple of the alphabet's size that fits in 256; bytes at or above it are
    // dropped. With 62 letters it is 256 - 8 = 248. Without the cut the bytes 248 to 255 would map
    // onto the first eight letters once more and make them likelier. With 16 letters it is 256 and
    // nothing is dropped. The alphabet must not be empty, or the remainder divides by zero.
    const unsigned limit = 256 - 256 % alphabet.size();
    while (out.size() < length) {
        std::array<unsigned char, 64> bytes;
        // A failed draw leaves the buffer without usable content, so the round is skipped and
        // drawn again rather than turned into text.
        if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
            continue;
        // One draw yields up to 64 letters. The size check drops the surplus, and the outer loop
        // draws again when too many bytes were rejected.
        for (unsigned char b : bytes)
            if (b < limit && out.size() < length)
                out.push_back(alphabet[b % alphabet.size()]);
    }
    return out;
}

constexpr std::string_view kAlnum =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// 24 hexadecimal digits carry 96 random bits, so ids need no shared counter between the request
// threads.
std::string RequestId() {
    return RandomText(24, "0123456789ABCDEF");
}

// Formats in UTC, as the trailing Z promises, and drops fractions of a second. gmtime_r fills the
// caller's own struct, so concurrent requests do not share a buffer as they would with gmtime.
std::string IsoTime(Clock::time_point t) {
    std::time_t s = Clock::to_time_t(t);
    std::tm p{};
    gmtime_r(&s, &p);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &p);
    return buffer;
}

bool SameSecret(std::string_view a, std::string_view b) {
    // The lengths are compared first because CRYPTO_memcmp reads the same number of bytes from
    // both sides. For equal lengths the time taken does not depend on where the first difference
    // is.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// A request address split into its decoded path and its query. The query keeps the request's order
// and its repeats. A name without '=' has no value, which differs from an empty value: "?uploads"
// gives nullopt and "?uploads=" gives an empty string.
struct Target {
    std::string path;  // decoded
    std::vector<std::pair<std::string, std::optional<std::string>>> query;
};

// Splits at '?', '&' and '=' before decoding, so an escaped separator stays part of its text:
// "/b/k%3F?uploads&x=1%262" gives the path "/b/k?", the name "uploads" without a value, and "x"
// with the value "1&2". Any malformed escape rejects the whole address.
std::optional<Target> ParseTarget(std::string_view raw) {
    Target t;
    std::string_view path = raw.substr(0, raw.find('?'));
    auto decoded = PercentDecode(path);
    // Callers drop the first character of the path with substr(1), so a result must have a path
    // that begins with '/'.
    if (!decoded || decoded->empty() || decoded->front() != '/')
        return std::nullopt;
    t.path = std::move(*decoded);
    if (auto q = raw.find('?'); q != std::string_view::npos) {
        std::string_view rest = raw.substr(q + 1);
        while (!rest.empty()) {
            std::string_view item = rest.substr(0, rest.find('&'));
            // When no '&' is left the item is as long as the rest, and the rest becomes empty,
            // which ends the loop. In "a&&b" the middle item is empty and is skipped.
            rest = item.size() < rest.size() ? rest.substr(item.size() + 1) : std::string_view();
            if (item.empty())
                continue;
            // Without '=' the position is npos, so the whole item is taken as the name and the
            // value stays unset.
            auto eq = item.find('=');
            auto name = PercentDecode(item.substr(0, eq));
            if (!name)
                return std::nullopt;
            std::optional<std::string> value;
            if (eq != std::string_view::npos) {
                value = PercentDecode(item.substr(eq + 1));
                if (!value)
                    return std::nullopt;
            }
            t.query.emplace_back(std::move(*name), std::move(value));
        }
    }
    return t;
}

// Copies the headers into the list type that the signing functions take. A repeated header stays
// as separate entries.
std::vector<HttpHeader> HeadersOf(const httplib::Request& req) {
    std::vector<HttpHeader> out;
    for (const auto& [name, value] : req.headers) out.push_back({name, value});
    return out;
}

// The host in lower case without its port. A bracketed IPv6 address has colons of its own, so it
// is cut after the bracket: "[::1]:8080" gives "[::1]". For other names the last colon starts the
// port, and a name without one is returned whole.
std::string HostOf(const httplib::Request& req) {
    std::string host = Lower(Trim(req.get_header_value("Host")));
    if (host.starts_with('['))
        return host.substr(0, host.find(']') + 1);
    return host.substr(0, host.rfind(':'));
}

// A key that maps onto files under the objects folder without leaving it.
bool IsStorableKey(std::string_view key) {
    // A trailing slash would name a folder, and an object is stored as a file.
    if (!IsValidObjectKey(key) || key.back() == '/')
        return false;
    std::string_view rest = key;
    while (true) {
        std::string_view segment = rest.substr(0, rest.find('/'));
        // "." and "..", if let through, would lead elsewhere in the tree, and an empty segment
        // would let "a//b" and "a/b" share one file. 255 bytes is the usual limit for a file name
        // on Linux file systems, so a longer segment is refused here rather than when the file is
        // created.
        if (segment.empty() || segment == "." || segment == ".." || segment.size() > 255)
            return false;
        for (unsigned char c : segment)
            if (c < 0x20 || c == 0x7f || c == '\\')
                return false;
        // No slash follows when the segment is the whole rest, so it was the last one. Otherwise
        // the segment and its slash are dropped and the next one is looked at.
        if (segment.size() == rest.size())
            return true;
        rest.remove_prefix(segment.size() + 1);
    }
}

// Used for static content only; stored objects are served with the content type recorded at their
// upload. The extension is compared in lower case, so "A.JPG" counts as JPEG, and what is not
// listed here is left to ContentTypeFor.
std::string ContentTypeByName(const fs::path& file) {
    std::string ext = Lower(file.extension().string());
    if (ext == ".html" || ext == ".htm")
        return "text/html";
    if (ext == ".js")
        return "text/javascript";
    if (ext == ".css")
        return "text/css";
    if (ext == ".glb")
        return "model/gltf-binary";
    if (ext == ".jpg" || ext == ".jpeg")
        return "image/jpeg";
    return ContentTypeFor(file);
}

// A refusal in the storage service's terms. Checks return it by value and SendStorageError turns
// it into the XML answer, so the checks themselves never touch the response.
struct StorageError {
    int status;
    std::string code;
    std::string message;
};

// What a signed request is checked against. The secret and the security token are derived by the
// vault from the access key id, so the saved record holds only the other fields. The prefix has no
// trailing slash; checks add it.
struct Credential {
    std::string accessKeyId;
    std::string secret;
    std::string securityToken;
    std::int64_t tokenId = 0;
    std::string prefix;
    std::string bucket;
    Clock::time_point expires;
};

// The parts of an Authorization header.
struct Authorization {
    // Tells the two header forms apart. The scope fields and the additional headers are filled
    // only for the v4 form.
    bool v4 = false;
    std::string accessKeyId;
    std::string signature;
    std::string scopeDate, scopeRegion, scopeService, scopeTerminator;
    std::vector<std::string> additionalHeaders;
};

// Reads either "OSS id:signature" or "OSS4-HMAC-SHA256 " followed by comma-separated name=value
// fields. It only takes the header apart; whether the signature is right is decided in Verify.
std::optional<Authorization> ParseAuthorization(std::string_view value) {
    Authorization a;
    value = Trim(value);
    if (value.starts_with("OSS ")) {
        std::string_view rest = Trim(value.substr(4));
        // The last colon is the divider, and both sides must be non-empty. A Base64 signature
        // contains no colon, so one inside the id would still end up in the id.
        auto colon = rest.rfind(':');
        if (colon == std::string_view::npos || colon == 0 || colon + 1 == rest.size())
            return std::nullopt;
        a.accessKeyId = std::string(rest.substr(0, colon));
        a.signature = std::string(rest.substr(colon + 1));
        return a;
    }
    if (!value.starts_with("OSS4-HMAC-SHA256 "))
        return std::nullopt;
    a.v4 = true;
    // 17 is the length of the scheme name with its space, which the check above has just matched.
    std::string_view rest = value.substr(17);
    std::map<std::string, std::string> fields;
    while (!rest.empty()) {
        std::string_view item = Trim(rest.substr(0, rest.find(',')));
        rest = rest.find(',') == std::string_view::npos ? std::string_view()
                                                        : rest.substr(rest.find(',') + 1);
        // Splits at the first '=', so a value may contain more of them. An item without one
        // rejects the header, and so does the empty item between two commas; a single trailing
        // comma leaves nothing to read and passes. When a field is repeated the later value wins.
        auto eq = item.find('=');
        if (eq == std::string_view::npos)
            return std::nullopt;
        fields[std::string(Trim(item.substr(0, eq)))] = std::string(Trim(item.substr(eq + 1)));
    }
    if (!fields.count("Credential") || !fields.count("Signature"))
        return std::nullopt;
    std::vector<std::string> scope;
    std::stringstream credential(fields["Credential"]);
    for (std::string part; std::getline(credential, part, '/');) scope.push_back(part);
    // The credential must read id/day/region/service/terminator. getline yields no piece after a
    // final slash, so "id/day/region/oss/" counts as four and is refused, as is an id that
    // contains a slash.
    if (scope.size() != 5 || scope[0].empty())
        return std::nullopt;
    a.accessKeyId = scope[0];
    a.scopeDate = scope[1];
    a.scopeRegion = scope[2];
    a.scopeService = scope[3];
    a.scopeTerminator = scope[4];
    a.signature = fields["Signature"];
    if (auto it = fields.find("AdditionalHeaders"); it != fields.end()) {
        std::stringstream list(it->second);
        for (std::string name; std::getline(list, name, ';');)
            if (!name.empty())
                a.additionalHeaders.push_back(Lower(name));
        // Names are lower-cased and sorted, so the case and order in which the client listed them
        // make no difference to the list handed to the signer.
        std::sort(a.additionalHeaders.begin(), a.additionalHeaders.end());
    }
    return a;
}

// The body length a request declares: nothing when it has no Content-Length (chunked or
// empty), an error for a value that is not a plain decimal number or is repeated.
struct DeclaredLength {
    // Unset means that no Content-Length was sent, which differs from a declared length of 0.
    std::optional<std::uint64_t> value;
    bool malformed = false;
};

// Absence is not an error here, because each caller decides whether its request needs a length.
DeclaredLength DeclaredLengthOf(const httplib::Request& req) {
    DeclaredLength out;
    auto count = req.get_header_value_count("Content-Length");
    if (count == 0)
        return out;
    std::string text(Trim(req.get_header_value("Content-Length")));
    // Repeats are compared as text. The same number twice passes, while "5" and "05" count as a
    // conflict although they are equal as numbers.
    for (std::size_t i = 1; i < count; ++i)
        if (Trim(req.get_header_value("Content-Length", i)) != text)
            out.malformed = true;
    std::uint64_t value = 0;
    // from_chars takes no sign and no leading space, so "-1" and "+5" fail outright, and "12abc"
    // stops at the 'a' and is caught by the pointer check below. A number too long for 64 bits
    // becomes UINT64_MAX, which the callers' size limits then refuse as too large.
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec == std::errc::result_out_of_range) {
        // Too many digits for 64 bits: absurd rather than malformed when all are digits.
        if (!text.empty() &&
            std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
            value = UINT64_MAX;
        else
            out.malformed = true;
    } else if (ec != std::errc{} || ptr != text.data() + text.size()) {
        out.malformed = true;
    }
    // The value is set even for a malformed header, so callers must look at `malformed` before
    // they use it.
    out.value = value;
    return out;
}

// A Range header against a representation of `size` bytes: one byte range (first-last,
// first- or -suffix) that is satisfiable, or not, or a header to ignore (another unit,
// several ranges, or not a range at all).
struct ByteRange {
    enum class Kind { Ignore, Satisfiable, Unsatisfiable } kind = Kind::Ignore;
    // Both ends are inclusive offsets and are meaningful only when the kind is Satisfiable.
    std::uint64_t first = 0, last = 0;
};

// For a file of 1000 bytes, "bytes=0-499" gives 0 to 499, "bytes=900-" gives 900 to 999,
// "bytes=-200" gives 800 to 999, "bytes=1000-" is unsatisfiable, and "bytes=5-2" or
// "bytes=0-1,4-5" is ignored.
ByteRange ParseByteRange(std::string_view header, std::uint64_t size) {
    ByteRange out;
    header = Trim(header);
    if (header.size() < 6 || Lower(header.substr(0, 6)) != "bytes=")
        return out;
    std::string_view range = Trim(header.substr(6));
    if (range.empty() || range.find(',') != std::string_view::npos)
        return out;
    std::size_t dash = range.find('-');
    if (dash == std::string_view::npos)
        return out;
    std::string_view a = Trim(range.substr(0, dash)), b = Trim(range.substr(dash + 1));
    // `number` below is called only on text that passed this check, so overflow is the only error
    // left for it to handle.
    auto digits = [](std::string_view t) {
        return !t.empty() &&
               std::all_of(t.begin(), t.end(), [](unsigned char c) { return std::isdigit(c); });
    };
    // Numbers past 64 bits saturate: they only ever mean "beyond the end".
    auto number = [](std::string_view t) {
        std::uint64_t v = 0;
        auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
        return ec == std::errc::result_out_of_range ? UINT64_MAX : v;
    };
    // Nothing before the dash means a suffix: the number counts bytes from the end. "bytes=-" has
    // no digits at all and is ignored.
    if (a.empty()) {
        if (!digits(b))
            return out;
        std::uint64_t suffix = number(b);
        // An empty file has no last byte. Refusing size 0 here also keeps `size - 1` below from
        // wrapping around.
        if (suffix == 0 || size == 0) {
            out.kind = ByteRange::Kind::Unsatisfiable;
            return out;
        }
        out.kind = ByteRange::Kind::Satisfiable;
        // A suffix longer than the file means the whole file: for 100 bytes and "-500" the range
        // is 100 - 100 = 0 to 99.
        out.first = size - std::min(suffix, size);
        out.last = size - 1;
        return out;
    }
    if (!digits(a) || (!b.empty() && !digits(b)))
        return out;
    std::uint64_t first = number(a);
    // An open end starts as the largest number and is cut to the last byte below, in the same way
    // as an end past the file.
    std::uint64_t last = b.empty() ? UINT64_MAX : number(b);
    // Tested before the size, so a reversed range such as "bytes=9-2" on a 5-byte file is ignored
    // and does not become a 416.
    if (last < first)
        return out;  // not a valid range: the whole representation
    // Also covers a file of size 0, where every start is past the end, so `size - 1` is not
    // reached with 0.
    if (first >= size) {
        out.kind = ByteRange::Kind::Unsatisfiable;
        return out;
    }
    out.kind = ByteRange::Kind::Satisfiable;
    out.first = first;
    out.last = std::min(last, size - 1);
    return out;
}

// A registration name: 1 to 255 bytes of UTF-8 without control characters.
bool IsValidFileName(std::string_view name) {
    // The limit counts bytes, not characters, so a name in a script with three-byte characters may
    // have at most 85 of them. The UTF-8 check comes first so that in the loop a byte C2 is known
    // to start a two-byte character.
    if (name.empty() || name.size() > 255 || !IsValidUtf8(name))
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7f)
            return false;
        // C1 controls U+0080..U+009F are encoded as C2 80..C2 9F.
        if (c == 0xc2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) < 0xa0)
            return false;
    }
    return true;
}

// Reads a REST body of at most kMaxRestBody bytes; false when it is larger or cut off.
bool ReadRestBody(const httplib::Request& req, const httplib::ContentReader& content,
                  std::string& body) {
    // `body` is appended to, so callers pass an empty string. The declared length is checked
    // before anything is read, and an oversized body is refused without being transferred.
    DeclaredLength declared = DeclaredLengthOf(req);
    if (declared.malformed || (declared.value && *declared.value > kMaxRestBody))
        return false;
    // Neither a length nor chunks: a request without a body.
    if (!declared.value && !req.has_header("Transfer-Encoding"))
        return true;
    bool tooLarge = false;
    // Chunked bodies declare no length, so the limit is held against what has arrived. Returning
    // false makes the reader stop, which leaves the rest of the body unread on the connection.
    bool complete = content([&](const char* data, std::size_t length) {
        if (body.size() + length > kMaxRestBody) {
            tooLarge = true;
            return false;
        }
        body.append(data, length);
        return true;
    });
    // Three things can fail: the transfer broke off, the limit was passed, or fewer or more bytes
    // came than were declared. Callers treat them alike and close the connection.
    return complete && !tooLarge && (!declared.value || body.size() == *declared.value);
}

void SendJson(httplib::Response& res, int status, const Json& body) {
    res.status = status;
    // The Json type keeps insertion order, so members go out in the order in which the handlers
    // set them.
    res.set_content(body.dump(), "application/json");
}

// The body repeats the HTTP status as "code", the member that successful REST answers set to 200.
void SendJsonError(httplib::Response& res, int status, std::string_view message) {
    Json body;
    body["code"] = status;
    body["message"] = message;
    SendJson(res, status, body);
}

}  // namespace

// --- Implementation -----------------------------------------------------------------------

struct Server::Impl {
    // State shared by the handlers of both listeners. Everything except the credentials map is set
    // up in Start before a listener thread runs, so handlers read those members without a lock.
    ServerOptions options;
    std::unique_ptr<Store> store;
    std::unique_ptr<HttpServer> http4, http6;
    // thread4 doubles as the running flag: Running reports whether it is joinable.
    std::thread thread4, thread6;
    bool has6 = false;
    int port = 0;
    std::mutex credentialsMutex;
    // Guarded by credentialsMutex. It acts as a cache over the vault for issued credentials, but
    // the fixed credential from the options exists only here.
    std::map<std::string, Credential> credentials;  // by access key id
    std::optional<CredentialVault> vault;
    // Holds a reference to the store. Being declared after it, it is destroyed before it.
    std::unique_ptr<Multipart> multipart;

    // Expiry, clock skew and clean-up all ask this function, so a clock given in the options
    // governs them together.
    Clock::time_point Now() const { return options.clock ? options.clock() : Clock::now(); }
    fs::path ObjectsDir() const { return options.dataDir / "objects"; }

    void AddRoutes(httplib::Server& http);

    // --- REST service ---
    std::optional<TokenRecord> CheckBearer(const httplib::Request& req, httplib::Response& res) {
        // Returns the token's record, or writes the complete 401 answer and returns nothing, in
        // which case the caller must return without touching the response.
        std::string value(Trim(req.get_header_value("Authorization")));
        std::optional<TokenRecord> token;
        // The scheme name is matched without regard to case. More than 7 characters means that
        // something follows "bearer ".
        if (value.size() > 7 && Lower(value.substr(0, 7)) == "bearer ") {
            std::string presented(Trim(std::string_view(value).substr(7)));
            if (!presented.empty())
                token = store->FindToken(presented);
        }
        if (!token) {
            // The body has not been read at this point. On a connection kept open, its bytes would
            // be taken for the start of the next request.
            HttpServer::CloseAfterResponse();
            res.set_header("Connection", "close");
            res.set_header("WWW-Authenticate", "Bearer");
            SendJsonError(res, 401, "Unauthorized");
            spdlog::warn("local cloud: {} refused: missing or unknown bearer token", req.path);
        }
        return token;
    }

    void IssueCredentials(const httplib::Request& req, httplib::Response& res,
                          const httplib::ContentReader& content) {
        auto token = CheckBearer(req, res);
        if (!token)
            return;
        // The body's content does not matter, but it has to be read so that the connection can
        // carry another request.
        std::string ignored;
        if (!ReadRestBody(req, content, ignored)) {
            RefuseRestBody(res);
            return;
        }
        Credential c;
        c.accessKeyId = "STS." + RandomText(24, kAlnum);
        // Both values follow from the access key id, so Verify can derive them again after a
        // restart and the saved record needs neither.
        c.secret = vault->Secret(c.accessKeyId);
        c.securityToken = vault->SecurityToken(c.accessKeyId);
        c.tokenId = token->id;
        c.prefix = token->prefix;
        c.bucket = options.bucket;
        c.expires = Now() + options.credentialLifetime;
        // Saved before the answer goes out, so a client never holds credentials that a restart
        // would forget. If saving fails, nothing is issued.
        if (!vault->Save({c.accessKeyId, c.tokenId, c.prefix, c.bucket, c.expires})) {
            SendJsonError(res, 500, "cannot issue credentials");
            return;
        }
        Json data;
        data["accessKeyId"] = c.accessKeyId;
        data["accessKeySecret"] = c.secret;
        data["securityToken"] = c.securityToken;
        data["expiration"] = IsoTime(c.expires);
        data["bucket"] = c.bucket;
        data["path"] = c.prefix;
        data["region"] = options.region;
        Json body;
        body["code"] = 200;
        body["message"] = "success";
        body["data"] = std::move(data);
        {
            std::lock_guard lock(credentialsMutex);
            // Expired ones stay a day so that a late request learns why it is refused.
            Clock::time_point cutoff = Now() - std::chrono::hours(24);
            // Old entries are dropped only when new credentials are issued, under the same lock as
            // the insertion. The fixed credential expires at the largest time point and therefore
            // stays.
            std::erase_if(credentials, [&](const auto& e) { return e.second.expires < cutoff; });
            credentials[c.accessKeyId] = c;
        }
        spdlog::info("local cloud: issued storage credentials {} for {} until {}", c.accessKeyId,
                     c.prefix, IsoTime(c.expires));
        SendJson(res, 200, body);
    }

    // Used by the handlers and by ContinueOrRefuse, so a client gets the same answer whether or
    // not it waited for "100 Continue". The connection closes because part of the body may be
    // unread.
    static void RefuseRestBody(httplib::Response& res) {
        HttpServer::CloseAfterResponse();
        res.set_header("Connection", "close");
        SendJsonError(res, 400, "the request body is malformed, cut off or larger than 64 KiB");
    }

    void RegisterFile(const httplib::Request& req, httplib::Response& res,
                      const httplib::ContentReader& content) {
        auto token = CheckBearer(req, res);
        if (!token)
            return;
        std::string text;
        if (!ReadRestBody(req, content, text)) {
            RefuseRestBody(res);
            return;
        }
        // With exceptions switched off, a syntax error or an empty body gives a discarded value.
        // That is not an object, so it falls into the 400 below.
        Json body = Json::parse(text, nullptr, false);
        if (!body.is_object() || !body.contains("path") || !body["path"].is_string() ||
            !body.contains("name") || !body["name"].is_string()) {
            SendJsonError(res, 400, "expected {\"path\": text, \"name\": text}");
            return;
        }
        std::string key = body["path"];
        std::string name = body["name"];
        if (!IsValidFileName(name)) {
            SendJsonError(res, 400,
                          "the name must be 1 to 255 bytes of UTF-8 without control characters");
            return;
        }
        // The slash is part of the comparison: with the prefix "users/1" the key "users/12/a" must
        // not match, while "users/1/a" does.
        if (!key.starts_with(token->prefix + "/")) {
            SendJsonError(res, 403, "the path is outside the caller's prefix");
            spdlog::warn("local cloud: registration of '{}' refused: outside {}", key,
                         token->prefix);
            return;
        }
        // Registration comes after the upload: only a key that already has an object record can
        // get a file id.
        if (!store->FindObject(options.bucket, key)) {
            SendJsonError(res, 404, "no object is stored under that path");
            spdlog::warn("local cloud: registration of '{}' refused: no such object", key);
            return;
        }
        auto id = store->RegisterFile(token->id, options.bucket, key, name);
        // No id above 2147483647 is handed out, so a client can hold it in a signed 32-bit
        // integer.
        if (!id || *id > INT32_MAX) {
            SendJsonError(res, 500, "cannot register the file");
            return;
        }
        Json data;
        data["id"] = *id;
        Json answer;
        answer["code"] = 200;
        answer["message"] = "success";
        answer["data"] = std::move(data);
        spdlog::info("local cloud: registered '{}' as file {}", key, *id);
        SendJson(res, 200, answer);
    }

    // --- Storage ---
    void SendStorageError(httplib::Response& res, const StorageError& e, const std::string& host,
                          const std::string& accessKeyId = {}) {
        // One id goes into both the XML body and the response header, so the two can be matched.
        // Callers pass the access key id only for a signature mismatch; otherwise the element is
        // left out.
        std::string requestId = RequestId();
        pugi::xml_document doc;
        auto decl = doc.append_child(pugi::node_declaration);
        decl.append_attribute("version") = "1.0";
        decl.append_attribute("encoding") = "UTF-8";
        auto error = doc.append_child("Error");
        // Text set through pugixml is escaped on saving, so a host name with markup characters
        // cannot break the document.
        error.append_child("Code").text() = e.code.c_str();
        error.append_child("Message").text() = e.message.c_str();
        error.append_child("RequestId").text() = requestId.c_str();
        error.append_child("HostId").text() = host.c_str();
        if (!accessKeyId.empty())
            error.append_child("OSSAccessKeyId").text() = accessKeyId.c_str();
        std::ostringstream xml;
        doc.save(xml, "", pugi::format_raw);
        res.status = e.status;
        res.set_header("x-oss-request-id", requestId);
        res.set_content(xml.str(), "application/xml");
    }

    // Who may do what: finds the credential, the bucket and the key of a storage request and
    // checks the signature, the token, the date and the key's prefix.
    std::optional<StorageError> Verify(const httplib::Request& req, const Target& target,
                                       std::string& bucket, std::string& key,
                                       std::string& accessKeyId, Credential& credential,
                                       bool bucketLevel = false) {
        // Checks run in a fixed order: known key, security token, expiry, date, signature, then
        // bucket and key. A caller with a wrong signature therefore gets the signature error
        // whatever bucket or key it named. The output arguments are filled on the way, so after a
        // refusal they may be empty or only partly set.
        std::string header = req.get_header_value("Authorization");
        if (Trim(header).empty())
            return StorageError{403, "AccessDenied",
                                "You have no right to access this object because of anonymous "
                                "access is forbidden."};
        auto auth = ParseAuthorization(header);
        if (!auth)
            return StorageError{400, "InvalidArgument", "Authorization header is invalid."};
        accessKeyId = auth->accessKeyId;
        {
            // The lock covers the lookup and a possible load from disk. The entry is copied out
            // before it is released, because another request may erase it from the map afterwards.
            std::lock_guard lock(credentialsMutex);
            auto it = credentials.find(auth->accessKeyId);
            // Issued before a restart: the record is on disk, the secret derived again.
            if (it == credentials.end())
                if (auto r = vault->Load(auth->accessKeyId))
                    it = credentials
                             .emplace(r->accessKeyId,
                                      Credential{r->accessKeyId, vault->Secret(r->accessKeyId),
                                                 vault->SecurityToken(r->accessKeyId), r->tokenId,
                                                 r->prefix, r->bucket, r->expires})
                             .first;
            if (it == credentials.end())
                return StorageError{403, "InvalidAccessKeyId",
                                    "The OSS Access Key Id you provided does not exist in our "
                                    "records."};
            credential = it->second;
        }

        // The bucket: from a virtual-hosted name, else the path, else the credential.
        std::string host = HostOf(req);
        std::string hostSuffix = "." + options.region + ".localhost";
        std::string_view path = std::string_view(target.path).substr(1);
        // With the region "r1", the host "media.r1.localhost" gives the bucket "media" and the
        // whole path is the key. The strict size comparison keeps the bucket from being empty.
        if (host.size() > hostSuffix.size() && host.ends_with(hostSuffix)) {
            bucket = host.substr(0, host.size() - hostSuffix.size());
            key = std::string(path);
        } else if (path.substr(0, path.find('/')) == credential.bucket) {
            bucket = credential.bucket;
            // "media/a/b" gives the key "a/b". "media" alone has nothing after the bucket, and the
            // length test keeps substr from starting past the end.
            key = path.size() > bucket.size() ? std::string(path.substr(bucket.size() + 1)) : "";
        } else {
            // The first segment is not the credential's bucket, so the path is read as a key
            // without a bucket. A different bucket named in the path therefore becomes part of the
            // key.
            bucket = credential.bucket;
            key = std::string(path);
        }

        std::vector<HttpHeader> headers = HeadersOf(req);
        // Every credential here is a temporary one, the fixed one included, so a request without
        // the token header is refused whatever its signature.
        auto token = oss::FindHeader(headers, "x-oss-security-token");
        if (!token)
            return StorageError{403, "InvalidAccessKeyId",
                                "The security token is missing for a temporary access key."};
        if (!SameSecret(Trim(*token), credential.securityToken))
            return StorageError{403, "InvalidAccessKeyId",
                                "The security token you provided is invalid."};
        Clock::time_point now = Now();
        // At the exact instant of expiry the credential no longer counts. The time is read once,
        // so this check and the skew check below agree on it.
        if (now >= credential.expires)
            return StorageError{403, "SecurityTokenExpired",
                                "The security token you provided has expired."};

        // The v4 form accepts only x-oss-date, in ISO 8601 basic format. The older form takes
        // x-oss-date or else Date, both in RFC 1123 format; an unreadable x-oss-date does not fall
        // back to Date.
        std::optional<Clock::time_point> date;
        if (auth->v4) {
            if (auto d = oss::FindHeader(headers, "x-oss-date"))
                date = oss::ParseIso8601BasicDate(*d);
        } else if (auto d = oss::FindHeader(headers, "x-oss-date")) {
            date = oss::ParseRfc1123Date(*d);
        } else if (auto d2 = oss::FindHeader(headers, "Date")) {
            date = oss::ParseRfc1123Date(*d2);
        }
        if (!date)
            return StorageError{403, "AccessDenied", "OSS authentication requires a valid Date."};
        // The window is open to both sides and includes its edges. With an allowed skew of 15
        // minutes, a request dated exactly 15 minutes ahead or behind passes.
        if (*date > now + options.allowedClockSkew || *date < now - options.allowedClockSkew)
            return StorageError{403, "RequestTimeTooSkewed",
                                "The difference between the request time and the current time "
                                "is too large."};

        // Built from the decoded key and query and from the headers as received, so both sides
        // must sign the same view of the request.
        oss::SignRequest sign{.method = req.method,
                              .bucket = bucket,
                              .key = key,
                              .headers = headers,
                              .query = target.query};
        bool signatureOk = false;
        if (auth->v4) {
            // The header is known to exist: without it `date` would have stayed empty and the
            // request would have been refused above.
            std::string timestamp(Trim(*oss::FindHeader(headers, "x-oss-date")));
            std::string region = oss::SigningRegion(options.region);
            // The client states which extra headers its signature covers. One that did not arrive
            // cannot be put into the text to sign, so it gets an answer of its own.
            for (const auto& name : auth->additionalHeaders)
                if (!oss::FindHeader(headers, name))
                    return StorageError{400, "InvalidArgument",
                                        "An additional header is missing from the request."};
            // The scope's day must be the first eight characters of the timestamp, its year, month
            // and day. A scope that does not fit leaves signatureOk false and ends in the same
            // answer as a wrong signature.
            if (auth->scopeDate == timestamp.substr(0, 8) && auth->scopeRegion == region &&
                auth->scopeService == "oss" && auth->scopeTerminator == "aliyun_v4_request") {
                std::string expected = oss::V4Signature(
                    credential.secret, auth->scopeDate, region,
                    oss::V4StringToSign(sign, timestamp, region, auth->additionalHeaders));
                // The expected value is compared with the lower-cased one presented, so
                // hexadecimal digits in upper case are accepted too.
                signatureOk = SameSecret(expected, Lower(auth->signature));
            }
        } else {
            std::string expected =
                oss::V1Authorization(credential.accessKeyId, credential.secret, sign);
            // The header is rebuilt from its parsed parts, so extra spaces around them do not
            // affect the comparison.
            signatureOk = SameSecret(expected, "OSS " + auth->accessKeyId + ":" + auth->signature);
        }
        if (!signatureOk)
            return StorageError{403, "SignatureDoesNotMatch",
                                "The request signature we calculated does not match the "
                                "signature you provided. Check your key and signing method."};

        if (bucket != options.bucket)
            return StorageError{404, "NoSuchBucket", "The specified bucket does not exist."};
        // The second bucket check matters for credentials loaded from disk: their record keeps the
        // bucket they were issued for, and the server may since have been started with another
        // one.
        if (bucket != credential.bucket)
            return StorageError{403, "AccessDenied", "The credentials are not for this bucket."};
        // Listing uploads addresses the bucket itself and has no key to check. The caller's prefix
        // is passed to Multipart instead, which limits the list by it.
        if (bucketLevel && key.empty())
            return std::nullopt;
        if (!IsStorableKey(key))
            return StorageError{400, "InvalidObjectName", "The specified object is not valid."};
        if (!key.starts_with(credential.prefix + "/"))
            return StorageError{403, "AccessDenied",
                                "You have no right to access this object: it is outside the "
                                "path of your credentials."};
        return std::nullopt;
    }

    // Everything a put is checked for before its body: who, where, how long. False, with the
    // refusal in `res` and the connection to close after it, when the put may not proceed.
    bool AcceptPut(const httplib::Request& req, httplib::Response& res, std::string& bucket,
                   std::string& key, DeclaredLength& declared) {
        // For a client that waits for "100 Continue" this runs twice, once before the body and
        // once from HandlePut. It changes nothing but the response and the output arguments, so
        // the repeat does no harm.
        std::string host = Lower(req.get_header_value("Host"));
        auto target = ParseTarget(req.target);
        std::string accessKeyId;
        Credential credential;
        std::optional<StorageError> error;
        if (!target)
            error = StorageError{400, "InvalidArgument", "The request address is malformed."};
        else
            error = Verify(req, *target, bucket, key, accessKeyId, credential);
        declared = DeclaredLengthOf(req);
        if (!error && declared.malformed)
            error = StorageError{400, "InvalidArgument", "The Content-Length is not valid."};
        // The first error found is kept, so a request that fails verification is never told about
        // its length. A chunked body passes here and is measured while WriteObject reads it.
        if (!error && !declared.value && !req.has_header("Transfer-Encoding"))
            error = StorageError{411, "MissingContentLength",
                                 "You must provide the Content-Length HTTP header."};
        if (!error && declared.value && *declared.value > kMaxObjectSize)
            error = StorageError{400, "EntityTooLarge", "Your proposed upload exceeds the limit."};
        if (!error)
            return true;
        // The body is never read: the connection closes after the answer.
        HttpServer::CloseAfterResponse();
        res.set_header("Connection", "close");
        // The bucket and key are empty in this line when the address could not be parsed or the
        // credential was not found.
        spdlog::warn("local cloud: PUT {}/{} refused: {} {}", bucket, key, error->status,
                     error->code);
        SendStorageError(res, *error, host,
                         error->code == "SignatureDoesNotMatch" ? accessKeyId : "");
        return false;
    }

    void HandlePut(const httplib::Request& req, httplib::Response& res,
                   const httplib::ContentReader& content) {
        // The query decides first: a part upload is also a PUT on the object's path and must not
        // overwrite the object itself.
        if (auto target = ParseTarget(req.target);
            target && multipart && Multipart::Handles(req.method, target->query))
            return ServeMultipart(req, res, *target, &content);
        std::string bucket, key;
        DeclaredLength declared;
        if (!AcceptPut(req, res, bucket, key, declared))
            return;
        WriteObject(req, res, content, declared.value, bucket, key,
                    Lower(req.get_header_value("Host")));
    }

    // A client that asks before sending its body hears "100 Continue" only from a request
    // that would be accepted; any other gets its refusal at once.
    int ContinueOrRefuse(const httplib::Request& req, httplib::Response& res) {
        // The result is the status to send: 100 lets the client go on, and any other value goes
        // with the refusal already written into `res`.
        if (req.method == "PUT") {
            // The results are thrown away, as HandlePut works them out again once the body comes.
            // For a part upload the upload id and part number are not looked at here.
            std::string bucket, key;
            DeclaredLength declared;
            return AcceptPut(req, res, bucket, key, declared) ? 100 : res.status;
        }
        if (req.method == "POST" && (req.path == kTokenPath || req.path == kFileObjectPath)) {
            DeclaredLength declared = DeclaredLengthOf(req);
            if (!CheckBearer(req, res))
                return res.status;
            if (declared.malformed || (declared.value && *declared.value > kMaxRestBody)) {
                RefuseRestBody(res);
                return res.status;
            }
            return 100;
        }
        // Nothing else takes a body; routing refuses it unread.
        return 100;
    }

    // Streams the body into a file of the incoming folder and renames it over the object only
    // when every declared byte arrived; otherwise the stored object stays as it was.
    void WriteObject(const httplib::Request& req, httplib::Response& res,
                     const httplib::ContentReader& content, std::optional<std::uint64_t> declared,
                     const std::string& bucket, const std::string& key, const std::string& host) {
        // The incoming folder and the objects folder both lie under the data folder. As long as
        // they share a file system, the final rename is a single step and a reader sees either the
        // old object or the new one.
        fs::path incoming = options.dataDir / "incoming";
        // The object's record keeps this relative path, and GetObject joins it to the current data
        // folder, so the data folder can be moved.
        fs::path relative = fs::path("objects") / bucket / fs::path(key);
        fs::path final = options.dataDir / relative;
        std::error_code ec;
        fs::create_directories(incoming, ec);
        // A per-run name, so that a later start can tell a leftover of a killed server.
        fs::path temp = incoming / ("holostage-upload-" + std::to_string(::getpid()) + "-" +
                                    RandomText(16, kAlnum));
        // O_EXCL makes the call fail rather than write into a file that already exists. A failure
        // does not return at once: it leaves writeOk false and is reported after the body has been
        // read.
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        EVP_MD_CTX* md5 = EVP_MD_CTX_new();
        EVP_DigestInit_ex(md5, EVP_md5(), nullptr);
        std::uint64_t crc = 0, size = 0;
        bool writeOk = fd >= 0;
        bool tooLarge = false;
        bool complete = content([&](const char* data, std::size_t length) {
            // The bound is the declared length or, for a chunked body, 5 GiB. It is tested before
            // the block is used, so no byte past it is written or hashed.
            if (size + length > declared.value_or(kMaxObjectSize)) {
                tooLarge = true;
                return false;
            }
            // After a write error the rest of the body is still taken in. The answer is then a 500
            // on a connection that stays usable.
            if (writeOk) {
                std::size_t done = 0;
                // write may accept fewer bytes than it was given, so the loop goes on from where
                // it stopped. A result of 0 counts as failure, otherwise the loop might never end.
                while (done < length) {
                    ssize_t n = ::write(fd, data + done, length - done);
                    if (n <= 0) {
                        writeOk = false;
                        break;
                    }
                    done += static_cast<std::size_t>(n);
                }
            }
            // Both checksums are updated as the blocks arrive, which saves reading the file a
            // second time.
            EVP_DigestUpdate(md5, data, length);
            crc = Crc64Update(crc, data, length);
            size += length;
            return true;
        });
        std::array<std::uint8_t, 16> digest{};
        unsigned int digestLength = 0;
        EVP_DigestFinal_ex(md5, digest.data(), &digestLength);
        EVP_MD_CTX_free(md5);
        if (fd >= 0) {
            // The data is forced to disk before the rename. Otherwise a power loss could leave the
            // object's name on a file whose content never arrived.
            writeOk = writeOk && ::fsync(fd) == 0;
            // close stands on the left of && so that it runs after an earlier failure too; the
            // other way round the descriptor would leak.
            writeOk = ::close(fd) == 0 && writeOk;
        }
        // Every failure goes through here so that the temporary file is removed. The connection
        // closes only when part of the body is unread; after a complete body it can be used again.
        auto fail = [&](const StorageError& e) {
            if (!complete || tooLarge) {
                // What is left of the body is never read.
                HttpServer::CloseAfterResponse();
                res.set_header("Connection", "close");
            }
            fs::remove(temp, ec);
            spdlog::warn("local cloud: PUT {}/{} failed: {} {}", bucket, key, e.code, e.message);
            SendStorageError(res, e, host);
        };
        if (tooLarge && !declared)
            return fail({400, "EntityTooLarge", "Your proposed upload exceeds the limit."});
        // Covers a body that broke off, one longer than declared and one shorter. With 100 bytes
        // declared, 90 received and 110 offered get the same answer.
        if (!complete || tooLarge || (declared && size != *declared))
            return fail({400, "IncompleteBody",
                         "You did not provide the number of bytes specified by the "
                         "Content-Length HTTP header."});
        if (!writeOk)
            return fail({500, "InternalError", "The object could not be written."});
        // Content-MD5 is the Base64 form of the 16 raw bytes, while the ETag below is the same
        // digest as quoted hexadecimal text. The two cannot be compared as strings.
        std::string contentMd5 = Base64Encode(digest);
        if (req.has_header("Content-MD5") &&
            Trim(req.get_header_value("Content-MD5")) != contentMd5)
            return fail({400, "InvalidDigest", "The Content-MD5 you specified is not valid."});
        // Keys map onto real folders, so an object "a" and an object "a/b" cannot both exist. With
        // "a" stored as a file, the folder for "a/b" cannot be created; with "a" as a folder, the
        // key "a" is refused by is_directory.
        fs::create_directories(final.parent_path(), ec);
        if (ec || fs::is_directory(final) || ::rename(temp.c_str(), final.c_str()) != 0)
            return fail({409, "InvalidObjectName",
                         "The object name conflicts with a folder of other objects."});

        ObjectRecord record{bucket,
                            key,
                            size,
                            "\"" + ToHex(digest, true) + "\"",
                            std::to_string(crc),
                            req.has_header("Content-Type") ? req.get_header_value("Content-Type")
                                                           : "application/octet-stream",
                            relative.generic_string()};
        // The record is written after the rename, so a new key becomes visible through FindObject
        // only when its file is in place.
        if (!store->PutObject(record))
            return fail({500, "InternalError", "The object could not be recorded."});
        res.status = 200;
        res.set_header("ETag", record.etag);
        res.set_header("x-oss-request-id", RequestId());
        res.set_header("x-oss-hash-crc64ecma", record.crc64);
        res.set_header("Content-MD5", contentMd5);
        spdlog::info("local cloud: stored {}/{} ({} bytes)", bucket, key, size);
    }

    void HandleGet(const httplib::Request& req, httplib::Response& res) {
        std::string host = HostOf(req);
        // A virtual-hosted name or an Authorization header that starts with "OSS", which covers
        // both signature forms, means the object storage. An unsigned request to a virtual-hosted
        // name still goes there and gets the storage's 403, not static content.
        bool storage = host.ends_with("." + options.region + ".localhost") ||
                       Trim(req.get_header_value("Authorization")).starts_with("OSS");
        if (storage)
            GetObject(req, res);
        else
            GetContent(req, res);
    }

    void GetObject(const httplib::Request& req, httplib::Response& res) {
        std::string host = Lower(req.get_header_value("Host"));
        auto target = ParseTarget(req.target);
        if (target && multipart && Multipart::Handles(req.method, target->query))
            return ServeMultipart(req, res, *target, nullptr);
        std::string bucket, key, accessKeyId;
        Credential credential;
        std::optional<StorageError> error =
            target ? Verify(req, *target, bucket, key, accessKeyId, credential)
                   : StorageError{400, "InvalidArgument", "The request address is malformed."};
        std::optional<ObjectRecord> object;
        if (!error) {
            object = store->FindObject(bucket, key);
            if (!object)
                error = StorageError{404, "NoSuchKey", "The specified key does not exist."};
        }
        if (error) {
            SendStorageError(res, *error, host,
                             error->code == "SignatureDoesNotMatch" ? accessKeyId : "");
            return;
        }
        // ServeFile needs the ETag to judge an If-Range header. The headers below are set after it
        // and so accompany a 206 or a 416 as well as a 200.
        ServeFile(req, res, options.dataDir / object->file, object->contentType, object->etag);
        res.set_header("ETag", object->etag);
        res.set_header("x-oss-hash-crc64ecma", object->crc64);
        res.set_header("x-oss-request-id", RequestId());
    }

    // Multipart calls: verified here, served by Multipart.
    void ServeMultipart(const httplib::Request& req, httplib::Response& res, const Target& target,
                        const httplib::ContentReader* content) {
        std::string host = Lower(req.get_header_value("Host"));
        std::string bucket, key, accessKeyId;
        Credential credential;
        std::optional<StorageError> error =
            Verify(req, target, bucket, key, accessKeyId, credential,
                   Multipart::IsBucketLevel(req.method, target.query));
        MultipartReply reply;
        if (!error)
            reply =
                multipart->Serve(req, target.query, content, bucket, key, credential.prefix, host);
        if (!error && reply.Failed())
            error = StorageError{reply.status, reply.code, reply.message};
        if (error) {
            // If verification failed, `reply` is still in its default state and Failed() is false,
            // so the body was not read and the connection must close. If Multipart itself refused,
            // its bodyUnread flag decides.
            if (content && (reply.bodyUnread || !reply.Failed())) {
                HttpServer::CloseAfterResponse();
                res.set_header("Connection", "close");
            }
            SendStorageError(res, *error, host,
                             error->code == "SignatureDoesNotMatch" ? accessKeyId : "");
            return;
        }
        res.status = reply.status;
        for (const auto& [name, value] : reply.headers) res.set_header(name, value);
        res.set_header("x-oss-request-id", RequestId());
        if (!reply.xml.empty())
            res.set_content(reply.xml, "application/xml");
    }

    // Catches every POST that is not one of the two REST calls. What is not a multipart call is
    // refused with its body unread, so the connection closes.
    void HandleStoragePost(const httplib::Request& req, httplib::Response& res,
                           const httplib::ContentReader& content) {
        auto target = ParseTarget(req.target);
        if (target && multipart && Multipart::Handles(req.method, target->query))
            return ServeMultipart(req, res, *target, &content);
        HttpServer::CloseAfterResponse();
        res.set_header("Connection", "close");
        SendJsonError(res, 404, "Not Found");
    }

    // Aborting a multipart upload is the only DELETE that is served, and it is verified on the
    // way; any other gets a 405 without a signature check.
    void HandleDelete(const httplib::Request& req, httplib::Response& res) {
        auto target = ParseTarget(req.target);
        if (target && multipart && Multipart::Handles(req.method, target->query))
            return ServeMultipart(req, res, *target, nullptr);
        SendStorageError(res, {405, "MethodNotAllowed", "The local cloud deletes no objects."},
                         Lower(req.get_header_value("Host")));
    }

    // --- Static content ---
    void GetContent(const httplib::Request& req, httplib::Response& res) {
        if (!options.contentDir) {
            SendJsonError(res, 404, "Not Found");
            return;
        }
        auto target = ParseTarget(req.target);
        // For an address that cannot be parsed the path is empty and `safe` below starts false, so
        // the request ends in the 403.
        std::string_view path = target ? std::string_view(target->path).substr(1) : "";
        // Content is served under /content (the shipped deployment's asset address) and at the
        // root (the address deployments written by the demos have always used).
        if (path == "content" || path.starts_with("content/"))
            path.remove_prefix(std::min<std::size_t>(path.size(), 8));
        bool safe = target.has_value();
        fs::path file = *options.contentDir;
        while (safe && !path.empty()) {
            std::string_view segment = path.substr(0, path.find('/'));
            // The segment and its slash are removed together. The last segment has no slash, and
            // min keeps the removal within the text.
            path.remove_prefix(std::min(path.size(), segment.size() + 1));
            // The length 2 is given explicitly because a plain literal would end at its zero byte
            // and only the backslash would be searched for. Empty segments are skipped, so "a//b"
            // means "a/b".
            if (segment == "." || segment == ".." ||
                segment.find_first_of(std::string_view("\\\0", 2)) != std::string_view::npos)
                safe = false;
            else if (!segment.empty())
                file /= std::string(segment);
        }
        std::error_code ec;
        fs::path root = fs::canonical(*options.contentDir, ec);
        // Symbolic links are resolved before the comparison, so a link inside the content folder
        // that points out of it is refused. The path may name a file that does not exist, which is
        // answered with 404 below.
        fs::path real = safe ? fs::weakly_canonical(file, ec) : fs::path();
        if (!safe || ec || !IsInsideFolder(root, real)) {
            spdlog::warn("local cloud: content request '{}' refused: outside the content folder",
                         req.path);
            SendJsonError(res, 403, "Forbidden");
            return;
        }
        // A folder is not a regular file and gets a 404 too; no index page is looked for.
        if (!fs::is_regular_file(real, ec)) {
            SendJsonError(res, 404, "Not Found");
            return;
        }
        ServeFile(req, res, real, ContentTypeByName(real));
    }

    // The whole file, or the one byte range asked for (206 with Content-Range; 416 with the
    // size when nothing of it exists). Several ranges, another unit or an If-Range that no
    // longer matches get the whole file, as a server may answer any range request.
    static void ServeFile(const httplib::Request& req, httplib::Response& res, const fs::path& file,
                          const std::string& contentType, const std::string& etag = {}) {
        std::error_code ec;
        std::uint64_t size = fs::file_size(file, ec);
        // The content provider runs after this function has returned, so it shares ownership of
        // the stream. The open stream also keeps reading the old file if an upload renames a new
        // one over it meanwhile.
        auto stream = std::make_shared<std::ifstream>(file, std::ios::binary);
        if (ec || !*stream) {
            SendJsonError(res, 500, "cannot read the file");
            return;
        }
        std::uint64_t offset = 0, length = size;
        res.status = 200;
        res.set_header("Accept-Ranges", "bytes");
        // If-Range asks for a part only if the file is unchanged. Static content has no ETag to
        // compare, so with that header it is sent whole.
        bool useRange = req.has_header("Range") &&
                        (!req.has_header("If-Range") ||
                         (!etag.empty() && Trim(req.get_header_value("If-Range")) == etag));
        if (useRange) {
            ByteRange range = ParseByteRange(req.get_header_value("Range"), size);
            if (range.kind == ByteRange::Kind::Unsatisfiable) {
                res.status = 416;
                res.set_header("Content-Range", "bytes */" + std::to_string(size));
                res.set_content("", "text/plain");
                return;
            }
            if (range.kind == ByteRange::Kind::Satisfiable) {
                offset = range.first;
                // The ends are inclusive: bytes 100 to 199 are 199 - 100 + 1 = 100 bytes.
                length = range.last - range.first + 1;
                res.status = 206;
                res.set_header("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                    std::to_string(range.last) + "/" +
                                                    std::to_string(size));
            }
        }
        // The library calls the provider repeatedly, with `at` counted from the start of what is
        // being sent. Each call seeks to offset + at and delivers at most 64 KiB, so a large file
        // is never held in memory whole.
        res.set_content_provider(
            static_cast<std::size_t>(length), contentType,
            [stream, offset](std::size_t at, std::size_t want, httplib::DataSink& sink) {
                std::array<char, 64 * 1024> buffer;
                stream->seekg(static_cast<std::streamoff>(offset + at));
                stream->read(buffer.data(),
                             static_cast<std::streamsize>(std::min(want, buffer.size())));
                std::streamsize n = stream->gcount();
                // Reading nothing, for example because the file became shorter, returns false and
                // ends the transfer instead of asking for the same bytes for ever.
                return n > 0 && sink.write(buffer.data(), static_cast<std::size_t>(n));
            });
    }
};

// Runs once for each listener, and the handlers of both work on the same Impl. The library tries
// patterns in the order of registration, so the two exact POST paths must come before ".*", which
// would otherwise take their requests.
void Server::Impl::AddRoutes(httplib::Server& http) {
    http.Post(std::string(kTokenPath), [this](const httplib::Request& req, httplib::Response& res,
                                              const httplib::ContentReader& content) {
        IssueCredentials(req, res, content);
    });
    http.Post(std::string(kFileObjectPath),
              [this](const httplib::Request& req, httplib::Response& res,
                     const httplib::ContentReader& content) { RegisterFile(req, res, content); });
    http.Post(".*", [this](const httplib::Request& req, httplib::Response& res,
                           const httplib::ContentReader& content) {
        HandleStoragePost(req, res, content);
    });
    http.Delete(".*", [this](const httplib::Request& req, httplib::Response& res) {
        HandleDelete(req, res);
    });
    http.Put(".*", [this](const httplib::Request& req, httplib::Response& res,
                          const httplib::ContentReader& content) { HandlePut(req, res, content); });
    http.Get(".*",
             [this](const httplib::Request& req, httplib::Response& res) { HandleGet(req, res); });
    // Only puts and posts carry a body; any other request with one is refused unread.
    http.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        // A Content-Length of 0 counts as no body, since some clients send it with every request.
        bool hasBody = req.has_header("Transfer-Encoding") ||
                       (req.has_header("Content-Length") &&
                        Trim(req.get_header_value("Content-Length")) != "0");
        if (!hasBody || req.method == "PUT" || req.method == "POST")
            return httplib::Server::HandlerResponse::Unhandled;
        HttpServer::CloseAfterResponse();
        res.set_header("Connection", "close");
        SendJsonError(res, 400, "this request may not carry a body");
        return httplib::Server::HandlerResponse::Handled;
    });
    http.set_expect_100_continue_handler(
        [this](const httplib::Request& req, httplib::Response& res) {
            return ContinueOrRefuse(req, res);
        });
    http.set_exception_handler(
        [](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
            // Stays as it is when something other than a std::exception was thrown. The details go
            // to the log only; the client gets a general text.
            std::string what = "unknown error";
            try {
                std::rethrow_exception(ep);
            } catch (const std::exception& e) {
                what = e.what();
            } catch (...) {
            }
            spdlog::error("local cloud: {} {} failed: {}", req.method, req.path, what);
            SendJsonError(res, 500, "Internal Server Error");
        });
}

// --- Start and stop -----------------------------------------------------------------------

Server::Server(ServerOptions options) : m_impl(std::make_unique<Impl>()) {
    // Only stores the options; folders, database and sockets are first touched in Start.
    m_impl->options = std::move(options);
}

Server::~Server() {
    // The listener threads use Impl through a reference, so they must have ended before it is
    // destroyed.
    Stop();
}

bool Server::Start() {
    Impl& s = *m_impl;
    // A second call while running changes nothing. Each failure below returns before a thread is
    // started, so Running stays false and Start can be called again.
    if (Running())
        return true;
    if (s.options.dataDir.empty()) {
        spdlog::error("local cloud: no data folder given");
        return false;
    }
    if (!IsValidBucketName(s.options.bucket)) {
        spdlog::error("local cloud: '{}' is not a valid bucket name", s.options.bucket);
        return false;
    }
    // What a killed server was receiving never became an object.
    SweepStaleRunFiles(s.options.dataDir / "incoming", std::chrono::seconds(0));
    // The store comes before what depends on it: Multipart takes a reference to it, and the tokens
    // are added to it.
    s.store = Store::Open(s.options.dataDir);
    if (!s.store)
        return false;
    s.vault = CredentialVault::Open(s.options.dataDir);
    if (!s.vault)
        return false;
    // Saved credentials stay for a day past their expiry, the same span as in the memory map, so a
    // late request still hears that its token has expired.
    s.vault->Sweep(s.Now() - std::chrono::hours(24));
    // The lambda's reference is bound to the Impl object, not to a local of this function, so it
    // stays valid after Start returns.
    s.multipart = std::make_unique<Multipart>(
        s.options.dataDir, *s.store, s.options.incompleteUploadLifetime, [&s] { return s.Now(); });
    s.multipart->Sweep();
    for (const auto& token : s.options.tokens) {
        if (token.empty()) {
            spdlog::warn("local cloud: ignoring an empty bearer token");
            continue;
        }
        if (!s.store->AddToken(token))
            return false;
    }
    // The fixed credential is not in the vault, and Stop clears the map, so it has to be put in
    // again at every start. It belongs to no bearer token and never expires.
    if (const auto& fixed = s.options.fixedCredential) {
        Credential c;
        c.accessKeyId = fixed->accessKeyId;
        c.secret = fixed->secret;
        c.securityToken = fixed->securityToken;
        c.prefix = fixed->prefix;
        c.bucket = s.options.bucket;
        c.expires = Clock::time_point::max();
        std::lock_guard lock(s.credentialsMutex);
        s.credentials[c.accessKeyId] = c;
    }
    if (s.store->TokenCount() == 0)
        spdlog::warn(
            "local cloud: no bearer token configured; every upload will be refused "
            "(use --token)");

    HttpLimits limits;
    limits.headerDeadline = s.options.headerDeadline;
    limits.bodyStall = s.options.bodyStall;
    s.http4 = std::make_unique<HttpServer>(limits);
    s.http6 = std::make_unique<HttpServer>(limits);
    s.AddRoutes(*s.http4);
    // Asked before binding, because with address or port reuse switched on a bind can succeed
    // beside another server.
    if (s.options.port != 0 && PortInUse("127.0.0.1", s.options.port)) {
        spdlog::error("local cloud: port in use: 127.0.0.1:{}", s.options.port);
        return false;
    }
    // Port 0 lets the system choose a free one, and the result is the number chosen. The other
    // branch is brought to the same form, with -1 for failure, so one check serves both.
    if (s.options.port == 0) {
        s.port = s.http4->bind_to_any_port("127.0.0.1");
    } else {
        s.port = s.http4->bind_to_port("127.0.0.1", s.options.port) ? s.options.port : -1;
    }
    if (s.port <= 0) {
        spdlog::error("local cloud: cannot listen on 127.0.0.1:{}", s.options.port);
        return false;
    }
    s.http4->WidenBacklog();
    // Binding has already happened on the calling thread, so its failure could be returned from
    // Start; only the accept loop moves to the new thread.
    s.thread4 = std::thread([&s] {
        pthread_setname_np(pthread_self(), "holo-cloud");
        s.http4->listen_after_bind();
    });
    // Clients that resolve "localhost" to ::1 first reach the same service.
    s.AddRoutes(*s.http6);
    s.has6 = s.http6->bind_to_port("::1", s.port);
    if (s.has6)
        s.http6->WidenBacklog();
    if (s.has6)
        s.thread6 = std::thread([&s] {
            pthread_setname_np(pthread_self(), "holo-cloud6");
            s.http6->listen_after_bind();
        });
    // A stop before the listener runs would be lost and leave it running for ever.
    for (int i = 0; i < 5000 && !(s.http4->is_running() && (!s.has6 || s.http6->is_running())); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    spdlog::info("local cloud: listening on {} (storage {}.{}{}), data in {}", BaseUrl(),
                 s.options.bucket, s.options.region, StorageDomainSuffix(),
                 s.options.dataDir.string());
    return true;
}

// May be called repeatedly or without a Start, since threads that are not joinable are skipped.
// Both listeners are joined before the credentials are cleared, so no handler is at work by then.
void Server::Stop() {
    Impl& s = *m_impl;
    if (s.thread4.joinable()) {
        s.http4->stop();
        s.thread4.join();
    }
    if (s.thread6.joinable()) {
        s.http6->stop();
        s.thread6.join();
    }
    std::lock_guard lock(s.credentialsMutex);
    // Forgets only the copies in memory; issued credentials are found again in the vault after the
    // next Start.
    s.credentials.clear();
}

bool Server::Running() const {
    // True from the creation of the first listener's thread until Stop has joined it.
    return m_impl->thread4.joinable();
}
int Server::Port() const {
    // 0 before the first Start, and -1 after a failed bind. It keeps its last value after Stop, so
    // a number here does not prove that the server is running.
    return m_impl->port;
}
std::string Server::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(Port());
}
std::string Server::StorageDomainSuffix() const {
    return ".localhost:" + std::to_string(Port());
}
const ServerOptions& Server::Options() const {
    return m_impl->options;
}

std::string Server::ServeBytes(std::string_view raw) {
    // Gives an empty string when the server is not running. The pointer is tested first because
    // the listener does not exist before the first Start.
    return m_impl->http4 && Running() ? m_impl->http4->ServeBytes(raw) : std::string();
}

std::vector<RegisteredFile> ListRegisteredFiles(const fs::path& dataDir) {
    // A folder without a database counts as having no files, and no store is opened on it.
    if (!fs::exists(dataDir / "cloud.db"))
        return {};
    auto store = Store::Open(dataDir);
    // A store that cannot be opened also gives an empty list, so callers cannot tell that from a
    // store without files.
    return store ? store->ListFiles(dataDir) : std::vector<RegisteredFile>{};
}

}  // namespace holo::devcloud
