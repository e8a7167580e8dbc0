#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/AppFixture.h"
#include "bridge/holostage.h"

namespace {
struct Received {
    std::vector<std::string> methods;
    std::vector<std::string> args;
};
void OnEvent(void* user, const char* method, const char* argument) {
    auto* r = static_cast<Received*>(user);
    r->methods.emplace_back(method);
    r->args.emplace_back(argument ? argument : "<none>");
}
}  // namespace

TEST(HostInterface, DrivesTheComposerThroughTheCInterface) {
    holostage::test::ResetProcessState();
    const std::string assets = std::string(HOLO_SOURCE_DIR) + "/assets";
    holostage_config config{};
    config.assets_dir = assets.c_str();
    config.frame_delta = 1.0 / 60.0;
    config.render = 0;
    holostage_app* app = holostage_create(&config);
    ASSERT_NE(app, nullptr);
    Received received;
    holostage_set_event_callback(app, OnEvent, &received);
    for (int i = 0; i < 20 && received.args.empty(); ++i) holostage_tick(app);
    ASSERT_EQ(received.args.size(), 1u);
    EXPECT_EQ(received.methods[0], "ReceiveUnityMessage");
    EXPECT_EQ(received.args[0], R"({"message":"UnityReady"})");
    holostage_accept_command(app, R"({"message":"unityStartMode","mode":"free"})");
    holostage_accept_command(app, nullptr);
    holostage_accept_command(app, "garbage");
    for (int i = 0; i < 5; ++i) holostage_tick(app);
    EXPECT_EQ(holostage::AppConst::Mode, "free");
    uint8_t pixel[4];
    EXPECT_NE(holostage_read_view(app, pixel, 1, 1), 0) << "no device: nothing to read";
    holostage_destroy(app);
    holostage_destroy(nullptr);
}

// Headless, the screen is drawn only for the host that reads it, and what it reads is the
// screen of the current frame.
TEST(HostInterface, ReadViewShowsTheCurrentScreen) {
    holostage::test::ResetProcessState();
    const std::string assets = std::string(HOLO_SOURCE_DIR) + "/assets";
    holostage_config config{};
    config.assets_dir = assets.c_str();
    config.frame_delta = 1.0 / 60.0;
    config.render = 1;
    config.screen_width = 108;
    config.screen_height = 192;
    holostage_app* app = holostage_create(&config);
    ASSERT_NE(app, nullptr);
    for (int i = 0; i < 5; ++i) holostage_tick(app);
    std::vector<uint8_t> before(108 * 192 * 4), after(before.size());
    ASSERT_EQ(holostage_read_view(app, before.data(), 108, 192), 0);
    EXPECT_EQ(holostage_read_view(app, before.data(), 10, 10), -2)
        << "a size that is not the screen's";
    holostage_accept_command(app, R"({"message":"unityStartMode","mode":"free"})");
    for (int i = 0; i < 5; ++i) holostage_tick(app);
    ASSERT_EQ(holostage_read_view(app, after.data(), 108, 192), 0);
    EXPECT_NE(before, after) << "the free creation screen opened, yet the view did not change";
    holostage_destroy(app);
}
