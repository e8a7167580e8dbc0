/*
 * Encodes committed frames and samples as H.264 and optional AAC into an MP4 file, with one worker
 * thread per recorder. The constructor checks the settings, loads libav, opens the file and then
 * starts the worker. Commits put items in a queue, and Run takes them off in order to convert,
 * encode and mux them. The queue, the free buffers and the finishing flag are shared under
 * Impl::mutex; the codec objects are the worker's while it runs. A Finish item flushes the
 * encoders and completes the file, an Abort item deletes it.
 */
#include "holo/media/Mp4Recorder.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <spdlog/spdlog.h>

#include "LibavLog.h"
#include "holo/core/Dispatcher.h"
#include "holo/media/EncoderSettings.h"

#include "holo/libav/Libav.h"

namespace holo {

namespace {
const libav::Functions& Av() {
    return libav::Calls();
}

// Finishes run on encoder threads that outlive their recorder objects; the host waits for
// them before it shuts down, so no encoder thread is still writing while the process exits.
struct FinishTracker {
    static std::mutex& Mutex() {
        static std::mutex m;
        return m;
    }
    static std::condition_variable& Changed() {
        static std::condition_variable c;
        return c;
    }
    static int& Running() {
        static int n = 0;
        return n;
    }
    static void Started() {
        std::lock_guard lock(Mutex());
        ++Running();
    }
    static void Done() {
        {
            std::lock_guard lock(Mutex());
            --Running();
        }
        // Notified after the lock is released, so a woken waiter does not block on it at once.
        Changed().notify_all();
    }
    static bool Wait(std::chrono::milliseconds timeout) {
        std::unique_lock lock(Mutex());
        // The count is tested before any waiting, so this returns true at once when no finish is
        // running, even with a time-out of zero.
        return Changed().wait_for(lock, timeout, [] { return Running() <= 0; });
    }
};
}  // namespace

namespace {

// Bicubic, as the ffmpeg program's own conversion uses; rounded exactly, so every processor
// gives the same picture (the SIMD paths otherwise round differently on x86-64 and arm64, for
// about 5 % more conversion time: 0.15 ms of a 1024 x 1024 frame).
constexpr int kScalerFlags = SWS_BICUBIC | SWS_ACCURATE_RND | SWS_BITEXACT;

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    Av().av_strerror(code, text, sizeof text);
    return text;
}

// Both paths are read while a recorder is being constructed, so a later change does not affect
// recorders that are already open.
std::mutex g_directoryMutex;
std::filesystem::path g_defaultDirectory;
std::filesystem::path g_digestFile;  // guarded by g_directoryMutex

// Appends lines to the frame digest file; recorders on several threads share it.
void AppendDigestLines(const std::filesystem::path& file, const std::string& lines) {
    // Held from open to close, so the lines of two recorders never mix within one call. A file
    // that cannot be opened is logged and the recording goes on.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::FILE* f = std::fopen(file.c_str(), "ab");
    if (!f) {
        spdlog::error("MP4 recorder: cannot append frame digests to {}", file.string());
        return;
    }
    std::fwrite(lines.data(), 1, lines.size(), f);
    std::fclose(f);
}

// The time stamp only resolves seconds, so the process id keeps programs apart and the counter
// keeps apart recordings of one program: process 4711 gives names ending in -4711-0.mp4, then
// -4711-1.mp4.
std::filesystem::path UniqueRecordingPath(std::filesystem::path directory) {
    static std::atomic<int> counter{0};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string name = std::string("recording-") + stamp + "-" + std::to_string(getpid()) +
                             "-" + std::to_string(counter++) + ".mp4";
    if (directory.empty())
        directory = Mp4Recorder::DefaultOutputDirectory();
    return directory / name;
}

// Throws MediaError at the first setting that is out of range. The constructor calls it before
// anything is opened, so there is nothing to undo.
void Validate(const Mp4Settings& s) {
    auto fail = [](const std::string& why) {
        throw MediaError("MP4 recorder: " + why);
    };
    // YUV 4:2:0 stores one colour sample for each 2 x 2 block of pixels, so a size such as
    // 1919x1080 is refused.
    if (s.width <= 0 || s.height <= 0 || s.width % 2 != 0 || s.height % 2 != 0)
        fail("width and height must be positive and even, got " + std::to_string(s.width) + "x" +
             std::to_string(s.height));
    // This also bounds the memory: the largest frame takes 8192 * 8192 * 4 bytes, or 256 MiB, for
    // each queue buffer.
    if (s.width > 8192 || s.height > 8192)
        fail("frame size " + std::to_string(s.width) + "x" + std::to_string(s.height) +
             " is larger than 8192x8192");
    // NaN compares false with both bounds and would pass them, hence the separate test for a
    // finite value.
    if (!std::isfinite(s.frameRate) || s.frameRate <= 0 || s.frameRate > 480)
        fail("frame rate must be in (0, 480], got " + std::to_string(s.frameRate));
    if (s.videoBitRate <= 0)
        fail("video bit rate must be positive, got " + std::to_string(s.videoBitRate));
    if (!std::isfinite(s.keyframeInterval) || s.keyframeInterval <= 0)
        fail("key-frame interval must be positive, got " + std::to_string(s.keyframeInterval));
    // A pair that is only half set, such as 48000 Hz with 0 channels, matches neither case and is
    // refused.
    const bool noAudio = s.sampleRate == 0 && s.channelCount == 0;
    const bool audio = s.sampleRate >= 8000 && s.sampleRate <= 192000 && s.channelCount >= 1 &&
                       s.channelCount <= 8;
    if (!noAudio && !audio)
        fail(
            "audio needs a sample rate of 8000..192000 and 1..8 channels (or 0 and 0 for none), "
            "got " +
            std::to_string(s.sampleRate) + " Hz, " + std::to_string(s.channelCount) + " channels");
}

}  // namespace

// --- Shared state of the caller and the encoder thread ---

struct Mp4Recorder::Impl {
    // One unit of work for the encoder thread. Video uses pixels and order, Audio uses interleaved
    // samples; Finish and Abort carry no data and end the thread.
    struct Item {
        enum class Kind { Video, Audio, Finish, Abort } kind;
        std::vector<std::uint8_t> pixels;
        std::vector<float> samples;
        std::int64_t timestampNs = 0;
        RowOrder order = RowOrder::BottomUp;
    };

    Mp4Settings settings;
    // Width * height * 4, the exact size of each committed frame: 1024 x 1024 gives 4,194,304
    // bytes.
    std::size_t frameBytes = 0;
    std::filesystem::path digestFile;

    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVStream* videoStream = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* audioStream = nullptr;
    SwsContext* scaler = nullptr;
    // The picture, the sound frame and the packet are reused from one item to the next; Drain uses
    // the one packet for both streams.
    AVFrame* picture = nullptr;
    AVFrame* sound = nullptr;
    AVPacket* packet = nullptr;
    // True from the moment the output file has been opened until it is closed. The constructor
    // also uses it to tell whether a failed Open left a file to delete.
    bool fileOpen = false;

    std::mutex mutex;
    // Signalled when an item is queued; the encoder thread waits on it.
    std::condition_variable workReady;
    // Signalled when a pixel buffer comes back or the recording fails; CommitFrameWith waits on
    // it.
    std::condition_variable bufferFree;
    std::deque<Item> items;
    // Pixel buffers the encoder has finished with, kept at full size so the next frame needs no
    // allocation.
    std::vector<std::vector<std::uint8_t>> freeBuffers;
    // Counts the buffers handed out as new and never goes down, since buffers are recycled. It
    // stops at kQueuedFrames, which is what bounds the queue.
    int buffersMade = 0;
    bool finishing = false;
    bool warnedLate = false;
    // Written under the mutex in Fail, but atomic so that the encoder thread can test it without
    // the lock.
    std::atomic<bool> failed{false};
    std::string error;  // guarded by mutex
    // Moved out by the encoder thread when it finishes, so it cannot be called twice.
    std::function<void(RecordingResult)> done;
    std::thread worker;

    // Encoder thread only.
    // The first timestamp committed is the file's zero, so a clock that kept running from an
    // earlier recording still gives a video that starts at once.
    std::optional<std::int64_t> baseNs;
    // Starts at -1 so that the first frame may take tick 0.
    std::int64_t lastVideoPts = -1;
    std::int64_t framesEncoded = 0;
    // One queue of samples per channel, because the AAC encoder takes planar input. All channels
    // hold the same number of samples.
    std::vector<std::vector<float>> pendingAudio;
    // Position of the next audio frame, in samples; -1 until the first block arrives.
    std::int64_t nextAudioPts = -1;

    ~Impl() { Release(); }

    void Open();
    void Release();
    void Run();
    void Fail(const std::string& why);
    // The first item encoded, picture or sound, sets the zero. If that is 5,000,000,000 ns, an
    // item at 5,033,333,333 gives 33,333,333; an item with an earlier stamp gives a negative
    // result, which the callers move forward.
    std::int64_t Relative(std::int64_t timestampNs) {
        if (!baseNs)
            baseNs = timestampNs;
        return timestampNs - *baseNs;
    }
    bool EncodeVideo(const Item& item);
    bool EncodeAudio(const Item& item);
    bool SendAudio(int samples);
    bool Drain(AVCodecContext* codec, AVStream* stream);
    RecordingResult Complete();
    void Abandon();
};

// Builds the muxer, encoders, converter and frames, then creates the file and writes its header.
// It throws at the first failure and leaves what was made so far for Release to free.
void Mp4Recorder::Impl::Open() {
    const std::string path = settings.outputPath.string();
    // An error here is not reported on its own: if the directory is missing, opening the file
    // below fails and names the path.
    std::error_code ec;
    if (settings.outputPath.has_parent_path())
        std::filesystem::create_directories(settings.outputPath.parent_path(), ec);

    int rc = Av().avformat_alloc_output_context2(&format, nullptr, "mp4", path.c_str());
    if (rc < 0 || !format)
        throw MediaError("MP4 recorder: no MP4 muxer: " + AvError(rc));

    // Chosen by name, not by codec id, because the x264-params option set below belongs to this
    // encoder.
    const AVCodec* h264 = Av().avcodec_find_encoder_by_name("libx264");
    if (!h264)
        throw MediaError("MP4 recorder: the libx264 encoder is not available");
    video = Av().avcodec_alloc_context3(h264);
    // Turns the rate into a fraction, so 30 becomes 30/1 and the time base below 1/30: one tick is
    // one frame, and video timestamps count frames.
    const AVRational frameRate = Av().av_d2q(settings.frameRate, 1001000);
    video->width = settings.width;
    video->height = settings.height;
    video->pix_fmt = AV_PIX_FMT_YUV420P;
    video->time_base = av_inv_q(frameRate);
    video->framerate = frameRate;
    video->bit_rate = settings.videoBitRate;
    // In frames: 30 frames a second with a 3-second interval gives 90.
    video->gop_size = media::KeyframeDistance(settings.frameRate, settings.keyframeInterval);
    video->thread_count = media::kEncoderThreads;
    // These four only tag the stream so that players decode the colours correctly; the scaler set
    // up further down must produce the same range and matrix.
    video->color_range = AVCOL_RANGE_MPEG;
    video->colorspace = AVCOL_SPC_BT709;
    video->color_primaries = AVCOL_PRI_BT709;
    video->color_trc = AVCOL_TRC_BT709;
    // The encoder reads its private options when it is opened, so both must be set before
    // avcodec_open2.
    Av().av_opt_set(video->priv_data, "preset", media::kEncoderPreset, 0);
    Av().av_opt_set(video->priv_data, "x264-params", media::kX264Params, 0);
    // MP4 keeps the codec's parameter sets in the file's header, not in front of key frames. The
    // encoder has to know this before it is opened.
    if (format->oformat->flags & AVFMT_GLOBALHEADER)
        video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((rc = Av().avcodec_open2(video, h264, nullptr)) < 0)
        throw MediaError("MP4 recorder: cannot open the H.264 encoder: " + AvError(rc));
    videoStream = Av().avformat_new_stream(format, nullptr);
    Av().avcodec_parameters_from_context(videoStream->codecpar, video);
    // Only a request: avformat_write_header may choose another time base, which is why Drain
    // rescales every packet.
    videoStream->time_base = video->time_base;
    videoStream->avg_frame_rate = frameRate;

    if (settings.channelCount > 0) {
        const AVCodec* aac = Av().avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!aac)
            throw MediaError("MP4 recorder: the AAC encoder is not available");
        audio = Av().avcodec_alloc_context3(aac);
        audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
        audio->sample_rate = settings.sampleRate;
        Av().av_channel_layout_default(&audio->ch_layout, settings.channelCount);
        // 64 kbit/s for each channel, so stereo gets 128,000.
        audio->bit_rate = 64000 * settings.channelCount;
        // One tick is one sample, so audio timestamps count samples.
        audio->time_base = AVRational{1, settings.sampleRate};
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
            audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if ((rc = Av().avcodec_open2(audio, aac, nullptr)) < 0)
            throw MediaError("MP4 recorder: cannot open the AAC encoder: " + AvError(rc));
        audioStream = Av().avformat_new_stream(format, nullptr);
        Av().avcodec_parameters_from_context(audioStream->codecpar, audio);
        audioStream->time_base = audio->time_base;
        pendingAudio.resize(settings.channelCount);
        // Only described here, without sample memory; SendAudio allocates that for each frame it
        // sends.
        sound = Av().av_frame_alloc();
        sound->format = audio->sample_fmt;
        Av().av_channel_layout_copy(&sound->ch_layout, &audio->ch_layout);
        sound->sample_rate = audio->sample_rate;
    }

    scaler = Av().sws_getContext(settings.width, settings.height, AV_PIX_FMT_RGBA, settings.width,
                                 settings.height, AV_PIX_FMT_YUV420P, kScalerFlags, nullptr,
                                 nullptr, nullptr);
    if (!scaler)
        throw MediaError("MP4 recorder: cannot set up the RGBA to YUV conversion");
    // Full-range RGB in, limited-range BT.709 out, as the stream is tagged.
    Av().sws_setColorspaceDetails(scaler, Av().sws_getCoefficients(SWS_CS_DEFAULT), 1,
                                  Av().sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);

    picture = Av().av_frame_alloc();
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = settings.width;
    picture->height = settings.height;
    if ((rc = Av().av_frame_get_buffer(picture, 0)) < 0)
        throw MediaError("MP4 recorder: out of memory for a frame: " + AvError(rc));
    packet = Av().av_packet_alloc();

    // The file is created after the encoders and the converter are ready, so a failure in any of
    // those leaves an existing file at this path untouched.
    if ((rc = Av().avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE)) < 0)
        throw MediaError("MP4 recorder: cannot create " + path + ": " + AvError(rc));
    // Set before the header is written, so that a failure there still makes the constructor delete
    // the file.
    fileOpen = true;
    AVDictionary* options = nullptr;
    // The index goes to the front so the file plays while it streams.
    Av().av_dict_set(&options, "movflags", "+faststart", 0);
    rc = Av().avformat_write_header(format, &options);
    // Freed before the result is looked at, so the throw below does not leak it.
    Av().av_dict_free(&options);
    if (rc < 0)
        throw MediaError("MP4 recorder: cannot write the header of " + path + ": " + AvError(rc));
}

// May run twice, from the constructor's error path and again from the destructor, so every pointer
// is null afterwards. It also copes with an Open that stopped halfway.
void Mp4Recorder::Impl::Release() {
    // Nothing was made without the libraries, and their functions are not there to call.
    if (!libav::Ready())
        return;
    if (fileOpen && format)
        Av().avio_closep(&format->pb);
    fileOpen = false;
    Av().avcodec_free_context(&video);
    Av().avcodec_free_context(&audio);
    Av().av_frame_free(&picture);
    Av().av_frame_free(&sound);
    Av().av_packet_free(&packet);
    Av().sws_freeContext(scaler);
    scaler = nullptr;
    if (format)
        Av().avformat_free_context(format);
    format = nullptr;
}

// Takes the mutex itself, so it must be called without it. The encoder thread keeps running
// afterwards and passes over frames and samples until Finish or Abort arrives.
void Mp4Recorder::Impl::Fail(const std::string& why) {
    {
        // Set under the lock, or a caller about to wait for a buffer could miss the wake-up.
        std::lock_guard lock(mutex);
        // The first reason is kept for the result; later failures may only follow from it.
        if (error.empty())
            error = why;
        failed = true;
    }
    // All waiting commits must wake up and see the failure, not just one.
    bufferFree.notify_all();
    spdlog::error("MP4 recorder: {} ({})", why, settings.outputPath.string());
}

// Takes every packet the encoder has ready and writes it to the file. False means that Fail has
// already recorded the reason.
bool Mp4Recorder::Impl::Drain(AVCodecContext* codec, AVStream* stream) {
    for (;;) {
        int rc = Av().avcodec_receive_packet(codec, packet);
        // EAGAIN means the encoder wants more input, EOF that it has been flushed completely. Both
        // are a normal end.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return true;
        if (rc < 0) {
            Fail("encoding failed: " + AvError(rc));
            return false;
        }
        // One tick is one frame. The last frame has no successor from which its length could be
        // worked out, so the packet has to carry it.
        if (codec == video && packet->duration == 0)
            packet->duration = 1;
        // From the encoder's ticks to the muxer's: with a stream time base of 1/15360, tick 2 of
        // 1/30 becomes 1024.
        Av().av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        // This call takes over the packet's data and leaves the packet blank, so the loop can
        // reuse it without an unref. It also orders the packets of both streams by time.
        rc = Av().av_interleaved_write_frame(format, packet);
        if (rc < 0) {
            Fail("writing failed: " + AvError(rc));
            return false;
        }
    }
}

bool Mp4Recorder::Impl::EncodeVideo(const Item& item) {
    // The digest covers the bytes as committed, before the rows are flipped or the colours
    // converted.
    if (!digestFile.empty()) {
        std::uint8_t digest[16];
        Av().av_md5_sum(digest, item.pixels.data(), frameBytes);
        std::string line;
        for (std::uint8_t b : digest) line += fmt::format("{:02x}", b);
        AppendDigestLines(digestFile, line + "\n");
    }
    // The encoder may still hold earlier pictures for its look-ahead. This gives the frame a new
    // buffer in that case, so the conversion below does not overwrite them.
    int rc = Av().av_frame_make_writable(picture);
    if (rc < 0) {
        Fail("out of memory for a frame: " + AvError(rc));
        return false;
    }
    const int stride = settings.width * 4;
    const std::uint8_t* source[1] = {item.pixels.data()};
    int sourceStride[1] = {stride};
    // Starting at the last row with a negative stride flips the picture without a copy. With 4
    // rows of 8 bytes it starts at offset 24 and reads rows at 24, 16, 8 and 0.
    if (item.order == RowOrder::BottomUp) {
        source[0] = item.pixels.data() + static_cast<std::size_t>(settings.height - 1) * stride;
        sourceStride[0] = -stride;
    }
    Av().sws_scale(scaler, source, sourceStride, 0, settings.height, picture->data,
                   picture->linesize);

    // Rounds to the nearest frame tick, halves away from zero: at 30 frames a second 33,333,333 ns
    // becomes 1 and 50,000,000 ns, which is 1.5 ticks, becomes 2.
    std::int64_t pts = Av().av_rescale_q_rnd(Relative(item.timestampNs),
                                             AVRational{1, 1'000'000'000}, video->time_base,
                                             AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
    // The muxer refuses a timestamp that does not increase; such a frame still plays, one
    // frame after the one before it.
    if (pts <= lastVideoPts)
        pts = lastVideoPts + 1;
    // Keeps the moved value, so the shift carries on: frames that fall on ticks 3, 3 and 4 are
    // written at 3, 4 and 5.
    lastVideoPts = pts;
    picture->pts = pts;
    ++framesEncoded;
    rc = Av().avcodec_send_frame(video, picture);
    if (rc < 0) {
        Fail("the H.264 encoder refused a frame: " + AvError(rc));
        return false;
    }
    // The encoder holds frames back, so there may be no packet yet for the frame just sent.
    return Drain(video, videoStream);
}

// Sends the first `samples` samples of each channel as one audio frame. The caller makes sure that
// many are pending; only the last frame of a recording may be shorter than the encoder's frame
// size.
bool Mp4Recorder::Impl::SendAudio(int samples) {
    sound->nb_samples = samples;
    // Works out the size from the sample format, channel layout and sample count, so all three
    // must be set by now.
    int rc = Av().av_frame_get_buffer(sound, 0);
    if (rc < 0) {
        Fail("out of memory for audio: " + AvError(rc));
        return false;
    }
    for (int c = 0; c < settings.channelCount; ++c) {
        auto& channel = pendingAudio[c];
        std::memcpy(sound->data[c], channel.data(), sizeof(float) * samples);
        channel.erase(channel.begin(), channel.begin() + samples);
    }
    sound->pts = nextAudioPts;
    // Advances by what was sent, so audio frames follow each other without gaps whatever
    // timestamps were committed.
    nextAudioPts += samples;
    rc = Av().avcodec_send_frame(audio, sound);
    // The unref drops our hold on the samples but also wipes the description of the frame, so
    // format, layout and rate are set again for the next call.
    Av().av_frame_unref(sound);
    sound->format = audio->sample_fmt;
    Av().av_channel_layout_copy(&sound->ch_layout, &audio->ch_layout);
    sound->sample_rate = audio->sample_rate;
    if (rc < 0) {
        Fail("the AAC encoder refused samples: " + AvError(rc));
        return false;
    }
    return Drain(audio, audioStream);
}

// Splits the interleaved samples by channel and sends as many full encoder frames as are pending;
// the rest waits for the next block or for Complete.
bool Mp4Recorder::Impl::EncodeAudio(const Item& item) {
    const int channels = settings.channelCount;
    // Only the first block's timestamp places the audio: half a second after the file's zero at
    // 48,000 Hz gives 24,000. Later blocks are simply appended. A block from before the zero
    // starts at 0.
    if (nextAudioPts < 0)
        nextAudioPts = std::max<std::int64_t>(
            0, Av().av_rescale_q(Relative(item.timestampNs), AVRational{1, 1'000'000'000},
                                 audio->time_base));
    const std::size_t frames = item.samples.size() / channels;
    // For stereo, samples 0, 2, 4 go to channel 0 and samples 1, 3, 5 to channel 1.
    for (int c = 0; c < channels; ++c) {
        auto& channel = pendingAudio[c];
        channel.reserve(channel.size() + frames);
        for (std::size_t i = 0; i < frames; ++i) channel.push_back(item.samples[i * channels + c]);
    }
    // With a frame size of 1024, 2500 pending samples give two frames and leave 452.
    while (static_cast<int>(pendingAudio[0].size()) >= audio->frame_size)
        if (!SendAudio(audio->frame_size))
            return false;
    return true;
}

// Sends the leftover audio, flushes both encoders, then writes the trailer and closes the file.
// Each step can fail, so `failed` is tested again before the next one.
RecordingResult Mp4Recorder::Impl::Complete() {
    const std::string path = settings.outputPath.string();
    if (!failed) {
        if (audio && !pendingAudio[0].empty())
            SendAudio(static_cast<int>(pendingAudio[0].size()));
        // A null frame tells the encoder that no more input follows, so Drain then gets every
        // frame it still held.
        if (!failed && Av().avcodec_send_frame(video, nullptr) >= 0)
            Drain(video, videoStream);
        if (!failed && audio && Av().avcodec_send_frame(audio, nullptr) >= 0)
            Drain(audio, audioStream);
        if (!failed) {
            // Writes the index, so it has to come after the last packet of both streams.
            const int rc = Av().av_write_trailer(format);
            if (rc < 0)
                Fail("cannot complete the file: " + AvError(rc));
        }
    }
    if (fileOpen) {
        // Closing writes out what is still buffered, so a full disk may show up only here.
        const int rc = Av().avio_closep(&format->pb);
        fileOpen = false;
        if (rc < 0 && !failed)
            Fail("cannot close the file: " + AvError(rc));
    }
    // A failed recording leaves no partial file behind, and the result carries the first error in
    // place of a path.
    if (failed) {
        std::error_code ec;
        std::filesystem::remove(settings.outputPath, ec);
        std::lock_guard lock(mutex);
        return RecordingResult{"", error};
    }
    spdlog::info("MP4 recorder: wrote {} ({} frames)", path, framesEncoded);
    return RecordingResult{path, ""};
}

// Without the index an MP4 does not play, so the file is deleted and the encoders are not flushed.
// The codec objects are freed later by Release.
void Mp4Recorder::Impl::Abandon() {
    if (fileOpen)
        Av().avio_closep(&format->pb);
    fileOpen = false;
    std::error_code ec;
    std::filesystem::remove(settings.outputPath, ec);
    spdlog::warn("MP4 recorder: recording abandoned before it was finished, {} deleted",
                 settings.outputPath.string());
}

// Handles one item at a time in the order of commits and returns only at Finish or Abort.
void Mp4Recorder::Impl::Run() {
    pthread_setname_np(pthread_self(), "holo-mp4-enc");
    for (;;) {
        Item item;
        {
            // The lock covers just the removal from the queue, so callers can go on committing
            // while an item is being encoded.
            std::unique_lock lock(mutex);
            workReady.wait(lock, [&] { return !items.empty(); });
            item = std::move(items.front());
            items.pop_front();
        }
        switch (item.kind) {
            case Item::Kind::Video:
                // After a failure the frame is passed over but its buffer still goes back, so the
                // number of buffers in use stays right.
                if (!failed)
                    EncodeVideo(item);
                {
                    std::lock_guard lock(mutex);
                    freeBuffers.push_back(std::move(item.pixels));
                }
                bufferFree.notify_one();
                break;
            case Item::Kind::Audio:
                if (!failed)
                    EncodeAudio(item);
                break;
            case Item::Kind::Finish: {
                RecordingResult result = Complete();
                std::function<void(RecordingResult)> callback;
                {
                    std::lock_guard lock(mutex);
                    callback = std::move(done);
                }
                // Posted, not called directly, because the callback belongs on the main thread.
                if (callback)
                    Dispatcher::Post([callback = std::move(callback), result = std::move(result)] {
                        callback(result);
                    });
                // Comes after the post, so a host that returns from WaitForFinishes finds the
                // result already handed to the Dispatcher.
                FinishTracker::Done();
                return;
            }
            case Item::Kind::Abort:
                // No FinishTracker::Done here: an abandoned recording was never counted as
                // started.
                Abandon();
                return;
        }
    }
}

// --- Public face ---

Mp4Recorder::Mp4Recorder(int width, int height, float frameRate, int sampleRate, int channelCount,
                         int videoBitRate, float keyframeInterval)
    : Mp4Recorder(Mp4Settings{
          width, height, frameRate, sampleRate, channelCount, videoBitRate, keyframeInterval, {}}) {
}

// The order matters: the settings are checked before anything is opened, and the libraries are
// loaded before the log callback and Open call into them. The worker starts last, when everything
// it uses is in place.
Mp4Recorder::Mp4Recorder(const Mp4Settings& settings) : m_impl(std::make_shared<Impl>()) {
    Validate(settings);
    if (std::string error; !libav::Load(error))
        throw MediaError("MP4 recorder: " + error);
    media::RouteLibavLog();
    Impl& impl = *m_impl;
    impl.settings = settings;
    if (impl.settings.outputPath.empty())
        impl.settings.outputPath = UniqueRecordingPath(settings.outputDirectory);
    // Widened first, so the product is computed in size_t and not in int.
    impl.frameBytes = static_cast<std::size_t>(settings.width) * settings.height * 4;
    {
        std::lock_guard lock(g_directoryMutex);
        impl.digestFile = g_digestFile;
    }
    try {
        impl.Open();
    } catch (...) {
        // Read before Release, which closes the file and resets the flag. A file that Open never
        // created is not deleted.
        const bool created = impl.fileOpen;
        impl.Release();
        std::error_code ec;
        if (created)
            std::filesystem::remove(impl.settings.outputPath, ec);
        throw;
    }
    if (!impl.digestFile.empty())
        AppendDigestLines(impl.digestFile,
                          fmt::format("# recording {}x{}\n", settings.width, settings.height));
    // The thread holds its own reference to the shared state, so the state lives at least as long
    // as Run does.
    impl.worker = std::thread([impl = m_impl] { impl->Run(); });
}

// Blocks until the encoder thread has ended. Without an earlier finish that takes no longer than
// the item in hand; with one, everything still queued is encoded first.
Mp4Recorder::~Mp4Recorder() {
    if (!m_impl)
        return;
    {
        std::lock_guard lock(m_impl->mutex);
        if (!m_impl->finishing) {
            m_impl->finishing = true;
            // Frames that are still queued are thrown away, so Abort is the next item the thread
            // takes.
            m_impl->items.clear();
            m_impl->items.push_back(Impl::Item{Impl::Item::Kind::Abort});
        }
    }
    m_impl->workReady.notify_one();
    // A finish in progress runs to its end: its result is still delivered.
    if (m_impl->worker.joinable())
        m_impl->worker.join();
}

// The settings do not change after construction, so these getters need no lock.
int Mp4Recorder::Width() const {
    return m_impl->settings.width;
}
int Mp4Recorder::Height() const {
    return m_impl->settings.height;
}
float Mp4Recorder::FrameRate() const {
    return m_impl->settings.frameRate;
}
const std::filesystem::path& Mp4Recorder::OutputPath() const {
    return m_impl->settings.outputPath;
}

void Mp4Recorder::CommitFrame(std::span<const std::uint8_t> rgba, std::int64_t timestampNs,
                              RowOrder order) {
    Impl& impl = *m_impl;
    // The size must match exactly: 1920x1080 needs 8,294,400 bytes. Any other size is logged and
    // the frame is not queued, as the copy below reads that many bytes.
    if (rgba.size() != impl.frameBytes) {
        spdlog::error("MP4 recorder: a frame of {} bytes was committed, {}x{} RGBA needs {}",
                      rgba.size(), impl.settings.width, impl.settings.height, impl.frameBytes);
        return;
    }
    CommitFrameWith(
        [&](std::span<std::uint8_t> buffer) {
            std::memcpy(buffer.data(), rgba.data(), buffer.size());
            return true;
        },
        timestampNs, order);
}

// Works in three steps: take a buffer under the lock, fill it without the lock, then queue it
// under the lock. A slow fill therefore does not hold up the encoder thread.
bool Mp4Recorder::CommitFrameWith(const FrameFill& fill, std::int64_t timestampNs, RowOrder order) {
    Impl& impl = *m_impl;
    std::vector<std::uint8_t> buffer;
    {
        std::unique_lock lock(impl.mutex);
        if (impl.finishing) {
            if (!impl.warnedLate)
                spdlog::warn("MP4 recorder: frames committed after finishing are ignored");
            impl.warnedLate = true;
            return false;
        }
        // Waits only if no buffer is free and kQueuedFrames have already been made. A failure also
        // ends the wait.
        impl.bufferFree.wait(lock, [&] {
            return !impl.freeBuffers.empty() || impl.buffersMade < media::kQueuedFrames ||
                   impl.failed;
        });
        if (impl.failed)
            return false;
        if (!impl.freeBuffers.empty()) {
            buffer = std::move(impl.freeBuffers.back());
            impl.freeBuffers.pop_back();
        } else {
            // Counted under the lock, before the memory is allocated outside it, so the limit
            // holds.
            ++impl.buffersMade;
        }
    }
    // A new buffer only when every one made so far is still queued: an encoder that keeps up
    // needs two, and each is a whole frame.
    if (buffer.empty())
        buffer.resize(impl.frameBytes);
    // An empty `fill` counts as one that returned false.
    const bool filled = fill && fill(std::span<std::uint8_t>(buffer.data(), impl.frameBytes));
    {
        std::lock_guard lock(impl.mutex);
        if (!filled) {
            // Nothing is queued, but the buffer counts towards the limit and must go back, or each
            // failed fill would leave one fewer to use.
            impl.freeBuffers.push_back(std::move(buffer));
        } else {
            impl.items.push_back(
                Impl::Item{Impl::Item::Kind::Video, std::move(buffer), {}, timestampNs, order});
        }
    }
    if (filled)
        impl.workReady.notify_one();
    else
        impl.bufferFree.notify_one();
    return filled;
}

// Copies the samples into the queue and returns without waiting: the limit on queued buffers
// applies to frames only.
void Mp4Recorder::CommitSamples(std::span<const float> samples, std::int64_t timestampNs) {
    Impl& impl = *m_impl;
    if (impl.settings.channelCount == 0 || samples.empty())
        return;
    // A block has to hold whole sample frames, or the channels would shift against each other: 5
    // samples for 2 channels are refused.
    if (samples.size() % impl.settings.channelCount != 0) {
        spdlog::error("MP4 recorder: {} samples are not a whole number of {}-channel frames",
                      samples.size(), impl.settings.channelCount);
        return;
    }
    {
        std::lock_guard lock(impl.mutex);
        if (impl.finishing || impl.failed)
            return;
        impl.items.push_back(Impl::Item{Impl::Item::Kind::Audio,
                                        {},
                                        std::vector<float>(samples.begin(), samples.end()),
                                        timestampNs});
    }
    impl.workReady.notify_one();
}

// Queues the finish behind everything committed so far, so all of that is encoded first. `done` is
// called after a failure too, with the error in its result.
void Mp4Recorder::FinishWriting(std::function<void(RecordingResult)> done) {
    Impl& impl = *m_impl;
    {
        std::lock_guard lock(impl.mutex);
        if (impl.finishing) {
            spdlog::warn("MP4 recorder: finish asked for twice; the second request is ignored");
            return;
        }
        impl.finishing = true;
        impl.done = std::move(done);
        impl.items.push_back(Impl::Item{Impl::Item::Kind::Finish});
        // Counted before the lock is released. The encoder thread needs the same lock to take the
        // item, so it cannot report Done before this start.
        FinishTracker::Started();
    }
    impl.workReady.notify_one();
}

bool Mp4Recorder::WaitForFinishes(std::chrono::milliseconds timeout) {
    return FinishTracker::Wait(timeout);
}

Future<RecordingResult> Mp4Recorder::FinishWriting() {
    Promise<RecordingResult> promise;
    // The callback keeps its own copy of the promise, so the future is resolved on the main thread
    // even though the local one is gone by then.
    FinishWriting(
        [promise](RecordingResult result) mutable { promise.Resolve(std::move(result)); });
    return promise.GetFuture();
}

bool Mp4Recorder::Finishing() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->finishing;
}

std::filesystem::path Mp4Recorder::DefaultOutputDirectory() {
    // The mutex is not recursive, so nothing that already holds it may call this, directly or
    // through UniqueRecordingPath.
    std::lock_guard lock(g_directoryMutex);
    if (!g_defaultDirectory.empty())
        return g_defaultDirectory;
    std::error_code ec;
    auto temp = std::filesystem::temp_directory_path(ec);
    // The directory is only named here; Open creates it when a recording starts.
    return (ec ? std::filesystem::path("/tmp") : temp) / "holostage";
}

void Mp4Recorder::SetDefaultOutputDirectory(std::filesystem::path directory) {
    std::lock_guard lock(g_directoryMutex);
    // An empty path brings the temporary directory back as the default.
    g_defaultDirectory = std::move(directory);
}

void Mp4Recorder::SetFrameDigestFile(std::filesystem::path file) {
    std::lock_guard lock(g_directoryMutex);
    g_digestFile = std::move(file);
}

}  // namespace holo
