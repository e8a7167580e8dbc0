// `holostage relief PICTURE [--depth D] [--threshold T] [--merge D] [--plane] --out FILE`:
// turns a picture with transparency into a relief mesh and writes it as a binary glTF (.glb)
// or a Wavefront OBJ (.obj, with its .mtl and the picture as .texture.png beside it).
//
// The mesh keeps the picture's proportions, its longest side 1 unit. Files use the right-handed,
// y-up frame of glTF and OBJ with the picture's front towards +z, so viewers show it face on.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <variant>

#include <tiny_gltf.h>

#include <holo/assets/Resources.h>
#include <holo/core/Log.h>
#include <holo/render/Image.h>
#include <holo/render/MeshFilter.h>

#include <holo/assets/Resources.h>

#include "Command.h"
#include "commands/GlbFile.h"
#include "bridge/Deployment.h"
#include "relief/ReliefForge.h"
#include "relief/ReliefForgeData.h"

namespace holostage::app {
namespace {

namespace fs = std::filesystem;
using holo::Vec2;
using holo::Vec3;

constexpr const char* kUsage =
    "usage: holostage relief PICTURE.png [--depth D] [--threshold T] [--merge D] [--plane] "
    "--out FILE.glb|FILE.obj\n"
    "  --depth D      thickness, the longest side being 1 (default 0.1)\n"
    "  --threshold T  alpha from which a pixel is solid, 0..255 (default 175)\n"
    "  --merge D      join outline steps shorter than D pixels\n"
    "  --plane        a flat picture with side walls and a back instead of a relief\n";

// Filled by Parse and read by RunRelief. picture and out stay empty until given, and an empty path
// is how Parse notices that a required argument is missing.
struct Options {
    fs::path picture;
    fs::path out;
    float depth = 0.1f;
    float threshold = 175.0f;
    // A negative value means the option was not given. Parse accepts only 0 and up, so -1 cannot
    // come from the command line, and --merge 0 still turns merging on, with distance 0.
    float merge = -1.0f;
    bool plane = false;
};

// Accepts the text only if from_chars consumes all of it: "0.1" passes, while "0.1x", "+1" and an
// empty string fail. from_chars also reads "inf" and "nan", so isfinite turns those away; a NaN
// would slip through the range check in Parse, where both comparisons with it are false. value may
// already be overwritten when false comes back.
bool ParseFloat(const std::string& text, float& value) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && std::isfinite(value);
}

std::string LowerExtension(const fs::path& path) {
    std::string ext = path.extension().string();
    // tolower is defined only for values that fit an unsigned char, so the lambda takes one; a
    // plain char holding a byte of a non-ASCII name could be negative.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

// The options, or the exit code of a usage mistake (already reported).
std::variant<Options, int> Parse(std::span<const std::string> args) {
    Options o;
    for (CommandArgs a("relief", args); a.Next();) {
        // Reads the current option's number into value and returns 0 to go on, or the exit code to
        // hand back. Both bounds are inclusive, and a missing value takes the same path as a bad
        // one.
        auto number = [&](float& value, float min, float max) {
            const std::string option = a.Arg();
            const std::string* v = a.Value("a number");
            if (!v || !ParseFloat(*v, value) || value < min || value > max) {
                char text[128];
                std::snprintf(text, sizeof text, "%s needs a number from %g to %g", option.c_str(),
                              min, max);
                return a.Error(text);
            }
            return 0;
        };
        if (a.Is("--depth")) {
            if (const int rc = number(o.depth, 1e-4f, 100.0f))
                return rc;
        } else if (a.Is("--threshold")) {
            if (const int rc = number(o.threshold, 0.0f, 255.0f))
                return rc;
        } else if (a.Is("--merge")) {
            if (const int rc = number(o.merge, 0.0f, 1e6f))
                return rc;
        } else if (a.Is("--plane")) {
            o.plane = true;
        } else if (a.Is("--out")) {
            const std::string* v = a.Value("a file name");
            if (!v)
                return a.Error();
            o.out = *v;
        } else if (a.IsOption() || !o.picture.empty()) {
            return a.Unknown();
        } else {
            o.picture = a.Arg();
        }
    }
    if (o.picture.empty())
        return Missing("relief", "PICTURE.png");
    if (o.out.empty())
        return Missing("relief", "--out FILE.glb|FILE.obj");
    // Lowered so that FILE.GLB is accepted too. RunRelief picks the writer by the same extension
    // and treats whatever is not .glb as OBJ, so a new format has to be added in both places.
    const std::string ext = LowerExtension(o.out);
    if (ext != ".glb" && ext != ".obj")
        return UsageError("relief", "the output must end in .glb or .obj");
    return o;
}

// Every mesh of the node and its children in the files' right-handed frame, front towards +z.
// The relief builder puts the picture's front on the engine's +z side (pixel column 0 at +x,
// so it reads from +z); the engine-to-file mapping negates z, and a half turn about y brings
// that front round to +z: together x is negated. Importers then show the front to a camera
// that looks along the engine's +z, unmirrored. Front faces that wind clockwise in the engine
// are listed anticlockwise. v = 0 at the bottom.
struct Geometry {
    // positions, normals and uvs run in parallel, one entry per vertex, and indices address all
    // three. Append keeps them equal in length by filling in what a mesh lacks; WriteObj depends
    // on this when it writes one number for all three.
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;
    std::vector<Vec2> uvs;
    std::vector<uint32_t> indices;
};

void Append(Geometry& g, const holo::Mesh& mesh, const holo::Mat4& toNode) {
    const uint32_t base = static_cast<uint32_t>(g.positions.size());
    // The inverse transpose keeps normals perpendicular under uneven scale. With scale (2, 1, 1)
    // the surface direction (1, -1, 0) becomes (2, -1, 0) and the normal (1, 1, 0) becomes (0.5,
    // 1, 0), whose dot product with it is still 0; the plain matrix would give (2, 1, 0) and a
    // product of 3.
    const holo::Mat3 normalMatrix = glm::transpose(glm::inverse(holo::Mat3(toNode)));
    const auto& normals = mesh.Normals();
    const auto& uvs = mesh.Uvs();
    for (std::size_t i = 0; i < mesh.VertexCount(); ++i) {
        const Vec3 p = Vec3(toNode * holo::Vec4(mesh.Vertices()[i], 1.0f));
        const Vec3 n =
            i < normals.size() ? glm::normalize(normalMatrix * normals[i]) : Vec3(0, 0, 1);
        // A corner at (0.5, 0.2, 0.05) lands at (-0.5, 0.2, 0.05), so pixel column 0 is on the
        // left for a viewer on the +z side. The normal has to be mirrored the same way as its
        // position.
        g.positions.emplace_back(-p.x, p.y, p.z);
        g.normals.emplace_back(-n.x, n.y, n.z);
        g.uvs.push_back(i < uvs.size() ? uvs[i] : Vec2(0.0f));
    }
    const std::vector<uint32_t> triangles = mesh.AllTriangles();
    // Mirroring one axis reverses the winding, so the last two corners are swapped: with base 10,
    // the triangle 0, 1, 2 is stored as 10, 12, 11. Testing t + 2 avoids the wrap-around that
    // size() - 2 would have on an empty list.
    for (std::size_t t = 0; t + 2 < triangles.size(); t += 3)
        g.indices.insert(g.indices.end(),
                         {base + triangles[t], base + triangles[t + 2], base + triangles[t + 1]});
}

// Direct children get their local transform, while the node's own mesh is taken as it is and the
// node's own transform is not applied. Deeper descendants are not visited. Without any mesh the
// result is empty, which RunRelief detects by the index list.
Geometry Collect(const holo::Node& node) {
    Geometry g;
    if (auto* filter = node.GetComponent<holo::MeshFilter>(); filter && filter->sharedMesh())
        Append(g, *filter->sharedMesh(), holo::Mat4(1.0f));
    for (const auto& child : node.Children()) {
        auto* filter = child->GetComponent<holo::MeshFilter>();
        if (!filter || !filter->sharedMesh())
            continue;
        Append(g, *filter->sharedMesh(),
               holo::TRS(child->LocalPosition(), child->LocalRotation(), child->LocalScale()));
    }
    return g;
}

// --- glb ---

bool WriteGlb(const Geometry& g, const std::vector<uint8_t>& png, const std::string& name,
              const fs::path& out) {
    GlbFile glb("holostage relief");
    std::vector<Vec2> uvs;
    uvs.reserve(g.uvs.size());
    // glTF counts v from the top of the picture while Geometry counts from the bottom, so 0.25
    // becomes 0.75. WriteObj writes the uvs unchanged, as OBJ counts from the bottom too.
    for (const Vec2& uv : g.uvs) uvs.emplace_back(uv.x, 1.0f - uv.y);

    tinygltf::Primitive primitive;
    primitive.mode = TINYGLTF_MODE_TRIANGLES;
    primitive.attributes["POSITION"] = glb.AddPositions(g.positions);
    primitive.attributes["NORMAL"] = glb.AddVectors(g.normals);
    primitive.attributes["TEXCOORD_0"] = glb.AddVectors(uvs);
    primitive.indices = glb.AddIndices(g.indices);
    // Refers to the material pushed further down. This 0, like the texture's source and sampler,
    // relies on the entry being the first of its list in the model.
    primitive.material = 0;

    tinygltf::Model& model = glb.Model();
    tinygltf::Image image;
    image.name = name;
    image.mimeType = "image/png";
    image.bufferView = glb.AddBytes(png);
    model.images.push_back(image);
    tinygltf::Sampler sampler;
    sampler.magFilter = TINYGLTF_TEXTURE_FILTER_LINEAR;
    sampler.minFilter = TINYGLTF_TEXTURE_FILTER_LINEAR;
    sampler.wrapS = TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE;
    sampler.wrapT = TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE;
    model.samplers.push_back(sampler);
    tinygltf::Texture texture;
    texture.source = 0;
    texture.sampler = 0;
    model.textures.push_back(texture);

    // The picture material is unlit and blended; viewers without the unlit extension light it.
    tinygltf::Material material;
    material.name = name;
    material.pbrMetallicRoughness.baseColorTexture.index = 0;
    material.pbrMetallicRoughness.metallicFactor = 0.0;
    material.pbrMetallicRoughness.roughnessFactor = 1.0;
    material.alphaMode = "BLEND";
    material.extensions["KHR_materials_unlit"] = tinygltf::Value(tinygltf::Value::Object());
    model.materials.push_back(material);
    model.extensionsUsed.push_back("KHR_materials_unlit");

    tinygltf::Mesh mesh;
    mesh.name = name;
    mesh.primitives.push_back(primitive);
    return glb.Write(std::move(mesh), out);
}

// --- OBJ ---

bool WriteObj(const Geometry& g, const std::vector<uint8_t>& png, const fs::path& source,
              const std::string& name, const fs::path& out) {
    // replace_extension changes the path it is called on, hence the copies. For out/cat.obj the
    // companions are out/cat.mtl and out/cat.texture.png.
    const fs::path mtlPath = fs::path(out).replace_extension(".mtl");
    const fs::path pngPath = fs::path(out).replace_extension(".texture.png");
    std::error_code ec;
    // Writing the texture would overwrite the input when, say, cat.texture.png is converted with
    // --out cat.obj. equivalent compares the files themselves, so another spelling of the path or
    // a symbolic link is recognised as well.
    if (fs::exists(pngPath, ec) && fs::equivalent(pngPath, source, ec)) {
        std::fprintf(stderr, "holostage relief: '%s' is the picture itself; choose another --out\n",
                     pngPath.string().c_str());
        return false;
    }
    {
        std::ofstream texture(pngPath, std::ios::binary | std::ios::trunc);
        texture.write(reinterpret_cast<const char*>(png.data()),
                      static_cast<std::streamsize>(png.size()));
        if (!texture || png.empty())
            return false;
    }
    {
        std::ofstream mtl(mtlPath);
        // The picture serves twice, as colour (map_Kd) and as opacity (map_d). Only bare file
        // names are written, which lets the three files be moved together to another folder.
        mtl << "newmtl " << name << "\nKa 1 1 1\nKd 1 1 1\nKs 0 0 0\nd 1\nillum 1\n"
            << "map_Kd " << pngPath.filename().string() << "\nmap_d " << pngPath.filename().string()
            << "\n";
        if (!mtl)
            return false;
    }
    std::ofstream obj(out);
    obj << "# holostage relief\nmtllib " << mtlPath.filename().string() << "\no " << name << "\n";
    char line[128];
    for (const Vec3& p : g.positions) {
        std::snprintf(line, sizeof line, "v %.7g %.7g %.7g\n", p.x, p.y, p.z);
        obj << line;
    }
    for (const Vec2& uv : g.uvs) {
        std::snprintf(line, sizeof line, "vt %.7g %.7g\n", uv.x, uv.y);
        obj << line;
    }
    for (const Vec3& n : g.normals) {
        std::snprintf(line, sizeof line, "vn %.6g %.6g %.6g\n", n.x, n.y, n.z);
        obj << line;
    }
    obj << "usemtl " << name << "\n";
    for (std::size_t t = 0; t + 2 < g.indices.size(); t += 3) {
        obj << 'f';
        for (int k = 0; k < 3; ++k) {
            // OBJ numbers from 1, and one number serves position, uv and normal: index 0 is
            // written as 1/1/1.
            const uint32_t i = g.indices[t + k] + 1;
            obj << ' ' << i << '/' << i << '/' << i;
        }
        obj << '\n';
    }
    return static_cast<bool>(obj);
}

int RunRelief(std::span<const std::string> args) {
    holo::log::Init();
    const auto parsed = Parse(args);
    if (const int* rc = std::get_if<int>(&parsed))
        return *rc;
    const Options* options = &std::get<Options>(parsed);
    std::error_code ec;
    if (!fs::is_regular_file(options->picture, ec))
        return Failure("relief", "the picture '" + options->picture.string() + "' does not exist");
    std::vector<uint8_t> bytes;
    if (std::ifstream in(options->picture, std::ios::binary); in)
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    auto picture = holo::DecodeImage(bytes);
    if (!picture || picture->Empty())
        return Failure("relief", "cannot read the picture '" + options->picture.string() + "'");
    // The built-in picture material comes from the shipped assets, wherever this runs from.
    holo::Resources::SetRoot(fs::path(Deployment::AssetsDirectory()) / "Resources");
    const std::string name = options->picture.stem().string();
    // Read now because the picture is moved into the texture below.
    const int width = picture->width, height = picture->height;
    const float longest = static_cast<float>(std::max(width, height));

    holo::Node node(name);
    auto* data = node.AddComponent<ReliefForgeData>();
    data->outlineTexture = holo::Texture2D::FromImage(std::move(*picture));
    data->outlineTexture->name = name;
    data->pixelTransparencyThreshold = options->threshold;
    // Dividing by the longer side gives it length 1: 800 x 400 pixels become 1 x 0.5. The depth is
    // already on this scale, so it is passed on undivided.
    data->meshWidth = static_cast<float>(width) / longest;
    data->meshHeight = static_cast<float>(height) / longest;
    data->meshDepth = options->depth;
    data->useAutoGeneratedMaterial = true;
    data->uvWrapMesh = !options->plane;
    data->createEdges = true;
    data->createBacksidePlane = options->plane;
    data->mergeClosePoints = options->merge >= 0.0f;
    data->mergeDistance = std::max(options->merge, 0.0f);
    // Runs after the settings above are in place; the meshes it leaves on the node and its
    // children are what Collect reads.
    ReliefForge::UpdateMesh(&node, true);

    const Geometry geometry = Collect(node);
    if (geometry.indices.empty()) {
        return Failure("relief",
                       "no relief could be built from '" + options->picture.string() + "'");
    }
    // A PNG travels into the output as it came; any other picture is encoded once.
    static constexpr uint8_t kPngMagic[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // The length is tested first, since equal reads eight bytes from the start.
    const bool isPng = bytes.size() >= 8 && std::equal(kPngMagic, kPngMagic + 8, bytes.begin());
    // bytes is not needed after this, so a PNG is moved rather than copied. The decoded picture
    // has gone into the texture, which is why encoding fetches it from there.
    const std::vector<uint8_t> png =
        isPng ? std::move(bytes) : holo::EncodePng(data->outlineTexture->GetImage());
    const bool written = LowerExtension(options->out) == ".glb"
                             ? WriteGlb(geometry, png, name, options->out)
                             : WriteObj(geometry, png, options->picture, name, options->out);
    if (!written) {
        return Failure("relief", "cannot write '" + options->out.string() + "'");
    }
    std::printf("%s: %zu vertices, %zu triangles\n", options->out.string().c_str(),
                geometry.positions.size(), geometry.indices.size() / 3);
    return 0;
}

}  // namespace

HOLO_COMMAND("relief", "turn a picture into a relief mesh (glb or obj)", kUsage, RunRelief);

}  // namespace holostage::app
