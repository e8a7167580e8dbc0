// The cover of a recording is the recorded frame of its moment: the same camera, the same
// depth, the same scene time, only smaller.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include <holo/devcloud/Server.h>
#include <holo/media/Process.h>
#include <holo/render/Camera.h>
#include <holo/render/Image.h>
#include <holo/render/Texture.h>

#include "JourneyFixture.h"
#include "entities/EffectEntity.h"
#include "entities/LoadEntityManager.h"
#include "entities/ModelEntity.h"
#include "render/CommonLoadingForm.h"
#include "render/VideoData.h"

using namespace holostage;
namespace fs = std::filesystem;

using holostage::test::Journey;

namespace {

constexpr int kCover = CommonLoadingForm::kCoverSize;

// Frame `index` of a video, scaled to size x size, as top-first RGB rows; empty when missing.
std::vector<std::uint8_t> DecodedFrame(const fs::path& video, int index, int size,
                                       const fs::path& scratch) {
    const fs::path raw = scratch / "frame.rgb";
    const std::string filter = "select=eq(n\\," + std::to_string(index) +
                               "),scale=" + std::to_string(size) + ":" + std::to_string(size) +
                               ":flags=area";
    holo::RunProcess({"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", video.string(), "-vf",
                      filter, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24",
                      raw.string()});
    std::vector<std::uint8_t> bytes;
    if (FILE* f = std::fopen(raw.c_str(), "rb")) {
        std::uint8_t chunk[65536];
        std::size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
            bytes.insert(bytes.end(), chunk, chunk + n);
        std::fclose(f);
    }
    return bytes;
}

// A picture (rows bottom first, as the engine keeps them) as top-first RGB rows.
std::vector<std::uint8_t> Rgb(const holo::Image& image) {
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(image.width) * image.height * 3);
    for (int row = 0; row < image.height; ++row) {
        const int y = image.height - 1 - row;
        for (int x = 0; x < image.width; ++x) {
            const holo::Rgba8 p = image.GetPixelBytes(x, y);
            out.insert(out.end(), {p.r, p.g, p.b});
        }
    }
    return out;
}

double MeanAbsoluteDifference(const std::vector<std::uint8_t>& a,
                              const std::vector<std::uint8_t>& b) {
    if (a.size() != b.size() || a.empty())
        return 255.0;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
    return sum / static_cast<double>(a.size());
}

// The main camera's picture now, drawn with or without a depth buffer.
holo::Image MainCameraPicture(int depthBits) {
    holo::Camera* camera = holo::Camera::Main();
    auto target = holo::RenderTexture::Create(kCover, kCover, depthBits);
    auto own = camera->targetTexture();
    camera->SetTargetTexture(target);
    camera->Render();
    holo::Image picture = target->ReadPixels();
    camera->SetTargetTexture(own);
    return picture;
}

}  // namespace

TEST_F(Journey, TheCoverIsTheRecordedFrameOfItsMomentScaled) {
    // Two models and an effect on their paths: parts of one stand in front of another.
    SelectModel("64", "models/robot.zip");
    ASSERT_TRUE(FramesUntil(
        [&] { return !Items<ModelEntity>().empty() && ContentArrived(Items<ModelEntity>()[0]); },
        900));
    LoadEntityManager::Instance()->CreateEntity(LoadType::Model);
    SelectModel("65", "models/lantern.zip");
    ASSERT_TRUE(FramesUntil(
        [&] {
            auto models = Items<ModelEntity>();
            return models.size() == 2 && ContentArrived(models[0]) && ContentArrived(models[1]);
        },
        900));
    SelectEffect("647", "assets/Android/effects/halo");
    ASSERT_TRUE(FramesUntil(
        [&] {
            return !Items<EffectEntity>().empty() && ContentArrived(Items<EffectEntity>()[0]) &&
                   !UIExtension::HasUIForm(GameEntry::UI(), UIFormId::CommonLoadingForm) &&
                   !UIExtension::IsLoadingUIForm(GameEntry::UI(), UIFormId::CommonLoadingForm);
        },
        900));

    // Recorded larger than the cover, so the comparison scales the frame down.
    constexpr int kVideo = 768;
    UIExtension::OpenUIForm(GameEntry::UI(), UIFormId::CommonLoadingForm,
                            std::any(VideoData{"cover", kVideo, kVideo}));
    int coverFrame = -1;
    holo::Image withDepth, withoutDepth;
    ASSERT_TRUE(FramesUntil(
        [&] {
            if (coverFrame < 0) {
                auto* form = UIExtension::GetUIForm<CommonLoadingForm>(GameEntry::UI(),
                                                                       UIFormId::CommonLoadingForm);
                if (form && form->CoverFrame() >= 0) {
                    // Nothing has moved since the cover was drawn at the end of this frame.
                    coverFrame = form->CoverFrame();
                    withDepth = MainCameraPicture(24);
                    withoutDepth = MainCameraPicture(0);
                }
            }
            return std::any_of(events.begin(), events.end(), [](const std::string& e) {
                return e.find(R"("message":"pay")") != std::string::npos;
            });
        },
        2400))
        << "the recording is uploaded";
    ASSERT_GE(coverFrame, 0);
    EXPECT_NEAR(coverFrame, 15 * 30, 10) << "half-way through the 30 s";

    fs::path video, cover;
    for (const auto& f : holo::devcloud::ListRegisteredFiles(work / "cloud")) {
        if (f.file.extension() == ".mp4")
            video = f.file;
        else if (f.file.extension() == ".png")
            cover = f.file;
    }
    ASSERT_FALSE(video.empty());
    ASSERT_FALSE(cover.empty());
    auto picture = holo::LoadImageFile(cover);
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->width, kCover);
    ASSERT_EQ(picture->height, kCover);
    const std::vector<std::uint8_t> coverRgb = Rgb(*picture);

    // Depth matters in this scene: drawn without it, the picture is another one.
    const double depthless = MeanAbsoluteDifference(Rgb(withDepth), Rgb(withoutDepth));
    EXPECT_GT(depthless, 1.0) << "items of this scene overlap in depth";
    EXPECT_LT(MeanAbsoluteDifference(coverRgb, Rgb(withDepth)), 0.5)
        << "the cover is the scene at its moment, drawn with depth";

    const auto frame = DecodedFrame(video, coverFrame, kCover, work);
    ASSERT_EQ(frame.size(), coverRgb.size()) << "frame " << coverFrame << " decodes";
    const double atCover = MeanAbsoluteDifference(coverRgb, frame);
    EXPECT_LT(atCover, 2.5) << "the cover equals the recorded frame " << coverFrame
                            << " apart from scaling and compression";
    EXPECT_LT(atCover, depthless / 2) << "closer to the frame than a depthless picture is";
    std::fprintf(stderr, "COVER mad %.3f depthless %.3f\n", atCover, depthless);
}
