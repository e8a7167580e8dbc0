#include "holo/core/Log.h"

#include <spdlog/sinks/stdout_sinks.h>

namespace holo::log {

void Init(spdlog::level::level_enum level) {
    static bool initialised = false;
    if (!initialised) {
        auto logger = spdlog::stderr_logger_mt("holostage");
        logger->set_pattern("%H:%M:%S.%e [%l] %v");
        spdlog::set_default_logger(logger);
        initialised = true;
    }
    spdlog::set_level(level);
}

}  // namespace holo::log
