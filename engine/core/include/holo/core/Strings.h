// Small ASCII text helpers shared by the protocol code (headers, hosts, keys).
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace holo {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// bytes from 0x80 up become where char is signed.
inline std::string Lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Returns a view into the caller's characters, so it must not outlive them. Text of nothing but
// whitespace gives an empty view.
inline std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
inline bool IsValidUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        unsigned char low = 0x80, high = 0xbf;  // the range of the second byte
        // Lead bytes 0xc0 and 0xc1 are left out because they could only start overlong forms.
        if (c >= 0xc2 && c <= 0xdf) {
            length = 2;
        } else if (c >= 0xe0 && c <= 0xef) {
            length = 3;
            // After 0xe0 a second byte below 0xa0 would be overlong; after 0xed one above 0x9f
            // would be a surrogate, as ed a0 80 is U+D800.
            if (c == 0xe0)
                low = 0xa0;
            else if (c == 0xed)
                high = 0x9f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            length = 4;
            if (c == 0xf0)
                low = 0x90;
            else if (c == 0xf4)
                high = 0x8f;
        } else {
            return false;
        }
        // i is below the size here, so the subtraction cannot wrap, and a cut-off sequence fails
        // before its missing bytes are read.
        if (s.size() - i < length)
            return false;
        unsigned char second = static_cast<unsigned char>(s[i + 1]);
        if (second < low || second > high)
            return false;
        for (std::size_t k = 2; k < length; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

}  // namespace holo
