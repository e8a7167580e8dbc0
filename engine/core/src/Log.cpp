/*
 * Installs one spdlog default logger whose single sink hands messages to the host's callback when
 * one is set and writes them to stderr otherwise. The public functions all pass through
 * EnsureLogger first, so they can be called in any order.
 */
#include "holo/core/Log.h"

#include <mutex>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>

namespace holo::log {

namespace {

// One sink: stderr in the usual pattern, or the host's callback with the bare text.
class HostSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    HostSink()
        : m_stderrFormat(std::make_unique<spdlog::pattern_formatter>("%H:%M:%S.%e [%l] %v")) {}

    void SetCallback(Callback callback) {
        // spdlog's base_sink holds this same mutex while sink_it_ runs, so the callback cannot be
        // swapped mid-message. The mutex is not recursive: a callback must not log or call
        // SetCallback itself.
        std::lock_guard lock(mutex_);
        m_callback = std::move(callback);
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        if (m_callback) {
            // Critical also becomes Error, while trace and debug fall through to Info.
            const Level level = msg.level >= spdlog::level::err    ? Level::Error
                                : msg.level == spdlog::level::warn ? Level::Warning
                                                                   : Level::Info;
            // The view points into the message's own buffer, so a host that keeps the text must
            // copy it.
            m_callback(level, std::string_view(msg.payload.data(), msg.payload.size()));
            return;
        }
        spdlog::memory_buf_t line;
        m_stderrFormat->format(msg, line);
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
    void flush_() override { std::fflush(stderr); }

private:
    Callback m_callback;
    std::unique_ptr<spdlog::formatter> m_stderrFormat;
};

std::shared_ptr<HostSink>& Sink() {
    static auto sink = std::make_shared<HostSink>();
    return sink;
}

std::once_flag g_once;

void EnsureLogger() {
    // The level is set inside the once-block so that later calls cannot undo one chosen through
    // Init or SetLevel.
    std::call_once(g_once, [] {
        auto logger = std::make_shared<spdlog::logger>("holostage", Sink());
        spdlog::set_default_logger(logger);
        spdlog::set_level(spdlog::level::info);
    });
}

}  // namespace

void Init() {
    EnsureLogger();
}

void Init(spdlog::level::level_enum level) {
    EnsureLogger();
    spdlog::set_level(level);
}

void SetCallback(Callback callback) {
    EnsureLogger();
    Sink()->SetCallback(std::move(callback));
}

void SetLevel(Level level) {
    EnsureLogger();
    spdlog::set_level(level == Level::Error     ? spdlog::level::err
                      : level == Level::Warning ? spdlog::level::warn
                                                : spdlog::level::info);
}

}  // namespace holo::log
