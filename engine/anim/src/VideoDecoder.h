// One open video file and its decoder state (libavformat/libavcodec, RGBA through swscale).
#pragma once

#include <memory>
#include <string>

#include "holo/render/Image.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace holo {

class VideoDecoder {
public:
    // nullptr with `error` set when the file cannot be opened or has no decodable video.
    static std::unique_ptr<VideoDecoder> Open(const std::string& path, std::string& error);
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    double Duration() const { return m_duration; }
    double FrameRate() const { return m_fps; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    long long FrameCount() const { return m_frameCount; }

    // Index of the frame due at `seconds` (clamped to the video).
    long long FrameIndexAt(double seconds) const;
    // Decodes up to the frame due at `seconds` and writes it into `out` (RGBA, bottom row
    // first, resized as needed). Returns the index of the frame written, or the index already
    // shown when that is the due one (out untouched); -1 when nothing could be decoded.
    long long DecodeAt(double seconds, Image& out);

private:
    VideoDecoder() = default;
    bool DecodeNext();
    void Seek(long long frameIndex);
    void Convert(Image& out);

    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    AVFrame* m_frame = nullptr;  // receives
    AVFrame* m_last = nullptr;   // the latest decoded frame, kept across a failed receive
    AVPacket* m_packet = nullptr;
    SwsContext* m_sws = nullptr;
    int m_stream = -1;
    double m_timeBase = 0.0;
    long long m_startPts = 0;
    double m_fps = 25.0;
    double m_duration = 0.0;
    long long m_frameCount = 0;
    int m_width = 0, m_height = 0;
    long long m_current = -1;  // index of the frame in m_frame
    long long m_shown = -1;    // index of the frame last written out
    bool m_draining = false;
    bool m_eof = false;
};

}  // namespace holo
