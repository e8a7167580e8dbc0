// Logging: plain lines at the levels information, warning and error (spdlog). They go to
// stderr unless a host takes them through a callback (a phone has no stderr to read).
#pragma once

#include <functional>
#include <string_view>

#include <spdlog/spdlog.h>

namespace holo::log {

enum class Level { Info = 0, Warning = 1, Error = 2 };

// Receives each line's level and text (no time stamp, no level tag). Called on the thread that
// logs, which may be a worker; calls never overlap.
using Callback = std::function<void(Level level, std::string_view text)>;

// Sets up the process-wide logger once (level information); safe to call again.
void Init();
void Init(spdlog::level::level_enum level);
// Sends every line to `callback` instead of stderr; an empty callback restores stderr.
void SetCallback(Callback callback);
// Lines below `level` are dropped.
void SetLevel(Level level);

}  // namespace holo::log
