// `holostage studio`: the composer in a desktop window, with a host panel beside the phone
// screen that plays the phone app's part (see studio/HostPanel.h).
//
// One window: the phone screen, offscreen, and the panel on the window's own display. The phone
// keeps the 1080 x 1920 shape, fits the window (exactly half or whole when nearly so) and is
// drawn at the size it is shown, like a phone of that resolution: 540 x 960 in the default
// window. The mouse is one finger on the
// phone; Ctrl-drag and the wheel pinch (studio/PointerFingers.h); text comes from the window's
// text events; Escape is the phone's back key. Without --server the local cloud runs
// in-process with the sample content. Script lines (those of `holostage run`, plus the
// studio's own: windowshot, click, mouse, wheel, keys, key, quit) drive it like a user.
// Main thread only; one at a time.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <holo/core/Math.h>
#include <holo/render/Image.h>

#include "demo/DemoCloud.h"
#include "run/Runner.h"
#include "studio/Catalogue.h"
#include "studio/HostPanel.h"
#include "studio/PointerFingers.h"
#include "studio/Thumbnails.h"

union SDL_Event;

namespace holostage::app {

struct StudioOptions {
    std::string content;  // the local cloud's content (default: the shipped samples)
    std::string data;     // the local cloud's data folder (default: <data home>/studio/cloud)
    std::string out;      // saved clips, kept videos (default: <data home>/studio/output)
    std::string server;   // a cloud of its own instead of the local one
    std::string token;
    std::string pictures;  // the picture chooser's folder (default: the shipped pictures)
    std::string script;
    std::string mode = "free";
    std::string language = "en";
    // The window's size; 0: what the display has room for (the phone whole when it fits,
    // else at half, else as large as the display allows).
    int width = 0;
    int height = 0;
};

class Studio {
public:
    explicit Studio(StudioOptions options);
    ~Studio();
    Studio(const Studio&) = delete;
    Studio& operator=(const Studio&) = delete;

    static Studio* Current();

    // Starts everything, runs the script if any, then the window until it closes; exit code.
    int Run();

    // --- For script actions ---
    // One frame: window events, the composer's frame, the window drawn and shown.
    void Frame();
    RunnerContext& Context() { return *m_ctx; }
    studio::HostPanel& Panel() { return *m_panel; }
    // Window pixels (origin top left, as the window system counts) of a phone point (origin
    // bottom left, phone pixels) and of a panel node's centre.
    holo::Vec2 WindowPointOfPhone(holo::Vec2 phone) const;
    std::optional<holo::Vec2> WindowPointOfPanel(const std::string& path, std::string& error) const;
    // Saves the whole window as the next frame draws it.
    bool Windowshot(const std::filesystem::path& file, std::string& error);
    // Where the phone and the panel's parts are, in window pixels from the top left: {"window",
    // "phone", "panel", and each card of the panel by name: [x, y, width, height]}.
    holo::Json Layout() const;
    void Quit() { m_quit = true; }
    unsigned WindowId() const;

private:
    // The window's size (unless given) and the frame rate from the display.
    // False, with the reason, when there is no display to open a window on.
    bool FitDisplay(std::string& problem);
    bool StartCloud();
    void StartComposer();
    void Send(const holo::Json& command);
    void OnHostEvent(const std::string& method, const std::optional<std::string>& value);
    void ShowPay(const holo::Json& payload);
    void LoadLibrary();
    void LoadPictures();
    void PollBackground();
    void OnEvent(const SDL_Event& event);
    void PressBack();
    void Relayout();
    void Present(holo::IVec2 window);
    bool InPhone(holo::Vec2 window) const;
    holo::Vec2 PhonePointOfWindow(holo::Vec2 window) const;
    holo::Vec2 PanelPointOfWindow(holo::Vec2 window) const;
    void ScrollPanel(holo::Vec2 window, float notches);
    void OpenFolder(const std::string& folder);

    StudioOptions m_options;
    std::filesystem::path m_work;
    std::unique_ptr<DemoCloud> m_cloud;
    std::string m_base;
    std::string m_token;
    std::unique_ptr<Application> m_app;
    std::unique_ptr<RunnerContext> m_ctx;
    std::unique_ptr<studio::HostPanel> m_panel;
    std::unique_ptr<studio::Thumbnails> m_thumbnails;
    std::vector<studio::CatalogueEntry> m_entries;
    std::vector<std::shared_ptr<holo::HttpTransfer>> m_downloads;
    std::string m_mode;

    // Layout in window pixels (origin bottom left, as GL draws).
    holo::IVec2 m_window{0};
    holo::Rect m_phone{};
    int m_panelLeft = 0;

    studio::PointerFingers m_fingers;
    bool m_fingersDown = false;  // the last frame gave the phone mouse fingers
    enum class Press { None, Phone, Panel } m_press = Press::None;
    bool m_quit = false;
    bool m_closed = false;  // by the person, through the window system
    std::chrono::nanoseconds m_framePeriod{16'666'667};
    std::chrono::steady_clock::time_point m_lastPresent{};

    std::optional<std::filesystem::path> m_windowshot;
    std::string m_windowshotError;
    bool m_windowshotDone = false;

    // Picture thumbnails decoded on a worker, handed over here.
    struct DecodedPicture {
        std::string path;
        holo::Image image;
    };
    std::mutex m_decodedLock;
    std::vector<DecodedPicture> m_decoded;
    std::thread m_decoder;
    std::atomic<bool> m_stopDecoding{false};
};

}  // namespace holostage::app
