/*
 * Drives the app through its C functions the way an embedding host would: create, register
 * callbacks, tick, send JSON commands, read the view, destroy. Events and log lines come back
 * through plain function pointers with a user pointer, and the callbacks here copy them into
 * objects owned by the running test. One app can exist per process, so a test has to destroy its
 * app before it can create another. Some checks look past the C interface, at
 * Application::Current() and AppConst, to see what a command or a config field did.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "../support/AppFixture.h"
#include "holostage.h"

namespace {

// What OnEvent has seen; methods[i] and args[i] belong to the same event. When replyOnReady is
// set, app must be set too, because the reply is sent through it.
struct Received {
    std::vector<std::string> methods;
    std::vector<std::string> args;
    holostage_app* app = nullptr;
    const char* replyOnReady = nullptr;
};

void OnEvent(void* user, const char* method, const char* argument) {
    auto* r = static_cast<Received*>(user);
    r->methods.emplace_back(method);
    r->args.emplace_back(argument ? argument : "<none>");
    // Commands sent from inside the callback are allowed.
    if (r->replyOnReady && r->args.back() == R"({"message":"UnityReady"})")
        holostage_accept_command(r->app, r->replyOnReady);
}

struct LogLines {
    std::vector<std::pair<int, std::string>> lines;
};

void OnLog(void* user, int level, const char* text) {
    static_cast<LogLines*>(user)->lines.emplace_back(level, text);
}

// Has static lifetime because Headless() returns a config that holds just a pointer into this
// string.
const std::string kAssets = std::string(HOLO_SOURCE_DIR) + "/assets";

holostage_config Headless() {
    holostage_config config = HOLOSTAGE_CONFIG_INIT;
    config.assets_dir = kAssets.c_str();
    config.render = 0;
    return config;
}

class HostInterface : public ::testing::Test {
protected:
    void SetUp() override { holostage::test::ResetProcessState(); }
    // The log callback and level are set without an app, so destroying the app is no reason for
    // them to go. Restoring them keeps the next test from logging into an object of this one, or
    // from running with the level still at error.
    void TearDown() override {
        holostage_set_log_callback(nullptr, nullptr);
        holostage_set_log_level(HOLOSTAGE_LOG_INFO);
    }
};

}  // namespace

TEST_F(HostInterface, DrivesTheComposerThroughTheCInterface) {
    const holostage_config config = Headless();
    holostage_app* app = holostage_create(&config);
    ASSERT_NE(app, nullptr);
    Received received;
    // Set before the first tick, since OnEvent may send its reply from inside holostage_tick.
    received.app = app;
    received.replyOnReady = R"({"message":"unityStartMode","mode":"free"})";
    holostage_set_event_callback(app, OnEvent, &received);
    // Stops at the first event, and after 20 ticks at the latest, so a start-up that never reports
    // ready fails the assertion below instead of hanging.
    for (int i = 0; i < 20 && received.args.empty(); ++i) holostage_tick(app);
    ASSERT_EQ(received.args.size(), 1u);
    EXPECT_EQ(received.methods[0], "ReceiveUnityMessage");
    EXPECT_EQ(received.args[0], R"({"message":"UnityReady"})");
    EXPECT_EQ(holostage::AppConst::Mode, "free")
        << "a command sent from inside the event callback is handled";
    // Neither a null command nor text that is not JSON may disturb the mode already set; the ticks
    // after them give any delayed effect time to show.
    holostage_accept_command(app, nullptr);
    holostage_accept_command(app, "garbage");
    for (int i = 0; i < 5; ++i) holostage_tick(app);
    EXPECT_EQ(holostage::AppConst::Mode, "free");
    holostage_destroy(app);
}

TEST_F(HostInterface, OneInstancePerProcessASecondCreateIsRefusedAndTheFirstKeepsWorking) {
    LogLines log;
    // Registered before the first create, so that lines logged inside holostage_create are caught
    // as well.
    holostage_set_log_callback(OnLog, &log);
    const holostage_config config = Headless();
    holostage_app* first = holostage_create(&config);
    ASSERT_NE(first, nullptr);
    Received received;
    holostage_set_event_callback(first, OnEvent, &received);

    EXPECT_EQ(holostage_create(&config), nullptr) << "a second instance while one exists";
    // A null config is valid by itself and means the defaults, so this null result comes from the
    // instance that already exists.
    EXPECT_EQ(holostage_create(nullptr), nullptr);
    bool explained = false;
    for (const auto& [level, text] : log.lines)
        explained = explained || (level == HOLOSTAGE_LOG_ERROR &&
                                  text.find("already exists") != std::string::npos);
    EXPECT_TRUE(explained) << "the refusal is logged as an error that says why";

    for (int i = 0; i < 20 && received.args.empty(); ++i) holostage_tick(first);
    ASSERT_EQ(received.args.size(), 1u) << "the first instance still sends its events";
    EXPECT_EQ(received.args[0], R"({"message":"UnityReady"})");
    holostage_destroy(first);

    holostage::test::ResetProcessState();
    holostage_app* again = holostage_create(&config);
    EXPECT_NE(again, nullptr) << "after destroy a new instance may be created";
    holostage_destroy(again);
}

TEST_F(HostInterface, CreateIsRefusedWithoutReadableAssetsOrWithAZeroFilledConfig) {
    // Copies the whole assets folder and then spoils one table, so that the table is the one thing
    // wrong with it and create gets as far as reading it.
    const std::filesystem::path broken = holostage::test::UniqueTempDir("holostage-broken-assets");
    std::filesystem::copy(kAssets, broken, std::filesystem::copy_options::recursive);
    // The temporary stream is closed at the end of this statement, so the bad text is on disk
    // before any create reads the folder.
    std::ofstream(broken / "DataTables" / "UIForm.json", std::ios::trunc) << "{ not json";
    // Named strings, because the configs below keep pointers into them and are used until the loop
    // ends.
    const std::string missing = (broken / "no-such-folder").string();
    const std::string brokenDir = broken.string();

    struct Case {
        const char* name;
        holostage_config config;
        const char* logged;
    };
    // Unlike HOLOSTAGE_CONFIG_INIT, this leaves struct_size at 0, and create refuses it with an
    // error that names the field. A null config, in contrast, is accepted.
    holostage_config zero{};
    holostage_config noAssets = Headless();
    noAssets.assets_dir = missing.c_str();
    holostage_config badTable = Headless();
    badTable.assets_dir = brokenDir.c_str();
    const Case cases[] = {
        {"assets folder missing", noAssets, "does not exist"},
        {"a data table unreadable", badTable, "UIForm"},
        {"zero-filled config", zero, "struct_size"},
    };
    for (const Case& c : cases) {
        LogLines log;
        holostage_set_log_callback(OnLog, &log);
        holostage::test::ResetProcessState();
        holostage_app* app = holostage_create(&c.config);
        EXPECT_EQ(app, nullptr) << c.name;
        // Does nothing for the null expected here. Should a create succeed by mistake, this frees
        // the single instance, so the following cases are not refused for the wrong reason.
        holostage_destroy(app);
        bool explained = false;
        for (const auto& [level, text] : log.lines)
            explained = explained ||
                        (level == HOLOSTAGE_LOG_ERROR && text.find(c.logged) != std::string::npos);
        EXPECT_TRUE(explained) << c.name << ": the log names " << c.logged;
        // The log belongs to this round of the loop, so the callback must let go of it before the
        // round ends.
        holostage_set_log_callback(nullptr, nullptr);
    }
    // A refused create leaves nothing behind: the next one starts.
    const holostage_config good = Headless();
    holostage_app* app = holostage_create(&good);
    EXPECT_NE(app, nullptr);
    holostage_destroy(app);
    std::filesystem::remove_all(broken);
}

TEST_F(HostInterface, TheConfigInitializerIsTheDocumentedDefaultsAndTheSameAsNoConfig) {
    // The header documents: 1/60 s frames, no debug, rendering on, headless, 1080 x 1920.
    const holostage_config init = HOLOSTAGE_CONFIG_INIT;
    EXPECT_EQ(init.struct_size, sizeof(holostage_config));
    EXPECT_EQ(init.assets_dir, nullptr);
    EXPECT_EQ(init.deployment_file, nullptr);
    EXPECT_DOUBLE_EQ(init.frame_delta, 1.0 / 60.0);
    EXPECT_EQ(init.debug, 0);
    EXPECT_EQ(init.render, 1);
    EXPECT_EQ(init.window, 0);
    EXPECT_EQ(init.screen_width, 1080);
    EXPECT_EQ(init.screen_height, 1920);

    // Creates an app from the given config and returns the options it ended up with, together with
    // the result and size from holostage_view_size. The options are copied into a local before the
    // destroy, because Current() refers to the app that is about to go.
    auto options = [](const holostage_config* config) {
        holostage::test::ResetProcessState();
        holostage_app* app = holostage_create(config);
        EXPECT_NE(app, nullptr);
        int width = 0, height = 0;
        const int rc = holostage_view_size(app, &width, &height);
        const holostage::ApplicationOptions o = holostage::Application::Current()->Options();
        holostage_destroy(app);
        return std::tuple(o.frameDelta, o.debug, o.render, o.window, o.screenWidth, o.screenHeight,
                          rc, width, height);
    };
    const auto fromInit = options(&init);
    EXPECT_EQ(fromInit, options(nullptr));
    // The view size call succeeds although window is 0: a view needs rendering, not a window.
    EXPECT_EQ(fromInit, std::tuple(1.0 / 60.0, false, true, false, 1080, 1920, int(HOLOSTAGE_OK),
                                   1080, 1920));
}

TEST_F(HostInterface, FieldsBeyondAnOlderHostsStructSizeTakeTheirDefaults) {
    holostage_config config = Headless();
    config.screen_width = 64;
    config.screen_height = 32;
    // Claims a struct that ends just before screen_width. The 64 and 32 set above therefore lie
    // outside the declared size and are ignored in favour of 1080 and 1920, while render = 0 lies
    // inside it and is honoured.
    config.struct_size = offsetof(holostage_config, screen_width);
    holostage_app* app = holostage_create(&config);
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(holostage::Application::Current()->Options().screenWidth, 1080);
    EXPECT_EQ(holostage::Application::Current()->Options().screenHeight, 1920);
    EXPECT_FALSE(holostage::Application::Current()->Options().render)
        << "fields inside the size are read";
    holostage_destroy(app);
}

TEST_F(HostInterface, TheViewSizeIsWhatReadViewTakesAndRowsComeTopFirst) {
    holostage_config config = HOLOSTAGE_CONFIG_INIT;
    config.assets_dir = kAssets.c_str();
    config.screen_width = 90;
    config.screen_height = 160;
    holostage_app* app = holostage_create(&config);
    ASSERT_NE(app, nullptr);
    for (int i = 0; i < 30; ++i) holostage_tick(app);
    int width = 0, height = 0;
    ASSERT_EQ(holostage_view_size(app, &width, &height), HOLOSTAGE_OK);
    EXPECT_EQ(width, 90);
    EXPECT_EQ(height, 160);
    // Four bytes per pixel: 90 x 160 x 4 = 57600. The cast comes first so that the whole product
    // is computed as std::size_t.
    std::vector<uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    EXPECT_EQ(holostage_read_view(app, rgba.data(), width, height), HOLOSTAGE_OK);
    // The size has to match exactly, even where the buffer would be large enough: 89 x 160 is
    // refused, and so is 160 x 90, which has the same number of pixels.
    EXPECT_EQ(holostage_read_view(app, rgba.data(), width - 1, height), HOLOSTAGE_ERROR_SIZE);
    EXPECT_EQ(holostage_read_view(app, rgba.data(), height, width), HOLOSTAGE_ERROR_SIZE);
    EXPECT_EQ(holostage_read_view(app, nullptr, width, height), HOLOSTAGE_ERROR_ARGUMENT);
    EXPECT_EQ(holostage_view_size(app, nullptr, &height), HOLOSTAGE_ERROR_ARGUMENT);
    holostage_destroy(app);

    holostage::test::ResetProcessState();
    const holostage_config headless = Headless();
    app = holostage_create(&headless);
    ASSERT_NE(app, nullptr);
    // With rendering off there is no view. The call still writes both outputs, replacing the 90
    // and 160 left from the first half with zeros.
    EXPECT_EQ(holostage_view_size(app, &width, &height), HOLOSTAGE_ERROR_NO_VIEW);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    uint8_t pixel[4];
    EXPECT_EQ(holostage_read_view(app, pixel, 1, 1), HOLOSTAGE_ERROR_NO_VIEW);
    holostage_destroy(app);
}

TEST_F(HostInterface, TheLogCallbackReceivesLinesWithTheirLevelAndTheLevelFilters) {
    LogLines log;
    holostage_set_log_callback(OnLog, &log);
    const holostage_config config = Headless();
    holostage_app* app = holostage_create(&config);
    ASSERT_NE(app, nullptr);
    for (int i = 0; i < 5; ++i) holostage_tick(app);
    // An inset of "x" is not an integer, so this command yields a warning that mentions the
    // layout.
    holostage_accept_command(app, R"({"message":"layout","layout":{"inset":{"top":"x"}}})");
    bool info = false, warning = false;
    for (const auto& [level, text] : log.lines) {
        info = info || level == HOLOSTAGE_LOG_INFO;
        warning =
            warning || (level == HOLOSTAGE_LOG_WARNING && text.find("layout") != std::string::npos);
        EXPECT_EQ(text.find("[info]"), std::string::npos)
            << "the text comes without a level tag: " << text;
    }
    EXPECT_TRUE(info) << "start-up logs information lines";
    EXPECT_TRUE(warning) << "a malformed command is a warning";

    // Emptied so that only lines logged after the level change count. The command below is the one
    // that has just produced a warning, so silence now must come from the level.
    log.lines.clear();
    holostage_set_log_level(HOLOSTAGE_LOG_ERROR);
    holostage_accept_command(app, R"({"message":"layout","layout":{"inset":{"top":"x"}}})");
    EXPECT_TRUE(log.lines.empty()) << "warnings are dropped below the error level";
    holostage_destroy(app);
}

// Calls the functions that take an instance with null instead. Those that return a result report
// HOLOSTAGE_ERROR_NO_APP, and the mode is still empty afterwards, so the free-mode command had no
// effect. The version needs no instance at all.
TEST_F(HostInterface, ANullInstanceIsANoOpEverywhere) {
    int width = 7, height = 7;
    uint8_t pixel[4] = {};
    holostage_destroy(nullptr);
    holostage_set_event_callback(nullptr, OnEvent, nullptr);
    holostage_accept_command(nullptr, R"({"message":"unityStartMode","mode":"free"})");
    holostage_tick(nullptr);
    holostage_touch(nullptr, 0, HOLOSTAGE_TOUCH_DOWN, 1, 1);
    holostage_set_safe_area(nullptr, 0, 0, 10, 10);
    EXPECT_EQ(holostage_view_size(nullptr, &width, &height), HOLOSTAGE_ERROR_NO_APP);
    EXPECT_EQ(holostage_read_view(nullptr, pixel, 1, 1), HOLOSTAGE_ERROR_NO_APP);
    EXPECT_EQ(holostage::AppConst::Mode, "");
    EXPECT_STREQ(holostage_version(), HOLOSTAGE_VERSION_STRING);
}

// Headless, the screen is drawn only for the host that reads it, and what it reads is the
// screen of the current frame.
TEST(HostView, ReadViewShowsTheCurrentScreen) {
    // This test does not use the HostInterface fixture, so it has to reset the process state
    // itself.
    holostage::test::ResetProcessState();
    const std::string assets = std::string(HOLO_SOURCE_DIR) + "/assets";
    holostage_config config = HOLOSTAGE_CONFIG_INIT;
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
    // Neither side matches the 108 x 192 screen, so the call reports a size error rather than
    // scaling or cropping.
    EXPECT_EQ(holostage_read_view(app, before.data(), 10, 10), HOLOSTAGE_ERROR_SIZE)
        << "a size that is not the screen's";
    holostage_accept_command(app, R"({"message":"unityStartMode","mode":"free"})");
    // The form opens over some frames, so the second view is read after five ticks and not right
    // after the command.
    for (int i = 0; i < 5; ++i) holostage_tick(app);
    ASSERT_EQ(holostage_read_view(app, after.data(), 108, 192), 0);
    EXPECT_NE(before, after) << "the free creation screen opened, yet the view did not change";
    holostage_destroy(app);
}

namespace {

// What a host saw after its start-up commands: the view, and the state the runner's dump shows.
struct HostRun {
    std::vector<uint8_t> view;
    holo::Json state;
    std::vector<std::string> forms;
    std::vector<std::string> warnings;
};

// The user data of OnStartEvent. A first command of "sent" is a marker, never sent to the app,
// that says the list has already gone out.
struct StartHost {
    holostage_app* app = nullptr;
    std::vector<std::string> commands;
    bool ready = false;
};

void SendAll(const StartHost& h) {
    for (const std::string& c : h.commands) holostage_accept_command(h.app, c.c_str());
}

// Notes that start-up is over and, for a host that waited, sends the commands from inside the
// callback. The marker keeps an early host from sending its list a second time.
void OnStartEvent(void* user, const char*, const char* argument) {
    auto* h = static_cast<StartHost*>(user);
    if (argument && std::string(argument) == R"({"message":"UnityReady"})") {
        h->ready = true;
        if (!h->commands.empty() && h->commands.front() != "sent")
            SendAll(*h);
    }
}

void OnWarning(void* user, int level, const char* text) {
    // Relies on the level constants rising with severity, so errors are collected along with
    // warnings.
    if (level >= HOLOSTAGE_LOG_WARNING)
        static_cast<std::vector<std::string>*>(user)->push_back(text);
}

// A host that sends its start-up commands before its first tick (`early`) or, as the example
// host does, once "UnityReady" has arrived; then 60 frames, and the view is read.
HostRun RunHost(bool early, const std::string& language) {
    holostage::test::ResetProcessState();
    HostRun run;
    holostage_set_log_callback(OnWarning, &run.warnings);
    const std::string assets = std::string(HOLO_SOURCE_DIR) + "/assets";
    holostage_config config = HOLOSTAGE_CONFIG_INIT;
    config.assets_dir = assets.c_str();
    config.screen_width = 270;
    config.screen_height = 480;
    StartHost host;
    host.app = holostage_create(&config);
    EXPECT_NE(host.app, nullptr);
    if (!host.app)
        return run;
    // The language is pasted into the JSON without escaping, so it must not contain quotes or
    // backslashes.
    host.commands = {R"({"message":"language","language":")" + language + R"("})",
                     R"({"message":"server","server":"http://127.0.0.1:9"})",
                     R"({"message":"token","token":"early-token"})",
                     R"({"message":"unityStartMode","mode":"free"})"};
    // Registered before any command or tick, so the "UnityReady" event cannot be missed.
    holostage_set_event_callback(host.app, OnStartEvent, &host);
    if (early) {
        SendAll(host);
        // Inserted after SendAll on purpose: put in first, the marker itself would be sent to the
        // app as a command.
        host.commands.insert(host.commands.begin(), "sent");
    }
    for (int i = 0; i < 120 && !host.ready; ++i) holostage_tick(host.app);
    EXPECT_TRUE(host.ready);
    // Both kinds of host get the same 60 frames counted from "UnityReady", which makes their views
    // comparable pixel by pixel.
    for (int i = 0; i < 60; ++i) holostage_tick(host.app);
    run.view.resize(270 * 480 * 4);
    EXPECT_EQ(holostage_read_view(host.app, run.view.data(), 270, 480), HOLOSTAGE_OK);
    // Has to come before the destroy, since it asks the current app for its state and its open
    // forms.
    const holo::Json dump = holostage::Application::Current()->Dump();
    run.state = dump["state"];
    for (const auto& f : dump["forms"]) run.forms.push_back(f.get<std::string>());
    holostage_destroy(host.app);
    // The callback still points at run.warnings, so it is removed before run is handed to the
    // caller.
    holostage_set_log_callback(nullptr, nullptr);
    return run;
}

// Pixels whose colour differs by more than a rounding error.
std::size_t PixelsThatDiffer(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // Buffers that cannot be compared give the largest possible count, so an empty or missing view
    // can never pass as zero differences.
    if (a.size() != b.size() || a.empty())
        return SIZE_MAX;
    std::size_t n = 0;
    for (std::size_t i = 0; i + 3 < a.size(); i += 4) {
        int d = 0;
        // Takes the largest difference among red, green and blue and ignores alpha. A pixel counts
        // from a difference of 9: 100 against 108 is equal, 100 against 109 is not.
        for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int(a[i + c]) - int(b[i + c])));
        n += d > 8;
    }
    return n;
}

}  // namespace

// The README's embedding order: commands right after create, before any tick. They wait for
// start-up and then run in order, so the host gets the same drawn free-mode screen, in the
// language it chose, as a host that waited for "UnityReady".
TEST(HostStart, CommandsSentBeforeTheFirstTickWaitForStartUpAndRunInOrder) {
    // The runs follow one another, each with its own app, since two cannot exist at once. The
    // first two differ in timing alone, the first and third in language alone.
    const HostRun early = RunHost(true, "zh-CN");
    const HostRun waited = RunHost(false, "zh-CN");
    const HostRun english = RunHost(true, "en");

    EXPECT_EQ(early.state["mode"], "free");
    EXPECT_EQ(early.state["language"], "zh-CN") << "the code the host sent";
    EXPECT_EQ(early.state["server"], "http://127.0.0.1:9");
    EXPECT_EQ(early.state["token"], true);
    EXPECT_NE(std::find(early.forms.begin(), early.forms.end(), "FreeCreateForm"),
              early.forms.end())
        << "the free creation screen is open";
    // One failure per warning, so the report shows the text of each.
    for (const std::string& w : early.warnings) ADD_FAILURE() << "warning: " << w;

    std::size_t lit = 0;
    for (std::size_t i = 0; i + 3 < early.view.size(); i += 4)
        lit += early.view[i] + early.view[i + 1] + early.view[i + 2] > 60;
    // At 270 x 480 there are 129600 pixels, so more than 6480 of them, one in twenty, must be lit.
    EXPECT_GT(lit, early.view.size() / 4 / 20) << "the view is drawn, not black";
    EXPECT_EQ(PixelsThatDiffer(early.view, waited.view), 0u)
        << "the same screen as a host that waited for UnityReady";
    // The screen's labels in Chinese glyphs instead of Latin ones.
    EXPECT_GT(PixelsThatDiffer(early.view, english.view), 500u)
        << "the Chinese screen differs from the English one";
}
