// Logging: plain lines on stderr at the levels information, warning and error (spdlog).
#pragma once

#include <spdlog/spdlog.h>

namespace holo::log {

// Sets up the process-wide logger once; safe to call again.
void Init(spdlog::level::level_enum level = spdlog::level::info);

}  // namespace holo::log
