/*
 * Turns either a JSON description or an existing glTF file into the bytes of one binary glTF
 * container. For a description, Writer walks each asset's node tree depth first and appends
 * meshes, materials, textures and imported models when a node first needs them; the entries refer
 * to one another by array index and share one growing binary buffer. An asset's nodes must be
 * written before its clips, which look up their targets by path, and the container is packed last.
 * For a glTF file, the buffers and pictures it names are merged into one binary chunk, and the
 * result is opened as a bundle before it is returned. Failures travel as exceptions up to the two
 * public functions, which turn them into an empty result and an error text.
 */
#include "holo/assets/BundleBuilder.h"

#include "holo/assets/AssetBundle.h"
#include "holo/assets/ModelImporter.h"
#include "holo/assets/Procedural.h"
#include "holo/io/Files.h"
#include "holo/render/Image.h"
#include "holo/render/MeshFilter.h"
#include "holo/render/MeshRenderer.h"
#include "holo/render/Texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <numbers>
#include <stdexcept>

namespace holo {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// Codes defined by glTF, written into accessors as component types and into buffer views as
// targets. The format fixes their values.
constexpr int kFloat = 5126;
constexpr int kUnsignedShort = 5123;
constexpr int kUnsignedInt = 5125;
constexpr int kArrayBuffer = 34962;
constexpr int kElementArrayBuffer = 34963;

// Errors inside the builder travel as this exception and become the `error` text.
struct BuildError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads an optional number. A missing key and a value of another type both give the fallback
// without an error, unlike V3 and C4, which throw on a wrong shape.
float F(const Json& d, const char* key, float fallback) {
    auto it = d.find(key);
    return (it != d.end() && it->is_number()) ? it->get<float>() : fallback;
}

// Only a missing key gives the fallback. A wrong length throws here and a text element throws from
// get, so a malformed vector stops the build instead of quietly becoming the default.
Vec3 V3(const Json& d, const char* key, Vec3 fallback) {
    auto it = d.find(key);
    if (it == d.end()) {
        return fallback;
    }
    if (!it->is_array() || it->size() != 3) {
        throw BuildError(std::string("\"") + key + "\" must be [x, y, z]");
    }
    return {(*it)[0].get<float>(), (*it)[1].get<float>(), (*it)[2].get<float>()};
}

// Alpha is optional and becomes 1. The result is clamped to the 0 to 1 range that glTF allows for
// colour factors: [2, 0.5, -1] gives (1, 0.5, 0, 1).
Color C4(const Json& d, const char* key, Color fallback) {
    auto it = d.find(key);
    if (it == d.end()) {
        return fallback;
    }
    if (!it->is_array() || it->size() < 3 || it->size() > 4) {
        throw BuildError(std::string("\"") + key + "\" must be [r, g, b] or [r, g, b, a]");
    }
    Color c{(*it)[0].get<float>(), (*it)[1].get<float>(), (*it)[2].get<float>(), 1.0f};
    if (it->size() == 4) {
        c.w = (*it)[3].get<float>();
    }
    return glm::clamp(c, Color(0), Color(1));
}

// Engine (left-handed, front towards -z) to glTF (right-handed, front towards +z): negate z.
Vec3 ToGltf(Vec3 p) {
    return {p.x, p.y, -p.z};
}
// Mirroring z reverses turns about x and y but not about z, so the quaternion's x and y change
// sign while w and z stay. This must stay in step with the vector overload, or children would sit
// in the wrong place under rotated parents. glTF wants unit quaternions, hence the normalize.
Quat ToGltf(Quat q) {
    return glm::normalize(Quat(q.w, -q.x, -q.y, q.z));
}

Json Arr(Vec3 v) {
    return Json::array({v.x, v.y, v.z});
}
// glTF stores a quaternion as x, y, z, w, while the Quat constructor used above takes w first.
Json Arr(Quat q) {
    return Json::array({q.x, q.y, q.z, q.w});
}
Json Arr(Color c) {
    return Json::array({c.x, c.y, c.z, c.w});
}

// Holds one bundle under construction and serves for one Build call: the arrays, the caches and
// the binary data are not reset, so a second call would add to what the first one left.
class Writer {
public:
    Writer(const Json& description, std::filesystem::path baseDir)
        : m_desc(description), m_baseDir(std::move(baseDir)) {
        m_doc["asset"] = {{"version", "2.0"}, {"generator", "holostage pack"}};
    }

    // Writes each asset as a glTF scene with a single root node, then copies the collected arrays
    // into the document and packs it. Any error leaves by exception, so a caller gets a whole
    // bundle or none.
    std::vector<std::uint8_t> Build() {
        if (!m_desc.is_object()) {
            throw BuildError("a bundle description must be an object");
        }
        const Json& assets = m_desc.value("assets", Json::array());
        if (!assets.is_array() || assets.empty()) {
            throw BuildError("a bundle needs at least one entry in \"assets\"");
        }
        Json scenes = Json::array();
        for (const Json& asset : assets) {
            const std::string name = asset.value("name", "");
            if (name.empty() || !asset.contains("root")) {
                throw BuildError("every asset needs a \"name\" and a \"root\"");
            }
            // Node paths count within one asset, so a clip cannot reach the nodes of another. The
            // texture, material and mesh caches are kept on purpose of sharing: two assets that
            // use the same material get the same index.
            m_assetNodes.clear();
            // The root has the empty path. The whole tree has to be written before the clips
            // below, since AddAnimation finds its targets in m_assetNodes.
            const int root = AddNode(asset["root"], "");
            for (const Json& clip : asset.value("animations", Json::array())) {
                AddAnimation(clip, name);
            }
            scenes.push_back({{"name", name}, {"nodes", Json::array({root})}});
        }
        m_doc["scene"] = 0;
        m_doc["scenes"] = scenes;
        // glTF does not allow empty top-level arrays, so a key with no entries is left out
        // altogether.
        for (const char* key : {"nodes", "meshes", "materials", "textures", "images", "samplers",
                                "animations", "accessors", "bufferViews"}) {
            if (m_arrays.contains(key) && !m_arrays[key].empty()) {
                m_doc[key] = m_arrays[key];
            }
        }
        // A bundle of bare nodes has no binary data, and then no buffer and no BIN chunk.
        if (!m_bin.empty()) {
            m_doc["buffers"] = Json::array({{{"byteLength", m_bin.size()}}});
        }
        return Container();
    }

private:
    // Creates the array on first use. The reference should not be kept across a Push to the same
    // key, because growing the array can move its elements.
    Json& List(const char* key) {
        if (!m_arrays.contains(key)) {
            m_arrays[key] = Json::array();
        }
        return m_arrays[key];
    }
    // Returns the new entry's index, which is how glTF objects name each other. Entries are only
    // appended, not removed or reordered, so an index handed out early stays valid to the end of
    // the build.
    int Push(const char* key, Json value) {
        Json& list = List(key);
        list.push_back(std::move(value));
        return static_cast<int>(list.size() - 1);
    }

    // Copies a block into the binary buffer and returns the index of its view. The start is padded
    // to a multiple of 4, as float and 32-bit index accessors need: with 10 bytes present, the
    // block starts at 12. The data must not point into m_bin, since the resize can move that
    // storage. A target of 0 means the view gets none, as for pictures and animation data.
    int AddView(const void* data, std::size_t bytes, int target) {
        while (m_bin.size() % 4) {
            m_bin.push_back(0);
        }
        const std::size_t offset = m_bin.size();
        m_bin.resize(offset + bytes);
        std::memcpy(m_bin.data() + offset, data, bytes);
        Json view = {{"buffer", 0}, {"byteOffset", offset}, {"byteLength", bytes}};
        if (target) {
            view["target"] = target;
        }
        return Push("bufferViews", std::move(view));
    }

    // Packs a flat list as an accessor of N floats per element, so 12 floats with N = 3 give a
    // count of 4. With minMax the first element seeds both bounds, so the list must not be empty
    // then. glTF requires these bounds for positions and for animation times.
    template <int N>
    int AddFloats(const std::vector<float>& values, const char* type, int target, bool minMax) {
        const std::size_t count = values.size() / N;
        Json acc = {{"bufferView", AddView(values.data(), values.size() * 4, target)},
                    {"componentType", kFloat},
                    {"count", count},
                    {"type", type}};
        if (minMax) {
            Json lo = Json::array(), hi = Json::array();
            for (int k = 0; k < N; ++k) {
                float a = values[k], b = values[k];
                for (std::size_t i = 0; i < count; ++i) {
                    a = std::min(a, values[i * N + k]);
                    b = std::max(b, values[i * N + k]);
                }
                lo.push_back(a);
                hi.push_back(b);
            }
            acc["min"] = lo;
            acc["max"] = hi;
        }
        return Push("accessors", std::move(acc));
    }

    // --- Textures, materials, meshes (each made once, by name) ---

    int Texture(const std::string& name) {
        // Packed on first use and looked up by name afterwards. Only materials lead here, so a
        // described texture that no written material uses does not end up in the bundle.
        if (auto it = m_textures.find(name); it != m_textures.end()) {
            return it->second;
        }
        const Json& all = m_desc.value("textures", Json::object());
        if (!all.contains(name)) {
            throw BuildError("unknown texture \"" + name + "\"");
        }
        const Json& d = all[name];
        std::vector<std::uint8_t> png;
        if (d.contains("file")) {
            auto bytes = ReadFileBytes(m_baseDir / d["file"].get<std::string>());
            // The decoded picture is thrown away; decoding only proves that the file is readable.
            // The file's own bytes are packed, which avoids compressing the picture a second time.
            if (!bytes || !DecodeImage(*bytes)) {
                throw BuildError("texture \"" + name + "\": cannot read " +
                                 d["file"].get<std::string>());
            }
            png = std::move(*bytes);
        } else {
            std::string why;
            auto image = procedural::DrawTexture(d, &why);
            if (!image) {
                throw BuildError("texture \"" + name + "\": " + why);
            }
            png = EncodePng(*image);
        }
        // The type comes from the bytes and not from the file name: a JPEG stream starts with 0xff
        // 0xd8.
        const std::string mime =
            (png.size() > 2 && png[0] == 0xff && png[1] == 0xd8) ? "image/jpeg" : "image/png";
        const int image = Push("images", {{"name", name},
                                          {"mimeType", mime},
                                          {"bufferView", AddView(png.data(), png.size(), 0)}});
        const bool clamp = d.value("wrap", "repeat") == "clamp";
        const int wrap = clamp ? 33071 : 10497;
        const int sampler = Sampler(wrap);
        const int index =
            Push("textures", {{"name", name}, {"sampler", sampler}, {"source", image}});
        m_textures[name] = index;
        return index;
    }

    // The filters are the same for each sampler, so the wrap code is enough as a key. With the two
    // codes in use, a bundle holds at most two samplers.
    int Sampler(int wrap) {
        if (auto it = m_samplers.find(wrap); it != m_samplers.end()) {
            return it->second;
        }
        const int index =
            Push("samplers",
                 {{"magFilter", 9729}, {"minFilter", 9987}, {"wrapS", wrap}, {"wrapT", wrap}});
        m_samplers[wrap] = index;
        return index;
    }

    // Translates a described material to glTF and returns its index, writing it once per name.
    // "default" need not be described: it then gets the fallbacks below, white and non-metallic
    // with a roughness of 0.5. Any other unknown name throws. Textures are pushed while the
    // material is being put together, so their entries exist before it refers to them.
    int Material(const std::string& name) {
        if (auto it = m_materials.find(name); it != m_materials.end()) {
            return it->second;
        }
        const Json& all = m_desc.value("materials", Json::object());
        Json d = Json::object();
        if (all.contains(name)) {
            d = all[name];
        } else if (name != "default") {
            throw BuildError("unknown material \"" + name + "\"");
        }
        const std::string shader = d.value("shader", "Standard");
        Json pbr = {{"baseColorFactor", Arr(C4(d, "color", Color(1)))}};
        if (d.contains("texture")) {
            pbr["baseColorTexture"] = {{"index", Texture(d["texture"].get<std::string>())}};
        }
        pbr["metallicFactor"] = F(d, "metallic", 0.0f);
        // glTF stores roughness, the opposite of smoothness: 0.8 becomes 0.2, and a missing value
        // gives 0.5.
        pbr["roughnessFactor"] = 1.0f - F(d, "smoothness", 0.5f);
        Json m = {{"name", name}, {"pbrMetallicRoughness", pbr}};
        if (d.contains("normalMap")) {
            m["normalTexture"] = {{"index", Texture(d["normalMap"].get<std::string>())}};
        }
        if (d.contains("emissionMap")) {
            m["emissiveTexture"] = {{"index", Texture(d["emissionMap"].get<std::string>())}};
        }
        // glTF multiplies the emission map by this factor, whose default is black. A map without
        // an explicit colour therefore needs white, or it would not show.
        if (d.contains("emission")) {
            const Color e = C4(d, "emission", Color(0));
            m["emissiveFactor"] = Json::array({e.x, e.y, e.z});
        } else if (d.contains("emissionMap")) {
            m["emissiveFactor"] = Json::array({1, 1, 1});
        }
        // Blending follows from the shader name, not from the colour. A "Standard" material with
        // an alpha below 1 gets no alphaMode, which glTF reads as opaque.
        const bool blended =
            shader == "Transparent" || shader == "Glass" || shader == "UI" || shader == "Text";
        if (blended) {
            m["alphaMode"] = "BLEND";
        }
        if (d.value("doubleSided", false)) {
            m["doubleSided"] = true;
        }
        // glTF has no field for the engine's shader name, so it travels in extras, which other
        // readers may ignore.
        m["extras"] = {{"holostage", {{"shader", shader}}}};
        const int index = Push("materials", std::move(m));
        m_materials[name] = index;
        return index;
    }

    // In glTF a mesh's primitives carry the materials, so the same shape with other materials is
    // another mesh. The key joins both, for example "box|red|blue". Each distinct list builds and
    // stores the shape again; nodes that repeat a list share one entry.
    int MeshIndex(const std::string& meshName, const std::vector<std::string>& materials) {
        std::string key = meshName;
        for (const auto& m : materials) {
            key += "|" + m;
        }
        if (auto it = m_meshes.find(key); it != m_meshes.end()) {
            return it->second;
        }
        const Json& all = m_desc.value("meshes", Json::object());
        if (!all.contains(meshName)) {
            throw BuildError("unknown mesh \"" + meshName + "\"");
        }
        std::string why;
        auto mesh = procedural::BuildShape(all[meshName], &why);
        if (!mesh) {
            throw BuildError("mesh \"" + meshName + "\": " + why);
        }
        // A sub-mesh beyond the end of the material list takes "default", so a node may give fewer
        // materials than the shape has parts, or none.
        Json primitives = Primitives(*mesh, [&](int sub) {
            return Material(static_cast<std::size_t>(sub) < materials.size() ? materials[sub]
                                                                             : "default");
        });
        const int index = Push("meshes", {{"name", meshName}, {"primitives", primitives}});
        m_meshes[key] = index;
        return index;
    }

    // One primitive per sub-mesh; `materialOf(sub)` runs after that sub-mesh's indices are
    // written, so the binary keeps one order whatever the materials add to it.
    Json Primitives(const Mesh& mesh, const std::function<int(int)>& materialOf) {
        // The vertex data is converted and written once, and the primitives share its accessors;
        // only their indices and materials differ.
        std::vector<float> pos, nrm, uv;
        for (Vec3 p : mesh.Vertices()) {
            const Vec3 g = ToGltf(p);
            pos.insert(pos.end(), {g.x, g.y, g.z});
        }
        // glTF wants the same count in each attribute of a primitive. Normals that do not match
        // the vertices one to one are left out, and so are texture coordinates below.
        const bool hasNormals = mesh.Normals().size() == mesh.Vertices().size();
        for (Vec3 n : mesh.Normals()) {
            // A zero-length normal cannot be normalised without giving NaN, so it is replaced by a
            // fixed unit vector.
            const Vec3 g = glm::length(n) > 0 ? glm::normalize(ToGltf(n)) : Vec3(0, 0, 1);
            nrm.insert(nrm.end(), {g.x, g.y, g.z});
        }
        const bool hasUvs = mesh.Uvs().size() == mesh.Vertices().size();
        for (Vec2 t : mesh.Uvs()) {
            // glTF counts v from the top of the picture, so v is flipped: (0.25, 0.1) becomes
            // (0.25, 0.9).
            uv.insert(uv.end(), {t.x, 1.0f - t.y});
        }
        Json attributes = {{"POSITION", AddFloats<3>(pos, "VEC3", kArrayBuffer, true)}};
        if (hasNormals) {
            attributes["NORMAL"] = AddFloats<3>(nrm, "VEC3", kArrayBuffer, false);
        }
        if (hasUvs) {
            attributes["TEXCOORD_0"] = AddFloats<2>(uv, "VEC2", kArrayBuffer, false);
        }
        Json primitives = Json::array();
        for (int s = 0; s < mesh.SubMeshCount(); ++s) {
            // Mirroring flips the winding; swap two corners to keep the front faces.
            std::vector<std::uint32_t> tri = mesh.Triangles(s);
            // An empty sub-mesh gives no primitive, but s still counts it, so the sub-meshes after
            // it keep their own materials.
            if (tri.empty()) {
                continue;
            }
            for (std::size_t i = 0; i + 2 < tri.size(); i += 3) {
                std::swap(tri[i + 1], tri[i + 2]);
            }
            int accessor;
            // With at most 65535 vertices the highest index is 65534. That fits 16 bits and stays
            // clear of 65535, which glTF reserves as the primitive restart value. Larger meshes
            // use 32-bit indices.
            if (mesh.VertexCount() <= 65535) {
                std::vector<std::uint16_t> small(tri.begin(), tri.end());
                accessor = Push(
                    "accessors",
                    {{"bufferView", AddView(small.data(), small.size() * 2, kElementArrayBuffer)},
                     {"componentType", kUnsignedShort},
                     {"count", small.size()},
                     {"type", "SCALAR"}});
            } else {
                accessor =
                    Push("accessors",
                         {{"bufferView", AddView(tri.data(), tri.size() * 4, kElementArrayBuffer)},
                          {"componentType", kUnsignedInt},
                          {"count", tri.size()},
                          {"type", "SCALAR"}});
            }
            primitives.push_back(
                {{"attributes", attributes}, {"indices", accessor}, {"material", materialOf(s)}});
        }
        // glTF requires at least one primitive in a mesh, so a mesh whose sub-meshes are all empty
        // stops the build.
        if (primitives.empty()) {
            throw BuildError("a mesh without triangles");
        }
        return primitives;
    }

    // --- Models from a designer's files (FBX, OBJ, glTF, glb: whatever the importer reads) ---

    int ImportedTexture(const std::shared_ptr<holo::Texture>& texture) {
        // Returns -1 for a null texture, one that is not two-dimensional or one without pixels,
        // and the callers then leave the slot out. The picture is held decoded here, so it is
        // encoded as PNG, unlike a described texture file, whose bytes are kept.
        auto* t2d = dynamic_cast<const Texture2D*>(texture.get());
        if (!t2d || t2d->GetImage().Empty()) {
            return -1;
        }
        if (auto it = m_importedTextures.find(texture.get()); it != m_importedTextures.end()) {
            return it->second;
        }
        const std::vector<std::uint8_t> png = EncodePng(t2d->GetImage());
        const std::string name = "imported_" + std::to_string(m_importedTextures.size());
        const int image = Push("images", {{"name", name},
                                          {"mimeType", "image/png"},
                                          {"bufferView", AddView(png.data(), png.size(), 0)}});
        const int index =
            Push("textures", {{"name", name}, {"sampler", Sampler(10497)}, {"source", image}});
        m_importedTextures[texture.get()] = index;
        return index;
    }

    // The counterpart of Material for materials made by the importer: it reads the engine's shader
    // properties back into glTF fields. A null material gives the same "default" entry that
    // described meshes use, so a "default" in the description also changes these.
    int ImportedMaterial(const std::shared_ptr<holo::Material>& material) {
        if (!material) {
            return Material("default");
        }
        if (auto it = m_importedMaterials.find(material.get()); it != m_importedMaterials.end()) {
            return it->second;
        }
        const holo::Material& src = *material;
        Json pbr = {{"baseColorFactor",
                     Arr(glm::clamp(src.HasColor("_Color") ? src.GetColor("_Color") : Color(1),
                                    Color(0), Color(1)))}};
        // The base picture can sit under either of two slot names; "_MainTex" wins when both are
        // set.
        const std::string mainSlot = src.HasTexture("_MainTex") ? "_MainTex" : "_BaseMap";
        if (src.HasTexture(mainSlot)) {
            if (const int t = ImportedTexture(src.GetTexture(mainSlot)); t >= 0) {
                pbr["baseColorTexture"] = {{"index", t}};
            }
        }
        pbr["metallicFactor"] =
            std::clamp(src.HasFloat("_Metallic") ? src.GetFloat("_Metallic") : 0.0f, 0.0f, 1.0f);
        // Smoothness is turned into roughness as in Material, with 0.5 when the property is
        // missing. The clamp keeps out-of-range imported values within what glTF accepts.
        pbr["roughnessFactor"] = std::clamp(
            1.0f - (src.HasFloat("_Glossiness") ? src.GetFloat("_Glossiness") : 0.5f), 0.0f, 1.0f);
        Json m = {
            {"name", src.name.empty() ? "material_" + std::to_string(m_importedMaterials.size())
                                      : src.name},
            {"pbrMetallicRoughness", pbr}};
        if (src.HasTexture("_BumpMap")) {
            if (const int t = ImportedTexture(src.GetTexture("_BumpMap")); t >= 0) {
                m["normalTexture"] = {{"index", t}};
            }
        }
        if (src.HasTexture("_EmissionMap")) {
            // The white factor is set only if the map was really written. An unusable map leaves
            // the material without emission.
            if (const int t = ImportedTexture(src.GetTexture("_EmissionMap")); t >= 0) {
                m["emissiveTexture"] = {{"index", t}};
                m["emissiveFactor"] = Json::array({1, 1, 1});
            }
        }
        if (src.IsTransparent()) {
            m["alphaMode"] = "BLEND";
        }
        // A cull value of 0 is taken as no culling, which glTF expresses as doubleSided.
        if (src.HasFloat("_Cull") && src.GetFloat("_Cull") == 0.0f) {
            m["doubleSided"] = true;
        }
        m["extras"] = {{"holostage", {{"shader", src.Shader()}}}};
        const int index = Push("materials", std::move(m));
        m_importedMaterials[material.get()] = index;
        return index;
    }

    // The imported node and its subtree as glTF nodes; the node index.
    int AddImported(const Node& n) {
        // A transform part equal to the glTF default is left out. Imported nodes are not entered
        // in m_assetNodes, so a clip cannot name them as targets.
        Json node = {{"name", n.Name()}};
        if (n.LocalPosition() != Vec3(0)) {
            node["translation"] = Arr(ToGltf(n.LocalPosition()));
        }
        if (n.LocalRotation() != Quat(1, 0, 0, 0)) {
            node["rotation"] = Arr(ToGltf(n.LocalRotation()));
        }
        if (n.LocalScale() != Vec3(1)) {
            node["scale"] = Arr(n.LocalScale());
        }
        auto* filter = n.GetComponent<MeshFilter>();
        auto* renderer = n.GetComponent<MeshRenderer>();
        if (filter && filter->sharedMesh() && filter->sharedMesh()->VertexCount() > 0) {
            auto materialOf = [&](int sub) {
                // Without a renderer the list is empty, so each sub-mesh asks for a null material
                // and gets "default". The reference keeps the temporary vector alive to the end of
                // the lambda.
                const auto& mats = renderer ? renderer->sharedMaterials()
                                            : std::vector<std::shared_ptr<holo::Material>>{};
                return ImportedMaterial(static_cast<std::size_t>(sub) < mats.size() ? mats[sub]
                                                                                    : nullptr);
            };
            // Each imported node with a mesh writes its own mesh entry; there is no lookup as in
            // MeshIndex. A mesh that has vertices but no triangles throws and ends the build.
            Json primitives = Primitives(*filter->sharedMesh(), materialOf);
            const int mesh = Push("meshes", {{"name", n.Name()}, {"primitives", primitives}});
            node["mesh"] = mesh;
        }
        const int index = Push("nodes", std::move(node));
        Json children = Json::array();
        for (const auto& child : n.Children()) {
            children.push_back(AddImported(*child));
        }
        if (!children.empty()) {
            // The parent is looked up again by index because the recursion has pushed more nodes,
            // and a reference taken before it could point to moved storage.
            List("nodes")[index]["children"] = children;
        }
        return index;
    }

    int ImportModel(const std::string& file) {
        // The path is checked before the importer opens anything. The importer also gets the
        // sources folder as its texture folder. The result is the index of the model's root node,
        // ready to be used as a child.
        const std::filesystem::path path = m_baseDir / file;
        if (!IsInsideFolder(m_baseDir, path)) {
            throw BuildError("model \"" + file + "\" lies outside the sources folder");
        }
        ModelImportOptions options;
        options.textureFolder = m_baseDir;
        std::string why;
        auto root = ModelImporter::Import(path, options, &why);
        if (!root) {
            throw BuildError("model \"" + file + "\": " + why);
        }
        return AddImported(*root);
    }

    // --- Nodes ---

    int AddNode(const Json& d, const std::string& path) {
        // Writes a described node and its subtree and returns the node's index. The path is the
        // node's place below the asset root, "" for the root itself, and is kept for the clips.
        if (!d.is_object() || !d.contains("name") || !d["name"].is_string()) {
            throw BuildError("every node needs a \"name\"");
        }
        const std::string name = d["name"].get<std::string>();
        Json node = {{"name", name}};
        const Vec3 position = V3(d, "position", Vec3(0));
        const Vec3 rotation = V3(d, "rotation", Vec3(0));
        const Vec3 scale = V3(d, "scale", Vec3(1));
        if (position != Vec3(0)) {
            node["translation"] = Arr(ToGltf(position));
        }
        if (rotation != Vec3(0)) {
            node["rotation"] = Arr(ToGltf(Euler(rotation)));
        }
        // Scale is written unchanged: mirroring z before and after a scale along the axes cancels
        // out.
        if (scale != Vec3(1)) {
            node["scale"] = Arr(scale);
        }
        if (d.contains("mesh")) {
            std::vector<std::string> mats;
            for (const Json& m : d.value("materials", Json::array())) {
                mats.push_back(m.get<std::string>());
            }
            // May write the mesh with its materials and textures, or only return the index of one
            // made earlier.
            node["mesh"] = MeshIndex(d["mesh"].get<std::string>(), mats);
        }
        Json extras = Json::object();
        if (d.contains("tag")) {
            extras["tag"] = d["tag"];
        }
        if (d.contains("layer")) {
            extras["layer"] = d["layer"];
        }
        if (d.contains("active")) {
            extras["active"] = d["active"];
        }
        if (d.contains("components")) {
            Json components = Json::array();
            // Each component is copied, since the description is read-only and the material name
            // may have to be replaced by an index.
            for (Json c : d["components"]) {
                if (!c.is_object() || !c.contains("type")) {
                    throw BuildError("node \"" + name + "\": every component needs a \"type\"");
                }
                // Components name materials by their source name; the bundle keeps an index.
                if (c.contains("material") && c["material"].is_string()) {
                    c["material"] = Material(c["material"].get<std::string>());
                }
                components.push_back(std::move(c));
            }
            extras["components"] = components;
        }
        if (!extras.empty()) {
            node["extras"] = {{"holostage", extras}};
        }
        // The node is pushed before its children, so a parent has a lower index than its
        // descendants. The child list is filled in afterwards, once their indices are known.
        const int index = Push("nodes", std::move(node));
        // Paths have no leading slash: a child of the root is "Arm" and its own child "Arm/Hand".
        // If two siblings share a name, the later one replaces the earlier as a clip target.
        m_assetNodes[path] = index;
        Json children = Json::array();
        for (const Json& child : d.value("children", Json::array())) {
            const std::string childName = child.value("name", "");
            children.push_back(AddNode(child, path.empty() ? childName : path + "/" + childName));
        }
        if (d.contains("model")) {
            if (!d["model"].is_string()) {
                throw BuildError("node \"" + name + "\": \"model\" names a model file");
            }
            // First, so a template's model slot takes it as its default model.
            children.insert(children.begin(), ImportModel(d["model"].get<std::string>()));
        }
        if (!children.empty()) {
            List("nodes")[index]["children"] = children;
        }
        return index;
    }

    // --- Animations ---

    struct Track {
        // One time per key, with width floats in values for each: three rotation keys give 3 times
        // and 12 values.
        std::vector<float> times;
        std::vector<float> values;  // glTF frame
        // 4 for rotations, stored as quaternions, and 3 for positions and scales. AddAnimation
        // picks the accessor type by it.
        int width = 3;
    };

    // Gives samples + 1 times, with both ends included: length 2 and 4 samples give 0, 0.5, 1, 1.5
    // and 2. The sample count must be above 0; the callers pass at least 2.
    static std::vector<float> SampleTimes(float length, int samples) {
        std::vector<float> t;
        for (int i = 0; i <= samples; ++i) {
            t.push_back(length * static_cast<float>(i) / static_cast<float>(samples));
        }
        return t;
    }

    // The point of a described curve at s, which runs from 0 at the clip's start to 1 at its end.
    // The result is in the engine's frame; MakeTrack converts it. Only "circle" and "figure8" use
    // the centre and the plane; the other kinds are placed by their own points.
    static Vec3 CurvePoint(const Json& c, float s) {
        const std::string kind = c.value("kind", "");
        const Vec3 centre = V3(c, "center", Vec3(0));
        auto inPlane = [&](float a, float b) {
            const std::string plane = c.value("plane", "xy");
            if (plane == "xz") {
                return centre + Vec3(a, 0, b);
            }
            if (plane == "yz") {
                return centre + Vec3(0, a, b);
            }
            return centre + Vec3(a, b, 0);
        };
        // Given in degrees, used in radians.
        const float phase = F(c, "phase", 0.0f) * kPi / 180.0f;
        if (kind == "circle") {
            const float r = F(c, "radius", 1.0f);
            // With radius 2, one turn and no phase, s = 0.25 gives a quarter turn, so the point is
            // (0, 2) in the plane. A whole number of turns ends where it began.
            const float a = phase + 2 * kPi * F(c, "turns", 1.0f) * s;
            return inPlane(r * std::cos(a), r * std::sin(a));
        }
        if (kind == "figure8") {
            // The second axis runs at twice the rate, which makes the path cross itself at the
            // centre. With the default size, s = 0.125 gives about (0.71, 0.5).
            const float a = phase + 2 * kPi * s;
            return inPlane(F(c, "width", 2.0f) * 0.5f * std::sin(a),
                           F(c, "height", 1.0f) * 0.5f * std::sin(2 * a));
        }
        if (kind == "line") {
            return glm::mix(V3(c, "from", Vec3(0)), V3(c, "to", Vec3(1, 0, 0)), s);
        }
        if (kind == "helix") {
            const float r = F(c, "radius", 1.0f);
            const float a = phase + 2 * kPi * F(c, "turns", 2.0f) * s;
            const Vec3 from = V3(c, "from", Vec3(0, -1, 0)), to = V3(c, "to", Vec3(0, 1, 0));
            // The axis point moves from one end to the other while the offset circles around it.
            // That circle lies in the xz plane whatever the direction of the axis, so a tilted
            // axis gives a sheared helix.
            const Vec3 axisPoint = glm::mix(from, to, s);
            return axisPoint + Vec3(r * std::cos(a), 0, r * std::sin(a));
        }
        if (kind == "wave") {
            const Vec3 from = V3(c, "from", Vec3(-2, 0, 0)), to = V3(c, "to", Vec3(2, 0, 0));
            const float a = phase + 2 * kPi * F(c, "cycles", 2.0f) * s;
            // A straight line plus a sine offset along the amplitude vector. With the defaults, s
            // = 0.125 is a quarter of a cycle and gives (-1.5, 0.5, 0).
            return glm::mix(from, to, s) + V3(c, "amplitude", Vec3(0, 0.5f, 0)) * std::sin(a);
        }
        if (kind == "points") {
            const Json& pts = c.at("points");
            const bool loop = c.value("loop", false);
            const std::size_t n = pts.size();
            if (n < 2) {
                throw BuildError("a \"points\" curve needs two points or more");
            }
            // A loop has one more segment, from the last point back to the first. Four open points
            // make 3 segments, so s = 0.5 gives f = 1.5: segment 1, halfway along.
            const std::size_t segments = loop ? n : n - 1;
            const float f = s * static_cast<float>(segments);
            // At s = 1, f equals the segment count; the min keeps the last segment, and t below
            // then becomes 1, which is its end point.
            const std::size_t i = std::min(static_cast<std::size_t>(f), segments - 1);
            auto at = [&](std::size_t k) {
                const Json& p = pts[k % n];
                return Vec3(p[0].get<float>(), p[1].get<float>(), p[2].get<float>());
            };
            // Smooth through the points (Catmull-Rom), ends clamped unless it loops.
            auto idx = [&](long k) {
                // In a loop the neighbours wrap around. Adding n before the second remainder is
                // needed because % keeps the sign in C++: -1 with 4 points becomes 3. On an open
                // curve the end point is used twice instead.
                if (loop) {
                    return static_cast<std::size_t>(
                        (k % static_cast<long>(n) + static_cast<long>(n)) % static_cast<long>(n));
                }
                return static_cast<std::size_t>(std::clamp(k, 0L, static_cast<long>(n) - 1));
            };
            const long k = static_cast<long>(i);
            const Vec3 p0 = at(idx(k - 1)), p1 = at(idx(k)), p2 = at(idx(k + 1)),
                       p3 = at(idx(k + 2));
            const float t = f - static_cast<float>(i);
            const float t2 = t * t, t3 = t2 * t;
            // At t = 0 this gives p1 and at t = 1 it gives p2, so the curve passes through each
            // listed point and neighbouring segments meet.
            return 0.5f *
                   ((2.0f * p1) + (-p0 + p2) * t + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * t2 +
                    (-p0 + 3.0f * p1 - 3.0f * p2 + p3) * t3);
        }
        throw BuildError("unknown curve kind \"" + kind + "\"");
    }

    // Builds the keys of one channel in glTF's frame. Explicit "keys" win over a generator, and
    // each generator fits one property: "curve" position, "spin" rotation and "pulse" scale. Any
    // other pairing throws. The times returned are not empty and strictly increase, which
    // AddFloats and glTF rely on.
    Track MakeTrack(const Json& ch, const std::string& property, float length) {
        Track tr;
        tr.width = property == "rotation" ? 4 : 3;
        // Converts by property: rotations arrive as Euler angles and become quaternions, positions
        // are mirrored, and scales pass unchanged.
        auto push = [&](float t, Vec3 v) {
            tr.times.push_back(t);
            if (property == "rotation") {
                const Quat q = ToGltf(Euler(v));
                tr.values.insert(tr.values.end(), {q.x, q.y, q.z, q.w});
            } else if (property == "position") {
                const Vec3 g = ToGltf(v);
                tr.values.insert(tr.values.end(), {g.x, g.y, g.z});
            } else {
                tr.values.insert(tr.values.end(), {v.x, v.y, v.z});
            }
        };
        if (ch.contains("keys")) {
            for (const Json& k : ch["keys"]) {
                if (!k.is_array() || k.size() != 4) {
                    throw BuildError("a key is [t, x, y, z]");
                }
                push(k[0].get<float>(), {k[1].get<float>(), k[2].get<float>(), k[3].get<float>()});
            }
        } else if (ch.contains("curve") && property == "position") {
            const Json& c = ch["curve"];
            // At least 2 steps, so the curve has an inner point, and at most 2000, which bounds
            // the size of the track.
            const int samples = std::clamp(c.value("samples", 60), 2, 2000);
            for (float t : SampleTimes(length, samples)) {
                push(t, CurvePoint(c, t / length));
            }
        } else if (ch.contains("spin") && property == "rotation") {
            const Json& sp = ch["spin"];
            const Vec3 axis = glm::normalize(V3(sp, "axis", Vec3(0, 1, 0)));
            // "turns" covers the whole clip and wins over the speed. At 90 degrees per second, a
            // clip of 2 seconds turns 180 degrees.
            const float total = sp.contains("turns") ? F(sp, "turns", 1.0f) * 360.0f
                                                     : F(sp, "degreesPerSecond", 90.0f) * length;
            const Quat base = Euler(V3(sp, "start", Vec3(0)));
            // Keys at most 45 degrees apart so interpolation turns the intended way.
            const int samples = std::max(2, static_cast<int>(std::ceil(std::abs(total) / 45.0f)));
            for (float t : SampleTimes(length, samples)) {
                // The start pose is applied first and the spin after it, so the axis is fixed in
                // the parent's frame and does not tilt with the start rotation.
                const Quat q = ToGltf(AngleAxis(total * t / length, axis) * base);
                tr.times.push_back(t);
                tr.values.insert(tr.values.end(), {q.x, q.y, q.z, q.w});
            }
        } else if (ch.contains("pulse") && property == "scale") {
            const Json& p = ch["pulse"];
            const Vec3 lo = V3(p, "min", Vec3(0.8f)), hi = V3(p, "max", Vec3(1.2f));
            const float cycles = F(p, "cycles", 1.0f);
            const float phase = F(p, "phase", 0.0f) * kPi / 180.0f;
            const int samples = std::clamp(p.value("samples", 32), 2, 2000);
            for (float t : SampleTimes(length, samples)) {
                // The weight follows a cosine from 0 to 1 and back. With one cycle and no phase,
                // the scale is min at the start, max at half the length and min again at the end.
                const float w = 0.5f - 0.5f * std::cos(phase + 2 * kPi * cycles * t / length);
                push(t, glm::mix(lo, hi, w));
            }
        } else {
            throw BuildError("channel of \"" + ch.value("target", "") +
                             "\" needs \"keys\" or a generator that fits " + property);
        }
        for (std::size_t i = 1; i < tr.times.size(); ++i) {
            // Written as a negated comparison so that equal times and NaN are refused as well as
            // falling ones.
            if (!(tr.times[i] > tr.times[i - 1])) {
                throw BuildError("key times must increase");
            }
        }
        if (tr.times.empty()) {
            throw BuildError("a channel needs keys");
        }
        return tr;
    }

    // Writes one clip of the current asset. Each channel gets its own pair of accessors for times
    // and values. The nodes must already be in m_assetNodes.
    void AddAnimation(const Json& clip, const std::string& assetName) {
        const std::string name = clip.value("name", "");
        const float length = F(clip, "length", 0.0f);
        // The negated test also refuses NaN. MakeTrack divides by the length, so it must be above
        // 0.
        if (name.empty() || !(length > 0)) {
            throw BuildError("asset \"" + assetName + "\": a clip needs a name and a length > 0");
        }
        Json channels = Json::array(), samplers = Json::array();
        for (const Json& ch : clip.value("channels", Json::array())) {
            // A channel without a target animates the asset's root, whose path is the empty
            // string.
            const std::string target = ch.value("target", "");
            auto node = m_assetNodes.find(target);
            if (node == m_assetNodes.end()) {
                throw BuildError("clip \"" + name + "\": no node \"" + target + "\"");
            }
            const std::string property = ch.value("property", "position");
            static const std::map<std::string, std::string> kPaths = {
                {"position", "translation"}, {"rotation", "rotation"}, {"scale", "scale"}};
            if (!kPaths.contains(property)) {
                throw BuildError("clip \"" + name + "\": unknown property \"" + property + "\"");
            }
            const Track tr = MakeTrack(ch, property, length);
            // The times carry min and max, which glTF requires for animation input. Target 0
            // leaves the views without one, since this is not vertex or index data.
            const int input = AddFloats<1>(tr.times, "SCALAR", 0, true);
            const int output = tr.width == 4 ? AddFloats<4>(tr.values, "VEC4", 0, false)
                                             : AddFloats<3>(tr.values, "VEC3", 0, false);
            const std::string interpolation =
                ch.value("interpolation", "linear") == "step" ? "STEP" : "LINEAR";
            samplers.push_back(
                {{"input", input}, {"output", output}, {"interpolation", interpolation}});
            // The sampler index counts within this animation's own list, not across the bundle,
            // and refers to the entry just pushed.
            channels.push_back(
                {{"sampler", samplers.size() - 1},
                 {"target", {{"node", node->second}, {"path", kPaths.at(property)}}}});
        }
        if (channels.empty()) {
            throw BuildError("clip \"" + name + "\" has no channels");
        }
        Json anim = {{"name", name}, {"channels", channels}, {"samplers", samplers}};
        // The keys need not reach the end of the clip, so the described length could not be read
        // back from them and is stored apart.
        anim["extras"] = {{"holostage", {{"length", length}}}};
        Push("animations", std::move(anim));
    }

    // --- Container ---

    std::vector<std::uint8_t> Container() {
        // Packs the document and the binary data as a glb: a 12-byte header, then each chunk
        // behind its length and type. Chunk lengths must be multiples of 4, with spaces after the
        // JSON and zeros after the binary data. The padding here comes after Build has noted the
        // buffer's byteLength, so the chunk may be up to 3 bytes longer, as glb allows.
        std::string json = ToJsonText(m_doc);
        while (json.size() % 4) {
            json.push_back(' ');
        }
        while (m_bin.size() % 4) {
            m_bin.push_back(0);
        }
        std::vector<std::uint8_t> out;
        // glb fields are little-endian. Shifting out one byte at a time gives that order on any
        // machine.
        auto u32 = [&](std::uint32_t v) {
            for (int i = 0; i < 4; ++i) {
                out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
            }
        };
        // JSON padded to 104 bytes with 12 bytes of binary data gives 12 + 8 + 104 + 8 + 12 = 144.
        // Without binary data the second chunk and its header are not counted.
        const auto total = static_cast<std::uint32_t>(12 + 8 + json.size() +
                                                      (m_bin.empty() ? 0 : 8 + m_bin.size()));
        u32(0x46546C67);  // "glTF"
        u32(2);
        u32(total);
        u32(static_cast<std::uint32_t>(json.size()));
        u32(0x4E4F534A);  // "JSON"
        out.insert(out.end(), json.begin(), json.end());
        if (!m_bin.empty()) {
            u32(static_cast<std::uint32_t>(m_bin.size()));
            u32(0x004E4942);  // "BIN"
            out.insert(out.end(), m_bin.begin(), m_bin.end());
        }
        return out;
    }

    // Compact text with UTF-8 kept as it is. The strict handler throws on invalid UTF-8, and that
    // ends as the error text of the build.
    static std::string ToJsonText(const Json& j) {
        return j.dump(-1, ' ', false, Json::error_handler_t::strict);
    }

    // A reference, not a copy: the description has to outlive the Writer.
    const Json& m_desc;
    std::filesystem::path m_baseDir;
    Json m_doc = Json::object();
    // The top-level glTF arrays by key, collected here and moved into m_doc at the end of Build.
    std::map<std::string, Json> m_arrays;
    std::vector<std::uint8_t> m_bin;
    std::map<std::string, int> m_textures, m_materials, m_meshes;
    std::map<int, int> m_samplers;
    std::map<const void*, int> m_importedTextures, m_importedMaterials;
    std::map<std::string, int> m_assetNodes;  // path from the asset root -> node index
};

}  // namespace

// Returns the finished bytes, or nothing with the reason in error. A null error is accepted, and
// on success it is left untouched.
std::optional<std::vector<std::uint8_t>> BuildBundle(const Json& description,
                                                     const std::filesystem::path& baseDir,
                                                     std::string* error) {
    try {
        Writer writer(description, baseDir);
        return writer.Build();
    } catch (const std::exception& e) {
        // Json type errors (a number where a string belongs) land here too.
        if (error) {
            *error = e.what();
        }
        return std::nullopt;
    }
}

// --- glTF files as bundles ---

namespace {

// Decodes base64 with either the usual or the URL alphabet. Line breaks, spaces and "=" are
// skipped wherever they stand, so padding is optional. Any other character fails the whole text.
std::optional<std::vector<std::uint8_t>> DecodeBase64(std::string_view text) {
    std::vector<std::uint8_t> out;
    std::uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+' || c == '-')
            v = 62;
        else if (c == '/' || c == '_')
            v = 63;
        else if (c == '=' || c == '\n' || c == '\r' || c == ' ')
            continue;
        else
            return std::nullopt;
        // Each character adds 6 bits; four make 24 bits, which leave as 3 bytes, highest first.
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        if (++count == 4) {
            out.push_back(static_cast<std::uint8_t>(bits >> 16));
            out.push_back(static_cast<std::uint8_t>(bits >> 8));
            out.push_back(static_cast<std::uint8_t>(bits));
            bits = 0;
            count = 0;
        }
    }
    // Handles an incomplete last group. Two characters hold 12 bits, one byte with 4 bits dropped;
    // three hold 18, two bytes with 2 dropped. A single one has only 6 bits and cannot form a
    // byte, so it is an error. Ten characters thus give 3 + 3 + 1 = 7 bytes.
    if (count == 2) {
        out.push_back(static_cast<std::uint8_t>(bits >> 4));
    } else if (count == 3) {
        out.push_back(static_cast<std::uint8_t>(bits >> 10));
        out.push_back(static_cast<std::uint8_t>(bits >> 2));
    } else if (count == 1) {
        return std::nullopt;
    }
    return out;
}

// Reads a little-endian 32-bit number. The caller must make sure that at + 4 does not pass the
// end. The casts keep the shift by 24 out of signed arithmetic.
std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 |
           static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// The bytes a "uri" names: a data URI, or a file beside the glTF (never outside its folder).
std::vector<std::uint8_t> UriBytes(const std::string& uri, const std::filesystem::path& folder,
                                   std::string* mime) {
    // Only a data URI sets mime; for a file it stays as the caller left it, and null is accepted.
    if (uri.rfind("data:", 0) == 0) {
        const std::size_t comma = uri.find(',');
        // Without a comma the head stays empty, and the test below refuses the URI. Otherwise it
        // is the part between "data:" and the comma, such as "image/png;base64".
        const std::string head = uri.substr(5, comma == std::string::npos ? 0 : comma - 5);
        if (comma == std::string::npos || head.find(";base64") == std::string::npos) {
            throw BuildError("only base64 data URIs are read");
        }
        if (mime) {
            *mime = head.substr(0, head.find(';'));
        }
        auto bytes = DecodeBase64(std::string_view(uri).substr(comma + 1));
        if (!bytes) {
            throw BuildError("a data URI is not base64");
        }
        return *bytes;
    }
    std::string path;
    // Undoes percent escapes, so "my%20map.png" becomes "my map.png". This comes before the checks
    // below, so they see the same path that is opened. Digits that are not hexadecimal make stoi
    // throw, which also ends as the error text.
    for (std::size_t i = 0; i < uri.size(); ++i) {
        if (uri[i] == '%' && i + 2 < uri.size()) {
            path.push_back(static_cast<char>(std::stoi(uri.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            path.push_back(uri[i]);
        }
    }
    if (path.find("://") != std::string::npos) {
        throw BuildError("\"" + uri + "\" is not a file beside the glTF");
    }
    const std::filesystem::path file = folder / path;
    if (!IsInsideFolder(folder, file)) {
        throw BuildError("\"" + uri + "\" lies outside the glTF's folder");
    }
    auto bytes = ReadFileBytes(file);
    if (!bytes) {
        throw BuildError("cannot read \"" + uri + "\"");
    }
    return *bytes;
}

// Rewrites a .gltf or .glb so that it needs no other file: the buffers are joined and their views
// shifted, and then the pictures are appended as new views. That order matters, since the first
// step rewrites the views' offsets and the pictures' views are already relative to the joined
// chunk.
std::vector<std::uint8_t> GltfToBundle(const std::filesystem::path& file) {
    auto raw = ReadFileBytes(file);
    if (!raw) {
        throw BuildError("cannot read " + file.string());
    }
    Json doc;
    std::vector<std::uint8_t> glbBin;
    bool hasGlbBin = false;
    // 20 bytes cover the 12-byte header and the JSON chunk's length and type, so the reads at 12
    // and 16 stay inside the file. Anything without the glb mark is tried as plain JSON.
    if (raw->size() >= 20 && U32(*raw, 0) == 0x46546C67) {
        const std::uint32_t jsonLength = U32(*raw, 12);
        if (U32(*raw, 16) != 0x4E4F534A ||
            20 + static_cast<std::size_t>(jsonLength) > raw->size()) {
            throw BuildError("a damaged glb container");
        }
        // Parsing without exceptions gives a discarded value on bad text, which the check after
        // both branches turns into one message.
        doc = Json::parse(raw->begin() + 20, raw->begin() + 20 + jsonLength, nullptr, false);
        const std::size_t bin = 20 + jsonLength;
        // The second chunk is optional. It is used only if its header fits in the file and its
        // type is the binary one.
        if (bin + 8 <= raw->size() && U32(*raw, bin + 4) == 0x004E4942) {
            const std::uint32_t binLength = U32(*raw, bin);
            if (bin + 8 + binLength > raw->size()) {
                throw BuildError("a damaged glb container");
            }
            glbBin.assign(raw->begin() + static_cast<long>(bin) + 8,
                          raw->begin() + static_cast<long>(bin + 8 + binLength));
            hasGlbBin = true;
        }
    } else {
        doc = Json::parse(raw->begin(), raw->end(), nullptr, false);
    }
    if (doc.is_discarded() || !doc.is_object()) {
        throw BuildError("not a glTF file (neither glTF JSON nor a glb container)");
    }
    const std::filesystem::path folder = file.parent_path();
    // Every buffer goes into the one binary chunk, each at a 4-byte boundary.
    std::vector<std::uint8_t> bin;
    std::vector<std::size_t> bufferStart;
    for (std::size_t i = 0; i < doc.value("buffers", Json::array()).size(); ++i) {
        const Json& buffer = doc["buffers"][i];
        std::vector<std::uint8_t> bytes;
        if (buffer.contains("uri")) {
            bytes = UriBytes(buffer["uri"].get<std::string>(), folder, nullptr);
        } else if (i == 0 && hasGlbBin) {
            bytes = glbBin;
        } else {
            throw BuildError("buffer " + std::to_string(i) + " has no data");
        }
        // The declared length decides. Surplus bytes, such as a glb chunk's padding, are cut off,
        // while missing ones are an error.
        const std::size_t length = buffer.value("byteLength", bytes.size());
        if (length > bytes.size()) {
            throw BuildError("buffer " + std::to_string(i) + " is shorter than its byteLength");
        }
        bytes.resize(length);
        while (bin.size() % 4) {
            bin.push_back(0);
        }
        // Buffers of 10 and 8 bytes start at 0 and 12. Starting at a multiple of 4 keeps the
        // alignment that the views had within their own buffer.
        bufferStart.push_back(bin.size());
        bin.insert(bin.end(), bytes.begin(), bytes.end());
    }
    if (doc.contains("bufferViews")) {
        for (Json& view : doc["bufferViews"]) {
            const std::size_t buffer = view.value("buffer", 0);
            if (buffer >= bufferStart.size()) {
                throw BuildError("a buffer view names a buffer that does not exist");
            }
            view["buffer"] = 0;
            // With the second buffer starting at 12, a view at offset 4 in it moves to 16. A
            // missing byteOffset counts as 0.
            view["byteOffset"] = bufferStart[buffer] + view.value("byteOffset", std::size_t{0});
        }
    }
    // Pictures named by URI become buffer views, so the bundle reads no other file.
    if (doc.contains("images")) {
        for (Json& image : doc["images"]) {
            if (!image.contains("uri")) {
                continue;
            }
            std::string mime;
            const std::vector<std::uint8_t> bytes =
                UriBytes(image["uri"].get<std::string>(), folder, &mime);
            // Files, and data URIs that name no type, are told apart by their first bytes, as in
            // Writer::Texture. glTF requires a mimeType once a picture sits in a buffer view.
            if (mime.empty()) {
                mime = bytes.size() > 2 && bytes[0] == 0xff && bytes[1] == 0xd8 ? "image/jpeg"
                                                                                : "image/png";
            }
            while (bin.size() % 4) {
                bin.push_back(0);
            }
            if (!doc.contains("bufferViews")) {
                doc["bufferViews"] = Json::array();
            }
            doc["bufferViews"].push_back(
                {{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", bytes.size()}});
            bin.insert(bin.end(), bytes.begin(), bytes.end());
            image.erase("uri");
            // glTF allows a picture either a URI or a buffer view, not both, so the URI was erased
            // first. The index is that of the view just pushed.
            image["bufferView"] = doc["bufferViews"].size() - 1;
            image["mimeType"] = mime;
        }
    }
    // Padded before the byteLength is written, so here the buffer and its chunk have the same
    // length.
    while (bin.size() % 4) {
        bin.push_back(0);
    }
    // No binary data means no chunk, so a buffer entry would point to nothing.
    if (bin.empty()) {
        doc.erase("buffers");
    } else {
        doc["buffers"] = Json::array({{{"byteLength", bin.size()}}});
    }
    std::string json = doc.dump(-1, ' ', false, Json::error_handler_t::strict);
    while (json.size() % 4) {
        json.push_back(' ');
    }
    std::vector<std::uint8_t> out;
    // Writes the same glb layout as Writer::Container, from the joined data instead of the
    // Writer's own.
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        }
    };
    u32(0x46546C67);
    u32(2);
    u32(static_cast<std::uint32_t>(12 + 8 + json.size() + (bin.empty() ? 0 : 8 + bin.size())));
    u32(static_cast<std::uint32_t>(json.size()));
    u32(0x4E4F534A);
    out.insert(out.end(), json.begin(), json.end());
    if (!bin.empty()) {
        u32(static_cast<std::uint32_t>(bin.size()));
        u32(0x004E4942);
        out.insert(out.end(), bin.begin(), bin.end());
    }
    // What the app could not open is refused here, not on the phone.
    auto bundle = AssetBundle::LoadFromMemory(out, file.filename().string());
    if (!bundle) {
        throw BuildError("the result does not open as a bundle (see the log)");
    }
    // Loads each asset once as a trial; the loaded objects are not kept, and the packed bytes are
    // returned as they are.
    for (const std::string& asset : bundle->GetAllAssetNames()) {
        if (!bundle->LoadAsset(asset)) {
            throw BuildError("asset \"" + asset + "\" does not load (see the log)");
        }
    }
    if (bundle->Problems() > 0) {
        throw BuildError(std::to_string(bundle->Problems()) + " damaged parts (see the log)");
    }
    return out;
}

}  // namespace

// Reports failures in the same way as BuildBundle: an empty result, with the reason in error if
// the caller passed one.
std::optional<std::vector<std::uint8_t>> BuildBundleFromGltf(const std::filesystem::path& file,
                                                             std::string* error) {
    try {
        return GltfToBundle(file);
    } catch (const std::exception& e) {
        if (error) {
            *error = e.what();
        }
        return std::nullopt;
    }
}

}  // namespace holo
