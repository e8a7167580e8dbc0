// UTF-8 <-> UTF-32 for text layout and text input. Malformed bytes decode to U+FFFD so a broken
// string still lays out (one replacement glyph per bad byte) instead of being dropped.
#pragma once

#include <string>
#include <string_view>

namespace holo {

std::u32string DecodeUtf8(std::string_view utf8);
std::string EncodeUtf8(std::u32string_view text);

}  // namespace holo
