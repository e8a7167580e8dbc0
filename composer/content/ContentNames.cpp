/*
 * Derives file names and a password from content URLs and package names. Each URL function takes
 * the last segment, cuts what it must and checks the result, logging and returning nullopt on
 * failure. BundleCacheFileName builds on BundleKeyFromUrl, so a refused key has no cache name
 * either.
 */
#include "content/ContentNames.h"

#include <holo/io/Files.h>
#include <holo/io/Hash.h>

#include <spdlog/spdlog.h>

#include <cstdio>

namespace holostage {

std::optional<std::string> BundleKeyFromUrl(std::string_view url) {
    std::string key = holo::UrlLastSegment(url);
    if (!holo::IsSafeFileName(key)) {
        spdlog::error("Bundle address has no usable file name: '{}'", key);
        return std::nullopt;
    }
    return key;
}

std::optional<std::string> BundleCacheFileName(std::string_view url) {
    auto key = BundleKeyFromUrl(url);
    if (!key) {
        return std::nullopt;
    }
    // Just the last extension is cut: "a.b.ab" gives "a.b", while ".ab" stays whole.
    const std::size_t dot = key->rfind('.');
    // A leading dot is part of the name, not an extension.
    std::string name = (dot == std::string::npos || dot == 0) ? *key : key->substr(0, dot);
    // Cutting can make a new name that needs its own check: "...x" becomes "..".
    if (!holo::IsSafeFileName(name)) {
        spdlog::error("Bundle address has no usable file name: '{}'", *key);
        return std::nullopt;
    }
    return name;
}

std::optional<std::string> PackageNameFromUrl(std::string_view url) {
    const std::string segment = holo::UrlLastSegment(url);
    constexpr std::string_view kZip = ".zip";
    // The <= also refuses a bare ".zip", which would leave an empty name.
    if (segment.size() <= kZip.size() ||
        std::string_view(segment).substr(segment.size() - kZip.size()) != kZip) {
        spdlog::error("Model package address does not name a .zip file: '{}'", segment);
        return std::nullopt;
    }
    std::string name = segment.substr(0, segment.size() - kZip.size());
    if (!holo::IsSafeFileName(name)) {
        spdlog::error("Model package name is not a usable file name: '{}'", name);
        return std::nullopt;
    }
    return name;
}

std::string EncryptWithSalt(std::string_view salt, std::string_view name) {
    std::string text;
    text.reserve(salt.size() + name.size());
    text.append(salt).append(name);
    std::string password;
    for (std::uint8_t b : holo::Md5(text)) {
        char digits[3];
        // No zero padding: bytes 0x0A 0x1B give "A1B". Padding them would change the password.
        std::snprintf(digits, sizeof digits, "%X", b);
        password += digits;
    }
    return password;
}

}  // namespace holostage
