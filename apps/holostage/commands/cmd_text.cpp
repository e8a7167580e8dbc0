// `holostage text "STRING" [--font N] [--size PX] [--3d] --out FILE.png|FILE.glb`: renders a
// string with the system's own text stack, the one every screen uses: bidirectional order,
// shaping per script run, fallback to the installed fonts by coverage. A PNG is the 2D layout
// (dark letters on white, colour emoji in colour); a glb is the 3D text's solid letters.
//
// The glb uses glTF's right-handed, y-up frame with the letters' fronts towards +z, so viewers
// show the text face on and reading the right way.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <variant>

#include <tiny_gltf.h>

#include <holo/render/Image.h>
#include <holo/render/Material.h>
#include <holo/render/MeshFilter.h>
#include <holo/text/FontLibrary.h>
#include <holo/text/TextLayout.h>
#include <holo/text/TextMeshGenerator.h>

#include "Command.h"
#include "commands/GlbFile.h"

namespace holostage::app {
namespace {

namespace fs = std::filesystem;
using holo::Vec2;
using holo::Vec3;

constexpr const char* kUsage =
    "usage: holostage text STRING [--font N] [--size PX] [--3d] --out FILE.png|FILE.glb\n"
    "  --font N   one of the selectable fonts, 0.. (default 0), as labels and 3D texts use\n"
    "  --size PX  the letters' size in pixels for a PNG (default 96)\n"
    "  --3d       the 3D text's solid letters (the output must be a .glb)\n"
    "  Lines break at \\n. Right-to-left scripts read right to left; characters the chosen\n"
    "  font lacks come from the installed fonts that have them.\n";

// The largest picture written (16384 x 4096).
constexpr double kMaxPixels = 64.0 * 1024 * 1024;

struct Options {
    std::string text;
    // Kept apart from text so that an empty STRING still counts as given.
    bool hasText = false;
    fs::path out;
    // Parse only checks for 0 to 99; Text compares it with the number of fonts the library really
    // has.
    int font = 0;
    int size = 96;
    bool solid = false;
};

std::string LowerExtension(const fs::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

// "\n" written as two characters on a command line is a line break.
std::string Unescape(const std::string& text) {
    // Only a backslash followed by n is replaced, so four typed characters such as a, backslash,
    // n, b become three. Any other backslash, including one at the very end, stays as typed.
    // Stepping i past the n keeps that letter out of the result.
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::variant<Options, int> Parse(std::span<const std::string> args) {
    Options o;
    for (CommandArgs a("text", args); a.Next();) {
        // Shared by the numeric options: returns 0 to go on, or the exit code to hand back. "96px"
        // and "9.5" are refused because ptr stops before the end, and a number too large for an
        // int is caught by ec.
        auto integer = [&](int& value, int min, int max, const char* what) {
            const std::string option = a.Arg();
            const std::string* v = a.Value(what);
            if (!v)
                return a.Error();
            const char* end = v->data() + v->size();
            const auto [ptr, ec] = std::from_chars(v->data(), end, value);
            if (ec != std::errc() || ptr != end || value < min || value > max)
                return a.Error(option + " needs a whole number from " + std::to_string(min) +
                               " to " + std::to_string(max));
            return 0;
        };
        if (a.Is("--font")) {
            if (const int rc = integer(o.font, 0, 99, "a font number"))
                return rc;
        } else if (a.Is("--size")) {
            if (const int rc = integer(o.size, 4, 1024, "a size in pixels"))
                return rc;
        } else if (a.Is("--3d")) {
            o.solid = true;
        } else if (a.Is("--out")) {
            const std::string* v = a.Value("a file name");
            if (!v)
                return a.Error();
            o.out = *v;
        } else if (a.IsOption() || o.hasText) {
            return a.Unknown();
        } else {
            o.text = Unescape(a.Arg());
            o.hasText = true;
        }
    }
    if (!o.hasText)
        return Missing("text", "STRING");
    if (o.out.empty())
        return Missing("text", "--out FILE.png|FILE.glb");
    // The extension and --3d have to agree: without --3d a .glb is refused, and with it a .png is.
    // Text can then choose the writer by solid alone.
    const std::string ext = LowerExtension(o.out);
    if (o.solid && ext != ".glb")
        return UsageError("text", "--3d writes a .glb");
    if (!o.solid && ext != ".png")
        return UsageError("text", "the output must end in .png (or .glb with --3d)");
    return o;
}

// --- PNG ---

// False with `why` set when the picture cannot be made or written.
bool WritePng(const Options& o, const holo::Font& font, const fs::path& out, std::string& why) {
    holo::FontLibrary& fonts = holo::FontLibrary::Default();
    holo::TextSettings s;
    s.font = &font;
    s.size = static_cast<float>(o.size);
    s.wrap = false;
    s.richText = false;
    s.color = holo::Color(0.08f, 0.08f, 0.1f, 1.0f);
    const Vec2 need = holo::MeasureText(o.text, s);
    // Room around the letters, a quarter of the size but at least 8 pixels: 24 for the default 96,
    // and 8 for a size of 20. Parts of a glyph that reach a little past the measured box land here
    // instead of being cut off.
    const int pad = std::max(8, o.size / 4);
    // Rounded up so that a fraction keeps its pixel: a measured width of 300.2 with a padding of
    // 24 gives 301 + 48 = 349.
    const int width = std::max(1, static_cast<int>(std::ceil(need.x)) + 2 * pad);
    const int height = std::max(1, static_cast<int>(std::ceil(need.y)) + 2 * pad);
    // Multiplied as double because the product of two ints could overflow, and tested before the
    // picture is allocated.
    if (static_cast<double>(width) * height > kMaxPixels) {
        why = "the picture would be " + std::to_string(width) + " x " + std::to_string(height) +
              " pixels; use a smaller --size or fewer characters a line";
        return false;
    }
    const holo::Rect rect{static_cast<float>(pad), static_cast<float>(pad), need.x + 1, need.y};
    // With the atlas passed in, the quads refer to its pages, so the layout has to come before the
    // pages are read below.
    const holo::TextLayoutResult r = holo::LayoutText(o.text, s, rect, &fonts.Atlas());

    // Quads are pixel-aligned at raster scale 1: each atlas texel lands on one pixel.
    holo::GlyphAtlas& atlas = fonts.Atlas();
    holo::Image image(width, height, holo::Rgba8{255, 255, 255, 255});
    const int page = atlas.PageSize();
    for (const holo::GlyphQuad& q : r.quads) {
        // Rounded rather than cut off: a position that comes out as 255.9998 in floating point
        // means 256, and truncation would shift the glyph by a pixel.
        const int x0 = static_cast<int>(std::lround(q.min.x));
        const int y0 = static_cast<int>(std::lround(q.min.y));
        const int w = static_cast<int>(std::lround(q.max.x - q.min.x));
        const int h = static_cast<int>(std::lround(q.max.y - q.min.y));
        // Texture coordinates run from 0 to 1 over the page, so 0.25 on a page 1024 texels wide is
        // texel 256.
        const int u0 = static_cast<int>(std::lround(q.uvMin.x * page));
        const int v0 = static_cast<int>(std::lround(q.uvMin.y * page));
        const auto& pixels = atlas.PagePixels(q.page);
        const bool color = atlas.PageIsColor(q.page);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const int px = x0 + x, py = y0 + y;
                if (px < 0 || py < 0 || px >= width || py >= height)
                    continue;
                // Row times page width plus column, widened to size_t before the multiplication.
                // It counts texels, not bytes: a colour page holds four bytes for each, the others
                // one byte of coverage.
                const size_t texel = static_cast<size_t>(v0 + y) * page + u0 + x;
                holo::Color src = q.color;
                float a = 0;
                if (color) {
                    const uint8_t* p = pixels.data() + texel * 4;
                    // A colour glyph brings its own colour, so the text colour taken from the quad
                    // is replaced.
                    src = holo::Color(p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, 1.0f);
                    a = p[3] / 255.0f;
                } else {
                    a = pixels[texel] / 255.0f;
                }
                if (a <= 0)
                    continue;
                const holo::Color dst = image.GetPixel(px, py);
                // Covers the old pixel in proportion to a: with a of 0.5, a red of 0.08 over white
                // gives 0.54. The source alpha is set to 1, so the picture stays opaque, and where
                // quads overlap the later one lies on top.
                image.SetPixel(px, py, glm::mix(dst, holo::Color(holo::Vec3(src), 1.0f), a));
            }
        }
    }
    if (!holo::SavePng(image, out)) {
        why = "cannot write " + out.string();
        return false;
    }
    return true;
}

// --- glb ---

// All letters in one mesh: primitive 0 the faces, 1 the side walls, each with its material.
// Engine coordinates are left-handed with fronts towards -z; negating z gives glTF's frame
// with fronts towards +z, and the triangles are listed in reverse to stay front-facing.
bool WriteGlb(const holo::Node& text, const std::string& name, const fs::path& out) {
    // Shared by the letters, whose vertices and normals are appended mesh by mesh; a mesh without
    // one normal per vertex would put the two lists out of step.
    std::vector<Vec3> positions, normals;
    std::vector<uint32_t> faces, walls;
    for (const auto& child : text.Children()) {
        const holo::MeshFilter* filter = child->GetComponent<holo::MeshFilter>();
        if (!filter || !filter->sharedMesh())
            continue;
        const holo::Mesh& mesh = *filter->sharedMesh();
        // Only the letter's position is applied; a rotation or scale on the child would have no
        // effect on the file.
        const Vec3 at = child->LocalPosition();
        const uint32_t base = static_cast<uint32_t>(positions.size());
        for (const Vec3& p : mesh.Vertices())
            positions.push_back({p.x + at.x, p.y + at.y, -(p.z + at.z)});
        for (const Vec3& n : mesh.Normals()) normals.push_back({n.x, n.y, -n.z});
        for (int sub = 0; sub < 2; ++sub) {
            if (sub >= mesh.SubMeshCount())
                continue;
            const std::vector<uint32_t>& tris = mesh.Triangles(sub);
            auto& into = sub == 0 ? faces : walls;
            for (size_t t = 0; t + 2 < tris.size(); t += 3) {
                // The mirroring in z reverses the winding, and swapping the last two corners
                // restores it: with base 8, the triangle 0, 1, 2 becomes 8, 10, 9.
                into.push_back(base + tris[t]);
                into.push_back(base + tris[t + 2]);
                into.push_back(base + tris[t + 1]);
            }
        }
    }
    // glTF needs as many normals as positions in a primitive, and without vertices there is
    // nothing to write. The caller reports both cases as a failed write.
    if (positions.empty() || normals.size() != positions.size())
        return false;

    GlbFile glb("holostage text");
    // Both primitives share these two and differ only in their indices and material.
    const int position = glb.AddPositions(positions);
    const int normal = glb.AddVectors(normals);
    tinygltf::Mesh mesh;
    mesh.name = name;
    const holo::TextMeshSettings& defaults = holo::TextMeshGenerator::Default().Defaults();
    // The colours come from the generator's defaults, not from the node passed in. They fit the
    // letters because Text builds them from a copy of the same defaults with only the font
    // changed.
    const holo::Color colors[2] = {defaults.material->GetColor("_Color"),
                                   defaults.edgeMaterial->GetColor("_Color")};
    const char* names[2] = {"TextFace", "TextEdge"};
    auto& materials = glb.Model().materials;
    for (int sub = 0; sub < 2; ++sub) {
        const auto& indices = sub == 0 ? faces : walls;
        if (indices.empty())
            continue;
        tinygltf::Primitive primitive;
        primitive.mode = TINYGLTF_MODE_TRIANGLES;
        primitive.attributes["POSITION"] = position;
        primitive.attributes["NORMAL"] = normal;
        primitive.indices = glb.AddIndices(indices);
        tinygltf::Material material;
        material.name = names[sub];
        material.pbrMetallicRoughness.baseColorFactor = {colors[sub].x, colors[sub].y,
                                                         colors[sub].z, 1.0};
        material.pbrMetallicRoughness.metallicFactor = 0.0;
        material.pbrMetallicRoughness.roughnessFactor = 0.65;
        materials.push_back(material);
        // Taken from the list's size rather than from sub, because an empty group is skipped
        // together with its material: without faces the walls' material is number 0, not 1.
        primitive.material = static_cast<int>(materials.size()) - 1;
        mesh.primitives.push_back(primitive);
    }
    return glb.Write(std::move(mesh), out);
}

int Text(std::span<const std::string> args) {
    auto parsed = Parse(args);
    if (const int* rc = std::get_if<int>(&parsed))
        return *rc;
    const Options& o = std::get<Options>(parsed);
    holo::FontLibrary& fonts = holo::FontLibrary::Default();
    if (o.font >= fonts.IndexedCount())
        return UsageError("text", "--font must be below " + std::to_string(fonts.IndexedCount()));
    const holo::Font* font = fonts.GetIndexed(o.font);
    // A number within the count can still have no font behind it.
    if (!font)
        return Failure("text", "font " + std::to_string(o.font) +
                                   " has no usable face (see the log; HOLO_FONT_DIRS)");
    if (o.solid) {
        holo::TextMeshSettings settings = holo::TextMeshGenerator::Default().Defaults();
        settings.fontIndex = o.font;
        const std::unique_ptr<holo::Node> text =
            holo::TextMeshGenerator::Default().Build(o.text, settings);
        // Covers a failed build as well as a string that yields no letter, so WriteGlb starts with
        // at least one child.
        if (!text || text->ChildCount() == 0)
            return Failure("text", "the text has no visible letters");
        if (!WriteGlb(*text, "Text", o.out))
            return Failure("text", "cannot write " + o.out.string());
    } else if (std::string why; !WritePng(o, *font, o.out, why)) {
        return Failure("text", why);
    }
    std::printf("%s\n", o.out.string().c_str());
    return 0;
}

}  // namespace

HOLO_COMMAND("text", "render a string with the system's text stack to a PNG or a 3D glb", kUsage,
             Text);

}  // namespace holostage::app
