/*
 * Keeps a table of sprites by name and generates a small family of white shapes for it on demand.
 * Sprite::Find looks in the table first, then has MakeBuiltIn read the shape and radius out of the
 * name, and stores what it made so later lookups share one sprite. Names added that way are also
 * kept in a second set, which the device's shutdown hook walks to drop their textures. Both tables
 * are function-local statics used without a lock.
 */
#include "holo/ui/Sprite.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <set>

#include <spdlog/spdlog.h>

#include "CanvasGraphics.h"
#include "holo/render/GraphicsDevice.h"
#include "holo/render/Texture.h"

namespace holo::ui {

namespace {
std::map<std::string, std::shared_ptr<Sprite>, std::less<>>& Registry() {
    static std::map<std::string, std::shared_ptr<Sprite>, std::less<>> sprites;
    return sprites;
}

// Coverage of a pixel (centre at x + 0.5) by a rounded square of side `size` and corner
// radius r, inset by `inset`.
float RoundedCoverage(int x, int y, float size, float r, float inset) {
    // Clamping the pixel centre to the square between the corner centres gives the nearest core
    // point, and the edge lies r away from it. The added 0.5 makes a ramp one pixel wide. With
    // size 18 and r 8 the core spans 8 to 10: pixel (0, 8) is 7.5 away and gets 1, while pixel (0,
    // 0) is about 10.6 away and gets 0.
    const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
    const float lo = inset + r, hi = size - inset - r;
    const float cx = std::clamp(px, lo, hi), cy = std::clamp(py, lo, hi);
    const float dx = px - cx, dy = py - cy;
    const float d = std::sqrt(dx * dx + dy * dy);
    return std::clamp(r - d + 0.5f, 0.0f, 1.0f);
}

// A white rounded square; with `thickness` > 0 only its outline.
std::shared_ptr<Sprite> MakeRounded(std::string name, int radius, float thickness) {
    // Leaves two pixels between the corners, outside the border set below: radius 8 gives an 18
    // pixel texture with borders of 8.
    const int size = 2 * radius + 2;
    Image img(size, size, Rgba8{255, 255, 255, 0});
    const float s = static_cast<float>(size), r = static_cast<float>(radius);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            float a = RoundedCoverage(x, y, s, r, 0.0f);
            if (thickness > 0)
                a = std::max(
                    0.0f, a - RoundedCoverage(x, y, s, std::max(r - thickness, 0.0f), thickness));
            img.SetPixelBytes(x, y,
                              Rgba8{255, 255, 255, static_cast<uint8_t>(std::lround(a * 255))});
        }
    auto texture = Texture2D::FromImage(std::move(img));
    texture->name = name;
    const float b = static_cast<float>(radius);
    return Sprite::Create(std::move(texture), Vec4(b, b, b, b), std::move(name));
}

// The whole rest of the name must be a number, so "UI/Rounded8" gives 8 while "UI/Rounded" and
// "UI/Rounded8x" give nothing.
std::optional<int> SuffixNumber(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix))
        return std::nullopt;
    const std::string_view digits = name.substr(prefix.size());
    int value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    // Bounds the generated texture: radius 256 makes it 514 pixels wide.
    if (value < 1 || value > 256)
        return std::nullopt;
    return value;
}

// Built-in sprites hold GPU textures: they are dropped when the device shuts down and made
// again on the next use.
std::set<std::string>& BuiltInNames() {
    static std::set<std::string> names;
    return names;
}
}  // namespace

// Hooks each device once, however many built-ins are made. The hook clears `hooked`, so a later
// device is hooked again even if it has the same address.
void detail::ForgetBuiltInSpritesWithDevice() {
    static GraphicsDevice* hooked = nullptr;
    GraphicsDevice* device = GraphicsDevice::Current();
    if (!device || device == hooked)
        return;
    hooked = device;
    device->AddShutdownHook([] {
        for (const auto& n : BuiltInNames()) Registry().erase(n);
        BuiltInNames().clear();
        hooked = nullptr;
    });
}

namespace {

std::shared_ptr<Sprite> MakeBuiltIn(std::string_view name) {
    if (name == "UI/White") {
        auto t = Texture2D::FromImage(Image(4, 4, Rgba8{255, 255, 255, 255}));
        t->name = "UI/White";
        return Sprite::Create(std::move(t), Vec4(1.0f), "UI/White");
    }
    if (name == "UI/Circle")
        return MakeRounded("UI/Circle", 64, 0.0f);
    if (name == "UI/Ring")
        return MakeRounded("UI/Ring", 256, 4.0f);
    // Both prefixes match an outline name, but the plain one would then fail to read "Outline8" as
    // a number.
    if (auto r = SuffixNumber(name, "UI/RoundedOutline"))
        return MakeRounded(std::string(name), *r, 3.0f);
    if (auto r = SuffixNumber(name, "UI/Rounded"))
        return MakeRounded(std::string(name), *r, 0.0f);
    return nullptr;
}
}  // namespace

std::shared_ptr<Sprite> Sprite::Create(std::shared_ptr<Texture2D> texture, Vec4 border,
                                       std::string name) {
    auto s = std::make_shared<Sprite>();
    s->name = std::move(name);
    // The size is read before the texture is moved away; without a texture the rectangle keeps its
    // default.
    if (texture)
        s->rect =
            Rect{0, 0, static_cast<float>(texture->Width()), static_cast<float>(texture->Height())};
    s->texture = std::move(texture);
    s->border = border;
    return s;
}

std::shared_ptr<Sprite> Sprite::Find(std::string_view name) {
    auto& reg = Registry();
    if (auto it = reg.find(name); it != reg.end())
        return it->second;
    if (auto made = MakeBuiltIn(name)) {
        reg.emplace(std::string(name), made);
        BuiltInNames().emplace(name);
        detail::ForgetBuiltInSpritesWithDevice();
        return made;
    }
    // An unknown name is reported once and not stored as a sprite, so registering it later still
    // works.
    static std::set<std::string, std::less<>> reported;
    if (reported.emplace(name).second)
        spdlog::warn("Sprite '{}' is not known", name);
    return nullptr;
}

void Sprite::Register(std::string name, std::shared_ptr<Sprite> sprite) {
    // The name is copied into the sprite before it is moved into the key. An existing entry of
    // that name is replaced.
    if (sprite && sprite->name.empty())
        sprite->name = name;
    Registry()[std::move(name)] = std::move(sprite);
}

}  // namespace holo::ui
