// Helpers for the media tests: synthetic frames, ffprobe/ffmpeg inspection, main-thread waits.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "holo/core/Dispatcher.h"
#include "holo/media/Process.h"

namespace holo::test {

// A frame that changes with `index`: a gradient plus a bright square moving along x.
inline std::vector<std::uint8_t> AnimatedFrame(int width, int height, int index) {
    // Four bytes per pixel, rows packed without padding. The cast makes the product a size_t
    // before it can overflow int.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    const int box = std::max(4, width / 8);
    // The square moves 7 pixels per index and wraps before it would leave the frame: at width 64
    // it is 8 wide, so index 8 gives 56 % 56 = 0. The max keeps the modulus above zero for widths
    // of 4 or less.
    const int boxX = (index * 7) % std::max(1, width - box);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
            const bool inBox =
                x >= boxX && x < boxX + box && y >= height / 3 && y < height / 3 + box;
            // Since x is below width, the gradient stays under 255 (63 * 255 / 64 = 251), so the
            // square stands out in red and green everywhere.
            p[0] = inBox ? 255 : static_cast<std::uint8_t>(x * 255 / width);
            p[1] = inBox ? 255 : static_cast<std::uint8_t>(y * 255 / height);
            // Blue is flat across the frame and changes with each index, repeating only after 256,
            // so frames still differ when the square returns to an earlier place.
            p[2] = static_cast<std::uint8_t>((index * 3) & 0xff);
            p[3] = 255;
        }
    }
    return pixels;
}

// Runs the main-thread queue until `done` holds or `timeout` passes.
inline bool PumpUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(120)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the deadline, so work completed by the last drain still
    // counts as success.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        // Sleeping only when nothing was queued leaves the processor to worker threads without
        // delaying a backlog.
        if (Dispatcher::Drain() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// `ok` needs a video stream with a codec name. A file without one leaves `ok` false and `error`
// empty, as `error` is set only when ffprobe fails or its output does not parse.
struct VideoProbe {
    bool ok = false;
    std::string codec;
    int width = 0;
    int height = 0;
    // Taken from the stream's nb_frames entry, not from counting the frame list.
    int frames = 0;
    double duration = 0;
    std::vector<int> keyFrames;  // indices in presentation order
    bool hasAudio = false;
    std::string audioCodec;
    double audioDuration = 0;
    std::string error;
};

inline VideoProbe ProbeVideo(const std::filesystem::path& file) {
    VideoProbe probe;
    const auto streams =
        RunProcess({"ffprobe", "-v", "error", "-show_streams", "-of", "json", file.string()});
    // A second run lists the frames of the first video stream, each with nothing but its key-frame
    // flag.
    const auto frames =
        RunProcess({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                    "frame=key_frame", "-of", "json", file.string()});
    if (streams.exitCode != 0 || frames.exitCode != 0) {
        probe.error = streams.output + frames.output;
        return probe;
    }
    // Passing false turns off exceptions: bad input gives a discarded value, which is tested
    // below.
    const auto info = nlohmann::json::parse(streams.output, nullptr, false);
    const auto list = nlohmann::json::parse(frames.output, nullptr, false);
    if (info.is_discarded() || list.is_discarded()) {
        probe.error = "ffprobe printed no JSON";
        return probe;
    }
    for (const auto& s : info.value("streams", nlohmann::json::array())) {
        // The empty-codec test keeps the first video stream; with several audio streams the last
        // one wins.
        if (s.value("codec_type", "") == "video" && probe.codec.empty()) {
            probe.codec = s.value("codec_name", "");
            probe.width = s.value("width", 0);
            probe.height = s.value("height", 0);
            // ffprobe prints nb_frames and duration as JSON strings but width and height as
            // numbers, hence the conversions and the text defaults.
            probe.frames = std::stoi(s.value("nb_frames", "0"));
            probe.duration = std::stod(s.value("duration", "0"));
        } else if (s.value("codec_type", "") == "audio") {
            probe.hasAudio = true;
            probe.audioCodec = s.value("codec_name", "");
            probe.audioDuration = std::stod(s.value("duration", "0"));
        }
    }
    int index = 0;
    for (const auto& f : list.value("frames", nlohmann::json::array())) {
        if (f.value("key_frame", 0) == 1)
            probe.keyFrames.push_back(index);
        ++index;
    }
    probe.ok = !probe.codec.empty();
    return probe;
}

// One hash per decoded frame (ffmpeg's framemd5), timestamps and sizes included.
inline std::vector<std::string> FrameHashes(const std::filesystem::path& file) {
    // Mapping 0:v leaves audio out of the hashes, and -nostdin stops ffmpeg from reading the test
    // runner's input.
    const auto run = RunProcess({"ffmpeg", "-v", "error", "-nostdin", "-i", file.string(), "-map",
                                 "0:v", "-f", "framemd5", "-"});
    std::vector<std::string> hashes;
    std::size_t start = 0;
    while (start < run.output.size()) {
        std::size_t end = run.output.find('\n', start);
        if (end == std::string::npos)
            end = run.output.size();
        std::string line = run.output.substr(start, end - start);
        // Lines starting with # are the framemd5 header, not frames.
        if (!line.empty() && line[0] != '#')
            hashes.push_back(line);
        start = end + 1;
    }
    return hashes;
}

// The first frame decoded to top-down RGB24 at its own size.
inline std::vector<std::uint8_t> FirstFrameRgb(const std::filesystem::path& file) {
    // The raw file sits beside the video, so bu.mp4 gives bu.rgb; it is removed after reading.
    const auto raw = std::filesystem::path(file).replace_extension(".rgb");
    RunProcess({"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", file.string(), "-frames:v", "1",
                "-f", "rawvideo", "-pix_fmt", "rgb24", raw.string()});
    std::vector<std::uint8_t> bytes;
    // If ffmpeg wrote nothing, the result is empty, which a caller sees from the size.
    if (FILE* f = std::fopen(raw.c_str(), "rb")) {
        std::uint8_t chunk[65536];
        std::size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
            bytes.insert(bytes.end(), chunk, chunk + n);
        std::fclose(f);
    }
    std::filesystem::remove(raw);
    return bytes;
}

// A fresh folder under the build tree for one test.
inline std::filesystem::path ScratchDir(const std::string& name) {
    // The folder depends on the name alone, so tests need distinct names: a second call with the
    // same name wipes what the first one left.
    const auto dir = std::filesystem::path(HOLO_BINARY_DIR) / "test-scratch" / "media" / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace holo::test
