// Request signatures of the object storage protocol, V1 (HMAC-SHA1) and V4 (HMAC-SHA256).
// Pure functions, any thread. The client signs with them and the local storage service
// verifies with them, so both sides agree on one reading of the protocol.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "holo/io/Http.h"

namespace holo::oss {

using Clock = std::chrono::system_clock;

// What a signature covers. Keys are raw (not percent-encoded); header names in any case.
struct SignRequest {
    std::string method;
    std::string bucket;  // empty for service-level requests
    std::string key;     // empty for bucket-level requests
    std::vector<HttpHeader> headers;
    // Decoded query parameters in request order; nullopt value for a bare "name".
    std::vector<std::pair<std::string, std::optional<std::string>>> query;
};

// --- V1 -----------------------------------------------------------------------------------
bool IsSignedSubResource(std::string_view name);
std::string V1StringToSign(const SignRequest& request);
// "OSS <id>:<base64 signature>"
std::string V1Authorization(std::string_view accessKeyId, std::string_view accessKeySecret,
                            const SignRequest& request);

// --- V4 -----------------------------------------------------------------------------------
constexpr std::string_view kUnsignedPayload = "UNSIGNED-PAYLOAD";

// The region of a V4 scope: the region id without its "oss-" prefix.
std::string SigningRegion(std::string_view regionId);
// `additionalHeaders` must be lower case and sorted (AdditionalHeaders of the header).
std::string V4CanonicalRequest(const SignRequest& request,
                               std::span<const std::string> additionalHeaders = {});
// `timestamp` is the request's x-oss-date ("20261223T060209Z").
std::string V4StringToSign(const SignRequest& request, std::string_view timestamp,
                           std::string_view signingRegion,
                           std::span<const std::string> additionalHeaders = {});
std::string V4Signature(std::string_view accessKeySecret, std::string_view date,
                        std::string_view signingRegion, std::string_view stringToSign);
// The Authorization value; the request must carry x-oss-date.
std::string V4Authorization(std::string_view accessKeyId, std::string_view accessKeySecret,
                            std::string_view signingRegion, const SignRequest& request,
                            std::span<const std::string> additionalHeaders = {});

// --- Dates ------------------------------------------------------------------------------
std::string Rfc1123Date(Clock::time_point t);       // "Wed, 28 Dec 2022 10:27:41 GMT"
std::string Iso8601BasicDate(Clock::time_point t);  // "20221228T102741Z"
std::optional<Clock::time_point> ParseRfc1123Date(std::string_view text);
std::optional<Clock::time_point> ParseIso8601BasicDate(std::string_view text);

// The value of the first header of that name (case-insensitive), if any.
std::optional<std::string_view> FindHeader(std::span<const HttpHeader> headers,
                                           std::string_view name);

}  // namespace holo::oss
