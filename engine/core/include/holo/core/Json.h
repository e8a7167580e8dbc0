// JSON everywhere is nlohmann's ordered flavour: compact output keeps insertion order.
#pragma once

#include <nlohmann/json.hpp>

namespace holo {
using Json = nlohmann::ordered_json;
}  // namespace holo

namespace holo {
// Compact text; invalid UTF-8 in strings is replaced rather than thrown on.
inline std::string DumpJson(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }
}  // namespace holo
