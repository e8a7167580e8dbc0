// Small model files written the way third-party tools write them, in each format's own frame
// (right-handed, y up, the front towards +z; FBX also z up by its axis settings), never through
// the engine's writer, so a convention fault in the importer cannot cancel one in the writer.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <holo/core/Json.h>
#include <holo/io/Hash.h>
#include <holo/render/Image.h>

namespace holostage::test {

using Bytes = std::vector<std::uint8_t>;
using Files = std::map<std::string, Bytes>;

inline Bytes ToBytes(const std::string& s) {
    return {s.begin(), s.end()};
}

// Two squares side by side in the plane z = 0: "Left" (red) at x in [-2, -0.2] and "Right"
// (green) at x in [0.2, 2], y in [-1, 1]. Facing +z: wound anticlockwise seen from +z, normal
// +z. Facing -z: the other winding and normal.
struct QuadPair {
    struct Square {
        const char* name;
        float x0, x1;
        float rgb[3];
    };
    static constexpr Square kSquares[2] = {{"Left", -2.0f, -0.2f, {1, 0, 0}},
                                           {"Right", 0.2f, 2.0f, {0, 1, 0}}};
    // Corners of square s, anticlockwise seen from +z.
    static std::vector<float> Corners(int s) {
        const Square& q = kSquares[s];
        return {q.x0, -1, 0, q.x1, -1, 0, q.x1, 1, 0, q.x0, 1, 0};
    }
    static std::vector<int> Triangles(bool facesPlusZ) {
        return facesPlusZ ? std::vector<int>{0, 1, 2, 0, 2, 3} : std::vector<int>{0, 2, 1, 0, 3, 2};
    }
};

// --- glTF ---

inline void AppendFloats(Bytes& bin, const std::vector<float>& v) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(v.data());
    bin.insert(bin.end(), p, p + v.size() * sizeof(float));
}

// A glTF document (JSON, buffer as a data URI) or a glb of the quad pair. `picture`: when
// given, both squares carry it as base colour texture (u = 0 at each square's left) in the
// file itself: a data URI in .gltf, a buffer view in .glb.
inline holo::Json QuadPairGltfJson(bool facesPlusZ, bool doubleSided, Bytes& bin,
                                   const Bytes& picture, const std::string& mime, bool glb) {
    holo::Json g = {{"asset", {{"version", "2.0"}}}, {"scene", 0}};
    holo::Json nodes = holo::Json::array(), meshes = holo::Json::array(),
               accessors = holo::Json::array(), views = holo::Json::array(),
               materials = holo::Json::array();
    auto view = [&](std::size_t offset, std::size_t length) {
        views.push_back({{"buffer", 0}, {"byteOffset", offset}, {"byteLength", length}});
        return views.size() - 1;
    };
    for (int s = 0; s < 2; ++s) {
        const auto& sq = QuadPair::kSquares[s];
        const float nz = facesPlusZ ? 1.0f : -1.0f;
        std::size_t at = bin.size();
        AppendFloats(bin, QuadPair::Corners(s));
        accessors.push_back({{"bufferView", view(at, 48)},
                             {"componentType", 5126},
                             {"count", 4},
                             {"type", "VEC3"},
                             {"min", {sq.x0, -1, 0}},
                             {"max", {sq.x1, 1, 0}}});
        at = bin.size();
        AppendFloats(bin, {0, 0, nz, 0, 0, nz, 0, 0, nz, 0, 0, nz});
        accessors.push_back({{"bufferView", view(at, 48)},
                             {"componentType", 5126},
                             {"count", 4},
                             {"type", "VEC3"}});
        at = bin.size();
        AppendFloats(bin, {0, 1, 1, 1, 1, 0, 0, 0});  // glTF's v runs down the picture
        accessors.push_back({{"bufferView", view(at, 32)},
                             {"componentType", 5126},
                             {"count", 4},
                             {"type", "VEC2"}});
        at = bin.size();
        for (int i : QuadPair::Triangles(facesPlusZ)) {
            bin.push_back(static_cast<std::uint8_t>(i));
            bin.push_back(0);
        }
        accessors.push_back({{"bufferView", view(at, 12)},
                             {"componentType", 5123},
                             {"count", 6},
                             {"type", "SCALAR"}});
        const int a = s * 4;
        holo::Json primitive = {
            {"attributes", {{"POSITION", a}, {"NORMAL", a + 1}, {"TEXCOORD_0", a + 2}}},
            {"indices", a + 3},
            {"material", s}};
        holo::Json mesh = {{"name", sq.name}};
        mesh["primitives"] = holo::Json::array({primitive});
        meshes.push_back(mesh);
        nodes.push_back({{"name", sq.name}, {"mesh", s}});
        holo::Json pbr = {{"baseColorFactor", {sq.rgb[0], sq.rgb[1], sq.rgb[2], 1.0}},
                          {"metallicFactor", 0.0}};
        if (!picture.empty()) {
            pbr["baseColorFactor"] = {1.0, 1.0, 1.0, 1.0};
            pbr["baseColorTexture"] = {{"index", 0}};
        }
        materials.push_back(
            {{"name", sq.name}, {"doubleSided", doubleSided}, {"pbrMetallicRoughness", pbr}});
    }
    if (!picture.empty()) {
        g["textures"] = {{{"source", 0}}};
        if (glb) {
            const std::size_t at = bin.size();
            bin.insert(bin.end(), picture.begin(), picture.end());
            while (bin.size() % 4) bin.push_back(0);
            g["images"] = {{{"bufferView", view(at, picture.size())}, {"mimeType", mime}}};
        } else {
            g["images"] = {{{"uri", "data:" + mime + ";base64," + holo::Base64Encode(picture)}}};
        }
    }
    g["scenes"] = {{{"nodes", {0, 1}}}};
    g["nodes"] = nodes;
    g["meshes"] = meshes;
    g["materials"] = materials;
    g["accessors"] = accessors;
    g["bufferViews"] = views;
    return g;
}

inline std::string QuadPairGltf(bool facesPlusZ, bool doubleSided, const Bytes& picture = {},
                                const std::string& mime = "image/png") {
    Bytes bin;
    holo::Json g = QuadPairGltfJson(facesPlusZ, doubleSided, bin, picture, mime, false);
    g["buffers"] = {{{"byteLength", bin.size()},
                     {"uri", "data:application/octet-stream;base64," + holo::Base64Encode(bin)}}};
    return g.dump();
}

// A glb of a glTF document whose one buffer is `bin`.
inline Bytes PackGlb(holo::Json g, const Bytes& bin) {
    g["buffers"] = {{{"byteLength", bin.size()}}};
    std::string json = g.dump();
    while (json.size() % 4) json.push_back(' ');
    Bytes out;
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    u32(0x46546C67);  // "glTF"
    u32(2);
    u32(static_cast<std::uint32_t>(12 + 8 + json.size() + 8 + bin.size()));
    u32(static_cast<std::uint32_t>(json.size()));
    u32(0x4E4F534A);  // "JSON"
    out.insert(out.end(), json.begin(), json.end());
    u32(static_cast<std::uint32_t>(bin.size()));
    u32(0x004E4942);  // "BIN"
    out.insert(out.end(), bin.begin(), bin.end());
    return out;
}

inline Bytes QuadPairGlb(bool facesPlusZ, bool doubleSided, const Bytes& picture = {}) {
    Bytes bin;
    holo::Json g = QuadPairGltfJson(facesPlusZ, doubleSided, bin, picture, "image/png", true);
    return PackGlb(g, bin);
}

// The root transform authors put on glTF and FBX models (glTF's BoxTextured turns its z-up mesh
// with -90 degrees about x): a rotation of -90 degrees about x after a scale of (2, 2, 0.5).
// The rooted quad pair's meshes lie in the plane y = 0, facing -y, so that only with its root
// transform does it become the quad pair facing +z, twice as wide and half as high.
struct RootTransform {
    static constexpr float kScale[3] = {2.0f, 2.0f, 0.5f};
    static constexpr float kEulerX = -90.0f;
    // A point or normal of the front-facing pair -> the mesh data below the root.
    static void Unturn(float* xyz) {
        const float y = xyz[1];
        xyz[1] = -xyz[2];
        xyz[2] = y;
    }
};

// The quad pair facing +z as a glTF whose one root node carries RootTransform over the two
// square nodes: `bin` receives the buffer.
inline holo::Json RootedQuadPairGltfJson(Bytes& bin) {
    holo::Json g = QuadPairGltfJson(true, false, bin, {}, "", false);
    for (int s = 0; s < 2; ++s) {
        for (int attribute : {s * 4, s * 4 + 1}) {  // positions, normals
            const std::size_t at =
                g["bufferViews"][g["accessors"][attribute]["bufferView"].get<int>()]["byteOffset"]
                    .get<std::size_t>();
            for (int v = 0; v < 4; ++v) {
                float xyz[3];
                std::memcpy(xyz, bin.data() + at + v * 12, 12);
                RootTransform::Unturn(xyz);
                std::memcpy(bin.data() + at + v * 12, xyz, 12);
            }
        }
        const float x0 = QuadPair::kSquares[s].x0, x1 = QuadPair::kSquares[s].x1;
        g["accessors"][s * 4]["min"] = {x0, 0, -1};
        g["accessors"][s * 4]["max"] = {x1, 0, 1};
    }
    const float half = RootTransform::kEulerX * 3.14159265f / 360.0f;
    g["nodes"].push_back({{"name", "Root"},
                          {"children", {0, 1}},
                          {"rotation", {std::sin(half), 0, 0, std::cos(half)}},
                          {"scale", RootTransform::kScale}});
    g["scenes"] = {{{"nodes", {2}}}};
    return g;
}

inline std::string RootedQuadPairGltf() {
    Bytes bin;
    holo::Json g = RootedQuadPairGltfJson(bin);
    g["buffers"] = {{{"byteLength", bin.size()},
                     {"uri", "data:application/octet-stream;base64," + holo::Base64Encode(bin)}}};
    return g.dump();
}

inline Bytes RootedQuadPairGlb() {
    Bytes bin;
    holo::Json g = RootedQuadPairGltfJson(bin);
    return PackGlb(g, bin);
}

// --- OBJ ---

// The quad pair as OBJ text with its MTL "<stem>.mtl". `texture`: map_Kd of both materials,
// written as it stands (a relative path with back-slashes, say). `white`: white materials
// without a texture (for pictures found by the naming rules), else red and green.
inline Files QuadPairObj(const std::string& stem, bool facesPlusZ, const std::string& texture = {},
                         bool white = false) {
    std::string obj = "# two squares\nmtllib " + stem + ".mtl\n";
    std::string mtl;
    const char* nz = facesPlusZ ? "1" : "-1";
    for (int s = 0; s < 2; ++s) {
        const auto c = QuadPair::Corners(s);
        obj += std::string("o ") + QuadPair::kSquares[s].name + "\n";
        for (int v = 0; v < 4; ++v) {
            obj += "v " + std::to_string(c[v * 3]) + " " + std::to_string(c[v * 3 + 1]) + " 0\n";
        }
        obj += "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n";
        obj += std::string("vn 0 0 ") + nz + "\n";
        obj += std::string("usemtl ") + QuadPair::kSquares[s].name + "\n";
        const auto t = QuadPair::Triangles(facesPlusZ);
        for (int f = 0; f < 2; ++f) {
            obj += "f";
            for (int k = 0; k < 3; ++k) {
                const int i = s * 4 + t[f * 3 + k] + 1;
                obj += fmt::format(" {}/{}/{}", i, i, s + 1);
            }
            obj += "\n";
        }
        const float* rgb = QuadPair::kSquares[s].rgb;
        mtl += std::string("newmtl ") + QuadPair::kSquares[s].name + "\n";
        if (!texture.empty())
            mtl += "Kd 1 1 1\nmap_Kd " + texture + "\n";
        else if (white)
            mtl += "Kd 1 1 1\n";
        else
            mtl += "Kd " + std::to_string(rgb[0]) + " " + std::to_string(rgb[1]) + " " +
                   std::to_string(rgb[2]) + "\n";
    }
    return {{stem + ".obj", ToBytes(obj)}, {stem + ".mtl", ToBytes(mtl)}};
}

// --- FBX (7.4 ASCII) ---

// The quad pair with y up (the default axes) or z up with the front towards -y (what z-up
// tools write), saying so in its axis settings. `rooted` (y up only): the squares hang below a
// "Root" model that carries RootTransform, their meshes turned back by it.
inline std::string QuadPairFbx(bool facesPlusZ, bool zUp, bool rooted = false) {
    auto p = [](int name, int value) {
        const char* names[] = {"UpAxis",        "UpAxisSign", "FrontAxis",
                               "FrontAxisSign", "CoordAxis",  "CoordAxisSign"};
        return std::string("\t\tP: \"") + names[name] + "\", \"int\", \"Integer\", \"\"," +
               std::to_string(value) + "\n";
    };
    std::string out =
        "; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n"
        "\tFBXVersion: 7400\n}\nGlobalSettings:  {\n\tVersion: 1000\n\tProperties70:  {\n";
    out += zUp ? p(0, 2) + p(1, 1) + p(2, 1) + p(3, -1) + p(4, 0) + p(5, 1)
               : p(0, 1) + p(1, 1) + p(2, 2) + p(3, 1) + p(4, 0) + p(5, 1);
    out += "\t\tP: \"UnitScaleFactor\", \"double\", \"Number\", \"\",1\n\t}\n}\nObjects:  {\n";
    std::string links;
    for (int s = 0; s < 2; ++s) {
        const auto& sq = QuadPair::kSquares[s];
        const int geometry = 100 + s * 10, model = geometry + 1, material = geometry + 2;
        auto c = QuadPair::Corners(s);
        float n[3] = {0, 0, facesPlusZ ? 1.0f : -1.0f};
        if (zUp) {  // (x, y, z) y up, front +z  ->  (x, -z, y) z up, front -y
            for (int v = 0; v < 4; ++v) {
                const float y = c[v * 3 + 1], z = c[v * 3 + 2];
                c[v * 3 + 1] = -z;
                c[v * 3 + 2] = y;
            }
            n[1] = -n[2];
            n[2] = 0;
        }
        if (rooted) {
            for (int v = 0; v < 4; ++v) RootTransform::Unturn(&c[v * 3]);
            RootTransform::Unturn(n);
        }
        std::string vertices, indices, normals;
        for (std::size_t i = 0; i < c.size(); ++i)
            vertices += fmt::format("{}{}", i ? "," : "", c[i]);
        const auto t = QuadPair::Triangles(facesPlusZ);
        for (std::size_t i = 0; i < t.size(); ++i) {
            indices += fmt::format("{}{}", i ? "," : "", i % 3 == 2 ? -t[i] - 1 : t[i]);
            normals += std::string(i ? "," : "") + std::to_string(n[0]) + "," +
                       std::to_string(n[1]) + "," + std::to_string(n[2]);
        }
        out +=
            "\tGeometry: " + std::to_string(geometry) + ", \"Geometry::" + sq.name +
            "\", \"Mesh\" {\n\t\tVertices: *12 {\n\t\t\ta: " + vertices +
            "\n\t\t}\n\t\tPolygonVertexIndex: *6 {\n\t\t\ta: " + indices +
            "\n\t\t}\n\t\tGeometryVersion: 124\n\t\tLayerElementNormal: 0 {\n\t\t\tVersion: 101\n"
            "\t\t\tMappingInformationType: \"ByPolygonVertex\"\n"
            "\t\t\tReferenceInformationType: \"Direct\"\n\t\t\tNormals: *18 {\n\t\t\t\ta: " +
            normals +
            "\n\t\t\t}\n\t\t}\n\t\tLayerElementMaterial: 0 {\n\t\t\tVersion: 101\n"
            "\t\t\tMappingInformationType: \"AllSame\"\n"
            "\t\t\tReferenceInformationType: \"IndexToDirect\"\n\t\t\tMaterials: *1 {\n"
            "\t\t\t\ta: 0\n\t\t\t}\n\t\t}\n\t\tLayer: 0 {\n\t\t\tVersion: 100\n"
            "\t\t\tLayerElement:  {\n\t\t\t\tType: \"LayerElementNormal\"\n\t\t\t\tTypedIndex: 0\n"
            "\t\t\t}\n\t\t\tLayerElement:  {\n\t\t\t\tType: \"LayerElementMaterial\"\n"
            "\t\t\t\tTypedIndex: 0\n\t\t\t}\n\t\t}\n\t}\n";
        out += "\tModel: " + std::to_string(model) + ", \"Model::" + sq.name +
               "\", \"Mesh\" {\n\t\tVersion: 232\n\t\tProperties70:  {\n\t\t}\n\t}\n";
        out += "\tMaterial: " + std::to_string(material) + ", \"Material::" + sq.name +
               "\", \"\" {\n\t\tVersion: 102\n\t\tShadingModel: \"phong\"\n\t\tProperties70:  {\n"
               "\t\t\tP: \"DiffuseColor\", \"Color\", \"\", \"A\"," +
               std::to_string(sq.rgb[0]) + "," + std::to_string(sq.rgb[1]) + "," +
               std::to_string(sq.rgb[2]) + "\n\t\t}\n\t}\n";
        links += "\tC: \"OO\"," + std::to_string(model) + (rooted ? ",300" : ",0") +
                 "\n\tC: \"OO\"," + std::to_string(geometry) + "," + std::to_string(model) +
                 "\n\tC: \"OO\"," + std::to_string(material) + "," + std::to_string(model) + "\n";
    }
    if (rooted) {
        const auto& k = RootTransform::kScale;
        out +=
            "\tModel: 300, \"Model::Root\", \"Null\" {\n\t\tVersion: 232\n\t\tProperties70:  {\n"
            "\t\t\tP: \"Lcl Rotation\", \"Lcl Rotation\", \"\", \"A\"," +
            std::to_string(RootTransform::kEulerX) +
            ",0,0\n\t\t\tP: \"Lcl Scaling\", \"Lcl Scaling\", \"\", \"A\"," + std::to_string(k[0]) +
            "," + std::to_string(k[1]) + "," + std::to_string(k[2]) + "\n\t\t}\n\t}\n";
        links += "\tC: \"OO\",300,0\n";
    }
    return out + "}\nConnections:  {\n" + links + "}\n";
}

// --- Pictures, written by the formats' own rules ---

// Uncompressed true-colour TGA, 32 bits, rows top first (descriptor bit 5), BGRA.
inline Bytes Tga(int w, int h, holo::Rgba8 c) {
    Bytes out = {0,
                 0,
                 2,
                 0,
                 0,
                 0,
                 0,
                 0,
                 0,
                 0,
                 0,
                 0,
                 static_cast<std::uint8_t>(w),
                 static_cast<std::uint8_t>(w >> 8),
                 static_cast<std::uint8_t>(h),
                 static_cast<std::uint8_t>(h >> 8),
                 32,
                 0x28};
    for (int i = 0; i < w * h; ++i) out.insert(out.end(), {c.b, c.g, c.r, c.a});
    return out;
}

// 24-bit BMP (BITMAPINFOHEADER, no compression), rows bottom first, BGR padded to 4 bytes.
inline Bytes Bmp(int w, int h, holo::Rgba8 c) {
    const int row = (w * 3 + 3) / 4 * 4;
    const std::uint32_t size = 54 + static_cast<std::uint32_t>(row * h);
    Bytes out;
    auto u16 = [&](std::uint32_t v) {
        out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
    };
    auto u32 = [&](std::uint32_t v) {
        u16(v & 0xffff);
        u16(v >> 16);
    };
    out.insert(out.end(), {'B', 'M'});
    u32(size);
    u32(0);
    u32(54);
    u32(40);
    u32(static_cast<std::uint32_t>(w));
    u32(static_cast<std::uint32_t>(h));
    u16(1);
    u16(24);
    u32(0);
    u32(static_cast<std::uint32_t>(row * h));
    u32(2835);
    u32(2835);
    u32(0);
    u32(0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) out.insert(out.end(), {c.b, c.g, c.r});
        for (int p = w * 3; p < row; ++p) out.push_back(0);
    }
    return out;
}

inline Bytes Png(holo::Rgba8 c) {
    return holo::EncodePng(holo::Image(4, 4, c));
}

}  // namespace holostage::test
