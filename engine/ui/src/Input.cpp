/*
 * Keeps the screen's sizes and safe area, and turns raw touch and key events into a steady
 * per-frame state. The feeding calls only append to queues; BeginFrame applies them, so readers
 * see touches and keys change once per frame. A finger is identified by its id together with its
 * display, and the same id on two displays means two fingers. Size and safe area changes raise a
 * version number that lets others notice them.
 */
#include "holo/ui/Input.h"

#include <algorithm>

#include "holo/text/Utf8.h"

namespace holo {

// --- Screen ---

Rect Screen::SafeArea() {
    // An empty safe area, as before any insets are set, stands for the whole main screen.
    if (s_safeArea.width <= 0 || s_safeArea.height <= 0)
        return Rect{0, 0, static_cast<float>(s_width), static_cast<float>(s_height)};
    return s_safeArea;
}

void Screen::SetSize(int width, int height) {
    // Sizes are kept at 1 or more, so code that divides by them does not meet zero.
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (width == s_width && height == s_height)
        return;
    s_width = width;
    s_height = height;
    ++s_version;
}

IVec2 Screen::DisplaySize(int display) {
    if (display <= 0)
        return {s_width, s_height};
    // Display 0 is the main screen, so display 1 sits at index 0. A display that was not given a
    // size reports the main screen's.
    const auto i = static_cast<std::size_t>(display - 1);
    return i < s_displays.size() ? s_displays[i] : IVec2(s_width, s_height);
}

void Screen::SetDisplaySize(int display, int width, int height) {
    if (display <= 0) {
        SetSize(width, height);
        return;
    }
    const IVec2 size(std::max(width, 1), std::max(height, 1));
    const auto i = static_cast<std::size_t>(display - 1);
    // Displays skipped over get the main screen's present size. Setting display 3 first makes
    // three entries, of which the first two are such fillers.
    if (s_displays.size() <= i)
        s_displays.resize(i + 1, IVec2(s_width, s_height));
    if (s_displays[i] == size)
        return;
    s_displays[i] = size;
    ++s_version;
}

void Screen::SetSafeAreaInsets(float left, float top, float right, float bottom) {
    // Negative insets count as zero. The rectangle starts at the bottom left: a 1000 by 2000
    // screen with 100 at the top and 50 at the bottom gives y 50 and height 1850.
    const float w = static_cast<float>(s_width) - std::max(left, 0.0f) - std::max(right, 0.0f);
    const float h = static_cast<float>(s_height) - std::max(top, 0.0f) - std::max(bottom, 0.0f);
    s_safeArea =
        Rect{std::max(left, 0.0f), std::max(bottom, 0.0f), std::max(w, 0.0f), std::max(h, 0.0f)};
    ++s_version;
}

// --- Feeding ---

bool Input::FingerDown(int fingerId, int display) {
    // Answers for the state after the queue has been applied: it starts from the current touches,
    // then lets the last queued event of this finger decide.
    bool down = false;
    for (const Touch& t : s_touches)
        if (t.fingerId == fingerId && t.display == display && t.phase != TouchPhase::Ended &&
            t.phase != TouchPhase::Canceled)
            down = true;
    for (const Raw& r : s_queue)
        if (r.fingerId == fingerId && r.display == display)
            down = r.kind == Raw::Kind::Down || r.kind == Raw::Kind::Move;
    return down;
}

void Input::TouchDown(int fingerId, Vec2 position, int display) {
    s_queue.push_back({Raw::Kind::Down, fingerId, position, display});
}
void Input::TouchMove(int fingerId, Vec2 position, int display) {
    s_queue.push_back({Raw::Kind::Move, fingerId, position, display});
}
void Input::TouchUp(int fingerId, Vec2 position, int display) {
    s_queue.push_back({Raw::Kind::Up, fingerId, position, display});
}
void Input::TouchCancel(int fingerId, int display) {
    s_queue.push_back({Raw::Kind::Cancel, fingerId, Vec2(0.0f), display});
}

// Takes a full snapshot, in which a point's index is its finger id, and queues the differences as
// events. With fingers 0 and 1 down, a list of one point lifts finger 1 and moves finger 0.
void Input::SetTouchPoints(std::span<const Vec2> points, int display) {
    // Fingers beyond the list lift where they were.
    std::vector<int> down;
    for (const Touch& t : s_touches)
        if (t.display == display)
            down.push_back(t.fingerId);
    for (const Raw& r : s_queue)
        if (r.display == display)
            down.push_back(r.fingerId);
    std::sort(down.begin(), down.end());
    down.erase(std::unique(down.begin(), down.end()), down.end());
    for (int id : down) {
        if (id >= 0 && id < static_cast<int>(points.size()))
            continue;
        if (!FingerDown(id, display))
            continue;
        Vec2 last{0.0f};
        for (const Touch& t : s_touches)
            if (t.fingerId == id && t.display == display)
                last = t.position;
        // The newest queued position wins over the touch's own. Cancel events are left out because
        // they carry a zero position, not a real one.
        for (const Raw& r : s_queue)
            if (r.fingerId == id && r.display == display && r.kind != Raw::Kind::Cancel)
                last = r.position;
        TouchUp(id, last, display);
    }
    for (std::size_t i = 0; i < points.size(); ++i) {
        const int id = static_cast<int>(i);
        if (FingerDown(id, display))
            TouchMove(id, points[i], display);
        else
            TouchDown(id, points[i], display);
    }
}

void Input::TypeText(const std::string& utf8) {
    for (char32_t c : DecodeUtf8(utf8)) {
        KeyEvent e;
        e.isText = true;
        e.text = std::u32string(1, c);
        s_keys.push_back(std::move(e));
    }
}

void Input::PressKey(Key key) {
    KeyEvent e;
    e.key = key;
    s_keys.push_back(std::move(e));
}

// --- Frame ---

void Input::BeginFrame() {
    // Fingers that ended last frame are gone; the rest stand still until an event moves them.
    std::erase_if(s_touches, [](const Touch& t) {
        return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled;
    });
    for (Touch& t : s_touches) {
        t.phase = TouchPhase::Stationary;
        t.deltaPosition = Vec2(0.0f);
    }

    // One landing or lift per finger and frame: a lift in the frame the finger landed waits
    // for the next frame (so every press is seen), and so does everything after it.
    std::vector<Raw> later;
    std::vector<std::pair<int, int>> deferred;  // (display, finger)
    auto isDeferred = [&](const Raw& r) {
        return std::find(deferred.begin(), deferred.end(), std::pair(r.display, r.fingerId)) !=
               deferred.end();
    };
    // Down, Up, Down of one finger in a single batch takes three frames: the first Down begins the
    // touch, the Up ends it in the next frame, and the second Down waits until the ended touch has
    // been erased.
    for (const Raw& r : s_queue) {
        auto it = std::find_if(s_touches.begin(), s_touches.end(), [&](const Touch& t) {
            return t.fingerId == r.fingerId && t.display == r.display;
        });
        const bool ended = it != s_touches.end() &&
                           (it->phase == TouchPhase::Ended || it->phase == TouchPhase::Canceled);
        const bool lift = r.kind == Raw::Kind::Up || r.kind == Raw::Kind::Cancel;
        const bool wait = isDeferred(r) || ended ||
                          (lift && it != s_touches.end() && it->phase == TouchPhase::Began);
        if (wait) {
            // Once one event of a finger waits, its later ones wait too; otherwise a move could
            // overtake the lift before it.
            if (!isDeferred(r))
                deferred.emplace_back(r.display, r.fingerId);
            later.push_back(r);
            continue;
        }
        if (r.kind == Raw::Kind::Down && it == s_touches.end()) {
            Touch t;
            t.fingerId = r.fingerId;
            t.display = r.display;
            t.position = r.position;
            t.phase = TouchPhase::Began;
            s_touches.push_back(t);
            continue;
        }
        if (it == s_touches.end())
            continue;  // a move or lift of a finger that is not down
        // A second Down for a finger that is already down also ends up here and acts as a move.
        if (r.kind != Raw::Kind::Cancel) {
            // Deltas add up over the frame: moves from 10 to 13 to 18 give 8. A touch that has
            // just begun keeps a zero delta.
            if (it->phase != TouchPhase::Began)
                it->deltaPosition += r.position - it->position;
            it->position = r.position;
        }
        if (lift)
            it->phase = r.kind == Raw::Kind::Up ? TouchPhase::Ended : TouchPhase::Canceled;
        else if (it->phase == TouchPhase::Stationary)
            it->phase = TouchPhase::Moved;
    }
    // Waiting events go back in their original order, ahead of whatever is fed before the next
    // frame.
    s_queue = std::move(later);
    s_screenTouches.clear();
    for (const Touch& t : s_touches)
        if (t.display == 0)
            s_screenTouches.push_back(t);
    // Keys live for one frame. A moved-from vector has no promised content, hence the explicit
    // clear.
    s_keysThisFrame = std::move(s_keys);
    s_keys.clear();
}

void Input::Reset() {
    s_touches.clear();
    s_screenTouches.clear();
    s_queue.clear();
    s_keys.clear();
    s_keysThisFrame.clear();
}

}  // namespace holo
