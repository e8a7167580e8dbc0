/*
 * Installs a libav log callback that hands warnings and errors to spdlog. The callback is set
 * through the function table, so the libraries must be loaded before RouteLibavLog runs.
 */
#include "LibavLog.h"

#include <cstdarg>
#include <mutex>
#include <string>

#include <spdlog/spdlog.h>

#include "holo/libav/Libav.h"

namespace holo::media {

namespace {

const libav::Functions& Av() {
    return libav::Calls();
}

void Forward(void* context, int level, const char* format, va_list args) {
    // libav's level numbers grow as messages matter less, so this drops info, verbose and debug.
    if (level > AV_LOG_WARNING)
        return;
    char line[1024];
    int prefix = 1;
    Av().av_log_format_line2(context, level, format, args, line, sizeof line, &prefix);
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.empty())
        return;
    if (level <= AV_LOG_ERROR)
        spdlog::error("libav: {}", text);
    else
        spdlog::warn("libav: {}", text);
}

}  // namespace

void RouteLibavLog() {
    static std::once_flag once;
    // The callback is global to libav, so one installation serves every recorder.
    std::call_once(once, [] { Av().av_log_set_callback(Forward); });
}

}  // namespace holo::media
