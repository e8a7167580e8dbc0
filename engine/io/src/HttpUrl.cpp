#include "holo/io/HttpUrl.h"
#include "holo/core/Strings.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace holo {

namespace {

bool IsUnreserved(unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<UrlParts> ParseUrl(std::string_view url) {
    UrlParts parts;
    auto schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos || schemeEnd == 0)
        return std::nullopt;
    parts.scheme = Lower(url.substr(0, schemeEnd));
    std::string_view rest = url.substr(schemeEnd + 3);
    // The fragment is cut first, then the query, so a '?' behind '#' starts no query and a '/'
    // inside the query starts no path.
    if (auto hash = rest.find('#'); hash != std::string_view::npos)
        rest = rest.substr(0, hash);
    if (auto q = rest.find('?'); q != std::string_view::npos) {
        parts.query = std::string(rest.substr(q + 1));
        rest = rest.substr(0, q);
    }
    auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    if (slash != std::string_view::npos)
        parts.path = std::string(rest.substr(slash));
    // Credentials in the authority are never expected here.
    if (authority.find('@') != std::string_view::npos)
        return std::nullopt;
    std::string_view portText;
    // An IPv6 address has colons of its own, so the brackets mark where it ends: "[::1]:8080"
    // gives host "::1" and port text "8080".
    if (authority.starts_with('[')) {
        auto close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        parts.host = Lower(authority.substr(1, close - 1));
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return std::nullopt;
            portText = after.substr(1);
        }
    } else {
        auto colon = authority.rfind(':');
        parts.host = Lower(authority.substr(0, colon));
        if (colon != std::string_view::npos)
            portText = authority.substr(colon + 1);
    }
    // An empty port, as in "host:", counts as none and leaves the default in UrlParts. The parse
    // must use up the whole text, so "80x" is refused.
    if (!portText.empty()) {
        auto [ptr, ec] =
            std::from_chars(portText.data(), portText.data() + portText.size(), parts.port);
        if (ec != std::errc{} || ptr != portText.data() + portText.size() || parts.port <= 0 ||
            parts.port > 65535)
            return std::nullopt;
    }
    if (parts.host.empty() && parts.scheme != "file")
        return std::nullopt;
    return parts;
}

bool IsLoopbackHost(std::string_view hostIn) {
    std::string host = Lower(hostIn);
    if (host.ends_with('.'))
        host.pop_back();
    if (host == "localhost" || host.ends_with(".localhost"))
        return true;
    if (host == "::1")
        return true;
    // 127.0.0.0/8 written as a dotted quad.
    if (!host.starts_with("127."))
        return false;
    int parts = 0;
    std::string_view rest = host;
    while (!rest.empty()) {
        auto dot = rest.find('.');
        std::string_view piece = rest.substr(0, dot);
        int value = -1;
        auto [ptr, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        if (piece.empty() || ec != std::errc{} || ptr != piece.data() + piece.size() || value < 0 ||
            value > 255)
            return false;
        ++parts;
        if (dot == std::string_view::npos)
            break;
        rest = rest.substr(dot + 1);
        // For "127.0.0.1.." one dot was removed above and one is left. Without this test the loop
        // would end with four parts and accept it.
        if (rest.empty())
            return false;
    }
    return parts == 4;
}

bool MayCarryCredentials(std::string_view url) {
    auto parts = ParseUrl(url);
    if (!parts)
        return false;
    if (parts->scheme == "https")
        return true;
    // Plain http is accepted only for a loopback host, where the traffic stays on this machine.
    return parts->scheme == "http" && IsLoopbackHost(parts->host);
}

// Works byte by byte, so a space becomes "%20" and a two-byte UTF-8 character becomes two escapes.
// The unsigned type keeps the shift below from giving a negative index.
std::string PercentEncode(std::string_view text, bool keepSlash) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (IsUnreserved(c) || (keepSlash && c == '/')) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

std::optional<std::string> PercentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Both hex digits must be there: in "a%4" the sign is at 1 and 1 + 2 reaches the size of
        // 3, so the text is refused. "%41" passes and gives 4 * 16 + 1 = 65, which is 'A'.
        if (i + 2 >= text.size())
            return std::nullopt;
        int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return out;
}

std::string FileUrl(const std::filesystem::path& path) {
    std::filesystem::path absolute = std::filesystem::absolute(path);
    return "file://" + PercentEncode(absolute.generic_string(), true);
}

std::optional<std::filesystem::path> PathOfFileUrl(std::string_view url) {
    if (url.size() < 7 || Lower(url.substr(0, 7)) != "file://")
        return std::nullopt;
    std::string_view rest = url.substr(7);
    if (Lower(rest.substr(0, 9)) == "localhost")
        rest.remove_prefix(9);
    if (rest.empty() || rest.front() != '/')
        return std::nullopt;
    auto decoded = PercentDecode(rest);
    if (!decoded)
        return std::nullopt;
    return std::filesystem::path(*decoded);
}

}  // namespace holo
