/*
 * Builds textures and meshes from JSON descriptions. DrawTexture checks the size, has DrawLayer
 * paint a float canvas by evaluating one drawing kind per pixel and blending it over what is
 * already there, then copies the canvas into an Image. BuildShape chooses a generator that fills a
 * Builder with vertices and triangles, shifts the result by an offset and moves the arrays into a
 * Mesh. Absent settings take fallbacks, whereas an unknown kind ends the work with a message and
 * no result.
 */
#include "holo/assets/Procedural.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace holo::procedural {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Always returns false so that a caller can report and leave in one statement. The message is
// optional, and error is left untouched on success.
bool Fail(std::string* error, std::string why) {
    if (error) {
        *error = std::move(why);
    }
    return false;
}

float Num(const Json& d, const char* key, float fallback) {
    auto it = d.find(key);
    return (it != d.end() && it->is_number()) ? it->get<float>() : fallback;
}

// A fractional number is accepted and cut towards zero, so 2.9 reads as 2.
int Int(const Json& d, const char* key, int fallback) {
    auto it = d.find(key);
    return (it != d.end() && it->is_number()) ? it->get<int>() : fallback;
}

std::string Str(const Json& d, const char* key, const char* fallback) {
    auto it = d.find(key);
    return (it != d.end() && it->is_string()) ? it->get<std::string>() : fallback;
}

// Needs at least three entries, otherwise the whole fallback is used. An entry that is not a
// number keeps its default, so [1, "x", 0.5] gives (1, 0, 0.5) with alpha 1; entries past the
// fourth are ignored.
Color ToColorValue(const Json& c, Color fallback) {
    if (!c.is_array() || c.size() < 3) {
        return fallback;
    }
    Color out{0, 0, 0, 1};
    for (std::size_t i = 0; i < std::min<std::size_t>(4, c.size()); ++i) {
        if (c[i].is_number()) {
            out[static_cast<int>(i)] = std::clamp(c[i].get<float>(), 0.0f, 1.0f);
        }
    }
    return out;
}

Color ColorOf(const Json& d, const char* key, Color fallback) {
    auto it = d.find(key);
    return it == d.end() ? fallback : ToColorValue(*it, fallback);
}

// Always returns at least two colors, which Ramp and the checker pattern rely on when they index
// the list. No usable list gives {a, b}, and a single color is doubled.
std::vector<Color> ColorsOf(const Json& d, Color a, Color b) {
    std::vector<Color> out;
    auto it = d.find("colors");
    if (it != d.end() && it->is_array()) {
        for (const Json& c : *it) {
            out.push_back(ToColorValue(c, a));
        }
    }
    if (out.empty()) {
        out = {a, b};
    }
    if (out.size() == 1) {
        out.push_back(out.front());
    }
    return out;
}

Vec3 Vec3Of(const Json& d, const char* key, Vec3 fallback) {
    auto it = d.find(key);
    if (it == d.end() || !it->is_array() || it->size() != 3) {
        return fallback;
    }
    return {(*it)[0].get<float>(), (*it)[1].get<float>(), (*it)[2].get<float>()};
}

// Blends colors whose rgb is not premultiplied by alpha, hence the division by the resulting
// alpha. White at alpha 0.5 over opaque black gives alpha 1 and rgb 0.5.
Color Over(const Color& top, const Color& bottom) {
    const float a = top.w + bottom.w * (1.0f - top.w);
    // Two fully transparent colors would otherwise divide by zero.
    if (a <= 0.0f) {
        return {0, 0, 0, 0};
    }
    const Vec3 rgb = (Vec3(top) * top.w + Vec3(bottom) * bottom.w * (1.0f - top.w)) / a;
    return {rgb.x, rgb.y, rgb.z, a};
}

// Spreads the colors evenly over 0 to 1. With three colors, t = 0.75 scales to 1.5 and mixes the
// second and third equally.
Color Ramp(const std::vector<Color>& colors, float t) {
    t = std::clamp(t, 0.0f, 1.0f) * static_cast<float>(colors.size() - 1);
    // Capping the index at size - 2 keeps i + 1 valid at t = 1, where f becomes 1 and the last
    // color comes out exactly. The list must hold at least two colors.
    const auto i = std::min(static_cast<std::size_t>(t), colors.size() - 2);
    const float f = t - static_cast<float>(i);
    return colors[i] * (1.0f - f) + colors[i + 1] * f;
}

// Picks the coordinate a pattern runs along. The diagonal is halved to stay within 0 to 1, and an
// unrecognised direction counts as vertical.
float Along(const std::string& direction, float u, float v) {
    if (direction == "horizontal") {
        return u;
    }
    if (direction == "diagonal") {
        return (u + v) * 0.5f;
    }
    return v;
}

// Mixes in unsigned arithmetic, where overflow wraps in a defined way and negative coordinates
// convert predictably, so the same inputs always give the same value.
std::uint32_t Hash(int x, int y, int seed) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u +
                      static_cast<std::uint32_t>(y) * 668265263u +
                      static_cast<std::uint32_t>(seed) * 2147483647u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

// Gives each integer grid point a fixed value from 0 to 1 through Hash and blends the four points
// around (x, y), so the result also stays within 0 to 1.
float ValueNoise(float x, float y, int seed) {
    // Floor instead of a plain cast keeps the fraction in range below zero: -0.3 lies in cell -1
    // with fraction 0.7.
    const int ix = static_cast<int>(std::floor(x));
    const int iy = static_cast<int>(std::floor(y));
    const float fx = x - static_cast<float>(ix);
    const float fy = y - static_cast<float>(iy);
    auto at = [&](int dx, int dy) {
        return static_cast<float>(Hash(ix + dx, iy + dy, seed) & 0xffff) / 65535.0f;
    };
    // Smoothstep has zero slope at both ends, which hides the grid lines where cells meet. A
    // fraction of 0.25 becomes 0.15625.
    const float sx = fx * fx * (3 - 2 * fx);
    const float sy = fy * fy * (3 - 2 * fy);
    const float top = at(0, 1) * (1 - sx) + at(1, 1) * sx;
    const float bottom = at(0, 0) * (1 - sx) + at(1, 0) * sx;
    return bottom * (1 - sy) + top * sy;
}

// Signed distance to a rounded rectangle centred at the origin (pixels).
float RoundRectDistance(Vec2 p, Vec2 half, float radius) {
    // A larger radius would make the corner circles overlap, so it is limited to the shorter half
    // side.
    radius = std::min({radius, half.x, half.y});
    // Folds the point into one quadrant and measures from the centre of that corner's circle. With
    // half (10, 10) and radius 4, the point (10, 0) gives q = (4, -6) and distance 0, while the
    // corner (10, 10) gives about 1.66, outside the shape. Inside points are negative.
    const Vec2 q = glm::abs(p) - half + Vec2(radius);
    return glm::length(glm::max(q, Vec2(0))) + std::min(std::max(q.x, q.y), 0.0f) - radius;
}

// Holds w * h colors row by row in float, so stacked layers blend before the result is copied to
// an Image.
struct Canvas {
    int w = 0, h = 0;
    std::vector<Color> px;
};

// Paints one description over the whole canvas, or, when it has "layers", each entry in order with
// the first at the bottom. Such a group's own drawing settings are not read, and groups may nest.
// A failure stops at once and can leave the canvas partly painted, which is why DrawTexture
// discards it.
bool DrawLayer(const Json& d, Canvas& c, std::string* error) {
    if (d.contains("layers")) {
        if (!d["layers"].is_array()) {
            return Fail(error, "\"layers\" must be an array");
        }
        for (const Json& layer : d["layers"]) {
            if (!DrawLayer(layer, c, error)) {
                return false;
            }
        }
        return true;
    }
    const std::string kind = Str(d, "draw", "");
    const Color white{1, 1, 1, 1}, black{0, 0, 0, 1};
    const auto colors = ColorsOf(d, white, black);
    const std::string direction = Str(d, "direction", "vertical");
    // At least 1, because the cell size in "bumps" divides by it.
    const int count = std::max(1, Int(d, "count", 8));
    for (int y = 0; y < c.h; ++y) {
        for (int x = 0; x < c.w; ++x) {
            // Samples at pixel centres, so u and v stay strictly between 0 and 1 and a cell index
            // computed from them stays below count.
            const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(c.w);
            const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(c.h);
            Color out;
            if (kind == "solid") {
                out = ColorOf(d, "color", white);
            } else if (kind == "gradient") {
                out = Ramp(colors, Along(direction, u, v));
            } else if (kind == "radial") {
                Vec2 cuv{0.5f, 0.5f};
                if (d.contains("center") && d["center"].is_array() && d["center"].size() == 2) {
                    cuv = {d["center"][0].get<float>(), d["center"][1].get<float>()};
                }
                // The lower limits keep the division finite and the exponent positive. With radius
                // 0.5 and falloff 2, a distance of 0.25 gives t = 0.5 and then 0.25, so the inner
                // color reaches further out. Distance is measured in uv, so the glow becomes an
                // ellipse on a canvas that is not square.
                const float r = std::max(1e-4f, Num(d, "radius", 0.5f));
                float t = std::clamp(glm::length(Vec2(u, v) - cuv) / r, 0.0f, 1.0f);
                t = std::pow(t, std::max(0.01f, Num(d, "falloff", 1.0f)));
                out = ColorOf(d, "inner", white) * (1 - t) + ColorOf(d, "outer", black) * t;
            } else if (kind == "checker") {
                const int cx = static_cast<int>(u * static_cast<float>(count));
                const int cy = static_cast<int>(v * static_cast<float>(count));
                // Uses only the first two colors, by the parity of column plus row; stripes cycle
                // through the full list instead.
                out = colors[static_cast<std::size_t>((cx + cy) % 2)];
            } else if (kind == "stripes") {
                const int band =
                    static_cast<int>(Along(direction, u, v) * static_cast<float>(count));
                out = colors[static_cast<std::size_t>(band) % colors.size()];
            } else if (kind == "frame") {
                // Works in pixels rather than uv, so corner radius and border width are pixel
                // sizes and do not stretch with the canvas.
                const Vec2 half{static_cast<float>(c.w) * 0.5f, static_cast<float>(c.h) * 0.5f};
                const Vec2 p{static_cast<float>(x) + 0.5f - half.x,
                             static_cast<float>(y) + 0.5f - half.y};
                const float dist = RoundRectDistance(p, half, Num(d, "cornerRadius", 0.0f));
                // The border begins where dist reaches -border. With a width of 4, the mix is pure
                // fill at -4.5, half and half at -4 and pure edge color from -3.5 outwards.
                const float border = Num(d, "borderWidth", 0.0f);
                const Color fill = ColorOf(d, "fill", white);
                const Color edge = ColorOf(d, "border", black);
                // One pixel of soft edge on both borders.
                const float inBorder = std::clamp(dist + border + 0.5f, 0.0f, 1.0f);
                // The outermost pixel centres of a straight side lie at distance -0.5 and stay
                // fully opaque, so only the rounded corners fade.
                const float inShape = std::clamp(0.5f - dist, 0.0f, 1.0f);
                out = fill * (1 - inBorder) + edge * inBorder;
                out.w *= inShape;
            } else if (kind == "noise") {
                const float scale = Num(d, "scale", 8.0f);
                const int seed = Int(d, "seed", 1);
                // Each octave has half the strength and twice the frequency of the one before,
                // plus a seed of its own so that the patterns do not line up.
                float n = 0.0f, amp = 0.5f, freq = 1.0f;
                for (int octave = 0; octave < 4; ++octave) {
                    n += amp * ValueNoise(u * scale * freq, v * scale * freq, seed + octave);
                    amp *= 0.5f;
                    freq *= 2.0f;
                }
                // The four strengths 0.5, 0.25, 0.125 and 0.0625 add up to 0.9375; dividing by
                // that restores the full 0 to 1 range.
                out = Ramp(colors, n / 0.9375f);
            } else if (kind == "bumps") {
                const float cell = 1.0f / static_cast<float>(count);
                // Position within the cell, from -0.5 to 0.5 with the bump's centre at 0.
                const float fu = std::fmod(u, cell) / cell - 0.5f;
                const float fv = std::fmod(v, cell) / cell - 0.5f;
                const float r2 = (fu * fu + fv * fv) / 0.16f;  // bump radius 0.4 of a cell
                Vec3 n{0, 0, 1};
                if (r2 < 1.0f) {
                    const float hgt = std::sqrt(1.0f - r2);
                    const float s = Num(d, "strength", 1.0f);
                    // The tilt follows the slope of a dome of height sqrt(1 - r2), and the small
                    // constant keeps it finite at the rim, where hgt nears 0. At fu = 0.2, fv = 0
                    // and strength 1, hgt is about 0.866 and the normal's x about 0.28.
                    n = glm::normalize(Vec3(fu / (0.16f * hgt + 1e-3f) * s * 0.2f,
                                            fv / (0.16f * hgt + 1e-3f) * s * 0.2f, 1.0f));
                }
                // Packs components from -1..1 into 0..1 as a normal map does; the flat area
                // between bumps becomes (0.5, 0.5, 1).
                out = {n.x * 0.5f + 0.5f, n.y * 0.5f + 0.5f, n.z * 0.5f + 0.5f, 1.0f};
            } else {
                return Fail(error, "unknown texture kind \"" + kind + "\"");
            }
            Color& dst = c.px[static_cast<std::size_t>(y) * c.w + x];
            dst = Over(out, dst);
        }
    }
    return true;
}

// --- Shapes ---

struct Builder {
    // These three arrays run in parallel: one index addresses position, normal and uv of the same
    // vertex. Adding through Add keeps them equal in length.
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;
    std::vector<Vec2> uvs;
    std::vector<std::uint32_t> indices;

    // The normal may have any length except zero, since it is normalized here. The returned index
    // is what Tri and Quad expect.
    std::uint32_t Add(Vec3 p, Vec3 n, Vec2 uv) {
        positions.push_back(p);
        normals.push_back(glm::normalize(n));
        uvs.push_back(uv);
        return static_cast<std::uint32_t>(positions.size() - 1);
    }
    // Winds the triangle so that its face normal agrees with its vertex normals: the corners
    // then run clockwise seen from outside, which is a front face in the engine.
    void Tri(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        const Vec3 face = glm::cross(positions[b] - positions[a], positions[c] - positions[a]);
        // The length is twice the triangle's area. One this small has no dependable direction to
        // compare with the normals, so it is dropped, though its vertices remain.
        if (glm::length(face) < 1e-12f) {
            return;
        }
        if (glm::dot(face, normals[a] + normals[b] + normals[c]) < 0) {
            std::swap(b, c);
        }
        indices.insert(indices.end(), {a, b, c});
    }
    // Corners must follow the outline, in either direction: Tri settles the winding, but a crossed
    // order would fold the quad.
    void Quad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        Tri(a, b, c);
        Tri(a, c, d);
    }
};

// One box face: outward normal n, texture right and up as seen from outside.
void BoxFace(Builder& b, Vec3 half, Vec3 n, Vec3 right, Vec3 up) {
    // Multiplying by component picks the half size along each axis. For size (2, 1, 4) and normal
    // +x the face centre is (1, 0, 0), r is (0, 0, 2) and u is (0, 0.5, 0).
    const Vec3 c = n * half;
    const Vec3 r = right * half;
    const Vec3 u = up * half;
    const auto v0 = b.Add(c - r - u, n, {0, 0});
    const auto v1 = b.Add(c + r - u, n, {1, 0});
    const auto v2 = b.Add(c + r + u, n, {1, 1});
    const auto v3 = b.Add(c - r + u, n, {0, 1});
    b.Quad(v0, v1, v2, v3);
}

// Faces share no vertices, giving 24 in all, because each corner needs three different normals for
// hard edges.
void BuildBox(Builder& b, Vec3 size) {
    const Vec3 h = size * 0.5f;
    BoxFace(b, h, {0, 0, -1}, {1, 0, 0}, {0, 1, 0});
    BoxFace(b, h, {0, 0, 1}, {-1, 0, 0}, {0, 1, 0});
    BoxFace(b, h, {1, 0, 0}, {0, 0, 1}, {0, 1, 0});
    BoxFace(b, h, {-1, 0, 0}, {0, 0, -1}, {0, 1, 0});
    BoxFace(b, h, {0, 1, 0}, {1, 0, 0}, {0, 0, 1});
    BoxFace(b, h, {0, -1, 0}, {1, 0, 0}, {0, 0, -1});
}

// Lays a grid of rings from the bottom pole to the top, starting at -z and turning towards +x. The
// last column repeats the first position with u = 1; sharing those vertices would squeeze the
// whole texture backwards into the final strip.
void BuildSphere(Builder& b, float radius, int segments, int rings) {
    std::vector<std::uint32_t> grid;
    for (int i = 0; i <= rings; ++i) {
        const float lat = kPi * static_cast<float>(i) / static_cast<float>(rings) - kPi / 2;
        for (int j = 0; j <= segments; ++j) {
            const float lon = 2 * kPi * static_cast<float>(j) / static_cast<float>(segments);
            const Vec3 n{std::cos(lat) * std::sin(lon), std::sin(lat),
                         -std::cos(lat) * std::cos(lon)};
            grid.push_back(b.Add(n * radius, n,
                                 {static_cast<float>(j) / static_cast<float>(segments),
                                  static_cast<float>(i) / static_cast<float>(rings)}));
        }
    }
    const int row = segments + 1;
    for (int i = 0; i < rings; ++i) {
        for (int j = 0; j < segments; ++j) {
            // With 24 segments a row has 25 entries, so the cell at i = 1, j = 2 joins 27, 28, 53
            // and 52.
            const auto a = grid[i * row + j], c = grid[(i + 1) * row + j + 1];
            b.Quad(a, grid[i * row + j + 1], c, grid[(i + 1) * row + j]);
        }
    }
}

// A fan around a centre vertex, with its own ring because the side's vertices carry different
// normals. Tri orients it from ny, so the same loop serves top and bottom.
void BuildCap(Builder& b, float radius, float y, float ny, int segments) {
    const auto centre = b.Add({0, y, 0}, {0, ny, 0}, {0.5f, 0.5f});
    std::vector<std::uint32_t> ring;
    for (int j = 0; j <= segments; ++j) {
        const float a = 2 * kPi * static_cast<float>(j) / static_cast<float>(segments);
        ring.push_back(b.Add({radius * std::cos(a), y, radius * std::sin(a)}, {0, ny, 0},
                             {0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a)}));
    }
    for (int j = 0; j < segments; ++j) {
        b.Tri(centre, ring[j], ring[j + 1]);
    }
}

// Side of a cylinder (topRadius == radius) or cone (topRadius 0), axis y, centred.
void BuildSide(Builder& b, float radius, float topRadius, float height, int segments) {
    // Tilts the normals to stand square on the side line, so height must not be zero. A cylinder
    // gives 0; a cone with radius 0.5 and height 1 gives 0.5, and (1, 0.5) is perpendicular to the
    // side's (-0.5, 1).
    const float slope = (radius - topRadius) / height;
    std::vector<std::uint32_t> bottom, top;
    for (int j = 0; j <= segments; ++j) {
        const float a = 2 * kPi * static_cast<float>(j) / static_cast<float>(segments);
        const Vec3 dir{std::cos(a), 0, std::sin(a)};
        const Vec3 n = glm::normalize(Vec3(dir.x, slope, dir.z));
        const float u = static_cast<float>(j) / static_cast<float>(segments);
        bottom.push_back(b.Add(dir * radius + Vec3(0, -height / 2, 0), n, {u, 0}));
        // A cone's tip gets its own vertex per segment so its normals stay smooth.
        top.push_back(b.Add(dir * topRadius + Vec3(0, height / 2, 0), n, {u, 1}));
    }
    for (int j = 0; j < segments; ++j) {
        // At a cone's tip both top corners coincide, so one triangle per segment is enough.
        if (topRadius > 0) {
            b.Quad(bottom[j], bottom[j + 1], top[j + 1], top[j]);
        } else {
            b.Tri(bottom[j], bottom[j + 1], top[j]);
        }
    }
}

// The outer loop goes around the ring and the inner one around the tube, whose centre lies at dir
// * radius. Both directions repeat their first vertices at the end so that u and v can reach 1.
void BuildTorus(Builder& b, float radius, float tube, int segments, int sides) {
    std::vector<std::uint32_t> grid;
    for (int i = 0; i <= segments; ++i) {
        const float a = 2 * kPi * static_cast<float>(i) / static_cast<float>(segments);
        const Vec3 dir{std::cos(a), 0, std::sin(a)};
        for (int j = 0; j <= sides; ++j) {
            const float t = 2 * kPi * static_cast<float>(j) / static_cast<float>(sides);
            const Vec3 n = dir * std::cos(t) + Vec3(0, std::sin(t), 0);
            grid.push_back(b.Add(dir * radius + n * tube, n,
                                 {static_cast<float>(i) / static_cast<float>(segments),
                                  static_cast<float>(j) / static_cast<float>(sides)}));
        }
    }
    const int row = sides + 1;
    for (int i = 0; i < segments; ++i) {
        for (int j = 0; j < sides; ++j) {
            b.Quad(grid[i * row + j], grid[(i + 1) * row + j], grid[(i + 1) * row + j + 1],
                   grid[i * row + j + 1]);
        }
    }
}

// Outline of a rounded rectangle, counter-clockwise in the xy plane.
std::vector<Vec2> RoundRectOutline(float w, float h, float r, int segments) {
    // At the upper limit neighbouring arcs meet, so the outline may contain points that
    // practically coincide; BuildPlate skips the empty edges this creates.
    r = std::clamp(r, 0.0f, std::min(w, h) / 2);
    std::vector<Vec2> pts;
    const Vec2 centres[4] = {{w / 2 - r, h / 2 - r},
                             {-w / 2 + r, h / 2 - r},
                             {-w / 2 + r, -h / 2 + r},
                             {w / 2 - r, -h / 2 + r}};
    for (int k = 0; k < 4; ++k) {
        for (int s = 0; s <= segments; ++s) {
            const float a =
                kPi / 2 *
                (static_cast<float>(k) + static_cast<float>(s) / static_cast<float>(segments));
            pts.push_back(centres[k] + r * Vec2(std::cos(a), std::sin(a)));
            // Without rounding, all points of a corner would be the same, so one is kept. The
            // outline then has 4 points, against 28 with 6 segments.
            if (r == 0) {
                break;
            }
        }
    }
    return pts;
}

void BuildPlate(Builder& b, float w, float h, float depth, float radius, int segments) {
    const auto outline = RoundRectOutline(w, h, radius, std::max(1, segments));
    for (float side : {-1.0f, 1.0f}) {
        const float z = side * depth / 2;
        const Vec3 n{0, 0, side};
        // The back reads the right way round from behind.
        auto uvOf = [&](Vec2 p) {
            return Vec2(0.5f - side * p.x / w, 0.5f + p.y / h);
        };
        const auto centre = b.Add({0, 0, z}, n, uvOf({0, 0}));
        std::vector<std::uint32_t> ring;
        for (Vec2 p : outline) {
            ring.push_back(b.Add({p.x, p.y, z}, n, uvOf(p)));
        }
        // A fan from the centre covers the face because the outline is convex; the modulo closes
        // it, as the outline does not repeat its first point.
        for (std::size_t i = 0; i < ring.size(); ++i) {
            b.Tri(centre, ring[i], ring[(i + 1) % ring.size()]);
        }
    }
    // The total length is needed first so that u on the rim can run from 0 to 1 in proportion to
    // distance travelled.
    float perimeter = 0;
    for (std::size_t i = 0; i < outline.size(); ++i) {
        perimeter += glm::length(outline[(i + 1) % outline.size()] - outline[i]);
    }
    float run = 0;
    for (std::size_t i = 0; i < outline.size(); ++i) {
        const Vec2 p0 = outline[i], p1 = outline[(i + 1) % outline.size()];
        const Vec2 edge = p1 - p0;
        const float len = glm::length(edge);
        // An edge without length has no direction, and normalizing it would give invalid normals.
        if (len < 1e-6f) {
            continue;
        }
        // Turning the edge a quarter clockwise points outwards on a counter-clockwise outline: the
        // right side runs along (0, 1) and gets (1, 0). Each edge has its own four vertices, so
        // the rim is shaded in flat facets.
        const Vec3 n = glm::normalize(Vec3(edge.y, -edge.x, 0));
        const float u0 = run / perimeter, u1 = (run + len) / perimeter;
        run += len;
        const auto a = b.Add({p0.x, p0.y, -depth / 2}, n, {u0, 0});
        const auto c = b.Add({p1.x, p1.y, -depth / 2}, n, {u1, 0});
        const auto d = b.Add({p1.x, p1.y, depth / 2}, n, {u1, 1});
        const auto e = b.Add({p0.x, p0.y, depth / 2}, n, {u0, 1});
        b.Quad(a, c, d, e);
    }
}

}  // namespace

std::optional<Image> DrawTexture(const Json& description, std::string* error) {
    if (!description.is_object()) {
        Fail(error, "a texture description must be an object");
        return std::nullopt;
    }
    // A whole number means a square and a pair means width and height; other forms keep 64 by 64.
    // Only the top-level size counts, since DrawLayer never reads one.
    int w = 64, h = 64;
    if (auto it = description.find("size"); it != description.end()) {
        if (it->is_number_integer()) {
            w = h = it->get<int>();
        } else if (it->is_array() && it->size() == 2) {
            w = (*it)[0].get<int>();
            h = (*it)[1].get<int>();
        }
    }
    // Has to come before the canvas is allocated, because the pixel count is computed from these
    // values.
    if (w < 1 || h < 1 || w > 4096 || h > 4096) {
        Fail(error, "texture size out of range");
        return std::nullopt;
    }
    // Starts fully transparent, so areas that no layer covers keep alpha 0.
    Canvas canvas{w, h, std::vector<Color>(static_cast<std::size_t>(w) * h, Color(0))};
    if (!DrawLayer(description, canvas, error)) {
        return std::nullopt;
    }
    Image image(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            image.SetPixel(x, y, canvas.px[static_cast<std::size_t>(y) * w + x]);
        }
    }
    return image;
}

std::shared_ptr<Mesh> BuildShape(const Json& d, std::string* error) {
    if (!d.is_object()) {
        Fail(error, "a shape description must be an object");
        return nullptr;
    }
    const std::string kind = Str(d, "shape", "");
    // Three is the fewest segments that enclose an area, and the upper limit bounds the vertex
    // count. The plate reads the same key again with its own default and range, because there it
    // counts steps per corner.
    const int segments = std::clamp(Int(d, "segments", 24), 3, 256);
    Builder b;
    if (kind == "box") {
        BuildBox(b, Vec3Of(d, "size", Vec3(1)));
    } else if (kind == "quad") {
        const float w = Num(d, "width", 1), h = Num(d, "height", 1);
        // With a half depth of 0 the box face collapses onto z = 0, leaving a single face towards
        // -z. The disc below faces the same way.
        BoxFace(b, {w / 2, h / 2, 0}, {0, 0, -1}, {1, 0, 0}, {0, 1, 0});
    } else if (kind == "disc") {
        const float r = Num(d, "radius", 0.5f);
        const auto centre = b.Add({0, 0, 0}, {0, 0, -1}, {0.5f, 0.5f});
        std::vector<std::uint32_t> ring;
        for (int j = 0; j <= segments; ++j) {
            const float a = 2 * kPi * static_cast<float>(j) / static_cast<float>(segments);
            ring.push_back(b.Add({r * std::cos(a), r * std::sin(a), 0}, {0, 0, -1},
                                 {0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a)}));
        }
        for (int j = 0; j < segments; ++j) {
            b.Tri(centre, ring[j], ring[j + 1]);
        }
    } else if (kind == "sphere") {
        // Rings default to half the segments, so 24 gives 12; with 3 segments the result 1 is
        // raised to 2.
        BuildSphere(b, Num(d, "radius", 0.5f), segments,
                    std::clamp(Int(d, "rings", segments / 2), 2, 256));
    } else if (kind == "cylinder" || kind == "cone") {
        const float r = Num(d, "radius", 0.5f), h = Num(d, "height", 1);
        const float top = kind == "cone" ? 0.0f : r;
        BuildSide(b, r, top, h, segments);
        BuildCap(b, r, -h / 2, -1, segments);
        // A cone ends in a point and needs only the bottom cap.
        if (top > 0) {
            BuildCap(b, r, h / 2, 1, segments);
        }
    } else if (kind == "torus") {
        BuildTorus(b, Num(d, "radius", 0.5f), Num(d, "tube", 0.15f), segments,
                   std::clamp(Int(d, "sides", 12), 3, 256));
    } else if (kind == "plate") {
        BuildPlate(b, Num(d, "width", 1), Num(d, "height", 0.5f), Num(d, "depth", 0.1f),
                   Num(d, "cornerRadius", 0.1f), std::clamp(Int(d, "segments", 6), 1, 64));
    } else {
        Fail(error, "unknown shape \"" + kind + "\"");
        return nullptr;
    }
    // Applied to positions only, since moving a shape does not change its normals. It has to
    // happen before the arrays are moved into the mesh.
    const Vec3 offset = Vec3Of(d, "offset", Vec3(0));
    for (Vec3& p : b.positions) {
        p += offset;
    }
    // Without a "name" the mesh is called after its shape kind.
    auto mesh = std::make_shared<Mesh>(Str(d, "name", kind.c_str()));
    mesh->SetVertices(std::move(b.positions));
    mesh->SetNormals(std::move(b.normals));
    mesh->SetUvs(std::move(b.uvs));
    mesh->SetTriangles(std::move(b.indices), 0);
    mesh->RecalculateBounds();
    return mesh;
}

}  // namespace holo::procedural
