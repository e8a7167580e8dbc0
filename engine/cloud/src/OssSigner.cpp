#include "holo/cloud/OssSigner.h"
#include "holo/core/Strings.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <ctime>
#include <map>

#include "holo/io/Hash.h"
#include "holo/io/HttpUrl.h"

namespace holo::oss {

namespace {



// An absent header and an empty one give the same result, which suits V1, where each of these
// lines is present even when blank.
std::string HeaderOrEmpty(const SignRequest& r, std::string_view name) {
    auto v = FindHeader(r.headers, name);
    return v ? std::string(Trim(*v)) : std::string();
}

// Lower-cased x-oss-* headers with trimmed values, sorted by name.
std::map<std::string, std::string> OssHeaders(const SignRequest& r) {
    // The map supplies the sorted order that the signed text needs. emplace keeps the first of
    // several headers with one name, the same choice FindHeader makes.
    std::map<std::string, std::string> out;
    for (const auto& h : r.headers) {
        std::string name = Lower(Trim(h.name));
        if (name.starts_with("x-oss-"))
            out.emplace(name, std::string(Trim(h.value)));
    }
    return out;
}

// Lets a raw digest serve as the key of the next HMAC step. The result is a view, so the digest
// must outlive it.
std::string_view AsText(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The names of the signed sub-resources, sorted for binary search.
constexpr std::string_view kSubResources[] = {
    "accessPoint",
    "accessPointPolicy",
    "acl",
    "append",
    "asyncFetch",
    "bucketInfo",
    "callback",
    "callback-var",
    "cname",
    "comp",
    "continuation-token",
    "cors",
    "delete",
    "encryption",
    "endTime",
    "img",
    "inventory",
    "inventoryId",
    "lifecycle",
    "live",
    "location",
    "logging",
    "metaQuery",
    "objectMeta",
    "partNumber",
    "policy",
    "position",
    "qos",
    "qosInfo",
    "referer",
    "regionList",
    "replication",
    "replicationLocation",
    "replicationProgress",
    "requestPayment",
    "resourceGroup",
    "response-cache-control",
    "response-content-disposition",
    "response-content-encoding",
    "response-content-language",
    "response-content-type",
    "response-expires",
    "restore",
    "security-token",
    "sequential",
    "startTime",
    "stat",
    "status",
    "style",
    "styleName",
    "symlink",
    "tagging",
    "transferAcceleration",
    "udf",
    "udfApplication",
    "udfApplicationLog",
    "udfId",
    "udfImage",
    "udfImageDesc",
    "udfName",
    "uploadId",
    "uploads",
    "versionId",
    "versioning",
    "versions",
    "vod",
    "website",
    "worm",
    "wormExtend",
    "wormId",
    "x-oss-ac-forward-allow",
    "x-oss-ac-source-ip",
    "x-oss-ac-subnet-mask",
    "x-oss-ac-vpc-id",
    "x-oss-async-process",
    "x-oss-process",
    "x-oss-request-payer",
    "x-oss-traffic-limit",
};
// A name added out of order stops the build instead of making the binary search miss entries. The
// order is by byte value, so capitals come before lower-case letters and '-' before both.
static_assert(std::is_sorted(std::begin(kSubResources), std::end(kSubResources)));

// Indexed by tm_wday, where 0 is Sunday, and the months below by tm_mon, where 0 is January. Fixed
// English names keep the dates independent of the locale.
constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// gmtime_r fills the caller's struct, whereas gmtime uses a shared buffer that another thread
// could overwrite.
std::tm UtcParts(Clock::time_point t) {
    std::time_t seconds = Clock::to_time_t(t);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    return parts;
}

// Succeeds only if the whole text is a number, so "1x", " 5" and "" fail. A minus sign is accepted
// here; FromParts then rejects the negative value.
bool ReadInt(std::string_view text, int& out) {
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc{} && ptr == text.data() + text.size();
}

std::optional<Clock::time_point> FromParts(int year, int month, int day, int hour, int minute,
                                           int second) {
    // The clock counts nanoseconds from 1970 in 64 bits: it ends in 2262.
    if (year < 1970 || year > 2261 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 ||
        minute > 59 || second > 60 || hour < 0 || minute < 0 || second < 0)
        return std::nullopt;
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    std::time_t seconds = timegm(&parts);
    if (seconds == -1)
        return std::nullopt;
    return Clock::from_time_t(seconds);
}

}  // namespace

// The result points into the header list and is valid only as long as that list is unchanged. The
// value comes untrimmed, so callers trim it themselves.
std::optional<std::string_view> FindHeader(std::span<const HttpHeader> headers,
                                           std::string_view name) {
    std::string lower = Lower(name);
    for (const auto& h : headers)
        if (Lower(Trim(h.name)) == lower)
            return std::string_view(h.value);
    return std::nullopt;
}

// --- V1 -----------------------------------------------------------------------------------

bool IsSignedSubResource(std::string_view name) {
    return std::binary_search(std::begin(kSubResources), std::end(kSubResources), name);
}

// Joins the parts in a fixed order, one per line. A PUT of key "k" to bucket "b" with type
// text/plain and x-oss-date D gives "PUT", a blank line for the absent MD5, "text/plain", D,
// "x-oss-date:D" and "/b/k".
std::string V1StringToSign(const SignRequest& r) {
    std::string out = r.method + "\n";
    out += HeaderOrEmpty(r, "content-md5") + "\n";
    out += HeaderOrEmpty(r, "content-type") + "\n";
    // x-oss-date takes precedence over Date. It then appears twice in the text, here and among the
    // x-oss- headers below.
    auto ossDate = FindHeader(r.headers, "x-oss-date");
    out += (ossDate ? std::string(Trim(*ossDate)) : HeaderOrEmpty(r, "date")) + "\n";
    for (const auto& [name, value] : OssHeaders(r)) out += name + ":" + value + "\n";

    // Without bucket and key the resource is just "/". The key goes in raw, unlike in V4.
    out += "/";
    if (!r.bucket.empty())
        out += r.bucket + "/";
    out += r.key;
    // Only parameters from the sub-resource table are signed, and they are sorted by name. The
    // query uploadId=X, prefix=a, partNumber=1 adds "?partNumber=1&uploadId=X".
    std::vector<std::pair<std::string, std::optional<std::string>>> signedQuery;
    for (const auto& q : r.query)
        if (IsSignedSubResource(q.first))
            signedQuery.push_back(q);
    std::sort(signedQuery.begin(), signedQuery.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    char separator = '?';
    for (const auto& [name, value] : signedQuery) {
        out += separator;
        out += name;
        // A bare name and a name with an empty value are written alike, so "acl" and "acl=" both
        // give "acl".
        if (value && !value->empty())
            out += "=" + *value;
        separator = '&';
    }
    return out;
}

// The secret is the HMAC key as it stands, with no derivation, and the 20-byte result is written
// in Base64.
std::string V1Authorization(std::string_view accessKeyId, std::string_view accessKeySecret,
                            const SignRequest& request) {
    auto mac = HmacSha1(accessKeySecret, V1StringToSign(request));
    return "OSS " + std::string(accessKeyId) + ":" + Base64Encode(mac);
}

// --- V4 -----------------------------------------------------------------------------------

std::string SigningRegion(std::string_view regionId) {
    // "oss-cn-hangzhou" becomes "cn-hangzhou"; an id without the prefix is returned unchanged.
    return std::string(regionId.starts_with("oss-") ? regionId.substr(4) : regionId);
}

std::string V4CanonicalRequest(const SignRequest& r, std::span<const std::string> additional) {
    std::string out = r.method + "\n";
    std::string uri = "/";
    if (!r.bucket.empty())
        uri += r.bucket + "/";
    uri += r.key;
    out += PercentEncode(uri, true) + "\n";

    std::vector<std::pair<std::string, std::optional<std::string>>> query;
    for (const auto& [name, value] : r.query)
        query.emplace_back(PercentEncode(name, false),
                           value ? std::optional(PercentEncode(*value, false)) : std::nullopt);
    std::sort(query.begin(), query.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < query.size(); ++i) {
        if (i)
            out += "&";
        out += query[i].first;
        // "uploads" and "uploads=" are one parameter: an empty value signs as the name alone.
        if (query[i].second && !query[i].second->empty())
            out += "=" + *query[i].second;
    }
    out += "\n";

    std::map<std::string, std::string> canonical = OssHeaders(r);
    for (const auto& h : r.headers) {
        std::string name = Lower(Trim(h.name));
        if (name == "content-type" || name == "content-md5" ||
            std::find(additional.begin(), additional.end(), name) != additional.end())
            canonical.emplace(name, std::string(Trim(h.value)));
    }
    for (const auto& [name, value] : canonical) out += name + ":" + value + "\n";
    out += "\n";
    for (std::size_t i = 0; i < additional.size(); ++i) {
        if (i)
            out += ";";
        out += additional[i];
    }
    out += "\n";
    auto payload = FindHeader(r.headers, "x-oss-content-sha256");
    out += payload ? std::string(Trim(*payload)) : std::string(kUnsignedPayload);
    return out;
}

std::string V4StringToSign(const SignRequest& request, std::string_view timestamp,
                           std::string_view signingRegion,
                           std::span<const std::string> additionalHeaders) {
    // The day is the part before 'T': "20261223T060209Z" gives "20261223". It forms the scope line
    // together with the region and the fixed service names.
    std::string date(timestamp.substr(0, timestamp.find('T')));
    return "OSS4-HMAC-SHA256\n" + std::string(timestamp) + "\n" + date + "/" +
           std::string(signingRegion) + "/oss/aliyun_v4_request\n" +
           ToHex(Sha256(V4CanonicalRequest(request, additionalHeaders)));
}

// Each digest is the key for the next step: day, region, service, then a fixed closing word. The
// resulting key therefore fits one day and one region, and both must equal those in the scope of
// stringToSign. The final signature is in hex, not Base64 as in V1.
std::string V4Signature(std::string_view accessKeySecret, std::string_view date,
                        std::string_view signingRegion, std::string_view stringToSign) {
    auto kDate = HmacSha256("aliyun_v4" + std::string(accessKeySecret), date);
    auto kRegion = HmacSha256(AsText(kDate), signingRegion);
    auto kService = HmacSha256(AsText(kRegion), "oss");
    auto kSigning = HmacSha256(AsText(kService), "aliyun_v4_request");
    return ToHex(HmacSha256(AsText(kSigning), stringToSign));
}

std::string V4Authorization(std::string_view accessKeyId, std::string_view accessKeySecret,
                            std::string_view signingRegion, const SignRequest& request,
                            std::span<const std::string> additionalHeaders) {
    // An absent x-oss-date does not fail here; it leaves the timestamp and the day empty.
    std::string timestamp(Trim(FindHeader(request.headers, "x-oss-date").value_or("")));
    // Cut the same way as in V4StringToSign, because the day in the credential, in the signed
    // scope and in the key must agree.
    std::string date = timestamp.substr(0, timestamp.find('T'));
    std::string toSign = V4StringToSign(request, timestamp, signingRegion, additionalHeaders);
    std::string out = "OSS4-HMAC-SHA256 Credential=" + std::string(accessKeyId) + "/" + date + "/" +
                      std::string(signingRegion) + "/oss/aliyun_v4_request,";
    // The names are sent along so that the receiver knows which extra headers to put into its own
    // canonical request. With none, the whole field is left out.
    if (!additionalHeaders.empty()) {
        out += "AdditionalHeaders=";
        for (std::size_t i = 0; i < additionalHeaders.size(); ++i) {
            if (i)
                out += ";";
            out += additionalHeaders[i];
        }
        out += ",";
    }
    return out + "Signature=" + V4Signature(accessKeySecret, date, signingRegion, toSign);
}

// --- Dates ------------------------------------------------------------------------------

std::string Rfc1123Date(Clock::time_point t) {
    std::tm p = UtcParts(t);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[p.tm_wday],
                  p.tm_mday, kMonths[p.tm_mon], p.tm_year + 1900, p.tm_hour, p.tm_min, p.tm_sec);
    return buffer;
}

std::string Iso8601BasicDate(Clock::time_point t) {
    std::tm p = UtcParts(t);
    char buffer[64];
    // tm_mon counts from 0, so 1 is added: December is stored as 11 and printed as 12.
    std::snprintf(buffer, sizeof buffer, "%04d%02d%02dT%02d%02d%02dZ", p.tm_year + 1900,
                  p.tm_mon + 1, p.tm_mday, p.tm_hour, p.tm_min, p.tm_sec);
    return buffer;
}

std::optional<Clock::time_point> ParseRfc1123Date(std::string_view text) {
    // "Wed, 28 Dec 2022 10:27:41 GMT"
    text = Trim(text);
    // The length is tested first, so the fixed positions that follow are within the text. The
    // weekday in the first three characters is not compared with the date.
    if (text.size() != 29 || text.substr(3, 2) != ", " || text.substr(25) != " GMT" ||
        text[7] != ' ' || text[11] != ' ' || text[16] != ' ' || text[19] != ':' || text[22] != ':')
        return std::nullopt;
    // Month names must match exactly, capital included. "Dec" is found at index 11 and passed on
    // as month 12.
    auto month = std::find(kMonths.begin(), kMonths.end(), text.substr(8, 3));
    if (month == kMonths.end())
        return std::nullopt;
    int day, year, hour, minute, second;
    if (!ReadInt(text.substr(5, 2), day) || !ReadInt(text.substr(12, 4), year) ||
        !ReadInt(text.substr(17, 2), hour) || !ReadInt(text.substr(20, 2), minute) ||
        !ReadInt(text.substr(23, 2), second))
        return std::nullopt;
    return FromParts(year, static_cast<int>(month - kMonths.begin()) + 1, day, hour, minute,
                     second);
}

std::optional<Clock::time_point> ParseIso8601BasicDate(std::string_view text) {
    // "20221228T102741Z"
    text = Trim(text);
    // Once the length is known to be 16, the digits sit at fixed offsets: year at 0, month at 4,
    // day at 6, then the time at 9, 11 and 13, after the 'T'.
    if (text.size() != 16 || text[8] != 'T' || text[15] != 'Z')
        return std::nullopt;
    int year, month, day, hour, minute, second;
    if (!ReadInt(text.substr(0, 4), year) || !ReadInt(text.substr(4, 2), month) ||
        !ReadInt(text.substr(6, 2), day) || !ReadInt(text.substr(9, 2), hour) ||
        !ReadInt(text.substr(11, 2), minute) || !ReadInt(text.substr(13, 2), second))
        return std::nullopt;
    return FromParts(year, month, day, hour, minute, second);
}

}  // namespace holo::oss
