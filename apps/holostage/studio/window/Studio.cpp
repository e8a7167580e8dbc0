/*
 * Runs the composer in a desktop window, with the phone's screen on the left and the host panel on
 * the right, and plays the part of the phone app towards it. Start-up goes in a fixed order:
 * display, working folder, cloud, application, panel with its callbacks, then the composer's start
 * commands, the library and the pictures. Clicks on the panel become JSON commands to the
 * composer, and the composer's events come back to update the panel. Each frame handles window
 * events, steers the fingers, adapts the layout, collects background work, ticks the application
 * and presents the window. SDL counts y downwards and the drawing upwards, so points are flipped
 * between the two.
 */
#include "studio/window/Studio.h"

#include <SDL2/SDL.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>

#include <holo/core/Log.h>
#include <holo/core/Time.h>
#include <holo/devcloud/Server.h>
#include <holo/io/Http.h>
#include <holo/render/Draw2D.h>
#include <holo/render/GraphicsDevice.h>
#include <holo/render/RenderPipeline.h>
#include <holo/render/Texture.h>
#include <holo/ui/Button.h>
#include <holo/ui/Canvas.h>
#include <holo/ui/EventSystem.h>
#include <holo/ui/Input.h>
#include <holo/ui/InputField.h>
#include <holo/ui/RectTransform.h>
#include <holo/ui/ScrollRect.h>
#include <holo/ui/UiRenderer.h>

#include "Command.h"
#include "bridge/AppConst.h"
#include "bridge/Deployment.h"
#include "bridge/HostProtocol.h"
#include "document/EditHistory.h"

extern char** environ;

namespace holostage::app {

namespace fs = std::filesystem;
using holo::IVec2;
using holo::Vec2;

namespace {

// The studio alive now: set by the constructor, cleared at the end of the destructor, and null
// outside that span.
Studio* g_studio = nullptr;

constexpr float kMargin = 24.0f;     // around the phone, window pixels
constexpr int kPanelMinWidth = 640;  // what the phone leaves the panel at least
constexpr const char* kLocalToken = "studio-token";
// Longest edge, in pixels, of a tile in the picture chooser.
constexpr std::size_t kPictureThumb = 256;

// A long path keeps its end, the part that tells one folder from another.
std::string Shortened(const std::string& path, std::size_t most = 52) {
    if (path.size() <= most)
        return path;
    // Lengths are in bytes, and three of them go to the dots. For 60 bytes and `most` 52, cut is
    // 60 - 49 = 11, so the last 49 bytes follow "...". The loop then moves the cut past UTF-8
    // continuation bytes, which may shorten the result a little more.
    std::size_t cut = path.size() - (most - 3);
    // Whole UTF-8 characters only.
    while (cut < path.size() && (static_cast<unsigned char>(path[cut]) & 0xC0) == 0x80) ++cut;
    return "..." + path.substr(cut);
}

// Judges by the extension alone, in any letter case; whether the content can be decoded shows only
// later.
bool IsPicture(const fs::path& file) {
    std::string ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".bmp" || ext == ".tga";
}

// A box-filtered copy no larger than `side` on its longer edge.
holo::Image Shrink(const holo::Image& image, std::size_t side) {
    const int longer = std::max(image.width, image.height);
    if (longer <= static_cast<int>(side))
        return image;
    // Rounded up so the result never exceeds `side`: for 4000 and 256 this is 4255 / 256 = 16, and
    // 4000 / 16 gives 250.
    const int factor = (longer + static_cast<int>(side) - 1) / static_cast<int>(side);
    // At least one pixel each way: a strip of 4000x10 with factor 16 would otherwise have height
    // 0.
    holo::Image out(std::max(image.width / factor, 1), std::max(image.height / factor, 1));
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            // Averages a square of factor x factor pixels. Where the square reaches past the
            // image, as with a very thin strip, the edge pixel is repeated, so the divisor stays
            // factor squared for every output pixel.
            holo::Color sum(0.0f);
            for (int dy = 0; dy < factor; ++dy)
                for (int dx = 0; dx < factor; ++dx)
                    sum += image.GetPixel(std::min(x * factor + dx, image.width - 1),
                                          std::min(y * factor + dy, image.height - 1));
            out.SetPixel(x, y, sum / static_cast<float>(factor * factor));
        }
    return out;
}

// Escape goes to the screen's own way back: the top-most shown back, cancel or close button.
holo::ui::Button* BackButtonOnTop() {
    static const char* kNames[] = {"Button_Back", "Button_Backward", "Button_Cancel",
                                   "Button_Close"};
    holo::ui::Button* best = nullptr;
    int bestOrder = 0;
    for (holo::ui::Canvas* canvas : holo::ui::Canvas::SortedForDrawing()) {
        // Display 0 is the phone. The panel's canvas has a display of its own, so its buttons are
        // never taken for a way back.
        if (canvas->Display() != 0 || !canvas->IsActiveAndEnabled())
            continue;
        for (holo::ui::Button* b : canvas->node()->GetComponentsInChildren<holo::ui::Button>()) {
            if (!b->IsActiveAndEnabled() || !b->interactable())
                continue;
            const std::string& name = b->node()->Name();
            if (std::none_of(std::begin(kNames), std::end(kNames),
                             [&](const char* n) { return name == n; }))
                continue;
            // Later canvases in drawing order are on top.
            if (!best || canvas->EffectiveSortingOrder() >= bestOrder) {
                best = b;
                bestOrder = canvas->EffectiveSortingOrder();
            }
        }
    }
    // Null when no enabled button with one of the names is shown; PressBack then says so in the
    // panel.
    return best;
}

}  // namespace

Studio* Studio::Current() {
    return g_studio;
}

Studio::Studio(StudioOptions options) : m_options(std::move(options)) {
    g_studio = this;
}

Studio::~Studio() {
    // The order matters. The decoder thread writes into this object, so it is joined first, after
    // the picture it is working on. The downloads' callbacks use the panel and the thumbnails, so
    // they are cancelled before those two go. The context was built on the application and goes
    // before it, and the local cloud outlives them all. The working folder is removed once its
    // users are gone.
    m_stopDecoding = true;
    if (m_decoder.joinable())
        m_decoder.join();
    for (auto& transfer : m_downloads)
        if (transfer)
            transfer->Cancel();
    m_downloads.clear();
    m_thumbnails.reset();
    m_panel.reset();
    m_ctx.reset();
    m_app.reset();
    m_cloud.reset();
    std::error_code ec;
    // Only working files are here; what the studio made is in the data and output folders.
    if (!m_work.empty())
        fs::remove_all(m_work, ec);
    g_studio = nullptr;
}

unsigned Studio::WindowId() const {
    // Returns 0, which SDL gives to no window, while there is no application, device or window.
    auto* device = m_app ? m_app->Device() : nullptr;
    auto* window = device ? static_cast<SDL_Window*>(device->NativeWindow()) : nullptr;
    return window ? SDL_GetWindowID(window) : 0;
}

// --- Start-up -----------------------------------------------------------------------------

bool Studio::StartCloud() {
    if (!m_options.server.empty()) {
        // Trailing slashes are cut so that paths can be added to the base in one way. m_cloud
        // stays null here, and later code takes that as the sign of a remote cloud.
        m_base = m_options.server;
        while (!m_base.empty() && m_base.back() == '/') m_base.pop_back();
        m_token = m_options.token;
        return true;
    }
    if (m_options.content.empty())
        m_options.content = Deployment::FindShipped("samples/content", "models");
    if (m_options.content.empty() || !fs::is_directory(m_options.content)) {
        // Prints its own message, which is why Run just returns 1 when this function fails.
        std::fprintf(stderr,
                     "holostage studio: no content folder%s%s; name one with --content DIR\n",
                     m_options.content.empty() ? "" : " ", m_options.content.c_str());
        return false;
    }
    m_token = m_options.token.empty() ? kLocalToken : m_options.token;
    // The cloud's objects are what "Open folder" shows: kept after the studio quits.
    if (m_options.data.empty())
        m_options.data = (fs::path(AppConst::PersistentDataPath()) / "studio" / "cloud").string();
    m_cloud =
        std::make_unique<DemoCloud>(m_work, m_options.content, m_token, fs::path(m_options.data));
    if (!m_cloud->Start())
        return false;
    // Read only after Start has succeeded, and used from then on as the remote address would be.
    m_base = m_cloud->Base();
    return true;
}

void Studio::Send(const holo::Json& command) {
    // Checks the exact text that is sent. Problems are only printed; the command goes out all the
    // same, so the composer's own handling of it can be seen.
    const std::string text = holo::DumpJson(command);
    for (const std::string& problem : CheckHostCommand(text))
        std::fprintf(stderr, "holostage studio: protocol: %s\n", problem.c_str());
    m_app->AcceptCommand(text);
}

void Studio::StartComposer() {
    for (const holo::Json& command : HostStartCommands((m_work / "resources").string(), m_base,
                                                       m_token, m_options.language, m_options.mode))
        Send(command);
    // Remembered because onMaterial compares it to decide whether picking a template has to switch
    // the mode first. The two Show calls below mark the choice in the panel without reporting it
    // as a click, so nothing is sent twice.
    m_mode = m_options.mode;
    m_panel->ShowMode(m_mode);
    m_panel->ShowLanguage(m_options.language);
}

void Studio::LoadLibrary() {
    // Used two ways: called directly for a local folder, or handed to the fetch and run when a
    // remote catalogue arrives.
    auto show = [this](studio::Catalogue catalogue) {
        for (const auto& warning : catalogue.warnings)
            spdlog::warn("studio: catalogue: {}", warning);
        // The panel gets the list before any thumbnail is requested, so its rows are there to
        // receive the pictures that PollBackground brings later.
        m_entries = catalogue.entries;
        m_panel->SetCatalogue(m_entries, catalogue.error);
        for (const auto& entry : m_entries) {
            const std::string key = studio::HostPanel::EntryKey(entry);
            // Tests the folder, not the server: when --content is given along with --server, the
            // thumbnails are drawn from that folder and nothing is downloaded.
            if (!m_options.content.empty()) {
                m_thumbnails->Request(key, fs::path(m_options.content) / entry.path);
                continue;
            }
            // A cloud of its own: each material is fetched once to draw it.
            m_downloads.push_back(studio::DownloadSource(
                entry.url, m_work / "downloads",
                [this, key](const fs::path& file, const std::string& error) {
                    if (error.empty())
                        m_thumbnails->Request(key, file);
                    else
                        spdlog::warn("studio: no thumbnail for {}: {}", key, error);
                }));
        }
    };
    if (!m_options.server.empty()) {
        // Kept in the same list as the material downloads, so the destructor can cancel it while
        // it is still under way.
        m_downloads.push_back(studio::FetchCatalogue(m_base, show));
        return;
    }
    show(studio::LoadCatalogue(m_options.content, m_base));
}

void Studio::LoadPictures() {
    // With no folder named, the shipped samples are looked up. When they are missing too, the
    // studio still runs with an empty chooser.
    if (m_options.pictures.empty())
        m_options.pictures = Deployment::FindShipped("samples/pictures", "");
    if (m_options.pictures.empty()) {
        spdlog::warn(
            "studio: no sample pictures beside the program; name a folder with --pictures DIR");
        m_panel->SetPictures({}, "the samples");
        return;
    }
    std::vector<studio::PanelPicture> pictures;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(m_options.pictures, ec))
        if (entry.is_regular_file(ec) && IsPicture(entry.path()))
            pictures.push_back(
                {fs::absolute(entry.path()).string(), entry.path().filename().string()});
    if (ec)
        spdlog::warn("studio: the picture folder '{}' cannot be read: {}", m_options.pictures,
                     ec.message());
    // Directory order is unspecified; sorting by name gives the same tiles in the same places on
    // every run.
    std::sort(pictures.begin(), pictures.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    m_panel->SetPictures(pictures, m_options.pictures);
    // Photos take a while to decode: the chooser fills in as they come.
    m_decoder = std::thread([this, pictures] {
        // Runs on the decoder thread with its own copy of the list. It touches only the stop flag
        // and, under the lock, m_decoded; textures and panel calls are left to PollBackground on
        // the main thread.
        for (const auto& picture : pictures) {
            if (m_stopDecoding)
                return;
            // The decoder says itself why a picture cannot be read; the tile is marked and
            // stays, so what the composer does with such a file can be tried too.
            auto image = holo::LoadImageFile(picture.path);
            // An empty image stands for a failed decode, and PollBackground turns it into the
            // unreadable mark.
            holo::Image small = image ? Shrink(*image, kPictureThumb) : holo::Image();
            // Locked after the slow decoding, so the main thread waits at most for one push.
            std::lock_guard lock(m_decodedLock);
            m_decoded.push_back({picture.path, std::move(small)});
        }
    });
}

void Studio::PollBackground() {
    // A failed thumbnail is only logged and its row keeps what it shows. The rest are loaded from
    // the run folder and made into textures here, on the main thread.
    for (auto& result : m_thumbnails->Poll()) {
        if (!result.Ok()) {
            spdlog::warn("studio: no thumbnail for {}: {}", result.key, result.error);
            continue;
        }
        if (auto image = holo::LoadImageFile(result.png))
            m_panel->SetThumbnail(result.key, holo::Texture2D::FromImage(std::move(*image), true));
        else
            spdlog::warn("studio: the thumbnail '{}' of {} is not readable", result.png.string(),
                         result.key);
    }
    // The finished pictures are swapped out under the lock and turned into textures after it is
    // released, so the decoder is not held up.
    std::vector<DecodedPicture> decoded;
    {
        std::lock_guard lock(m_decodedLock);
        decoded.swap(m_decoded);
    }
    for (auto& d : decoded) {
        if (d.image.Empty())
            m_panel->MarkPictureUnreadable(d.path);
        else
            m_panel->SetPictureThumbnail(d.path,
                                         holo::Texture2D::FromImage(std::move(d.image), true));
    }
}

// --- Host events --------------------------------------------------------------------------

void Studio::OnHostEvent(const std::string& method, const std::optional<std::string>& value) {
    // Every event reaches the script context and the panel's log, in this order, before the filter
    // below drops the ones the studio has no answer to.
    m_ctx->OnHostEvent(method, value);
    m_panel->AddEvent(method, value.value_or(""));
    // Parsing is told not to throw: a missing value or broken JSON yields something that is not an
    // object, and the next check ends the function.
    holo::Json payload = holo::Json::parse(value.value_or(""), nullptr, false);
    if (!payload.is_object() || !payload.contains("message") || !payload["message"].is_string())
        return;
    const std::string message = payload["message"];
    // A key that is absent or not a string reads as empty text, so a payload of an unexpected
    // shape does not throw.
    auto text = [&](const char* key) {
        return payload.contains(key) && payload[key].is_string() ? payload[key].get<std::string>()
                                                                 : std::string();
    };
    if (message == "selectMaterial") {
        // A request without a type passes "", which the panel takes as the end of asking.
        m_panel->AskForMaterial(text("type"));
    } else if (message == "selectFile") {
        m_panel->AskForPicture(true);
    } else if (message == "pay") {
        ShowPay(payload);
    } else if (message == "save") {
        // For a save the url is treated as a file path: its last part is shown as the name, and
        // its parent is the folder the button opens.
        const std::string url = text("url");
        m_panel->ShowResult("Saved",
                            {"Video  " + fs::path(url).filename().string(),
                             "In  " + Shortened(fs::path(url).parent_path().string())},
                            fs::path(url).parent_path().string());
    } else if (message == "back") {
        m_panel->SetStatus("The composer went back to the host");
    }
}

void Studio::ShowPay(const holo::Json& payload) {
    auto text = [&](const char* key) {
        return payload.contains(key) && payload[key].is_string() ? payload[key].get<std::string>()
                                                                 : std::string();
    };
    std::vector<std::string> lines;
    std::string folder;
    // The ids arrive as strings, so the numeric ids of the cloud's files are turned into text
    // below to compare them.
    const std::string resultId = text("resultId"), coverId = text("coverId");
    if (m_cloud) {
        for (const auto& file : holo::devcloud::ListRegisteredFiles(m_cloud->DataDir())) {
            const std::string id = std::to_string(file.id);
            if (id == resultId) {
                // Inserted at the front so the video comes before the cover whichever is listed
                // first. The size is rounded down: 1535 bytes show as 1 KB.
                lines.insert(lines.begin(), "Video  " + file.name + "  (" +
                                                std::to_string(file.size / 1024) + " KB)");
                folder = file.file.parent_path().string();
            } else if (id == coverId) {
                lines.push_back("Cover  " + file.name);
            }
        }
    }
    // Reached with a remote cloud, whose files cannot be listed from here, or when neither id is
    // registered in the local one. The ids and the address then stand in for names.
    if (lines.empty())
        lines.push_back("Video id " + resultId + ", cover id " + coverId + " (on " + m_base + ")");
    // Only a video that was found sets the folder; without one the line is left out and the panel
    // receives an empty folder.
    if (!folder.empty())
        lines.push_back("In  " + Shortened(folder));
    m_panel->ShowResult("Uploaded \"" + text("title") + "\"", lines, folder);
}

// --- Window -------------------------------------------------------------------------------

void Studio::Relayout() {
    holo::GraphicsDevice* device = m_app->Device();
    const IVec2 window = device->WindowSize();
    // Called every frame, but the work below is done only when the window's size has changed.
    if (window == m_window)
        return;
    m_window = window;
    holo::Screen::SetDisplaySize(studio::kPanelDisplay, window.x, window.y);
    // The phone's full size comes from the options, not from the device, whose size is changed
    // below. Otherwise each resize would scale the already scaled phone.
    const float screenW = static_cast<float>(m_app->Options().screenWidth);
    const float screenH = static_cast<float>(m_app->Options().screenHeight);
    // In a 1480x1008 window a 1080x1920 phone has 1480 - 640 - 48 = 792 by 1008 - 48 = 960 to fit
    // in. The scale is min(0.73, 0.5, 1) = 0.5, which gives a 540x960 phone at (24, 24). The floor
    // of 80 keeps the scale above zero in a tiny window.
    const float availW =
        std::max(static_cast<float>(window.x - kPanelMinWidth) - 2 * kMargin, 80.0f);
    const float availH = std::max(static_cast<float>(window.y) - 2 * kMargin, 80.0f);
    float scale = std::min({availW / screenW, availH / screenH, 1.0f});
    // Whole screen pixels per window pixel (or two per one) keep the phone crisp.
    if (scale >= 0.5f && scale < 0.56f)
        scale = 0.5f;
    // Rounded down to whole pixels, so the rectangle on the window and the size given to the
    // device below agree exactly.
    const float w = std::floor(screenW * scale), h = std::floor(screenH * scale);
    const float y = std::floor((static_cast<float>(window.y) - h) / 2);
    m_phone = holo::Rect{kMargin, y, w, h};
    // The phone draws at the size it is shown, as a phone of that resolution would: every
    // pixel drawn is seen, and its words are laid out for the size they are read at.
    device->SetScreenSize(static_cast<int>(w), static_cast<int>(h));
    holo::Screen::SetSize(static_cast<int>(w), static_cast<int>(h));
    // Half a margin separates phone and panel: 24 + 540 + 12 = 576 in the 1480x1008 window.
    m_panelLeft = static_cast<int>(kMargin + w + kMargin / 2);
    // Beside a whole phone (a large display) the panel grows too, so its words stay readable.
    m_panel->Layout(m_panelLeft, scale >= 0.75f ? 0.75f : studio::HostPanel::kScale);
}

void Studio::Present(IVec2 window) {
    holo::GraphicsDevice* device = m_app->Device();
    const holo::Color background(0.07f, 0.07f, 0.07f, 1.0f);
    // When the window cannot be drawn to, a requested windowshot stays pending, and Windowshot
    // reports that from the flag left unset.
    if (!holo::Draw2D::BeginWindow(holo::Draw2D::CanvasProjection(static_cast<float>(window.x),
                                                                  static_cast<float>(window.y))))
        return;
    holo::Draw2D::DrawRect(
        holo::Rect{0, 0, static_cast<float>(window.x), static_cast<float>(window.y)}, nullptr,
        background);
    // A thin bezel, then the phone's screen as last drawn.
    const holo::Rect& p = m_phone;
    // Reaches two pixels beyond the phone on every side; the phone drawn next covers all but that
    // border.
    holo::Draw2D::DrawRect(holo::Rect{p.x - 2, p.y - 2, p.width + 4, p.height + 4}, nullptr,
                           holo::Color(1, 1, 1, 0.1f));
    holo::Draw2D::DrawRect(p, device->ScreenTexture());
    // Drawn after the phone and the background, so the panel lies on top of both.
    holo::ui::UiRenderer::DrawScreenCanvases(1.0f, studio::kPanelDisplay);
    holo::Draw2D::End();
    if (m_windowshot) {
        // Read back only after everything has been drawn, so the picture holds both phone and
        // panel.
        holo::Image shot = device->ReadWindow();
        std::error_code ec;
        if (m_windowshot->has_parent_path())
            fs::create_directories(m_windowshot->parent_path(), ec);
        if (shot.Empty() || !holo::SavePng(shot, *m_windowshot))
            m_windowshotError = "could not write '" + m_windowshot->string() + "'";
        m_windowshot.reset();
        // Set even when saving failed, so the caller can tell a window that was not drawn from a
        // file that was not written.
        m_windowshotDone = true;
    }
}

// Leaves the wish in m_windowshot and runs one whole frame, in which Present fulfils it. The
// pending wish also makes Frame present at once during a recording instead of waiting for its
// slower rhythm.
bool Studio::Windowshot(const fs::path& file, std::string& error) {
    m_windowshot = file;
    m_windowshotDone = false;
    m_windowshotError.clear();
    Frame();
    if (!m_windowshotDone) {
        error = "the window was not drawn";
        // Withdraws the wish, so a later frame does not write the file after the failure was
        // reported.
        m_windowshot.reset();
        return false;
    }
    error = m_windowshotError;
    return error.empty();
}

// Describes window, phone, panel and the panel's cards as [x, y, width, height] in window pixels
// measured from the top left, the same way mouse positions are given.
holo::Json Studio::Layout() const {
    auto box = [this](const holo::Rect& gl) {
        // Turns a rectangle measured from the bottom into one from the top: in a window 1008 high,
        // y 100 and height 50 give 1008 - 100 - 50 = 858.
        return holo::Json::array(
            {gl.x, static_cast<float>(m_window.y) - gl.y - gl.height, gl.width, gl.height});
    };
    holo::Json layout;
    layout["window"] = {m_window.x, m_window.y};
    layout["phone"] = box(m_phone);
    layout["panel"] = box(holo::Rect{static_cast<float>(m_panelLeft), 0,
                                     static_cast<float>(m_window.x - m_panelLeft),
                                     static_cast<float>(m_window.y)});
    // Lays out the canvases first, so the corners read below reflect changes made since the last
    // frame.
    holo::ui::Canvas::LayoutAll();
    if (holo::Node* panel = m_panel->Root() ? m_panel->Root()->Find("Panel") : nullptr)
        for (const auto& card : panel->Children())
            if (auto* rt = card->GetComponent<holo::ui::RectTransform>()) {
                // Corners 0 and 2 are opposite ones, lower left and upper right, so their
                // difference is the card's size.
                const auto c = rt->GetWorldCorners();
                layout[card->Name()] =
                    box(holo::Rect{c[0].x, c[0].y, c[2].x - c[0].x, c[2].y - c[0].y});
            }
    return layout;
}

bool Studio::InPhone(Vec2 window) const {
    // m_phone is kept with y upwards, so the point is flipped before the test.
    const Vec2 gl(window.x, static_cast<float>(m_window.y) - window.y);
    return m_phone.Contains(gl);
}

Vec2 Studio::PhonePointOfWindow(Vec2 window) const {
    const holo::GraphicsDevice* device = m_app->Device();
    const Vec2 gl(window.x, static_cast<float>(m_window.y) - window.y);
    // The shown width over the width the phone draws at. Relayout makes the two equal, so this is
    // normally 1. In the 1480x1008 window, (294, 504) flips to y 504, and taking off the phone's
    // corner (24, 24) gives (270, 480), the middle of a 540x960 screen.
    const float scale = m_phone.width / static_cast<float>(device->ScreenWidth());
    return (gl - Vec2(m_phone.x, m_phone.y)) / scale;
}

Vec2 Studio::WindowPointOfPhone(Vec2 phone) const {
    const holo::GraphicsDevice* device = m_app->Device();
    // The exact reverse of PhonePointOfWindow: scale, move by the phone's corner, then flip y. The
    // two have to change together.
    const float scale = m_phone.width / static_cast<float>(device->ScreenWidth());
    const Vec2 gl = Vec2(m_phone.x, m_phone.y) + phone * scale;
    return Vec2(gl.x, static_cast<float>(m_window.y) - gl.y);
}

Vec2 Studio::PanelPointOfWindow(Vec2 window) const {
    // The panel's canvas covers the whole window, so only y is flipped; the panel's left edge is
    // not subtracted.
    return Vec2(window.x, static_cast<float>(m_window.y) - window.y);
}

std::optional<Vec2> Studio::WindowPointOfPanel(const std::string& path, std::string& error) const {
    holo::Node* root = m_panel->Root();
    // Paths are given below the node "Panel", so a script writes "Library/List" without the
    // prefix.
    holo::Node* node = root ? root->Find("Panel/" + path) : nullptr;
    if (!node) {
        error = "the panel has no '" + path + "'";
        return std::nullopt;
    }
    if (!node->ActiveInHierarchy()) {
        error = "'" + path + "' is not shown";
        return std::nullopt;
    }
    const Vec2 gl = ScreenCentre(*node);
    // A click lands only on what is shown there: not scrolled away, not under something else.
    auto* events = holo::ui::EventSystem::current();
    const auto hits = events ? events->RaycastAll(gl, studio::kPanelDisplay)
                             : std::vector<holo::ui::RaycastResult>{};
    holo::Node* top = hits.empty() ? nullptr : hits.front().node.Get();
    // A hit on a descendant counts as well, since a button is often hit through its label. With no
    // event system there are no hits, which ends in the same error.
    if (!top || (top != node && !top->IsChildOf(node))) {
        error = "'" + path + "' is not visible where it is (scrolled away or covered by '" +
                (top ? top->Name() : std::string("nothing")) + "')";
        return std::nullopt;
    }
    return Vec2(gl.x, static_cast<float>(m_window.y) - gl.y);
}

void Studio::ScrollPanel(Vec2 window, float notches) {
    auto* events = holo::ui::EventSystem::current();
    if (!events)
        return;
    // Goes through the hits in the order given and scrolls the first list found around one of
    // them; hits outside a list are passed over.
    for (const auto& hit : events->RaycastAll(PanelPointOfWindow(window), studio::kPanelDisplay)) {
        holo::Node* node = hit.node.Get();
        auto* scroll = node ? node->GetComponentInParent<holo::ui::ScrollRect>() : nullptr;
        if (!scroll)
            continue;
        const holo::ui::RectTransform* content = scroll->content.Get();
        const holo::ui::RectTransform* view = scroll->viewport.Get();
        if (!content || !view)
            return;
        // A notch moves about three rows, whatever the list's length.
        const int axis = scroll->vertical ? 1 : 0;
        // The part of the content that does not fit in the view. At zero or less the list is shown
        // whole, and the division below would make no sense.
        const float hidden = content->rect().size()[axis] - view->rect().size()[axis];
        if (hidden <= 0)
            return;
        // The scroll position runs from 0 to 1 over the hidden part, so pixels are divided by it:
        // with 640 hidden a notch moves by 160 / 640 = 0.25.
        const float step = 160.0f / hidden;
        Vec2 position = scroll->normalizedPosition();
        // The signs differ by axis: a positive notch raises a vertical position and lowers a
        // horizontal one. The clamp stops at the ends of the list.
        position[axis] =
            std::clamp(position[axis] + (axis == 1 ? notches : -notches) * step, 0.0f, 1.0f);
        scroll->SetNormalizedPosition(position);
        return;
    }
}

void Studio::PressBack() {
    auto* events = holo::ui::EventSystem::current();
    if (events) {
        holo::Node* focus = events->currentSelectedGameObject();
        if (focus && focus->GetComponent<holo::ui::InputField>()) {
            // The keyboard goes first, as on a phone.
            holo::Input::PressKey(holo::Key::Escape);
            events->SetSelectedGameObject(nullptr);
            // One press does one thing: the first Escape leaves the text field, and only another
            // one goes back a screen.
            return;
        }
    }
    holo::ui::Button* back = BackButtonOnTop();
    if (!back) {
        m_panel->SetStatus("Nothing to go back from");
        return;
    }
    // The button is tapped through the input system and not called directly, so the press takes
    // the same path as a finger's. Touch 9 stays clear of 0 and 1, which the mouse's fingers use.
    const Vec2 at = ScreenCentre(*back->node());
    holo::Input::TouchDown(9, at);
    holo::Input::TouchUp(9, at);
}

void Studio::OpenFolder(const std::string& folder) {
    const char* opener = "xdg-open";
    // Passed as an argument list without a shell, so spaces or quotes in the folder's name need no
    // escaping. The pointers in `argv` lead into these strings, which must stay until the spawn.
    std::vector<std::string> args = {opener, folder};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // Searches PATH for the opener. Zero means that it was started; what it does with the folder
    // afterwards is not looked at.
    if (posix_spawnp(&pid, opener, nullptr, nullptr, argv.data(), environ) != 0) {
        m_panel->SetStatus("Cannot open folders here: " + folder);
        spdlog::warn("studio: {} is not available to open '{}'", opener, folder);
        return;
    }
    // Reaped on a thread of its own: the opener may outlive a file manager's start.
    std::thread([pid] {
        int status = 0;
        // Collects the exit status so that no zombie remains. The thread holds only the process
        // id, so it may outlive the studio object.
        waitpid(pid, &status, 0);
    }).detach();
    m_panel->SetStatus("Opened " + folder);
}

// --- Input --------------------------------------------------------------------------------

void Studio::OnEvent(const SDL_Event& e) {
    // Asked from SDL for each event, because the mouse events themselves do not carry the modifier
    // keys.
    const bool ctrl = (SDL_GetModState() & KMOD_CTRL) != 0;
    switch (e.type) {
        case SDL_QUIT:
            // Two flags: m_quit ends the loops in Run, while m_closed records that the person
            // closed the window, which makes the next Frame throw and lets a script end with exit
            // code 0.
            m_quit = true;
            m_closed = true;
            break;
        case SDL_WINDOWEVENT:
            // Stops a wheel pinch when the pointer leaves the window. While a button is held
            // nothing is cancelled, so a drag may go outside and come back.
            if (e.window.event == SDL_WINDOWEVENT_LEAVE && m_press == Press::None)
                m_fingers.Cancel();
            break;
        case SDL_MOUSEBUTTONDOWN: {
            // Only the left button acts, and a press that is already under way keeps its place
            // until it is released.
            if (e.button.button != SDL_BUTTON_LEFT || m_press != Press::None)
                break;
            const Vec2 at(static_cast<float>(e.button.x), static_cast<float>(e.button.y));
            // The place of the press decides who gets the whole drag: motion and release follow
            // m_press, not the pointer, so a drag begun on the phone never ends as a click on the
            // panel. A press on the border to the left of the panel goes to neither.
            if (InPhone(at)) {
                m_press = Press::Phone;
                m_fingers.MouseDown(PhonePointOfWindow(at), ctrl);
            } else if (at.x >= static_cast<float>(m_panelLeft)) {
                m_press = Press::Panel;
                holo::Input::TouchDown(0, PanelPointOfWindow(at), studio::kPanelDisplay);
            }
            break;
        }
        case SDL_MOUSEMOTION: {
            const Vec2 at(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y));
            if (m_press == Press::Phone)
                m_fingers.MouseMove(PhonePointOfWindow(at), ctrl);
            else if (m_press == Press::Panel)
                holo::Input::TouchMove(0, PanelPointOfWindow(at), studio::kPanelDisplay);
            break;
        }
        case SDL_MOUSEBUTTONUP: {
            if (e.button.button != SDL_BUTTON_LEFT)
                break;
            const Vec2 at(static_cast<float>(e.button.x), static_cast<float>(e.button.y));
            if (m_press == Press::Phone)
                m_fingers.MouseUp();
            else if (m_press == Press::Panel)
                holo::Input::TouchUp(0, PanelPointOfWindow(at), studio::kPanelDisplay);
            // Reset whatever the press was on, so the next one can choose its side anew.
            m_press = Press::None;
            break;
        }
        case SDL_MOUSEWHEEL: {
            int x = 0, y = 0;
            // Only the amount is taken from the wheel event; the pointer's place is asked from
            // SDL.
            SDL_GetMouseState(&x, &y);
            const Vec2 at(static_cast<float>(x), static_cast<float>(y));
            float notches =
                e.wheel.preciseY != 0 ? e.wheel.preciseY : static_cast<float>(e.wheel.y);
            // With "natural" scrolling SDL reports the opposite sign; turning it back keeps one
            // direction for spreading and scrolling on every desktop.
            if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
                notches = -notches;
            if (InPhone(at))
                m_fingers.Wheel(PhonePointOfWindow(at), notches);
            else
                ScrollPanel(at, notches);
            break;
        }
        case SDL_DROPFILE: {
            // A picture dropped on the window answers the composer's ask, as a click on a tile.
            const std::string file = e.drop.file ? e.drop.file : "";
            // SDL leaves the dropped name to the receiver to free; it has been copied into `file`
            // by now.
            SDL_free(e.drop.file);
            if (!IsPicture(file)) {
                m_panel->SetStatus("Only pictures can be dropped: " +
                                   fs::path(file).filename().string());
            } else if (m_panel->onPicture) {
                // Takes the same way as a click on a tile, so the callback also turns the picture
                // down when the composer has not asked for one.
                m_panel->onPicture(
                    {fs::absolute(file).string(), fs::path(file).filename().string()});
            }
            break;
        }
        case SDL_TEXTINPUT:
            holo::Input::TypeText(e.text.text);
            break;
        case SDL_KEYDOWN: {
            // Only the keys that edit or move within a field. Characters arrive separately as
            // SDL_TEXTINPUT, with the keyboard layout already applied.
            static constexpr std::pair<SDL_Keycode, holo::Key> kFieldKeys[] = {
                {SDLK_BACKSPACE, holo::Key::Backspace}, {SDLK_DELETE, holo::Key::Delete},
                {SDLK_LEFT, holo::Key::Left},           {SDLK_RIGHT, holo::Key::Right},
                {SDLK_HOME, holo::Key::Home},           {SDLK_END, holo::Key::End},
                {SDLK_RETURN, holo::Key::Enter},        {SDLK_KP_ENTER, holo::Key::Enter}};
            if (e.key.keysym.sym == SDLK_ESCAPE) {
                PressBack();
                break;
            }
            // Ctrl+Z takes the last edit back, Ctrl+Shift+Z does it again.
            if (e.key.keysym.sym == SDLK_z && (e.key.keysym.mod & KMOD_CTRL)) {
                if (e.key.keysym.mod & KMOD_SHIFT)
                    EditHistory::Redo();
                else
                    EditHistory::Undo();
                break;
            }
            for (const auto& [sym, key] : kFieldKeys)
                if (e.key.keysym.sym == sym)
                    holo::Input::PressKey(key);
            break;
        }
        default:
            break;
    }
}

void Studio::Frame() {
    // A script waiting for something stops when the person closes the window.
    if (m_closed)
        throw std::runtime_error("the window was closed");
    // Taken before any work, so the wait at the end fills up the frame's period instead of adding
    // a full one to the work.
    const auto started = std::chrono::steady_clock::now();
    SDL_Event event;
    while (SDL_PollEvent(&event)) OnEvent(event);
    // Only fingers the mouse made are steered here: a script's taps go on undisturbed.
    const std::vector<Vec2> fingers = m_fingers.Frame();
    // m_fingersDown allows one more call after the last finger has gone: that empty list is what
    // lifts it. After that the touch points are left alone.
    if (!fingers.empty() || m_fingersDown)
        holo::Input::SetTouchPoints(fingers, 0);
    m_fingersDown = !fingers.empty();
    // Comes before the tick, so the frame is drawn at the new size as soon as the window changes.
    Relayout();
    PollBackground();
    m_app->Tick();
    // While a recording captures frames the phone shows its progress screen, which a few
    // pictures a second show as well as sixty; the frames go to the encoder instead.
    const auto now = std::chrono::steady_clock::now();
    const bool recording = m_app->Pipeline()->HasCameraPictures();
    // During a recording the window is presented at most every 250 ms, about four times a second.
    // A pending windowshot is not made to wait.
    if (!recording || m_windowshot || now - m_lastPresent >= std::chrono::milliseconds(250)) {
        m_app->Device()->Present();
        m_lastPresent = now;
    }
    // The display's rate where the window system does not wait for it; a recording runs as
    // fast as its frames are made.
    if (holo::Time::captureFramerate <= 0) {
        // Reckoned from this frame's own start: at 60 Hz a frame that took 5 ms sleeps for about
        // 11 more. A frame that overran is not made up for by shortening later ones.
        const auto due = started + m_framePeriod;
        if (std::chrono::steady_clock::now() < due)
            std::this_thread::sleep_until(due);
    }
}

// --- Run ----------------------------------------------------------------------------------

namespace {

// The window a display has room for: the phone whole with the panel beside it when the display
// is tall enough, else the phone at half, else the display's usable area.
IVec2 WindowSizeFor(const SDL_Rect& usable) {
    // 48 + 1080 + 1280 = 2408 by 48 + 1920 = 1968: both margins, the phone at full size and 1280
    // for the panel.
    const IVec2 whole(2 * static_cast<int>(kMargin) + 1080 + 1280,
                      2 * static_cast<int>(kMargin) + 1920);
    // The height is 960 for the half-size phone plus 48 for the margins, which makes Relayout
    // arrive at a scale of exactly 0.5.
    const IVec2 half(1480, 1008);
    if (usable.w >= whole.x && usable.h >= whole.y)
        return whole;
    if (usable.w >= half.x && usable.h >= half.y)
        return half;
    // A usable area of 1366x728 is taken as it is, and 1920x900 becomes 1480x900. The lower bounds
    // match the smallest size that --size accepts.
    return {std::clamp(usable.w, 640, half.x), std::clamp(usable.h, 480, half.y)};
}

}  // namespace

bool Studio::FitDisplay(std::string& problem) {
    // A variable that is set but empty counts as not set.
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    // Answered from the environment alone, before SDL is started, so the usual case of no desktop
    // gets a plain message.
    if (!set("DISPLAY") && !set("WAYLAND_DISPLAY") && !set("SDL_VIDEODRIVER")) {
        problem =
            "no display to open the window on (DISPLAY and WAYLAND_DISPLAY are not set); "
            "run it on a desktop or under Xvfb";
        return false;
    }
    // The window system is asked before the window exists; the device opens it afterwards.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        problem = std::string("no display to open the window on (") + SDL_GetError() +
                  "); set DISPLAY or WAYLAND_DISPLAY, or run it under Xvfb";
        return false;
    }
    // Without a display SDL falls back to drivers that show nothing: a window nobody sees
    // would run until killed. They stay usable when asked for by name.
    const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    // One of these drivers is accepted only if SDL_VIDEODRIVER names exactly that driver;
    // otherwise SDL has fallen back to it by itself.
    if ((driver == "offscreen" || driver == "dummy" || driver == "evdev") &&
        !(asked && driver == asked)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        problem =
            "no display to open the window on (DISPLAY and WAYLAND_DISPLAY are not set); "
            "run it on a desktop or under Xvfb";
        return false;
    }
    SDL_Rect usable{};
    // Chosen from the display only when no complete size was given. If SDL cannot tell the usable
    // area, the options stay as they are and Run falls back to 1480x1008.
    if ((m_options.width <= 0 || m_options.height <= 0) &&
        SDL_GetDisplayUsableBounds(0, &usable) == 0) {
        const IVec2 size = WindowSizeFor(usable);
        m_options.width = size.x;
        m_options.height = size.y;
    }
    SDL_DisplayMode mode{};
    // At 60 Hz the period becomes 16,666,666 ns. SDL reports 0 for an unknown rate; that, like any
    // rate below 30, leaves the default period in place.
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.refresh_rate >= 30)
        m_framePeriod = std::chrono::nanoseconds(1'000'000'000LL / mode.refresh_rate);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return true;
}

int Studio::Run() {
    holo::log::Init();
    // Before anything is started: without a display nothing else is of use.
    std::string noDisplay;
    if (!FitDisplay(noDisplay))
        return Failure("studio", noDisplay);
    // The process id keeps the working folders of studios running at once apart; the destructor
    // removes this one.
    m_work = fs::temp_directory_path() / ("holostage-studio-" + std::to_string(::getpid()));
    std::error_code ec;
    // Creates the working folder along with "resources", the folder that StartComposer names to
    // the composer.
    fs::create_directories(m_work / "resources", ec);
    if (ec)
        return Failure("studio",
                       "cannot make the working folder '" + m_work.string() + "': " + ec.message());
    if (!StartCloud())
        return 1;

    // Used when neither the options nor the display gave a size.
    if (m_options.width <= 0 || m_options.height <= 0) {
        m_options.width = 1480;
        m_options.height = 1008;
    }
    ApplicationOptions options;
    if (m_cloud)
        options.deploymentFile = m_cloud->Deployment().string();
    options.outputDir =
        m_options.out.empty()
            ? (fs::path(AppConst::PersistentDataPath()) / "studio" / "output").string()
            : m_options.out;
    options.frameDelta = 0;  // the real clock: a person is watching
    options.window = true;
    options.windowWidth = m_options.width;
    options.windowHeight = m_options.height;
    options.windowTitle = "holostage studio";
    try {
        m_app = std::make_unique<Application>(options);
    } catch (const std::exception& e) {
        return Failure("studio", e.what());
    }
    if (!m_app->Device() || m_app->Device()->IsHeadless())
        return Failure("studio", "no window could be opened (is a display available?)");
    // The tick must not present by itself: Frame does so, because it slows presenting down during
    // a recording.
    m_app->Pipeline()->presentEachFrame = false;
    m_app->Device()->SetPresenter([this](IVec2 window) { Present(window); });
    m_ctx = std::make_unique<RunnerContext>(*m_app);
    // Gives the script context this class's whole frame, so the window, the panel and the
    // thumbnails stay alive while a script waits.
    m_ctx->frame = [this] {
        Frame();
    };
    m_panel = std::make_unique<studio::HostPanel>(m_app->GetEngine());
    m_panel->SetStatus(m_cloud ? "Local cloud " + m_base : "Cloud " + m_base);
    studio::ThumbnailOptions thumbs;
    thumbs.runFolder = m_work / "thumbnails";
    m_thumbnails = std::make_unique<studio::Thumbnails>(thumbs);

    m_panel->onMode = [this](const std::string& mode) {
        // Recorded along with the command, so that a later pick of a template knows which mode the
        // composer is in.
        m_mode = mode;
        Send(HostCommand("unityStartMode", {{"mode", mode}}));
    };
    m_panel->onLanguage = [this](const std::string& language) {
        Send(HostCommand("language", {{"language", language}}));
        // Screens take their words when they open, as on the phone.
        m_panel->SetStatus(std::string(language == "zh" ? "中文" : "English") +
                           " for the screens opened from now on");
    };
    m_panel->onInsets = [this](int top, int bottom) {
        // The insets travel as decimal strings inside the JSON, not as numbers.
        Send(HostCommand(
            "layout",
            {{"layout",
              {{"inset", {{"top", std::to_string(top)}, {"bottom", std::to_string(bottom)}}}}}}));
    };
    m_panel->onMaterial = [this](const studio::CatalogueEntry& entry) {
        // A template needs the template mode, so the switch is sent before the material itself.
        // ShowMode only marks the toggle and does not call onMode, so the command goes out once.
        if (entry.kind == studio::MaterialKind::Template && m_mode != "template") {
            m_mode = "template";
            m_panel->ShowMode(m_mode);
            Send(HostCommand("unityStartMode", {{"mode", "template"}}));
        }
        // Ends the highlight whether or not the composer had asked; a material, unlike a picture,
        // may be sent unasked.
        m_panel->AskForMaterial("");
        Send(holo::Json::parse(studio::SelectMaterialCommand(entry)));
        m_panel->SetStatus("Sent " + entry.name);
    };
    m_panel->onPicture = [this](const studio::PanelPicture& picture) {
        // A picture is only sent as an answer. The request is closed before sending, so a second
        // click is turned down until the composer asks again.
        if (!m_panel->AskingForPicture()) {
            m_panel->SetStatus("The composer has not asked for a picture");
            return;
        }
        m_panel->AskForPicture(false);
        Send(HostCommand("select", {{"url", picture.path}}));
        m_panel->SetStatus("Sent " + picture.name);
    };
    m_panel->onOpenFolder = [this](const std::string& folder) {
        OpenFolder(folder);
    };
    // Set before the application is started up below, so events sent during start-up already reach
    // the panel.
    m_app->SetHost([this](const std::string& method, const std::optional<std::string>& value) {
        OnHostEvent(method, value);
    });

    // Turns on SDL's text events, which OnEvent passes on as typed characters.
    SDL_StartTextInput();
    // Gives the phone its size before start-up, so the first screens are laid out for the size
    // they are shown at.
    Relayout();
    if (!m_app->RunUntilReady())
        return Failure("studio", "start-up did not finish");
    StartComposer();
    LoadLibrary();
    LoadPictures();

    // The script starts after the composer's commands have been sent and the library and pictures
    // requested; those two may still be loading while its first lines run.
    if (!m_options.script.empty()) {
        std::ifstream in(m_options.script);
        if (!in)
            return Failure("studio", "cannot read the script '" + m_options.script + "'");
        std::string text;
        int lineNumber = 0;
        while (!m_quit && std::getline(in, text)) {
            // Counted from 1 for every line read, so the place named in an error matches what an
            // editor shows.
            ++lineNumber;
            if (!RunScriptLine(*m_ctx, text,
                               "studio: " + m_options.script + ":" + std::to_string(lineNumber)))
                return m_closed ? 0 : 1;
        }
    }
    while (!m_quit) Frame();
    // Reached by closing the window or by a quit in the script; both count as success.
    return 0;
}

// --- Command ------------------------------------------------------------------------------

namespace {

constexpr const char* kUsage =
    "usage: holostage studio [--content DIR] [--data DIR] [--server URL --token T] [--pictures "
    "DIR]\n"
    "                        [--out DIR] [--mode free|template|3dTool] [--language en|zh]\n"
    "                        [--size WxH] [--script FILE]\n"
    "  --content DIR   what the local cloud serves (default: the shipped samples)\n"
    "  --data DIR      the local cloud's data folder (default: ~/.local/share/holostage/studio/\n"
    "                  cloud); kept when the studio quits\n"
    "  --out DIR       saved clips and videos whose upload did not finish (default:\n"
    "                  ~/.local/share/holostage/studio/output)\n"
    "  --server URL    a cloud of its own instead of the local one; --token T its bearer token\n"
    "  --pictures DIR  the picture chooser's folder (default: the shipped sample pictures)\n"
    "  --mode M        the mode the phone starts in (default free; 3dtool is taken for 3dTool)\n"
    "  --language L    en (default) or zh\n"
    "  --size WxH      the window's size in pixels (default: the phone whole if the display has\n"
    "                  room, else at half in 1480x1008)\n"
    "  --script FILE   script lines of `holostage run`, plus windowshot, click, mouse, wheel, "
    "drop,\n"
    "                  resize, keys, key and quit; the window stays open after it unless it quits\n"
    "The mouse is a finger on the phone; Ctrl-drag and the wheel pinch; Escape is back.\n";

int StudioCommand(std::span<const std::string> args) {
    StudioOptions options;
    for (CommandArgs a("studio", args); a.Next();) {
        const std::string option = a.Arg();
        // Picks the field that a text option fills; null means the option is --size or unknown. A
        // new text option needs one more row here and a line in the usage text.
        std::string* target = option == "--content"    ? &options.content
                              : option == "--data"     ? &options.data
                              : option == "--out"      ? &options.out
                              : option == "--server"   ? &options.server
                              : option == "--token"    ? &options.token
                              : option == "--pictures" ? &options.pictures
                              : option == "--script"   ? &options.script
                              : option == "--mode"     ? &options.mode
                              : option == "--language" ? &options.language
                                                       : nullptr;
        if (target) {
            const std::string* v = a.Value(option == "--server"  ? "URL"
                                           : option == "--token" ? "T"
                                                                 : "a value");
            if (!v)
                return a.Error();
            *target = *v;
        } else if (option == "--size") {
            const std::string* v = a.Value("WxH");
            if (!v)
                return a.Error();
            int w = 0, h = 0;
            char x = 0;
            // All three parts have to be read and the middle one must be a small x: "1480x1008"
            // passes, while "1480X1008" and "1480" are refused. The limits apply to each side by
            // itself.
            if (std::sscanf(v->c_str(), "%d%c%d", &w, &x, &h) != 3 || x != 'x' || w < 640 ||
                h < 480 || w > 16384 || h > 16384)
                return a.Error("--size needs WIDTHxHEIGHT, at least 640x480, got '" + *v + "'");
            options.width = w;
            options.height = h;
        } else {
            return a.Unknown();
        }
    }
    // A remote cloud needs its own token; only the local one has a default to fall back on.
    if (!options.server.empty() && options.token.empty())
        return UsageError("studio", "--server needs --token T");
    if (options.mode == "3dtool")
        options.mode = "3dTool";
    if (options.mode != "free" && options.mode != "template" && options.mode != "3dTool")
        return UsageError("studio",
                          "--mode must be free, template or 3dTool, got '" + options.mode + "'");
    if (options.language != "en" && options.language != "zh")
        return UsageError("studio", "--language must be en or zh");
    // Checked here so that a mistyped folder is reported before a window opens.
    if (!options.pictures.empty() && !fs::is_directory(options.pictures))
        return Failure("studio", "the picture folder '" + options.pictures + "' does not exist");
    // Lives until the command returns, so its destructor stops the background work and clears the
    // working folder on every way out of Run.
    Studio studio(std::move(options));
    return studio.Run();
}

}  // namespace

HOLO_COMMAND("studio", "the composer in a desktop window with a host panel", kUsage, StudioCommand);

}  // namespace holostage::app
