// Touch input, keyboard text for focused inputs, and the screen's size and safe area.
//
// Display 0 is the screen (the phone's). A desktop tool may show more displays beside it (a
// host panel): their canvases name them (Canvas::targetDisplay), their sizes are set here, and
// their touches reach only the event system; everything that reads Touches() sees the
// screen's fingers alone.
//
// The host (C ABI) or the headless runner feeds raw events at any time on the main thread;
// the event system calls BeginFrame() at the start of the Input phase, which turns the queued
// events into this frame's touches: a finger reports Began in the frame it lands, Moved or
// Stationary while it stays, and Ended in the frame it lifts, then disappears. Screen
// positions are pixels with (0, 0) at the bottom-left corner. Main thread only.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "holo/core/Math.h"

namespace holo {

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
    int fingerId = 0;
    Vec2 position{0.0f};
    Vec2 deltaPosition{0.0f};
    TouchPhase phase = TouchPhase::Began;
    int tapCount = 1;
    int display = 0;
};

// Keys an input field reacts to; text arrives separately as UTF-8.
enum class Key { Backspace, Delete, Left, Right, Home, End, Enter, Escape };

struct KeyEvent {
    bool isText = false;
    Key key = Key::Enter;
    std::u32string text;  // one character when isText
};

class Screen {
public:
    static int Width() { return s_width; }
    static int Height() { return s_height; }
    // The part of the screen clear of notches and system bars, in pixels.
    static Rect SafeArea();
    static void SetSize(int width, int height);
    // An empty rectangle means the whole screen.
    static void SetSafeArea(const Rect& area) { s_safeArea = area; }
    // Insets in pixels from each edge; the host's bars.
    static void SetSafeAreaInsets(float left, float top, float right, float bottom);
    // Bumped whenever the size changes, so canvases lay out again.
    static std::uint64_t Version() { return s_version; }
    // A display's size in pixels; display 0 is the screen.
    static IVec2 DisplaySize(int display);
    static void SetDisplaySize(int display, int width, int height);

private:
    static inline int s_width = 1080;
    static inline int s_height = 1920;
    static inline Rect s_safeArea{};
    static inline std::uint64_t s_version = 1;
    static inline std::vector<IVec2> s_displays;  // displays 1, 2, ...
};

class Input {
public:
    // --- This frame's state (read by the event system and gestures) ---
    // The screen's fingers.
    static int TouchCount() { return static_cast<int>(s_screenTouches.size()); }
    static const Touch& GetTouch(int index) {
        return s_screenTouches.at(static_cast<std::size_t>(index));
    }
    static std::span<const Touch> Touches() { return s_screenTouches; }
    // Every display's fingers (the event system).
    static std::span<const Touch> AllTouches() { return s_touches; }
    // Text and key presses queued for the focused input field, in order.
    static std::span<const KeyEvent> Keys() { return s_keysThisFrame; }

    // --- Feeding (host, runner, studio) ---
    static void TouchDown(int fingerId, Vec2 position, int display = 0);
    static void TouchMove(int fingerId, Vec2 position, int display = 0);
    static void TouchUp(int fingerId, Vec2 position, int display = 0);
    static void TouchCancel(int fingerId, int display = 0);
    // The fingers on a display this frame, finger i at points[i]: new ones begin, present ones
    // move, missing ones lift. An empty list lifts every finger.
    static void SetTouchPoints(std::span<const Vec2> points, int display = 0);
    static void TypeText(const std::string& utf8);
    static void PressKey(Key key);

    // Applies queued events; called once per frame by the event system.
    static void BeginFrame();
    // Forgets every touch, queued event and key (tests, engine restart).
    static void Reset();

private:
    struct Raw {
        enum class Kind { Down, Move, Up, Cancel } kind;
        int fingerId;
        Vec2 position;
        int display = 0;
    };
    static bool FingerDown(int fingerId, int display);

    static inline std::vector<Touch> s_touches;
    static inline std::vector<Touch> s_screenTouches;
    static inline std::vector<Raw> s_queue;
    static inline std::vector<KeyEvent> s_keys;
    static inline std::vector<KeyEvent> s_keysThisFrame;
};

}  // namespace holo
