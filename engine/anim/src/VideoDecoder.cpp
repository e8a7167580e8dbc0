/*
 * Opens a local video file through libav and hands out single pictures by time. Open builds the
 * format and codec contexts and works out frame rate, length and frame count, which later turn
 * seconds into a frame index. DecodeAt compares that index with the decoder's position, seeks when
 * decoding on would not reach it or would take too long, runs DecodeNext until the position
 * reaches it, and lets Convert write the picture out. The position, the end-of-file flags and the
 * last decoded frame persist between calls, so steady forward playback needs no seeking.
 */
#include "VideoDecoder.h"

#include "holo/libav/Libav.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace holo {

namespace {

const libav::Functions& Av() {
    return libav::Calls();
}

std::string AvError(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    Av().av_strerror(code, buf, sizeof buf);
    return buf;
}

}  // namespace

// Each early return drops `d`, whose destructor frees whatever was opened so far, so failure paths
// need no cleanup of their own. The library has to load first, because every later call goes
// through its function table.
std::unique_ptr<VideoDecoder> VideoDecoder::Open(const std::string& path, std::string& error) {
    if (!libav::Load(error))
        return nullptr;
    std::unique_ptr<VideoDecoder> d(new VideoDecoder());
    // Only local files: an address must never make libavformat reach the network or another
    // protocol (nested ones, such as a playlist naming http, included).
    AVDictionary* options = nullptr;
    Av().av_dict_set(&options, "protocol_whitelist", "file", 0);
    // Video files only: no playlists or stream descriptions, whose demuxers wait for live
    // content (an HLS playlist without its end reloads for ever) or name other files.
    Av().av_dict_set(&options, "format_whitelist",
                     "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi,mpegts,mpeg,flv,ogg,gif,h264,hevc,"
                     "m4v,mjpeg,image2",
                     0);
    int rc = Av().avformat_open_input(&d->m_format, path.c_str(), nullptr, &options);
    // avformat_open_input leaves the options it did not use in the dictionary, so it is freed
    // whether or not the open succeeded.
    Av().av_dict_free(&options);
    if (rc < 0) {
        error = "cannot open '" + path + "': " + AvError(rc);
        return nullptr;
    }
    if ((rc = Av().avformat_find_stream_info(d->m_format, nullptr)) < 0) {
        error = "no stream information in '" + path + "': " + AvError(rc);
        return nullptr;
    }
    const AVCodec* codec = nullptr;
    d->m_stream = Av().av_find_best_stream(d->m_format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (d->m_stream < 0 || !codec) {
        error = "no decodable video stream in '" + path + "'";
        return nullptr;
    }
    AVStream* st = d->m_format->streams[d->m_stream];
    d->m_codec = Av().avcodec_alloc_context3(codec);
    Av().avcodec_parameters_to_context(d->m_codec, st->codecpar);
    d->m_codec->thread_count = 0;  // let the decoder pick
    // Widened to 64 bits before multiplying, since 65536 x 65536 would already overflow 32 bits.
    // Negative sizes count as 0, as a cast to unsigned would make them huge.
    const std::uint64_t pixels = static_cast<std::uint64_t>(std::max(d->m_codec->width, 0)) *
                                 static_cast<std::uint64_t>(std::max(d->m_codec->height, 0));
    if (pixels > MaxDecodePixels()) {
        error = "video in '" + path + "' is " + std::to_string(d->m_codec->width) + " x " +
                std::to_string(d->m_codec->height) + ", over the picture limit of " +
                std::to_string(MaxDecodePixels()) + " pixels: refused";
        return nullptr;
    }
    // Frames are held as pictures: the picture limit applies to every one the stream decodes.
    d->m_codec->max_pixels = static_cast<int64_t>(
        std::min<std::uint64_t>(MaxDecodePixels(), std::numeric_limits<int64_t>::max()));
    if ((rc = Av().avcodec_open2(d->m_codec, codec, nullptr)) < 0) {
        error = "cannot start the decoder for '" + path + "': " + AvError(rc);
        return nullptr;
    }
    d->m_width = d->m_codec->width;
    d->m_height = d->m_codec->height;
    if (d->m_width <= 0 || d->m_height <= 0) {
        error = "video in '" + path + "' has no picture size";
        return nullptr;
    }
    // Timestamps count in units of the time base and may not begin at 0, so the start is
    // subtracted before one becomes a frame index.
    d->m_timeBase = av_q2d(st->time_base);
    d->m_startPts = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
    const AVRational rate = Av().av_guess_frame_rate(d->m_format, st, nullptr);
    // Without a usable rate the default of 25 stays, so m_fps is always positive and can be
    // divided by.
    if (rate.num > 0 && rate.den > 0)
        d->m_fps = av_q2d(rate);
    // The stream's own duration comes first, then the container's, which is in AV_TIME_BASE units.
    // A missing frame count is estimated from it: 10 s at 25 fps gives 250.
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
        d->m_duration = st->duration * d->m_timeBase;
    else if (d->m_format->duration > 0)
        d->m_duration = static_cast<double>(d->m_format->duration) / AV_TIME_BASE;
    d->m_frameCount = st->nb_frames > 0
                          ? st->nb_frames
                          : static_cast<long long>(std::llround(d->m_duration * d->m_fps));
    if (d->m_duration <= 0.0 && d->m_frameCount > 0)
        d->m_duration = d->m_frameCount / d->m_fps;
    d->m_frame = Av().av_frame_alloc();
    d->m_last = Av().av_frame_alloc();
    d->m_packet = Av().av_packet_alloc();
    return d;
}

VideoDecoder::~VideoDecoder() {
    if (m_sws)
        Av().sws_freeContext(m_sws);
    if (m_packet)
        Av().av_packet_free(&m_packet);
    if (m_frame)
        Av().av_frame_free(&m_frame);
    if (m_last)
        Av().av_frame_free(&m_last);
    if (m_codec)
        Av().avcodec_free_context(&m_codec);
    if (m_format)
        Av().avformat_close_input(&m_format);
}

// At 100 fps, 0.29 s multiplies out to 28.999999999999996, which the slack lifts to frame 29. With
// 250 frames at 25 fps, 10 s would give 250 and is held to 249. An unknown count (0) leaves the
// index without an upper limit.
long long VideoDecoder::FrameIndexAt(double seconds) const {
    // A hair of slack so that n / fps lands on frame n despite rounding.
    long long i = static_cast<long long>(std::floor(std::max(seconds, 0.0) * m_fps + 1e-6));
    if (m_frameCount > 0)
        i = std::min(i, m_frameCount - 1);
    return i;
}

// Alternates between asking the codec for a frame and feeding it packets until one frame comes
// out. False means the end of the stream or a decoder error; m_last and m_current then keep their
// earlier values.
bool VideoDecoder::DecodeNext() {
    while (true) {
        int rc = Av().avcodec_receive_frame(m_codec, m_frame);
        if (rc == 0) {
            const int64_t pts = m_frame->best_effort_timestamp;
            // With a start of 1000, a time base of 1/1000 and 25 fps, timestamp 1120 is 0.12 s and
            // so frame 3. A frame without a timestamp counts one on from the previous.
            if (pts == AV_NOPTS_VALUE)
                ++m_current;
            else
                m_current = std::llround((pts - m_startPts) * m_timeBase * m_fps);
            // Receiving clears its target frame even when it fails, so the picture is moved out to
            // m_last. The old one is released first because av_frame_move_ref does not do that
            // itself.
            Av().av_frame_unref(m_last);
            Av().av_frame_move_ref(m_last, m_frame);
            return true;
        }
        if (rc == AVERROR_EOF) {
            m_eof = true;
            return false;
        }
        if (rc != AVERROR(EAGAIN))
            return false;
        // After the flush there is no more input to give, so asking again would loop for ever.
        if (m_draining)
            return false;
        // The decoder wants input.
        while (true) {
            rc = Av().av_read_frame(m_format, m_packet);
            if (rc < 0) {
                Av().avcodec_send_packet(m_codec, nullptr);  // flush what is buffered
                m_draining = true;
                break;
            }
            // Packets of other streams, such as audio, are read and dropped; the loop goes on
            // until one of ours was sent.
            const bool ours = m_packet->stream_index == m_stream;
            if (ours)
                Av().avcodec_send_packet(m_codec, m_packet);
            Av().av_packet_unref(m_packet);
            if (ours)
                break;
        }
    }
}

// Frame 50 at 25 fps with a time base of 1/16384 gives 2 s, or 32768 units after the start. The
// backward flag lands on a key frame at or before that, so the caller still has to decode forward.
// Flushing discards frames buffered from the old position and lets a drained codec take packets
// again; the position is unknown (-1) until the next frame arrives.
void VideoDecoder::Seek(long long frameIndex) {
    const double seconds = frameIndex / m_fps;
    const int64_t ts = m_startPts + static_cast<int64_t>(std::floor(seconds / m_timeBase));
    Av().av_seek_frame(m_format, m_stream, ts, AVSEEK_FLAG_BACKWARD);
    Av().avcodec_flush_buffers(m_codec);
    m_current = -1;
    m_draining = false;
    m_eof = false;
}

void VideoDecoder::Convert(Image& out) {
    if (out.width != m_width || out.height != m_height)
        out = Image(m_width, m_height);
    if (!m_last->data[0])
        return;
    // The context is reused while its parameters stay the same and rebuilt when the stream changes
    // size or pixel format; the output keeps the size found at opening.
    m_sws = Av().sws_getCachedContext(m_sws, m_last->width, m_last->height,
                                      static_cast<AVPixelFormat>(m_last->format), m_width, m_height,
                                      AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_sws)
        return;
    // Writing the top row last gives the engine's bottom-first rows.
    uint8_t* dst[4] = {out.Row(m_height - 1), nullptr, nullptr, nullptr};
    int stride[4] = {-m_width * 4, 0, 0, 0};
    Av().sws_scale(m_sws, m_last->data, m_last->linesize, 0, m_last->height, dst, stride);
    // Video has no transparency.
    for (size_t i = 3; i < out.pixels.size(); i += 4) out.pixels[i] = 255;
}

long long VideoDecoder::DecodeAt(double seconds, Image& out) {
    const long long target = FrameIndexAt(seconds);
    if (target == m_shown)
        return m_shown;
    // Backwards, or far ahead: jump to the key frame before the target instead of decoding on.
    const long long far = static_cast<long long>(m_fps * 2.0) + 1;
    // At 25 fps `far` is 51: from frame 10, frame 61 is reached by decoding on and frame 62 by a
    // seek. A fresh decoder asked for frame 0 reads straight from the start.
    if (target < m_current || (m_current < 0 && target > 0) || target > m_current + far ||
        (m_eof && target != m_current))
        Seek(target);
    // The wanted frame may already be in m_last: if timestamps jump from 4 to 6, a request for 5
    // stops at 6, and the next request for 6 needs no decoding.
    bool decoded = m_current >= 0 && m_current >= target;
    while (m_current < target) {
        if (!DecodeNext())
            break;
        decoded = true;
    }
    if (!decoded) {
        // Past the last decodable frame (or a failed seek): start again and decode forward.
        Seek(0);
        while (DecodeNext() && m_current < target) {
        }
        if (m_current < 0)
            return -1;
    }
    Convert(out);
    // Stores the index asked for, not m_current, so asking again for a frame past the last
    // decodable one returns at once instead of seeking again.
    m_shown = target;
    return m_shown;
}

}  // namespace holo
