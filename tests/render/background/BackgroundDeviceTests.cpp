// Headless devices whose context is made later than Create: on a worker thread (the first use on
// the main thread waits for it), or on the main thread at the first use. A process of its own:
// one device exists at a time.
#include <gtest/gtest.h>

#include "holo/render/Draw2D.h"
#include "holo/render/GraphicsDevice.h"
#include "holo/render/Texture.h"

namespace holo {
namespace {

enum class Later { Background, OnFirstUse };

class BackgroundDevice : public ::testing::TestWithParam<Later> {
protected:
    std::unique_ptr<GraphicsDevice> Background() {
        DeviceOptions options;
        options.width = 32;
        options.height = 16;
        options.background = GetParam() == Later::Background;
        options.onFirstUse = GetParam() == Later::OnFirstUse;
        return GraphicsDevice::Create(options);
    }
};

INSTANTIATE_TEST_SUITE_P(Made, BackgroundDevice,
                         ::testing::Values(Later::Background, Later::OnFirstUse),
                         [](const auto& info) {
                             return info.param == Later::Background ? "OnAWorkerThread"
                                                                    : "AtItsFirstUse";
                         });

TEST_P(BackgroundDevice, DrawsAndReadsLikeOneMadeAtOnce) {
    auto device = Background();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(GraphicsDevice::Current(), device.get());
    EXPECT_EQ(device->ScreenWidth(), 32) << "the screen size is known before the context is";
    // The first drawing waits for the context and draws into it.
    ASSERT_TRUE(Draw2D::Begin(nullptr, Draw2D::CanvasProjection(32, 16)));
    Draw2D::DrawRect({0, 0, 32, 16}, nullptr, Color(0, 0, 1, 1));
    Draw2D::DrawRect({0, 0, 16, 16}, nullptr, Color(1, 0, 0, 1));
    Draw2D::End();
    const Image screen = device->ReadScreen();
    ASSERT_EQ(screen.width, 32);
    EXPECT_EQ(screen.GetPixelBytes(4, 8), (Rgba8{255, 0, 0, 255}));
    EXPECT_EQ(screen.GetPixelBytes(28, 8), (Rgba8{0, 0, 255, 255}));
    EXPECT_NE(device->RendererName().find(','), std::string::npos);

    auto target = RenderTexture::Create(8, 8, 0);
    std::optional<Image> read;
    target->ReadPixelsAsync({0, 0, 8, 8}, [&](Image image) { read = std::move(image); });
    device->PollReadbacks(true);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->width, 8);
}

TEST_P(BackgroundDevice, OneNeverUsedShutsDownAndMakesRoomForTheNext) {
    {
        auto unused = Background();
        ASSERT_NE(unused, nullptr);
    }
    EXPECT_EQ(GraphicsDevice::Current(), nullptr);
    auto next = Background();
    ASSERT_NE(next, nullptr);
    const Image screen = next->ReadScreen({0, 0, 4, 4});
    EXPECT_EQ(screen.width, 4) << "the second device works after the first went away unused";
}

}  // namespace
}  // namespace holo
