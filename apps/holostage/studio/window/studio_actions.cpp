// The studio's own script lines. They go through the window's event queue, the way a mouse, a
// wheel and a keyboard reach the studio, so a script drives what a person would:
//   {"do":"windowshot","file":"w.png"}                      the whole window
//   {"do":"click","panel":"Library/List/Viewport/Content/Model_101"}   a host panel control
//   {"do":"mouse","form":F,"path":P,"dx":150,"dy":0,"ctrl":true,"frames":10}
//       a left-button drag on the phone from a control's centre (or "at":[x,y] phone pixels,
//       origin bottom left), held with Ctrl when "ctrl" is set; no dx/dy: a click
//   {"do":"wheel","form":F,"path":P,"notches":3}            the wheel over the phone (or "at",
//                                                            or "panel": a panel control)
//   {"do":"keys","text":"你好"}                              text as the window's text events
//   {"do":"key","key":"escape"}                              escape, backspace, enter, ...;
//   {"do":"key","key":"z","ctrl":true,"shift":true}          held with Ctrl and Shift when set
//   {"do":"drop","file":"/path/photo.jpg"}                  a file dropped on the window
//   {"do":"resize","width":2000,"height":2000}              the window's size
//   {"do":"quit"}                                           closes the window
#include <SDL2/SDL.h>

#include <cstring>

#include <holo/ui/Input.h>

#include "holo/text/Utf8.h"
#include "run/Runner.h"
#include "studio/window/Studio.h"

namespace holostage::app {

namespace {

using holo::Vec2;

Studio* StudioOf(RunnerContext& ctx) {
    Studio* studio = Studio::Current();
    if (!studio)
        ctx.error = "this line needs the studio (holostage studio --script)";
    return studio;
}

// A line's text field, or nothing with ctx.error saying what the action needs.
std::optional<std::string> TextOf(RunnerContext& ctx, const holo::Json& line, const char* key,
                                  const char* action) {
    auto it = line.find(key);
    if (it == line.end() || !it->is_string() || it->get<std::string>().empty()) {
        ctx.error = std::string(action) + " needs \"" + key + "\"";
        return std::nullopt;
    }
    return it->get<std::string>();
}

double Number(const holo::Json& line, const char* key, double fallback) {
    auto it = line.find(key);
    return it != line.end() && it->is_number() ? it->get<double>() : fallback;
}

// The window point a line aims at: "panel" (a panel control), "form"+"path" (a phone control)
// or "at" (phone pixels).
std::optional<Vec2> Target(Studio& studio, RunnerContext& ctx, const holo::Json& line) {
    if (auto it = line.find("panel"); it != line.end() && it->is_string())
        return studio.WindowPointOfPanel(it->get<std::string>(), ctx.error);
    if (auto it = line.find("at"); it != line.end()) {
        if (!it->is_array() || it->size() != 2 || !(*it)[0].is_number() || !(*it)[1].is_number()) {
            ctx.error = "\"at\" must be [x, y] in phone pixels";
            return std::nullopt;
        }
        return studio.WindowPointOfPhone(Vec2((*it)[0].get<float>(), (*it)[1].get<float>()));
    }
    holo::Node* node = Control(ctx, line);
    if (!node)
        return std::nullopt;
    return studio.WindowPointOfPhone(ScreenCentre(*node));
}

// The studio and the point of a line, or nothing (ctx.error says why).
std::optional<std::pair<Studio*, Vec2>> Aim(RunnerContext& ctx, const holo::Json& line) {
    Studio* studio = StudioOf(ctx);
    if (!studio)
        return std::nullopt;
    auto at = Target(*studio, ctx, line);
    if (!at)
        return std::nullopt;
    return std::pair(studio, *at);
}

void PushMouse(Studio& studio, Uint32 type, Vec2 at) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
        e.motion.windowID = studio.WindowId();
        e.motion.x = static_cast<Sint32>(at.x);
        e.motion.y = static_cast<Sint32>(at.y);
        e.motion.state = SDL_BUTTON_LMASK;
    } else {
        e.button.windowID = studio.WindowId();
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = static_cast<Sint32>(at.x);
        e.button.y = static_cast<Sint32>(at.y);
    }
    SDL_PushEvent(&e);
}

bool Windowshot(RunnerContext& ctx, const holo::Json& line) {
    Studio* studio = StudioOf(ctx);
    if (!studio)
        return false;
    const auto file = TextOf(ctx, line, "file", "windowshot");
    if (!file)
        return false;
    if (!studio->Windowshot(*file, ctx.error))
        return false;
    holo::Json out;
    out["windowshot"] = *file;
    out["layout"] = studio->Layout();
    ctx.Print(out);
    return true;
}

bool Click(RunnerContext& ctx, const holo::Json& line) {
    auto aim = Aim(ctx, line);
    if (!aim)
        return false;
    auto [studio, at] = *aim;
    PushMouse(*studio, SDL_MOUSEBUTTONDOWN, at);
    studio->Frame();
    PushMouse(*studio, SDL_MOUSEBUTTONUP, at);
    ctx.Tick(2);
    return true;
}

bool Mouse(RunnerContext& ctx, const holo::Json& line) {
    auto aim = Aim(ctx, line);
    if (!aim)
        return false;
    auto [studio, from] = *aim;
    // Phone pixels to window pixels: the phone's scale, y pointing down in the window.
    const Vec2 origin = studio->WindowPointOfPhone(Vec2(0));
    const Vec2 unit = studio->WindowPointOfPhone(Vec2(1, 1)) - origin;
    const Vec2 delta(static_cast<float>(Number(line, "dx", 0)) * unit.x,
                     static_cast<float>(Number(line, "dy", 0)) * unit.y);
    const int frames = std::max(1, static_cast<int>(Number(line, "frames", 10)));
    const bool ctrl = line.value("ctrl", false);
    const SDL_Keymod before = SDL_GetModState();
    if (ctrl)
        SDL_SetModState(static_cast<SDL_Keymod>(before | KMOD_LCTRL));
    PushMouse(*studio, SDL_MOUSEBUTTONDOWN, from);
    ctx.Tick();
    for (int i = 1; i <= frames; ++i) {
        PushMouse(*studio, SDL_MOUSEMOTION, from + delta * (static_cast<float>(i) / frames));
        ctx.Tick();
    }
    PushMouse(*studio, SDL_MOUSEBUTTONUP, from + delta);
    ctx.Tick();
    SDL_SetModState(before);
    ctx.Tick(2);
    return true;
}

bool Wheel(RunnerContext& ctx, const holo::Json& line) {
    auto aim = Aim(ctx, line);
    if (!aim)
        return false;
    auto [studio, at] = *aim;
    const double notches = Number(line, "notches", 1);
    // The studio reads where the mouse is when the wheel turns.
    if (auto* window = SDL_GetWindowFromID(studio->WindowId()))
        SDL_WarpMouseInWindow(window, static_cast<int>(at.x), static_cast<int>(at.y));
    PushMouse(*studio, SDL_MOUSEMOTION, at);
    ctx.Tick();
    const int steps = static_cast<int>(std::abs(notches) + 0.5);
    for (int i = 0; i < steps; ++i) {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = studio->WindowId();
        e.wheel.y = notches > 0 ? 1 : -1;
        e.wheel.preciseY = static_cast<float>(e.wheel.y);
        e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        SDL_PushEvent(&e);
        ctx.Tick(2);
    }
    // Until the pinch has lifted.
    ctx.Tick(studio::PointerFingers::kWheelFrames + studio::PointerFingers::kWheelHold + 2);
    return true;
}

bool Keys(RunnerContext& ctx, const holo::Json& line) {
    Studio* studio = StudioOf(ctx);
    if (!studio)
        return false;
    const auto text = TextOf(ctx, line, "text", "keys");
    if (!text)
        return false;
    // One character an event, as an input method commits them.
    for (char32_t c : holo::DecodeUtf8(*text)) {
        const std::string utf8 = holo::EncodeUtf8(std::u32string(1, c));
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = studio->WindowId();
        std::strncpy(e.text.text, utf8.c_str(), sizeof(e.text.text) - 1);
        SDL_PushEvent(&e);
    }
    ctx.Tick(2);
    return true;
}

bool Key(RunnerContext& ctx, const holo::Json& line) {
    Studio* studio = StudioOf(ctx);
    if (!studio)
        return false;
    static const std::map<std::string, SDL_Keycode> kKeys = {
        {"escape", SDLK_ESCAPE}, {"backspace", SDLK_BACKSPACE}, {"delete", SDLK_DELETE},
        {"left", SDLK_LEFT},     {"right", SDLK_RIGHT},         {"home", SDLK_HOME},
        {"end", SDLK_END},       {"enter", SDLK_RETURN},        {"z", SDLK_z}};
    auto it = line.find("key");
    auto key =
        it != line.end() && it->is_string() ? kKeys.find(it->get<std::string>()) : kKeys.end();
    if (key == kKeys.end()) {
        ctx.error =
            "key needs \"key\": escape, backspace, delete, left, right, home, end, enter or z";
        return false;
    }
    auto held = [&](const char* name) {
        auto flag = line.find(name);
        return flag != line.end() && flag->is_boolean() && flag->get<bool>();
    };
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = studio->WindowId();
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = key->second;
    e.key.keysym.mod = static_cast<Uint16>((held("ctrl") ? KMOD_LCTRL : KMOD_NONE) |
                                           (held("shift") ? KMOD_LSHIFT : KMOD_NONE));
    SDL_PushEvent(&e);
    e.type = SDL_KEYUP;
    e.key.state = SDL_RELEASED;
    SDL_PushEvent(&e);
    ctx.Tick(3);
    return true;
}

bool Drop(RunnerContext& ctx, const holo::Json& line) {
    Studio* studio = StudioOf(ctx);
    if (!studio)
        return false;
    const auto file = TextOf(ctx, line, "file", "drop");
    if (!file)
        return false;
    SDL_Event e{};
    e.type = SDL_DROPFILE;
    e.drop.windowID = studio->WindowId();
    e.drop.file = SDL_strdup(file->c_str());  // the studio frees it, as SDL's own
    SDL_PushEvent(&e);
    ctx.Tick(2);
    return true;
}

bool Resize(RunnerContext& ctx, const holo::Json& line) {
    Studio* studio = StudioOf(ctx);
    if (!studio)
        return false;
    const int w = static_cast<int>(Number(line, "width", 0));
    const int h = static_cast<int>(Number(line, "height", 0));
    if (w < 640 || h < 480) {
        ctx.error = "resize needs \"width\" and \"height\", at least 640 x 480";
        return false;
    }
    // Through the window system, as a person dragging the window's corner.
    if (auto* window = SDL_GetWindowFromID(studio->WindowId()))
        SDL_SetWindowSize(window, w, h);
    ctx.Tick(3);
    return true;
}

bool Quit(RunnerContext& ctx, const holo::Json&) {
    Studio* studio = StudioOf(ctx);
    if (!studio)
        return false;
    studio->Quit();
    return true;
}

}  // namespace

HOLO_RUNNER_ACTION("windowshot", Windowshot);
HOLO_RUNNER_ACTION("click", Click);
HOLO_RUNNER_ACTION("mouse", Mouse);
HOLO_RUNNER_ACTION("wheel", Wheel);
HOLO_RUNNER_ACTION("keys", Keys);
HOLO_RUNNER_ACTION("key", Key);
HOLO_RUNNER_ACTION("drop", Drop);
HOLO_RUNNER_ACTION("resize", Resize);
HOLO_RUNNER_ACTION("quit", Quit);

}  // namespace holostage::app
