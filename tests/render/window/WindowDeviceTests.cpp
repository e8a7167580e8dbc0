// The windowed device, through SDL's offscreen video driver so no display is needed: the same
// drawing code must reach the window's back buffer.
#include <gtest/gtest.h>

#include <cstdlib>

#include "holo/render/Draw2D.h"
#include "holo/render/GraphicsDevice.h"

namespace holo {
namespace {

TEST(WindowDevice, DrawsIntoTheWindowLikeTheHeadlessScreen) {
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    DeviceOptions options;
    options.kind = DeviceOptions::Kind::Window;
    options.width = 64;
    options.height = 48;
    auto device = GraphicsDevice::Create(options);
    if (!device)
        GTEST_SKIP() << "SDL has no offscreen video driver with OpenGL ES here";
    EXPECT_FALSE(device->IsHeadless());
    EXPECT_NE(device->NativeWindow(), nullptr);
    ASSERT_TRUE(Draw2D::Begin(nullptr, Draw2D::CanvasProjection(64, 48)));
    Draw2D::DrawRect({0, 0, 64, 48}, nullptr, Color(0, 0, 0, 1));
    Draw2D::DrawRect({0, 0, 32, 48}, nullptr, Color(1, 0, 0, 1));
    Draw2D::End();
    const Image screen = device->ReadScreen();
    ASSERT_EQ(screen.width, 64);
    EXPECT_EQ(screen.GetPixelBytes(10, 10), (Rgba8{255, 0, 0, 255}));
    EXPECT_EQ(screen.GetPixelBytes(50, 10), (Rgba8{0, 0, 0, 255}));
    device->Present();
}

}  // namespace
}  // namespace holo
