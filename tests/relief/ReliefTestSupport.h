// Small helpers shared by the relief tests: pictures drawn as text, and log capture.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include "holo/core/Math.h"

namespace glm {
inline void PrintTo(const vec2& v, std::ostream* os) {
    *os << "(" << v.x << ", " << v.y << ")";
}
inline void PrintTo(const vec3& v, std::ostream* os) {
    *os << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}
}  // namespace glm

namespace holostage::testing {

// Rows from the top down, as drawn: '#' is opaque, anything else transparent.
struct TextPicture {
    int width = 0;
    int height = 0;
    std::vector<holo::Color> pixels;  // bottom row first
};

inline TextPicture Picture(const std::vector<std::string>& rowsTopDown) {
    TextPicture picture;
    picture.height = static_cast<int>(rowsTopDown.size());
    picture.width = picture.height ? static_cast<int>(rowsTopDown[0].size()) : 0;
    picture.pixels.resize(static_cast<std::size_t>(picture.width) * picture.height);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const char c = rowsTopDown[picture.height - 1 - y][x];
            picture.pixels[static_cast<std::size_t>(y) * picture.width + x] =
                holo::Color(1, 1, 1, c == '#' ? 1.0f : 0.0f);
        }
    return picture;
}

// Collects every log line while alive; the previous default logger comes back afterwards.
class LogCapture {
public:
    LogCapture()
        : m_sink(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256)),
          m_previous(spdlog::default_logger()) {
        auto logger = std::make_shared<spdlog::logger>("capture", m_sink);
        logger->set_level(spdlog::level::trace);
        logger->set_pattern("%l %v");
        spdlog::set_default_logger(logger);
    }
    ~LogCapture() { spdlog::set_default_logger(m_previous); }

    std::vector<std::string> Lines() const { return m_sink->last_formatted(); }
    bool Contains(const std::string& text) const {
        for (const std::string& line : Lines())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    int Count(const std::string& text) const {
        int n = 0;
        for (const std::string& line : Lines())
            if (line.find(text) != std::string::npos)
                ++n;
        return n;
    }

private:
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> m_sink;
    std::shared_ptr<spdlog::logger> m_previous;
};

}  // namespace holostage::testing
