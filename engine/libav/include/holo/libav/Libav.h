// The video libraries (libavutil, libswscale, libavcodec, libavformat), opened the first time a
// recording or a video needs them rather than linked: they and what they pull in are most of
// the shared libraries a process would otherwise load at start, and most runs of an embedded
// instance never record or play a video.
//
// Call Load() where video work begins; after it succeeds, Calls() gives every function the
// engine uses, typed as the headers declare it. Thread-safe; the libraries stay loaded for the
// rest of the process.
#pragma once

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/md5.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace holo::libav {

// X(library, function) for every function called; a new call site adds its function here.
#define HOLO_LIBAV_FUNCTIONS(X)                 \
    X(avutil, av_channel_layout_copy)           \
    X(avutil, av_channel_layout_default)        \
    X(avutil, av_d2q)                           \
    X(avutil, av_dict_free)                     \
    X(avutil, av_dict_set)                      \
    X(avutil, av_frame_alloc)                   \
    X(avutil, av_frame_free)                    \
    X(avutil, av_frame_get_buffer)              \
    X(avutil, av_frame_make_writable)           \
    X(avutil, av_frame_move_ref)                \
    X(avutil, av_frame_unref)                   \
    X(avutil, av_log_format_line2)              \
    X(avutil, av_md5_sum)                       \
    X(avutil, av_log_set_callback)              \
    X(avutil, av_opt_set)                       \
    X(avutil, av_rescale_q)                     \
    X(avutil, av_rescale_q_rnd)                 \
    X(avutil, av_strerror)                      \
    X(swscale, sws_freeContext)                 \
    X(swscale, sws_getCachedContext)            \
    X(swscale, sws_getCoefficients)             \
    X(swscale, sws_getContext)                  \
    X(swscale, sws_scale)                       \
    X(swscale, sws_setColorspaceDetails)        \
    X(avcodec, av_packet_alloc)                 \
    X(avcodec, av_packet_free)                  \
    X(avcodec, av_packet_rescale_ts)            \
    X(avcodec, av_packet_unref)                 \
    X(avcodec, avcodec_alloc_context3)          \
    X(avcodec, avcodec_find_encoder)            \
    X(avcodec, avcodec_find_encoder_by_name)    \
    X(avcodec, avcodec_flush_buffers)           \
    X(avcodec, avcodec_free_context)            \
    X(avcodec, avcodec_open2)                   \
    X(avcodec, avcodec_parameters_from_context) \
    X(avcodec, avcodec_parameters_to_context)   \
    X(avcodec, avcodec_receive_frame)           \
    X(avcodec, avcodec_receive_packet)          \
    X(avcodec, avcodec_send_frame)              \
    X(avcodec, avcodec_send_packet)             \
    X(avformat, av_find_best_stream)            \
    X(avformat, av_guess_frame_rate)            \
    X(avformat, av_interleaved_write_frame)     \
    X(avformat, av_read_frame)                  \
    X(avformat, av_seek_frame)                  \
    X(avformat, av_write_trailer)               \
    X(avformat, avformat_alloc_output_context2) \
    X(avformat, avformat_close_input)           \
    X(avformat, avformat_find_stream_info)      \
    X(avformat, avformat_free_context)          \
    X(avformat, avformat_new_stream)            \
    X(avformat, avformat_open_input)            \
    X(avformat, avformat_write_header)          \
    X(avformat, avio_closep)                    \
    X(avformat, avio_open)

struct Functions {
#define HOLO_LIBAV_MEMBER(library, name) decltype(&::name) name = nullptr;
    HOLO_LIBAV_FUNCTIONS(HOLO_LIBAV_MEMBER)
#undef HOLO_LIBAV_MEMBER
};

// Opens the libraries once; later calls return the first call's answer. False, with `error`
// naming the library or function that is missing, when video cannot work in this process.
bool Load(std::string& error);
// Whether a Load in this process succeeded, so Calls() may be used.
bool Ready();
// Only after Load returned true.
const Functions& Calls();

}  // namespace holo::libav
