// UTF-8 <-> UTF-32 for the UI (input fields count characters, not bytes).
#pragma once

#include <string>
#include <string_view>

namespace holo::ui::detail {

// Invalid bytes become U+FFFD.
std::u32string DecodeUtf8(std::string_view utf8);
std::string EncodeUtf8(std::u32string_view text);

}  // namespace holo::ui::detail
