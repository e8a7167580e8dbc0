/*
 * Draws the stickers from mathematical shapes and hands them out as sprites, so no picture files
 * are needed. Design describes a sticker as a stack of coloured signed-distance layers, and Draw
 * turns that stack into pixels at the requested size. A start-up initialiser registers Draw under
 * built-in texture names; Sprite and Thumbnail load those names through SpriteOf, which wraps the
 * texture and remembers the pair until the graphics device shuts down. The names tie these steps
 * together, so the prefixes used for registering and for loading have to match.
 */
#include "entities/PasterSprites.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <vector>

#include <holo/assets/Resources.h>
#include <holo/core/Log.h>
#include <holo/render/GraphicsDevice.h>
#include <holo/render/Texture.h>
#include <holo/ui/Sprite.h>

namespace holostage {

namespace {

using holo::Vec2;
constexpr float kPi = std::numbers::pi_v<float>;

// --- Signed distances in a 512-unit canvas, y up; negative inside ---

using Shape = std::function<float(Vec2)>;

float Circle(Vec2 p, Vec2 c, float r) {
    return glm::length(p - c) - r;
}

// The half size includes the rounding: q measures from an inner box shrunk by r, and r is taken
// off again at the end. With half {200, 140} and r 70, a point 210 to the right of the centre has
// q = (80, -70) and distance 80 - 70 = 10, while the centre itself gives -70 - 70 = -140. Keep r
// no larger than the smaller half size, or the corners cut into the box's ends.
float RoundBox(Vec2 p, Vec2 c, Vec2 half, float r) {
    const Vec2 q = glm::abs(p - c) - half + Vec2(r);
    return glm::length(glm::max(q, Vec2(0.0f))) + std::min(std::max(q.x, q.y), 0.0f) - r;
}

// Finds the nearest point over the edges and takes the sign from an even-odd crossing count, so
// concave outlines work and the vertices may run in either direction. The list must not be empty,
// and two neighbouring vertices must not coincide, since an edge of zero length divides by zero
// below.
float Polygon(Vec2 p, const std::vector<Vec2>& v) {
    float d = glm::dot(p - v[0], p - v[0]);
    float s = 1.0f;
    // j trails i by one and starts at the last vertex, which brings in the closing edge.
    for (std::size_t i = 0, j = v.size() - 1; i < v.size(); j = i, ++i) {
        const Vec2 e = v[j] - v[i], w = p - v[i];
        // The projection onto the edge is clamped to 0..1, so a point past either end measures to
        // the corner and not to the endless line.
        const Vec2 b = w - e * std::clamp(glm::dot(w, e) / glm::dot(e, e), 0.0f, 1.0f);
        d = std::min(d, glm::dot(b, b));
        // Each edge crossed by a ray from p to the right flips the sign. One comparison includes
        // equality and the other does not, so a ray through a shared vertex does not count both
        // edges of a rising or falling outline.
        const bool c1 = p.y >= v[i].y, c2 = p.y<v[j].y, c3 = e.x * w.y> e.y * w.x;
        if ((c1 && c2 && c3) || (!c1 && !c2 && !c3))
            s = -s;
    }
    // Distances stay squared during the loop, so a single square root is enough.
    return s * std::sqrt(d);
}

// Lists tips and valleys in turn, 180 / points degrees apart: five points give ten vertices 36
// degrees apart. The default turn of 90 puts the first tip straight up.
std::vector<Vec2> Star(Vec2 c, int points, float outer, float inner, float turn = 90.0f) {
    std::vector<Vec2> v;
    for (int i = 0; i < points * 2; ++i) {
        const float a =
            (turn + 180.0f * static_cast<float>(i) / static_cast<float>(points)) * kPi / 180.0f;
        const float r = i % 2 == 0 ? outer : inner;
        v.emplace_back(c.x + r * std::cos(a), c.y + r * std::sin(a));
    }
    return v;
}

// Works in a unit space and multiplies by s at the end, so the result is in canvas units again,
// which the borders and the edge smoothing rely on. The circles reach 0.5 + 0.55 = 1.05 to each
// side, about 200 units for s = 190.
float Heart(Vec2 p, Vec2 c, float s) {
    const Vec2 q = (p - c) / s;
    const float d = std::min(Circle(q, {-0.5f, 0.25f}, 0.55f), Circle(q, {0.5f, 0.25f}, 0.55f));
    const float tri = Polygon(q, {{-1.02f, 0.05f}, {0.0f, -1.05f}, {1.02f, 0.05f}, {0.0f, 0.5f}});
    return std::min(d, tri) * s;
}

// One flat colour inside one shape. Position in the vector is the paint order: later layers cover
// earlier ones. Draw reads only red, green and blue from the colour.
struct Layer {
    Shape shape;
    holo::Rgba8 color;
};

// The narrowing casts keep the low byte of each shift: 0xffc83d becomes 255, 200, 61, with full
// alpha.
holo::Rgba8 Hex(uint32_t rgb) {
    return {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
            static_cast<uint8_t>(rgb), 255};
}

constexpr uint32_t kInk = 0x2b2d42;
constexpr uint32_t kWhite = 0xffffff;

// Every sticker sits on a white die-cut border with a soft dark rim, like a real sticker.
void Sticker(std::vector<Layer>& out, const Shape& silhouette, float border = 18.0f) {
    // Subtracting from a distance grows the shape by that much. With the default border the ink
    // reaches 23 units out and the white 18, so 5 units of ink stay visible. The ink has to go in
    // first, or it would hide the white.
    out.push_back(
        {[silhouette, border](Vec2 p) { return silhouette(p) - border - 5.0f; }, Hex(kInk)});
    out.push_back({[silhouette, border](Vec2 p) { return silhouette(p) - border; }, Hex(kWhite)});
}

// Puts a grown ink copy beneath the coloured shape, so only its rim shows. The outline uses up
// part of the white border: 6 of 18 units leaves 12 white. Zero or less draws no outline.
void Fill(std::vector<Layer>& out, Shape shape, uint32_t color, float outline = 6.0f) {
    if (outline > 0)
        out.push_back({[shape, outline](Vec2 p) { return shape(p) - outline; }, Hex(kInk)});
    // The shape is moved only here, after the outline has taken its own copy.
    out.push_back({std::move(shape), Hex(color)});
}

// Returns the layers from bottom to top: border first, then the body, then details. The lambdas
// outlive this call, so they capture by value. A new shape must return canvas units and must not
// overstate its distance, because Draw skips whole blocks on the strength of it. An unknown number
// gives an empty list, which draws as a fully transparent picture.
std::vector<Layer> Design(int n) {
    std::vector<Layer> L;
    const Vec2 c(256, 256);
    switch (n) {
        case 0: {  // star
            auto star = Star(c + Vec2(0, -8), 5, 210, 88);
            // Taking 10 off the distance grows the star and rounds its sharp tips.
            Shape s = [star](Vec2 p) {
                return Polygon(p, star) - 10.0f;
            };
            Sticker(L, s);
            Fill(L, s, 0xffc83d);
            auto shine = Star(c + Vec2(-40, 40), 5, 60, 25);
            L.push_back({[shine](Vec2 p) { return Polygon(p, shine); }, Hex(0xffe98a)});
            break;
        }
        case 1: {  // heart
            Shape s = [c](Vec2 p) {
                return Heart(p, c + Vec2(0, 10), 190);
            };
            Sticker(L, s);
            Fill(L, s, 0xff4d6d);
            L.push_back({[c](Vec2 p) { return Circle(p, c + Vec2(-95, 105), 32); }, Hex(0xffb3c1)});
            break;
        }
        case 2: {  // speech bubble with three dots
            Shape s = [c](Vec2 p) {
                const float box = RoundBox(p, c + Vec2(0, 40), {200, 140}, 70);
                const float tail = Polygon(p, {{150, 120}, {95, 20}, {230, 110}});
                return std::min(box, tail);
            };
            Sticker(L, s);
            Fill(L, s, 0x3a86ff);
            // The dots sit at x 161, 256 and 351, level with the middle of the bubble at y 296.
            for (int i = -1; i <= 1; ++i)
                L.push_back({[c, i](Vec2 p) { return Circle(p, c + Vec2(95.0f * i, 40), 30); },
                             Hex(kWhite)});
            break;
        }
        case 3: {  // sparkles
            struct S {
                Vec2 at;
                float r;
                uint32_t color;
            };
            const S sparks[] = {{{210, 290}, 170, 0xffd23f},
                                {{380, 130}, 95, 0x4cc9f0},
                                {{395, 400}, 70, 0xf72585}};
            // The smaller distance forms the union, so one border surrounds all three sparkles;
            // the loop further down then fills each in its own colour.
            Shape all = [sparks](Vec2 p) {
                float d = 1e9f;
                for (const S& s : sparks)
                    d = std::min(d, Polygon(p, Star(s.at, 4, s.r, s.r * 0.28f)));
                return d;
            };
            Sticker(L, all, 14);
            for (const S& s : sparks) {
                auto v = Star(s.at, 4, s.r, s.r * 0.28f);
                Fill(
                    L, [v](Vec2 p) { return Polygon(p, v); }, s.color, 5);
            }
            break;
        }
        case 4: {  // arrow pointing right
            const std::vector<Vec2> v = {{60, 200},  {290, 200}, {290, 110}, {460, 256},
                                         {290, 402}, {290, 312}, {60, 312}};
            Shape s = [v](Vec2 p) {
                return Polygon(p, v) - 12.0f;
            };
            Sticker(L, s);
            Fill(L, s, 0x2ec4b6);
            break;
        }
        case 5: {  // smiley
            Shape s = [c](Vec2 p) {
                return Circle(p, c, 205);
            };
            Sticker(L, s);
            Fill(L, s, 0xffd60a);
            L.push_back({[c](Vec2 p) {
                             // With a radius equal to the half width the box becomes an upright
                             // capsule, 48 wide and 84 high.
                             return RoundBox(p, c + Vec2(-70, 60), {24, 42}, 24);
                         },
                         Hex(kInk)});
            L.push_back({[c](Vec2 p) {
                             return RoundBox(p, c + Vec2(70, 60), {24, 42}, 24);
                         },
                         Hex(kInk)});
            L.push_back({[c](Vec2 p) {
                             // The lower half of a ring: the smile.
                             const float ring = std::abs(Circle(p, c + Vec2(0, 10), 120)) - 16.0f;
                             // The larger distance forms the intersection: a band between radius
                             // 104 and 136, kept only below y 236.
                             return std::max(ring, p.y - (c.y - 20.0f));
                         },
                         Hex(kInk)});
            L.push_back(
                {[c](Vec2 p) { return Circle(p, c + Vec2(-135, -15), 30); }, Hex(0xff9e80)});
            L.push_back({[c](Vec2 p) { return Circle(p, c + Vec2(135, -15), 30); }, Hex(0xff9e80)});
            break;
        }
        case 6: {  // lightning bolt
            // The points span y 32 to 480. Growth of 6 plus 23 of border and rim takes that to 3
            // and 509, which nearly fills the 512-unit canvas.
            const std::vector<Vec2> v = {{300, 480}, {130, 230}, {240, 230}, {180, 32},
                                         {390, 300}, {275, 300}, {360, 480}};
            Shape s = [v](Vec2 p) {
                return Polygon(p, v) - 6.0f;
            };
            Sticker(L, s);
            Fill(L, s, 0xff9f1c);
            break;
        }
        case 7: {  // crown
            const std::vector<Vec2> v = {{70, 110},  {70, 370},  {165, 250}, {256, 420},
                                         {347, 250}, {442, 370}, {442, 110}};
            Shape s = [v](Vec2 p) {
                return Polygon(p, v) - 10.0f;
            };
            Sticker(L, s);
            Fill(L, s, 0xfcbf49);
            const std::pair<Vec2, uint32_t> gems[] = {
                {{160, 165}, 0xe63946}, {{256, 165}, 0x3a86ff}, {{352, 165}, 0x2ec4b6}};
            for (const auto& gem : gems) {
                // Copied out so that the lambda holds the position itself and not a reference into
                // the local array.
                const Vec2 at = gem.first;
                Fill(
                    L, [at](Vec2 p) { return Circle(p, at, 30); }, gem.second, 5);
            }
            break;
        }
        case 8: {  // music note
            Shape s = [](Vec2 p) {
                const float heads = std::min(Circle(p, {150, 130}, 70), Circle(p, {360, 170}, 70));
                const float stems = std::min(RoundBox(p, {205, 290}, {18, 170}, 8),
                                             RoundBox(p, {415, 330}, {18, 170}, 8));
                // The beam runs from x 187 to 433, the outer sides of the two stems (205 - 18 and
                // 415 + 18), so the joints are flush.
                const float beam = Polygon(p, {{187, 420}, {433, 470}, {433, 400}, {187, 350}});
                return std::min({heads, stems, beam});
            };
            Sticker(L, s);
            Fill(L, s, 0x8338ec);
            break;
        }
        case 9: {  // burst with an exclamation mark
            // A turn of 0 starts with a tip pointing right. The tips reach 225 + 4 for the body
            // and 19 more for border and rim: 248 of the 256 units available.
            auto burst = Star(c, 12, 225, 165, 0);
            Shape s = [burst](Vec2 p) {
                return Polygon(p, burst) - 4.0f;
            };
            Sticker(L, s, 14);
            Fill(L, s, 0xef233c);
            L.push_back(
                {[c](Vec2 p) {
                     return Polygon(p, {{226, 380}, {286, 380}, {272, 200}, {240, 200}}) - 8.0f;
                 },
                 Hex(kWhite)});
            // The dot ends at y 185, which leaves 7 units below the mark, whose grown lower edge
            // is at 192.
            L.push_back({[c](Vec2 p) { return Circle(p, c + Vec2(0, -105), 34); }, Hex(kWhite)});
            break;
        }
        case 10: {  // sun
            auto rays = Star(c, 10, 235, 150, 90);
            Shape s = [rays](Vec2 p) {
                return Polygon(p, rays) - 6.0f;
            };
            Sticker(L, s, 14);
            Fill(
                L, [rays](Vec2 p) { return Polygon(p, rays) - 6.0f; }, 0xff7b00);
            // The disc and its outline reach 145 units, just inside the valleys between the rays
            // at 150, so a strip of orange stays visible around it.
            Fill(
                L, [c](Vec2 p) { return Circle(p, c, 140); }, 0xffd000, 5);
            break;
        }
        case 11: {  // flower
            Shape petals = [c](Vec2 p) {
                float d = 1e9f;
                for (int i = 0; i < 5; ++i) {
                    // The petals are 72 degrees apart, the first one straight up.
                    const float a = (90.0f + 72.0f * i) * kPi / 180.0f;
                    d = std::min(d, Circle(p, c + Vec2(std::cos(a), std::sin(a)) * 120.0f, 95));
                }
                return d;
            };
            Sticker(L, petals);
            Fill(L, petals, 0xff70a6);
            // The petals stop 120 - 95 = 25 units short of the centre; this disc also covers that
            // gap.
            Fill(
                L, [c](Vec2 p) { return Circle(p, c, 80); }, 0xffd670, 5);
            break;
        }
        case 12: {  // thought cloud
            Shape s = [](Vec2 p) {
                const float cloud =
                    std::min({Circle(p, {160, 290}, 100), Circle(p, {270, 345}, 125),
                              Circle(p, {375, 280}, 95), RoundBox(p, {265, 240}, {170, 70}, 70)});
                // The two small bubbles do not touch the cloud or each other: the gaps are about
                // 23 and 18 units. Both are narrower than two 18-unit borders, so the white joins
                // everything into one sticker.
                return std::min({cloud, Circle(p, {150, 110}, 38), Circle(p, {95, 55}, 22)});
            };
            Sticker(L, s);
            Fill(L, s, 0x8ecae6);
            break;
        }
        case 13: {  // rainbow
            const uint32_t bands[] = {0xef476f, 0xffd166, 0x06d6a0, 0x118ab2};
            const Vec2 o(256, 150);
            Shape s = [o](Vec2 p) {
                // A ring from radius 80 to 240, kept only above y 150, makes the arch.
                return std::max(std::abs(Circle(p, o, 160)) - 80.0f, o.y - p.y);
            };
            Sticker(L, [s](Vec2 p) { return s(p) - 8.0f; });
            for (int i = 0; i < 4; ++i) {
                // The middle radii are 220, 180, 140 and 100. A half width of 20.5 where 20 would
                // meet exactly makes neighbouring bands overlap by one unit, so no white shows
                // through the seams.
                const float r = 220.0f - 40.0f * static_cast<float>(i);
                L.push_back({[o, r](Vec2 p) {
                                 return std::max(std::abs(Circle(p, o, r)) - 20.5f, o.y - p.y);
                             },
                             Hex(bands[i])});
            }
            break;
        }
        default:
            break;
    }
    return L;
}

}  // namespace

// A number out of range or a size below one returns an empty image. Otherwise the canvas is
// sampled upwards from row 0, so the first row holds the bottom of the picture.
holo::Image PasterSprites::Draw(int n, int size) {
    if (n < 0 || n >= kCount || size <= 0)
        return {};
    holo::Image image(size, size);
    const std::vector<Layer> layers = Design(n);
    // Dividing a distance by this gives pixels: at size 256 a pixel covers 2 canvas units, so 10
    // units are 5 pixels.
    const float unit = 512.0f / static_cast<float>(size);  // design units per pixel
    // The distances never overstate how far an edge is, so a block whose centre lies further
    // from a layer's edge than the block's radius is wholly inside or outside that layer: only
    // blocks near an edge are drawn pixel by pixel.
    constexpr int kBlock = 8;
    // Half the diagonal of an 8-pixel block is about 5.66 pixels; the extra pixel leaves room for
    // the half-pixel smoothing on either side of an edge.
    const float reach = kBlock * 0.7072f + 1.0f;
    enum class Cover : uint8_t { None, Full, Edge };
    std::vector<Cover> cover(layers.size());
    for (int by = 0; by < size; by += kBlock) {
        for (int bx = 0; bx < size; bx += kBlock) {
            // Blocks cut off by the image border still use the centre of a full block. Their
            // pixels lie within that full block, so the test holds for them too.
            const Vec2 centre((bx + kBlock * 0.5f) * unit, (by + kBlock * 0.5f) * unit);
            for (std::size_t i = 0; i < layers.size(); ++i) {
                const float d = layers[i].shape(centre) / unit;
                cover[i] = d > reach ? Cover::None : d < -reach ? Cover::Full : Cover::Edge;
            }
            for (int y = by; y < std::min(by + kBlock, size); ++y) {
                uint8_t* row = image.Row(y);
                for (int x = bx; x < std::min(bx + kBlock, size); ++x) {
                    // Samples at the middle of the pixel.
                    const Vec2 p((static_cast<float>(x) + 0.5f) * unit,
                                 (static_cast<float>(y) + 0.5f) * unit);
                    float r = 0, g = 0, b = 0, a = 0;  // premultiplied
                    for (std::size_t i = 0; i < layers.size(); ++i) {
                        if (cover[i] == Cover::None)
                            continue;
                        // One pixel of smooth edge keeps the outline crisp without stair steps.
                        const float c =
                            cover[i] == Cover::Full
                                ? 1.0f
                                : std::clamp(0.5f - layers[i].shape(p) / unit, 0.0f, 1.0f);
                        if (c <= 0)
                            continue;
                        // Each layer is laid over what is already there: it gets weight c, and
                        // everything beneath keeps 1 - c. On an edge c is 0.5, and it reaches 1
                        // half a pixel inside and 0 half a pixel outside.
                        const float k = 1.0f - c;
                        r = layers[i].color.r / 255.0f * c + r * k;
                        g = layers[i].color.g / 255.0f * c + g * k;
                        b = layers[i].color.b / 255.0f * c + b * k;
                        a = c + a * k;
                    }
                    uint8_t* px = row + x * 4;
                    // Dividing by alpha turns the premultiplied sum back into plain colour, so a
                    // soft rim keeps its hue: ink covering a quarter of a pixel stores red 43 with
                    // alpha 64. With zero alpha there is nothing to divide by, and the colour
                    // bytes are left alone.
                    if (a > 0) {
                        px[0] = static_cast<uint8_t>(
                            std::lround(std::clamp(r / a, 0.0f, 1.0f) * 255.0f));
                        px[1] = static_cast<uint8_t>(
                            std::lround(std::clamp(g / a, 0.0f, 1.0f) * 255.0f));
                        px[2] = static_cast<uint8_t>(
                            std::lround(std::clamp(b / a, 0.0f, 1.0f) * 255.0f));
                    }
                    px[3] = static_cast<uint8_t>(std::lround(a * 255.0f));
                }
            }
        }
    }
    return image;
}

std::string PasterSprites::Name(int n) {
    return "Stickers_" + std::to_string(n);
}

// Reads the digits after the last underscore, so "Stickers_12" gives 12 and a path in front does
// not matter. A missing number or any other character gives -1. The result is not checked against
// kCount.
int PasterSprites::NumberOf(const std::string& spriteName) {
    const std::size_t underscore = spriteName.rfind('_');
    if (underscore == std::string::npos || underscore + 1 >= spriteName.size())
        return -1;
    int value = 0;
    for (std::size_t i = underscore + 1; i < spriteName.size(); ++i) {
        const char ch = spriteName[i];
        // Checked before multiplying, so the value passes on at most 100000 and the result at most
        // 1000009, well within an int.
        if (ch < '0' || ch > '9' || value > 100000)
            return -1;
        value = value * 10 + (ch - '0');
    }
    return value;
}

namespace {
// The textures are drawn when first loaded, not at start-up.
const bool s_registered = [] {
    // Each sticker gets two entries, one at Draw's default size and one at thumbnail size. The
    // lambdas copy n, since they run long after the loop has ended.
    for (int n = 0; n < PasterSprites::kCount; ++n) {
        holo::Resources::RegisterBuiltInTexture(
            "Paster/Texture/" + PasterSprites::Name(n),
            [n]() -> std::optional<holo::Image> { return PasterSprites::Draw(n); });
        holo::Resources::RegisterBuiltInTexture(
            "Paster/Thumbnail/" + PasterSprites::Name(n), [n]() -> std::optional<holo::Image> {
                return PasterSprites::Draw(n, PasterSprites::kThumbnailSize);
            });
    }
    return true;
}();

// The sprite `spritePrefix` + "Stickers_{n}" over the built-in texture `texturePrefix` + the same.
std::shared_ptr<holo::ui::Sprite> SpriteOf(int n, const std::string& spritePrefix,
                                           const std::string& texturePrefix) {
    if (n < 0 || n >= PasterSprites::kCount)
        return nullptr;
    const std::string name = spritePrefix + PasterSprites::Name(n);
    // The sprite shares the built-in texture; both live until the graphics device goes.
    auto texture = holo::Resources::LoadTexture(texturePrefix + PasterSprites::Name(n));
    if (!texture)
        return nullptr;
    // Weak pointers let this map recognise a texture without keeping it alive.
    static std::map<std::string, std::weak_ptr<holo::Texture2D>> made;
    static holo::GraphicsDevice* hooked = nullptr;
    // A registered sprite is reused only while it belongs to the texture just loaded. If that
    // texture has been replaced, or the old one has expired, a new sprite is made and takes over
    // the name.
    if (auto it = made.find(name); it != made.end() && it->second.lock() == texture)
        if (auto sprite = holo::ui::Sprite::Find(name))
            return sprite;
    // The sprite itself carries the bare name, the same for picture and thumbnail, while the
    // registry uses the prefixed one.
    auto sprite = holo::ui::Sprite::Create(texture, {}, PasterSprites::Name(n));
    holo::ui::Sprite::Register(name, sprite);
    made[name] = texture;
    // The sprites let go of their textures with the device that shows them.
    if (holo::GraphicsDevice* device = holo::GraphicsDevice::Current();
        device && hooked != device) {
        // Remembering the device adds the hook once per device and not once per sprite.
        hooked = device;
        device->AddShutdownHook([] {
            // Registering null under each name drops the registry's hold on the sprite. Clearing
            // both statics afterwards lets a later device start fresh and get its own hook, even
            // if it has the same address.
            for (const auto& [spriteName, unused] : made)
                holo::ui::Sprite::Register(spriteName, nullptr);
            made.clear();
            hooked = nullptr;
        });
    }
    return sprite;
}

}  // namespace

std::shared_ptr<holo::ui::Sprite> PasterSprites::Sprite(int n) {
    return SpriteOf(n, "Paster/Item/", "Paster/Texture/");
}

// The same path serves twice, once as a sprite name and once as a texture name; the two are
// registered separately.
std::shared_ptr<holo::ui::Sprite> PasterSprites::Thumbnail(int n) {
    return SpriteOf(n, "Paster/Thumbnail/", "Paster/Thumbnail/");
}

}  // namespace holostage
