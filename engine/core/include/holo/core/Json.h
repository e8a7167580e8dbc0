// JSON everywhere is nlohmann's ordered flavour: compact output keeps insertion order.
#pragma once

#include <nlohmann/json.hpp>

namespace holo {
using Json = nlohmann::ordered_json;
}  // namespace holo
