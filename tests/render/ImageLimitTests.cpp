// Pictures larger than the decoding limit are refused from their headers, before any pixel
// memory is taken; ordinary photos still decode.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>
#include <sys/resource.h>

#include <sstream>

#include "../support/HostilePictures.h"
#include "holo/render/Image.h"

namespace holo {
namespace {

// The value is the process's high-water mark, in kilobytes on Linux. It never falls, so memory
// that was taken and freed again still shows in a later reading.
long PeakResidentKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Adds its own sink to spdlog's default logger for as long as it lives, so a test can read what
// was logged meanwhile. The sink list is changed without a lock: create and destroy it while no
// other thread logs.
class CapturedLog {
public:
    CapturedLog() : m_sink(std::make_shared<spdlog::sinks::ostream_sink_mt>(m_text)) {
        spdlog::default_logger()->sinks().push_back(m_sink);
    }
    ~CapturedLog() {
        auto& sinks = spdlog::default_logger()->sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), m_sink), sinks.end());
    }
    std::string Text() const { return m_text.str(); }

private:
    // Declared before the sink, which keeps a reference to this stream, so the stream is built
    // first and destroyed last.
    std::ostringstream m_text;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> m_sink;
};

TEST(ImageLimit, HeadersClaimingHugePicturesAreRefusedBeforeAllocating) {
    const std::vector<std::uint8_t> smallJpeg = EncodeJpeg(Image(16, 16, {200, 10, 10, 255}), 80);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {"PNG 100000 x 100000", test::PngClaiming(100000, 100000)},
        {"PNG 30000 x 30000", test::PngClaiming(30000, 30000)},
        {"PNG 1000000 x 100, long and thin", test::PngClaiming(1000000, 100)},
        {"JPEG 65000 x 65000", test::JpegClaiming(smallJpeg, 65000, 65000)},
        {"JPEG 65000 x 1100, just over 64 MiB pixels", test::JpegClaiming(smallJpeg, 65000, 1100)},
    };
    // Read after the cases are built, so their own bytes do not count as growth.
    const long before = PeakResidentKb();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CapturedLog log;
        EXPECT_FALSE(DecodeImage(c.bytes).has_value());
        EXPECT_NE(log.Text().find("refused"), std::string::npos) << log.Text();
    }
    // The bound is 64 MiB. Even the smallest claim, 65000 x 1100 = 71,500,000 pixels, would need
    // about 273 MiB at four bytes each.
    EXPECT_LT(PeakResidentKb() - before, 64 * 1024) << "the refused pictures took memory";
}

TEST(ImageLimit, ATwelveMegapixelPhotoDecodes) {
    Image photo(4032, 3024, {30, 120, 220, 255});
    photo.SetPixelBytes(4031, 3023, {255, 255, 255, 255});
    auto decoded = DecodeImage(EncodeJpeg(photo, 90));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->width, 4032);
    EXPECT_EQ(decoded->height, 3024);
}

TEST(ImageLimit, TheLimitIsASetting) {
    const std::uint64_t saved = MaxDecodePixels();
    const auto png = EncodePng(Image(40, 30, {1, 2, 3, 255}));
    // The limit is inclusive: 1200 pixels are refused at 1199 and accepted at 1200.
    SetMaxDecodePixels(40 * 30 - 1);
    EXPECT_FALSE(DecodeImage(png).has_value());
    SetMaxDecodePixels(40 * 30);
    EXPECT_TRUE(DecodeImage(png).has_value());
    // The setting outlives this test, so the saved value goes back for later ones.
    SetMaxDecodePixels(saved);
}

}  // namespace
}  // namespace holo
