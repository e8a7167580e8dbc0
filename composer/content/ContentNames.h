// Names that content URLs turn into: cache file names, package names and the package password.
// Every name that reaches the file system passes IsSafeFileName first, so a URL can never
// pick a path outside the cache folders.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace holostage {

// The key of a bundle request: the last URL segment as it stands (extension kept), e.g.
// "pricetag" or "effect01.ab". nullopt when it is not a safe file name.
std::optional<std::string> BundleKeyFromUrl(std::string_view url);

// The bundle's cache file name: the key without its extension ("effect01.ab" -> "effect01").
std::optional<std::string> BundleCacheFileName(std::string_view url);

// "https://host/a/abc.zip?x=1" -> "abc". nullopt unless the segment ends in ".zip" and what
// is left is a safe file name.
std::optional<std::string> PackageNameFromUrl(std::string_view url);

// The cache-copy password of a package: MD5 of UTF-8 (salt + name), each byte in upper-case
// hexadecimal without a leading zero (0x0A -> "A").
std::string EncryptWithSalt(std::string_view salt, std::string_view name);

}  // namespace holostage
