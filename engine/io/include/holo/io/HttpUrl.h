// Small URL helpers for the HTTP layer and its callers: splitting an address, percent-encoding,
// and the rule that credentials only travel over https or to this machine.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace holo {

struct UrlParts {
    std::string scheme;  // lower case
    std::string host;    // lower case, without brackets for IPv6
    int port = 0;        // 0 when not given
    std::string path;    // from the first '/', without query and fragment; may be empty
    std::string query;   // without '?'
};

// Splits "scheme://host[:port][/path][?query][#fragment]"; nullopt when malformed.
std::optional<UrlParts> ParseUrl(std::string_view url);

// "localhost", any "*.localhost" name, 127.0.0.0/8 and ::1.
bool IsLoopbackHost(std::string_view host);

// True for https addresses and for http addresses of a loopback host.
bool MayCarryCredentials(std::string_view url);

// RFC 3986 percent-encoding: unreserved characters stay, and '/' too when keepSlash.
std::string PercentEncode(std::string_view text, bool keepSlash);
// Decodes %XX escapes; nullopt on a malformed escape.
std::optional<std::string> PercentDecode(std::string_view text);

// "file://" + the absolute path, percent-encoded.
std::string FileUrl(const std::filesystem::path& path);
// The local path of a "file://" address (with or without "localhost" as its host); nullopt
// for any other address.
std::optional<std::filesystem::path> PathOfFileUrl(std::string_view url);

}  // namespace holo
