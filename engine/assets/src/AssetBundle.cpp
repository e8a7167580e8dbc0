/*
 * Turns the bytes of one glTF binary into node templates, in two stages. Opening checks the stated
 * lengths, lets tinygltf parse the container with pictures left encoded and outside files refused,
 * and records the scene names. Loading an asset finds its scene by name, returns the stored
 * template if there is one, and otherwise runs a fresh TemplateBuilder, which makes materials,
 * then the node tree with its meshes, then animations, then the other components, and sets
 * inactive flags last. AccessorReader supplies the vertex and index numbers for meshes. BundleData
 * outlives the single builds, so materials, textures, meshes and clips made for one asset are
 * reused by the next.
 */
#include "holo/assets/AssetBundle.h"

#include "BundleAnimation.h"
#include "holo/assets/BundleComponents.h"
#include "holo/assets/GltfLengths.h"
#include "holo/assets/TextureBudget.h"
#include "holo/io/Files.h"
#include "holo/render/Image.h"
#include "holo/render/Material.h"
#include "holo/render/Mesh.h"
#include "holo/render/MeshFilter.h"
#include "holo/render/MeshRenderer.h"
#include "holo/render/Texture.h"

#include <spdlog/spdlog.h>
#include "TinyGltf.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cstring>
#include <map>
#include <set>

#include <glm/gtx/matrix_decompose.hpp>

namespace holo {

// glTF buffers are little-endian and are read here as the processor's own integers and floats.
static_assert(std::endian::native == std::endian::little, "glTF buffers are read as native words");

// Everything the assets of one bundle share. TemplateBuilder holds a reference to it and fills it
// as needed, so it must outlive each builder.
struct BundleData {
    tinygltf::Model model;
    // Holds one entry per glTF material in file order, so a material index from a primitive or a
    // component's settings can be used directly. BuildMaterials fills it in one go.
    std::vector<std::shared_ptr<Material>> materials;  // built on first use, by index
    // A null value is a result too: the picture was refused or could not be decoded, and is not
    // tried again.
    std::map<std::pair<int, int>, std::shared_ptr<Texture2D>> textures;        // (image, sampler)
    // Keyed by image index. Entries stay after decoding, because the same image with another
    // sampler is decoded again from these bytes.
    std::map<int, std::vector<std::uint8_t>> imageBytes;                       // still encoded
    // The vector has one glTF material index per sub-mesh, in sub-mesh order, -1 where the
    // primitive names none. A null mesh marks one that gave no usable triangles.
    std::map<int, std::pair<std::shared_ptr<Mesh>, std::vector<int>>> meshes;  // + materials
    // Filled once by AttachAnimations for the whole bundle. ClipsUnder hands out pointers into
    // this vector, so it must not grow while they are in use.
    std::vector<BundleClip> clips;                                             // by animation index
    bool materialsBuilt = false;
    std::size_t problems = 0;  // damaged parts skipped while building templates
    // What the bundle's pictures may take once decoded; made with the first picture.
    std::shared_ptr<TextureBudget> budget;
};

namespace {

// The primitive mode glTF assigns to plain triangle lists. Strips, fans, lines and points have
// other numbers and are skipped by BuildMesh.
constexpr int kTriangles = 4;
// 2^24, that is 16,777,216 elements. A larger count makes the accessor unusable before anything
// loops over it, which matters most for accessors without a buffer view, where no buffer size
// bounds the count.
constexpr std::size_t kMaxAccessorElements = std::size_t{1} << 24;

// --- Reading accessors ---

// Element `i` of an accessor as floats (normalised integers scaled to 0..1 or -1..1).
class AccessorReader {
public:
    // Resolves accessor, view and buffer once, so that Get and Index can read without further
    // checks. Any failed check sets m_acc to null, which Ok() reports; a negative index, glTF's
    // "not given", ends the same way. The reader keeps pointers into the model, so the model must
    // outlive it and stay unchanged.
    AccessorReader(const tinygltf::Model& m, int index) : m_model(m) {
        if (index < 0 || index >= static_cast<int>(m.accessors.size())) {
            return;
        }
        m_acc = &m.accessors[index];
        // More elements than any content needs, or than a bundle could hold: damaged.
        if (m_acc->count > kMaxAccessorElements) {
            m_acc = nullptr;
            return;
        }
        // Both sizes are needed for the stride and range sums below. An unknown type or component
        // type gives a value that is not positive and would spoil them.
        m_width = tinygltf::GetNumComponentsInType(m_acc->type);
        m_compSize = tinygltf::GetComponentSizeInBytes(m_acc->componentType);
        if (m_width <= 0 || m_compSize <= 0) {
            m_acc = nullptr;
            return;
        }
        // An accessor without a view is legal: its elements are zeros, possibly overridden by
        // sparse entries. m_base then stays null.
        if (m_acc->bufferView >= 0) {
            if (m_acc->bufferView >= static_cast<int>(m.bufferViews.size())) {
                m_acc = nullptr;
                return;
            }
            const auto& view = m.bufferViews[m_acc->bufferView];
            if (view.buffer < 0 || view.buffer >= static_cast<int>(m.buffers.size())) {
                m_acc = nullptr;
                return;
            }
            const auto& buffer = m.buffers[view.buffer].data;
            // A stride of 0 means tightly packed. A float VEC3 then advances 3 * 4 = 12 bytes per
            // element.
            m_stride = view.byteStride ? view.byteStride : m_width * m_compSize;
            const std::size_t start = view.byteOffset + m_acc->byteOffset;
            // The last element needs only its own bytes, not a full stride. Ten float VEC3s with
            // stride 16 at offset 0 need 9 * 16 + 12 = 156 bytes, not 160. The test for a count of
            // 0 keeps count - 1 from wrapping round.
            const std::size_t need =
                m_acc->count ? start + (m_acc->count - 1) * m_stride + m_width * m_compSize : start;
            if (need > buffer.size() || view.byteOffset + view.byteLength > buffer.size()) {
                m_acc = nullptr;  // points past its buffer
                return;
            }
            m_base = buffer.data() + start;
        }
        // Runs last because sparse values are decoded with the width and component size found
        // above.
        ApplySparse();
    }

    // Callers must test this before Get or Index: a reader that failed may still hold a base
    // pointer from before the failure.
    bool Ok() const { return m_acc != nullptr; }
    std::size_t Count() const { return m_acc ? m_acc->count : 0; }
    int Width() const { return m_width; }

    // Component `c` of element `i`. A sparse entry replaces the whole element, so it is looked up
    // before the buffer. There is no range check here: `i` must be below Count() and `c` below
    // Width().
    float Get(std::size_t i, int c) const {
        if (!m_sparse.empty()) {
            auto it = m_sparse.find(i);
            if (it != m_sparse.end()) {
                return it->second[static_cast<std::size_t>(c)];
            }
        }
        if (!m_base) {
            return 0.0f;  // no buffer view: zeros, unless sparse says otherwise
        }
        return Decode(m_base + i * m_stride + static_cast<std::size_t>(c) * m_compSize);
    }

    // Reads the integer itself rather than going through Get, because a float holds whole numbers
    // exactly only up to 2^24 and a larger vertex index could be rounded to its neighbour.
    std::uint32_t Index(std::size_t i) const { return static_cast<std::uint32_t>(RawInt(i)); }

private:
    // Converts one component to float. Values are copied out with memcpy because a buffer position
    // need not be aligned for the type.
    float Decode(const unsigned char* p) const {
        const bool norm = m_acc->normalized;
        switch (m_acc->componentType) {
            case TINYGLTF_COMPONENT_TYPE_FLOAT: {
                float v;
                std::memcpy(&v, p, 4);
                return v;
            }
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
                return norm ? static_cast<float>(*p) / 255.0f : static_cast<float>(*p);
            case TINYGLTF_COMPONENT_TYPE_BYTE: {
                const auto v = static_cast<float>(static_cast<std::int8_t>(*p));
                // The signed range is lopsided: -128 / 127 is about -1.008, so the result is
                // clamped to keep normalised values within -1..1. The 16-bit case below does the
                // same for -32768.
                return norm ? std::max(v / 127.0f, -1.0f) : v;
            }
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
                std::uint16_t v;
                std::memcpy(&v, p, 2);
                return norm ? static_cast<float>(v) / 65535.0f : static_cast<float>(v);
            }
            case TINYGLTF_COMPONENT_TYPE_SHORT: {
                std::int16_t v;
                std::memcpy(&v, p, 2);
                return norm ? std::max(static_cast<float>(v) / 32767.0f, -1.0f)
                            : static_cast<float>(v);
            }
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
                std::uint32_t v;
                std::memcpy(&v, p, 4);
                // The normalised flag is not looked at for 32-bit integers; they are passed on as
                // plain numbers.
                return static_cast<float>(v);
            }
            default:
                return 0.0f;
        }
    }

    // First component of element `i` as an unsigned integer. The three unsigned types are the ones
    // glTF allows for indices; any other type reads as 0, and so does an accessor without a buffer
    // view.
    std::uint64_t RawInt(std::size_t i) const {
        if (!m_base) {
            return 0;
        }
        const unsigned char* p = m_base + i * m_stride;
        switch (m_acc->componentType) {
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
                return *p;
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
                std::uint16_t v;
                std::memcpy(&v, p, 2);
                return v;
            }
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
                std::uint32_t v;
                std::memcpy(&v, p, 4);
                return v;
            }
            default:
                return 0;
        }
    }

    // Reads the sparse part, a list of element numbers and a parallel list of replacement values,
    // into m_sparse. A list that leaves its buffer or an element number past the count makes the
    // whole accessor unusable instead of leaving it half patched.
    void ApplySparse() {
        if (!m_acc || !m_acc->sparse.isSparse) {
            return;
        }
        const auto& sp = m_acc->sparse;
        // Start of `bytes` bytes at `offset` inside a view, or null when the view or buffer does
        // not exist or the range runs past the buffer's data.
        auto viewBytes = [&](int viewIndex, std::size_t offset,
                             std::size_t bytes) -> const unsigned char* {
            if (viewIndex < 0 || viewIndex >= static_cast<int>(m_model.bufferViews.size())) {
                return nullptr;
            }
            const auto& view = m_model.bufferViews[viewIndex];
            if (view.buffer < 0 || view.buffer >= static_cast<int>(m_model.buffers.size())) {
                return nullptr;
            }
            const auto& data = m_model.buffers[view.buffer].data;
            if (view.byteOffset + offset + bytes > data.size()) {
                return nullptr;
            }
            return data.data() + view.byteOffset + offset;
        };
        const int idxSize = tinygltf::GetComponentSizeInBytes(sp.indices.componentType);
        const auto n = static_cast<std::size_t>(sp.count);
        const unsigned char* idx =
            viewBytes(sp.indices.bufferView, sp.indices.byteOffset, n * idxSize);
        const unsigned char* val =
            viewBytes(sp.values.bufferView, sp.values.byteOffset, n * m_width * m_compSize);
        if (!idx || !val || idxSize <= 0) {
            m_acc = nullptr;
            return;
        }
        for (std::size_t k = 0; k < n; ++k) {
            std::uint32_t at = 0;
            // The index may be 1, 2 or 4 bytes wide. Copying it into a zeroed 32-bit word gives
            // the right number because the low byte comes first, which the little-endian assertion
            // at the top guarantees.
            std::memcpy(&at, idx + k * idxSize, static_cast<std::size_t>(idxSize));
            if (at >= m_acc->count) {
                m_acc = nullptr;
                return;
            }
            // Sixteen floats hold the widest glTF element, a MAT4. Components the type does not
            // have stay 0.
            std::array<float, 16> v{};
            for (int c = 0; c < m_width && c < 16; ++c) {
                v[static_cast<std::size_t>(c)] =
                    Decode(val + (k * m_width + static_cast<std::size_t>(c)) * m_compSize);
            }
            // When an element number occurs twice, the later value wins.
            m_sparse[at] = v;
        }
    }

    const tinygltf::Model& m_model;
    // Null means the accessor is missing or damaged.
    const tinygltf::Accessor* m_acc = nullptr;
    // First byte of element 0, view and accessor offsets included; null when the accessor has no
    // buffer view.
    const unsigned char* m_base = nullptr;
    std::size_t m_stride = 0;
    int m_width = 0;
    int m_compSize = 0;
    // Replacement elements by element number. Empty for ordinary accessors, which lets Get skip
    // the lookup.
    std::map<std::size_t, std::array<float, 16>> m_sparse;
};

// --- Frames ---

// glTF is right-handed with the front of an asset towards +z, the engine left-handed with its
// camera looking along +z: negate z (and keep front faces by swapping two corners of every
// triangle), flip v. A glTF front then faces the camera, unmirrored, as it does for models.
Vec3 FromGltf(Vec3 p) {
    // Used for positions, normals and translations alike: (1, 2, 3) becomes (1, 2, -3).
    return {p.x, p.y, -p.z};
}
Quat FromGltf(Quat q) {
    // Mirroring z reverses turns about x and y and keeps turns about z, so x and y change sign
    // while z and w stay.
    return Quat(q.w, -q.x, -q.y, q.z);
}

// glTF stores quaternions as x, y, z, w, while the Quat constructor takes w first. The result is
// normalised; one of near-zero length, which has no direction to keep, becomes the identity.
Quat QuatXYZW(float x, float y, float z, float w) {
    Quat q(w, x, y, z);
    const float len = glm::length(q);
    return len > 1e-8f ? q / len : IdentityQuat();
}

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// plain chars above 127 can be.
std::string Lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Returns only the "holostage" object of a node's or material's extras. Absent, malformed or
// wrongly typed extras give an empty object, so callers can search the result without checking it
// first.
Json ParseExtras(const std::string& text) {
    if (text.empty()) {
        return Json::object();
    }
    // The last argument turns parse exceptions off; bad text comes back as a discarded value
    // instead.
    Json j = Json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        return Json::object();
    }
    auto it = j.find("holostage");
    return (it != j.end() && it->is_object()) ? *it : Json::object();
}

// tinygltf's picture callback; `user` is the BundleData given to SetImageLoader. It copies the
// encoded bytes under the image's index and reports success, so a damaged picture does not stop
// the bundle from opening and shows up only when TextureOf decodes it.
bool LoadImageAsIs(tinygltf::Image* image, const int index, std::string*, std::string*, int, int,
                   const unsigned char* bytes, int size, void* user) {
    // Decoding waits until a template needs the texture, and uses the engine's decoder.
    auto* data = static_cast<BundleData*>(user);
    data->imageBytes[index].assign(bytes, bytes + size);
    // Marks the image as kept in its encoded form.
    image->as_is = true;
    return true;
}

// Bundles are self-contained: a URI that names a file is refused.
bool RefuseFileExists(const std::string&, void*) {
    return false;
}
// Returns the path as written: no home directory or environment variable is expanded.
std::string NoExpand(const std::string& s, void*) {
    return s;
}
// Fails the read and puts the path in the error text, which tells the reader of the log which
// reference was meant.
bool RefuseRead(std::vector<unsigned char>*, std::string* err, const std::string& path, void*) {
    if (err) {
        *err = "bundle refers to an outside file: " + path;
    }
    return false;
}
bool RefuseWrite(std::string*, const std::string&, const std::vector<unsigned char>&, void*) {
    return false;
}

}  // namespace

// --- Building templates ---

class TemplateBuilder {
public:
    // A builder serves one BuildScene call: its node maps and pending lists are not cleared
    // afterwards, so LoadAsset makes a new one for each asset. What should outlast the build goes
    // into `data`.
    TemplateBuilder(BundleData& data, std::string bundleName)
        : m_data(data), m_m(data.model), m_bundle(std::move(bundleName)) {}

    // A damaged part that is skipped: logged and counted.
    template <class... Args>
    void Warn(spdlog::format_string_t<Args...> format, Args&&... args) {
        spdlog::warn(format, std::forward<Args>(args)...);
        ++m_data.problems;
    }

    // Builds the tree of one scene; null when its only root node cannot be built. Materials come
    // first because BuildNode looks them up by index. Animations and components wait until the
    // tree is complete, since they may refer to nodes anywhere in it.
    std::unique_ptr<Node> BuildScene(int sceneIndex, const std::string& assetName) {
        BuildMaterials();
        const auto& scene = m_m.scenes[static_cast<std::size_t>(sceneIndex)];
        std::unique_ptr<Node> root;
        // A single root node becomes the template's root itself and keeps its own name. Any other
        // number, zero included, gets a made-up root, so an empty scene gives an empty node rather
        // than a failure.
        if (scene.nodes.size() == 1) {
            root = BuildNode(scene.nodes[0], 0);
        } else {
            // Several roots: a root of our own, named like the asset, holds them.
            root = std::make_unique<Node>(AssetBundle::AssetFileName(assetName));
            for (int n : scene.nodes) {
                if (auto child = BuildNode(n, 0)) {
                    root->AddChild(std::move(child));
                }
            }
        }
        if (!root) {
            return nullptr;
        }
        AttachAnimations(*root);
        BundleComponentContext ctx{&m_data.materials, root.get(), m_bundle};
        // Components of one node are added in the order listed. Between nodes the order follows
        // the pointer values in the map, so a factory must not count on another node's components
        // being there already.
        for (auto& [node, list] : m_pendingComponents) {
            for (const Json& c : list) {
                // The result is ignored: a component that cannot be made is left out and the rest
                // of the asset is still built.
                AddBundleComponent(*node, c, ctx);
            }
        }
        // Active flags last, so building never runs life-cycle calls on half-built nodes.
        for (Node* n : m_inactive) {
            n->SetActive(false);
        }
        return root;
    }

private:
    // Builds all materials of the bundle on the first asset load, not only those the asset uses,
    // so positions in the vector match glTF indices.
    void BuildMaterials() {
        if (m_data.materialsBuilt) {
            return;
        }
        m_data.materialsBuilt = true;
        for (std::size_t i = 0; i < m_m.materials.size(); ++i) {
            m_data.materials.push_back(BuildMaterial(m_m.materials[i]));
        }
    }

    // The engine texture for a glTF texture index, or null when there is none. An index out of
    // range, such as the -1 of an unset slot, is no damage and gives no warning.
    std::shared_ptr<Texture2D> TextureOf(int textureIndex) {
        if (textureIndex < 0 || textureIndex >= static_cast<int>(m_m.textures.size())) {
            return nullptr;
        }
        const auto& tex = m_m.textures[static_cast<std::size_t>(textureIndex)];
        // The sampler is part of the key because wrap and filter modes are set on the texture
        // object. One image used with two samplers becomes two textures.
        const auto key = std::make_pair(tex.source, tex.sampler);
        if (auto it = m_data.textures.find(key); it != m_data.textures.end()) {
            return it->second;
        }
        std::shared_ptr<Texture2D> out;
        // A non-empty result also proves that tex.source is a valid image index, which the name
        // lookups below rely on.
        auto bytes = ImageBytes(tex.source);
        if (!bytes.empty()) {
            if (!m_data.budget) {
                m_data.budget = std::make_shared<TextureBudget>(m_bundle);
            }
            const std::string& imageName = m_m.images[static_cast<std::size_t>(tex.source)].name;
            // Past the budget the picture is left out (said once for the bundle), not damaged.
            if (!m_data.budget->Admit(
                    imageName.empty() ? "image " + std::to_string(tex.source) : imageName, bytes)) {
                // The refusal is stored, so other materials using this texture get null at once
                // without asking the budget again.
                m_data.textures[key] = nullptr;
                return nullptr;
            }
            out = Texture2D::FromBytes(bytes, /*mipmaps=*/true);
            m_data.budget->Track(out);
        }
        if (!out) {
            Warn("Bundle {}: texture {} cannot be decoded; drawn without it", m_bundle,
                 textureIndex);
        } else {
            out->name = m_m.images[static_cast<std::size_t>(tex.source)].name;
            if (tex.sampler >= 0 && tex.sampler < static_cast<int>(m_m.samplers.size())) {
                const auto& s = m_m.samplers[static_cast<std::size_t>(tex.sampler)];
                out->wrapMode = s.wrapS == TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE ? TextureWrap::Clamp
                                : s.wrapS == TINYGLTF_TEXTURE_WRAP_MIRRORED_REPEAT
                                    ? TextureWrap::Mirror
                                    : TextureWrap::Repeat;
                // Nearest magnification decides first; trilinear is chosen only if that does not
                // apply. Other filters leave the texture's initial mode alone.
                if (s.magFilter == TINYGLTF_TEXTURE_FILTER_NEAREST) {
                    out->filterMode = FilterMode::Point;
                } else if (s.minFilter == TINYGLTF_TEXTURE_FILTER_LINEAR_MIPMAP_LINEAR) {
                    out->filterMode = FilterMode::Trilinear;
                }
            } else {
                out->wrapMode = TextureWrap::Repeat;
            }
        }
        // Failures are stored as well, so a picture that cannot be decoded is warned about once
        // per image and sampler pair, not once per material.
        m_data.textures[key] = out;
        return out;
    }

    // A view of the stored encoded bytes, empty when there are none. It stays valid because the
    // map entry is neither changed nor removed after opening.
    std::span<const std::uint8_t> ImageBytes(int imageIndex) {
        if (imageIndex < 0 || imageIndex >= static_cast<int>(m_m.images.size())) {
            return {};
        }
        if (auto it = m_data.imageBytes.find(imageIndex); it != m_data.imageBytes.end()) {
            return it->second;
        }
        return {};
    }

    // Translates a glTF material to an engine shader and its properties. Textures that are missing
    // or refused leave their slots unset while the factors still apply.
    std::shared_ptr<Material> BuildMaterial(const tinygltf::Material& src) {
        const Json extras = ParseExtras(src.extras_json_string);
        std::string shader = extras.value("shader", "");
        // A shader named in the extras wins if the engine knows it. Otherwise the unlit extension
        // is tested before the alpha mode, so an unlit material with BLEND becomes Unlit, not
        // Transparent.
        if (shader.empty() || !IsKnownShader(shader)) {
            if (src.extensions.contains("KHR_materials_unlit")) {
                shader = "Unlit";
            } else if (src.alphaMode == "BLEND" || src.alphaMode == "MASK") {
                shader = "Transparent";
            } else {
                shader = "Standard";
            }
        }
        auto mat = Material::Create(shader);
        mat->name = src.name;
        const auto& pbr = src.pbrMetallicRoughness;
        Color base{1.0f};
        for (int k = 0; k < 4 && k < static_cast<int>(pbr.baseColorFactor.size()); ++k) {
            base[k] = static_cast<float>(pbr.baseColorFactor[static_cast<std::size_t>(k)]);
        }
        mat->SetColor("_Color", base);
        // The Transparent shader takes its colour picture from another slot than the other
        // shaders, whichever way it was chosen.
        const std::string mainSlot = shader == "Transparent" ? "_BaseMap" : "_MainTex";
        if (auto t = TextureOf(pbr.baseColorTexture.index)) {
            mat->SetTexture(mainSlot, t);
        }
        mat->SetFloat("_Metallic", static_cast<float>(pbr.metallicFactor));
        // Smoothness is the complement of roughness: a roughness factor of 0.25 gives 0.75.
        mat->SetFloat("_Glossiness", 1.0f - static_cast<float>(pbr.roughnessFactor));
        if (auto t = MetallicGlossFrom(pbr.metallicRoughnessTexture.index)) {
            mat->SetTexture("_MetallicGlossMap", t);
        }
        if (auto t = TextureOf(src.normalTexture.index)) {
            mat->SetTexture("_BumpMap", t);
            mat->SetFloat("_BumpScale", static_cast<float>(src.normalTexture.scale));
        }
        if (auto t = TextureOf(src.occlusionTexture.index)) {
            mat->SetTexture("_OcclusionMap", t);
            mat->SetFloat("_OcclusionStrength", static_cast<float>(src.occlusionTexture.strength));
        }
        Color emission{0, 0, 0, 1};
        for (int k = 0; k < 3 && k < static_cast<int>(src.emissiveFactor.size()); ++k) {
            emission[k] = static_cast<float>(src.emissiveFactor[static_cast<std::size_t>(k)]);
        }
        // Black is glTF's default and means no emission, so the property is left untouched in that
        // case.
        if (emission != Color(0, 0, 0, 1)) {
            mat->SetColor("_EmissionColor", emission);
        }
        if (auto t = TextureOf(src.emissiveTexture.index)) {
            mat->SetTexture("_EmissionMap", t);
        }
        if (src.doubleSided) {
            mat->SetFloat("_Cull", 0.0f);
        }
        return mat;
    }

    // glTF keeps roughness in green and metalness in blue; the engine's map wants metallic in
    // red and smoothness in alpha.
    std::shared_ptr<Texture2D> MetallicGlossFrom(int textureIndex) {
        auto src = TextureOf(textureIndex);
        if (!src) {
            return nullptr;
        }
        // The channels are rearranged in a local image and become a new texture. The source must
        // stay as it is, because the cache may hand it out for another slot, such as occlusion.
        Image img = src->GetImage();
        for (std::size_t i = 0; i + 3 < img.pixels.size(); i += 4) {
            const std::uint8_t rough = img.pixels[i + 1], metal = img.pixels[i + 2];
            img.pixels[i] = metal;
            img.pixels[i + 1] = metal;
            img.pixels[i + 2] = metal;
            // A roughness byte of 64 becomes a smoothness of 191. Red is written before this but
            // green was saved first, so the order of the assignments does no harm.
            img.pixels[i + 3] = static_cast<std::uint8_t>(255 - rough);
        }
        auto out = Texture2D::FromImage(std::move(img), true);
        out->name = src->name;
        out->wrapMode = src->wrapMode;
        out->filterMode = src->filterMode;
        return out;
    }

    // The mesh and its material indices from the cache, built on first use. `meshIndex` must be
    // valid; BuildNode checks it. The pointer stays good because std::map does not move its
    // entries.
    const std::pair<std::shared_ptr<Mesh>, std::vector<int>>* MeshOf(int meshIndex) {
        if (auto it = m_data.meshes.find(meshIndex); it != m_data.meshes.end()) {
            return it->second.first ? &it->second : nullptr;
        }
        auto built = BuildMesh(m_m.meshes[static_cast<std::size_t>(meshIndex)]);
        auto& slot = m_data.meshes[meshIndex];
        // An empty result is stored too, so a mesh without usable primitives is neither rebuilt
        // nor warned about again.
        slot = std::move(built);
        return slot.first ? &slot : nullptr;
    }

    // Merges the primitives of a glTF mesh into one vertex list with one sub-mesh per usable
    // primitive. `subs` and `materials` grow together, so entry N of both belongs to sub-mesh N.
    // The attribute lists are kept as long as `pos` by filling gaps with defaults.
    std::pair<std::shared_ptr<Mesh>, std::vector<int>> BuildMesh(const tinygltf::Mesh& src) {
        std::vector<Vec3> pos, nrm;
        std::vector<Vec4> tan;
        std::vector<Vec2> uv;
        std::vector<Color> col;
        std::vector<std::vector<std::uint32_t>> subs;
        std::vector<int> materials;
        // Despite their names, the first three stay true only while every vertex block read has
        // the attribute. anyColors is true as soon as one block has colours.
        bool anyNormals = true, anyTangents = true, anyUvs = true, anyColors = false;
        // Primitives that share their attribute accessors share their vertices.
        std::map<std::vector<int>, std::uint32_t> sharedBase;
        for (const auto& prim : src.primitives) {
            if (prim.mode != kTriangles && prim.mode != -1) {
                Warn("Bundle {}: mesh '{}' has a primitive that is not triangles; skipped",
                     m_bundle, src.name);
                continue;
            }
            auto attr = [&](const char* name) {
                auto it = prim.attributes.find(name);
                return it == prim.attributes.end() ? -1 : it->second;
            };
            // An absent attribute is -1, so two primitives share vertices only if they have the
            // same attributes from the same accessors.
            const std::vector<int> key = {attr("POSITION"), attr("NORMAL"), attr("TANGENT"),
                                          attr("TEXCOORD_0"), attr("COLOR_0")};
            AccessorReader p(m_m, key[0]);
            if (!p.Ok() || p.Width() != 3) {
                Warn("Bundle {}: mesh '{}' has a primitive without usable positions", m_bundle,
                     src.name);
                continue;
            }
            std::uint32_t base;
            if (auto it = sharedBase.find(key); it != sharedBase.end()) {
                base = it->second;
            } else {
                // The block's first position in the merged list. If 24 vertices came before, this
                // block starts at 24 and its index 3 ends up as 27.
                base = static_cast<std::uint32_t>(pos.size());
                sharedBase[key] = base;
                const std::size_t n = p.Count();
                AccessorReader nr(m_m, key[1]), tr(m_m, key[2]), ur(m_m, key[3]), cr(m_m, key[4]);
                for (std::size_t a = 1; a < key.size(); ++a) {
                    AccessorReader r(m_m, key[a]);
                    // An absent attribute is normal; only one that is named but unreadable, or has
                    // another count than the positions, is reported as damage.
                    if (key[a] >= 0 && (!r.Ok() || r.Count() != n))
                        Warn("Bundle {}: mesh '{}' has an unreadable vertex attribute; left out",
                             m_bundle, src.name);
                }
                anyNormals &= nr.Ok() && nr.Count() == n;
                anyTangents &= tr.Ok() && tr.Count() == n && tr.Width() == 4;
                anyUvs &= ur.Ok() && ur.Count() == n;
                anyColors |= cr.Ok() && cr.Count() == n;
                for (std::size_t i = 0; i < n; ++i) {
                    pos.push_back(FromGltf(Vec3(p.Get(i, 0), p.Get(i, 1), p.Get(i, 2))));
                    nrm.push_back(nr.Ok() && nr.Count() == n
                                      ? FromGltf(Vec3(nr.Get(i, 0), nr.Get(i, 1), nr.Get(i, 2)))
                                      : Vec3(0, 0, -1));
                    // Mirroring and the v flip each reverse the bitangent: w stays.
                    tan.push_back(
                        tr.Ok() && tr.Count() == n && tr.Width() == 4
                            ? Vec4(tr.Get(i, 0), tr.Get(i, 1), -tr.Get(i, 2), tr.Get(i, 3))
                            : Vec4(1, 0, 0, 1));
                    // v counts from the top in glTF and from the bottom in the engine, so 0.25
                    // becomes 0.75.
                    uv.push_back(ur.Ok() && ur.Count() == n
                                     ? Vec2(ur.Get(i, 0), 1.0f - ur.Get(i, 1))
                                     : Vec2(0));
                    if (cr.Ok() && cr.Count() == n) {
                        col.push_back(Color(cr.Get(i, 0), cr.Get(i, 1), cr.Get(i, 2),
                                            cr.Width() == 4 ? cr.Get(i, 3) : 1.0f));
                    } else {
                        // White leaves a block without colours looking the same when another block
                        // brings colours into the mesh.
                        col.push_back(Color(1.0f));
                    }
                }
            }
            const std::uint32_t count = static_cast<std::uint32_t>(p.Count());
            std::vector<std::uint32_t> tri;
            if (prim.indices >= 0) {
                AccessorReader ir(m_m, prim.indices);
                if (!ir.Ok()) {
                    Warn("Bundle {}: mesh '{}' has unreadable indices", m_bundle, src.name);
                    continue;
                }
                tri.reserve(ir.Count());
                for (std::size_t i = 0; i < ir.Count(); ++i) {
                    tri.push_back(ir.Index(i));
                }
            } else {
                // Without an index accessor, every three consecutive vertices form a triangle.
                for (std::uint32_t i = 0; i < count; ++i) {
                    tri.push_back(i);
                }
            }
            // Drops one or two leftover indices, so 8 become 6. The swap below needs whole
            // triangles, as it reads two places ahead.
            tri.resize(tri.size() - tri.size() % 3);
            bool bad = false;
            for (std::size_t i = 0; i < tri.size(); i += 3) {
                // Negating z turns each triangle's winding round; swapping two corners turns it
                // back. (0, 1, 2) becomes (0, 2, 1).
                std::swap(tri[i + 1], tri[i + 2]);
            }
            for (auto& index : tri) {
                // The test must come before the base is added: `count` belongs to this block
                // alone, and a shifted index could land in another block's vertices.
                bad |= index >= count;
                index += base;
            }
            if (bad) {
                Warn("Bundle {}: mesh '{}' has indices past its vertices; skipped", m_bundle,
                     src.name);
                // Vertices already added stay in the list unused, since another primitive may
                // share them through sharedBase.
                continue;
            }
            subs.push_back(std::move(tri));
            materials.push_back(prim.material);
        }
        // No sub-mesh survived. The null mesh makes MeshOf return null, and the node is built
        // without a renderer.
        if (subs.empty()) {
            return {};
        }
        auto mesh = std::make_shared<Mesh>(src.name);
        mesh->SetVertices(std::move(pos));
        // Used only if every block had them, so that no part of the mesh is drawn with made-up
        // coordinates.
        if (anyUvs) {
            mesh->SetUvs(std::move(uv));
        }
        if (anyColors) {
            mesh->SetColors(std::move(col));
        }
        mesh->SetSubMeshCount(static_cast<int>(subs.size()));
        for (std::size_t s = 0; s < subs.size(); ++s) {
            mesh->SetTriangles(std::move(subs[s]), static_cast<int>(s));
        }
        // One block without normals means normals for the whole mesh are recomputed. This comes
        // after SetTriangles because they are worked out from the faces.
        if (anyNormals) {
            mesh->SetNormals(std::move(nrm));
        } else {
            mesh->RecalculateNormals();
        }
        if (anyTangents) {
            mesh->SetTangents(std::move(tan));
        } else if (anyUvs) {
            // Tangents follow the direction of the texture coordinates, so without these there is
            // nothing to compute them from. Normals must already be set.
            mesh->RecalculateTangents();
        }
        mesh->RecalculateBounds();
        return {mesh, materials};
    }

    // Builds a node and, recursively, its children. Tags, layers and meshes are applied at once;
    // inactive flags and components are only noted for BuildScene to apply when the tree is whole.
    std::unique_ptr<Node> BuildNode(int index, int depth) {
        // The insert comes last so that only valid indices enter the set. It fails when the node
        // is already being built further up, which is a cycle. The depth limit keeps a very long
        // chain from exhausting the stack.
        if (index < 0 || index >= static_cast<int>(m_m.nodes.size()) || depth > 256 ||
            !m_visiting.insert(index).second) {
            Warn("Bundle {}: node {} is missing or part of a cycle; skipped", m_bundle, index);
            return nullptr;
        }
        const auto& src = m_m.nodes[static_cast<std::size_t>(index)];
        auto node =
            std::make_unique<Node>(src.name.empty() ? "node" + std::to_string(index) : src.name);
        // Lets animation channels, which name nodes by glTF index, find the node built for them.
        m_nodeOf[index] = node.get();
        SetTransform(*node, src);
        if (src.mesh >= 0 && src.mesh < static_cast<int>(m_m.meshes.size())) {
            if (const auto* built = MeshOf(src.mesh)) {
                node->AddComponent<MeshFilter>(built->first);
                auto* renderer = node->AddComponent<MeshRenderer>();
                std::vector<std::shared_ptr<Material>> mats;
                for (int m : built->second) {
                    // Primitives without a material, or with an index that does not exist, are
                    // drawn with the default one. The list keeps one entry per sub-mesh.
                    mats.push_back(m >= 0 && m < static_cast<int>(m_data.materials.size())
                                       ? m_data.materials[static_cast<std::size_t>(m)]
                                       : DefaultMaterial());
                }
                renderer->SetSharedMaterials(std::move(mats));
            }
        }
        const Json extras = ParseExtras(src.extras_json_string);
        if (auto it = extras.find("tag"); it != extras.end() && it->is_string()) {
            node->SetTag(it->get<std::string>());
        }
        if (auto it = extras.find("layer"); it != extras.end() && it->is_number_integer()) {
            // Layers run from 0 to 31; a value of 40 becomes 31 and a negative one 0.
            node->SetLayer(std::clamp(it->get<int>(), 0, 31));
        }
        if (auto it = extras.find("active");
            it != extras.end() && it->is_boolean() && !it->get<bool>()) {
            m_inactive.push_back(node.get());
        }
        if (auto it = extras.find("components"); it != extras.end() && it->is_array()) {
            for (const Json& c : *it) {
                // Animation is kept apart from the factory components because it is given clips
                // and the index-to-node map as well as its settings.
                if (c.is_object() && c.value("type", "") == "Animation") {
                    m_animationNodes.emplace_back(node.get(), c);
                } else {
                    m_pendingComponents[node.get()].push_back(c);
                }
            }
        }
        for (int child : src.children) {
            if (auto c = BuildNode(child, depth + 1)) {
                node->AddChild(std::move(c));
            }
        }
        // The set holds only the path from the root to the current node. A node listed under two
        // parents is therefore built under each and not taken for a cycle.
        m_visiting.erase(index);
        return node;
    }

    // Sets the local transform from either a matrix or separate parts; a matrix wins when both are
    // there. Parts that are absent leave the new node's own values.
    void SetTransform(Node& node, const tinygltf::Node& src) {
        if (src.matrix.size() == 16) {
            Mat4 m;
            for (int c = 0; c < 4; ++c) {
                for (int r = 0; r < 4; ++r) {
                    // glTF stores matrices by column, as glm indexes them: the translation is in
                    // elements 12 to 14, which is column 3.
                    m[c][r] = static_cast<float>(src.matrix[static_cast<std::size_t>(c * 4 + r)]);
                }
            }
            const Mat4 mirror = glm::scale(Mat4(1.0f), Vec3(1, 1, -1));
            // The mirror is its own inverse, so applying it on both sides expresses the same
            // transform in the mirrored frame. A translation of (1, 2, 3) comes out as (1, 2, -3).
            m = mirror * m * mirror;
            Vec3 scale, translation, skew;
            Vec4 perspective;
            Quat rotation;
            // A matrix that cannot be taken apart leaves the node's transform untouched. Skew and
            // perspective are dropped, as a node holds only position, rotation and scale.
            if (glm::decompose(m, scale, rotation, translation, skew, perspective)) {
                node.SetLocalPosition(translation);
                node.SetLocalRotation(glm::normalize(rotation));
                node.SetLocalScale(scale);
            }
            return;
        }
        if (src.translation.size() == 3) {
            node.SetLocalPosition(FromGltf(Vec3(static_cast<float>(src.translation[0]),
                                                static_cast<float>(src.translation[1]),
                                                static_cast<float>(src.translation[2]))));
        }
        if (src.rotation.size() == 4) {
            node.SetLocalRotation(FromGltf(QuatXYZW(
                static_cast<float>(src.rotation[0]), static_cast<float>(src.rotation[1]),
                static_cast<float>(src.rotation[2]), static_cast<float>(src.rotation[3]))));
        }
        if (src.scale.size() == 3) {
            // Scale is taken over unchanged: mirroring an axis does not alter the stretch along
            // it.
            node.SetLocalScale(Vec3(static_cast<float>(src.scale[0]),
                                    static_cast<float>(src.scale[1]),
                                    static_cast<float>(src.scale[2])));
        }
    }

    // Made on first need and shared by all primitives without a material in this asset.
    std::shared_ptr<Material> DefaultMaterial() {
        if (!m_default) {
            m_default = Material::Create("Standard");
            m_default->name = "Default";
        }
        return m_default;
    }

    // Clips go to the nodes that declare an Animation component; without any, every clip that
    // moves nodes of this asset goes to its root.
    void AttachAnimations(Node& root) {
        if (m_data.clips.empty() && !m_m.animations.empty()) {
            // Reads every animation of the file, not just this asset's, so the list serves later
            // assets too. ClipsUnder picks out the ones that apply.
            for (std::size_t i = 0; i < m_m.animations.size(); ++i) {
                m_data.clips.push_back(ReadClip(m_m, static_cast<int>(i), m_bundle));
            }
        }
        if (m_data.clips.empty()) {
            return;
        }
        if (m_animationNodes.empty()) {
            std::vector<const BundleClip*> mine = ClipsUnder(root, {});
            // An asset that no clip moves gets no animation component. Nodes that declare one,
            // below, are attached even if no clip fits them.
            if (!mine.empty()) {
                AttachBundleAnimation(root, root, mine, Json::object(), m_nodeOf, m_bundle);
            }
            return;
        }
        for (auto& [node, settings] : m_animationNodes) {
            // An empty or absent "clips" list leaves `wanted` empty, which ClipsUnder takes as no
            // restriction.
            std::vector<std::string> wanted;
            if (auto it = settings.find("clips"); it != settings.end() && it->is_array()) {
                for (const Json& n : *it) {
                    if (n.is_string()) {
                        wanted.push_back(n.get<std::string>());
                    }
                }
            }
            AttachBundleAnimation(*node, root, ClipsUnder(*node, wanted), settings, m_nodeOf,
                                  m_bundle);
        }
    }

    // Clips whose channels all move `owner` or nodes below it, limited to the names in `wanted`
    // unless that is empty. The result is in file order, not in the order of `wanted`; a name
    // without a matching clip is passed over silently.
    std::vector<const BundleClip*> ClipsUnder(const Node& owner,
                                              const std::vector<std::string>& wanted) const {
        std::vector<const BundleClip*> out;
        for (const BundleClip& clip : m_data.clips) {
            if (!wanted.empty() &&
                std::find(wanted.begin(), wanted.end(), clip.name) == wanted.end()) {
                continue;
            }
            // A clip without channels moves nothing and is left out. One channel outside the owner
            // rules out the whole clip, including a channel aimed at a node of another asset,
            // which is absent from m_nodeOf.
            bool inside = !clip.channels.empty();
            for (const auto& ch : clip.channels) {
                auto it = m_nodeOf.find(ch.node);
                inside &=
                    it != m_nodeOf.end() && (it->second == &owner || it->second->IsChildOf(&owner));
            }
            if (inside) {
                out.push_back(&clip);
            }
        }
        return out;
    }

    BundleData& m_data;
    const tinygltf::Model& m_m;
    std::string m_bundle;
    // Nodes on the path now being built, by glTF index.
    std::set<int> m_visiting;
    // Plain pointers into the tree under construction, which owns the nodes.
    std::map<int, Node*> m_nodeOf;
    std::vector<Node*> m_inactive;
    std::map<Node*, std::vector<Json>> m_pendingComponents;
    std::vector<std::pair<Node*, Json>> m_animationNodes;
    std::shared_ptr<Material> m_default;
};

// --- AssetBundle ---

AssetBundle::~AssetBundle() = default;

std::shared_ptr<AssetBundle> AssetBundle::LoadFromFile(const std::filesystem::path& file) {
    auto bytes = ReadFileBytes(file);
    // The bytes are a local copy of the file and need last only for the call, as the parsed model
    // and the stored pictures hold their own.
    if (!bytes) {
        spdlog::error("Bundle {} cannot be read", file.string());
        return nullptr;
    }
    return LoadFromMemory(*bytes, file.filename().string());
}

std::shared_ptr<AssetBundle> AssetBundle::LoadFromMemory(std::span<const std::uint8_t> bytes,
                                                         std::string name) {
    // The stated lengths are checked before tinygltf sees the data. Bytes that do not start with
    // the glTF mark skip this check and are turned down by the loader below.
    if (std::string why = gltf::IsBinary(bytes) ? gltf::CheckBinary(bytes) : std::string();
        !why.empty()) {
        spdlog::error("Bundle {} is not a usable glTF binary: {}", name, why);
        return nullptr;
    }
    auto data = std::make_unique<BundleData>();
    tinygltf::TinyGLTF loader;
    // Needed for ParseExtras, which reads the extras as JSON text; tinygltf keeps that text only
    // with this switch on.
    loader.SetStoreOriginalJSONForExtrasAndExtensions(true);
    // The callback writes through this plain pointer during loading. Moving the unique_ptr into
    // the bundle later does not change the address.
    loader.SetImageLoader(&LoadImageAsIs, data.get());
    loader.SetFsCallbacks(
        tinygltf::FsCallbacks{&RefuseFileExists, &NoExpand, &RefuseRead, &RefuseWrite, nullptr});
    std::string err, warn;
    bool ok = false;
    try {
        ok = loader.LoadBinaryFromMemory(&data->model, &err, &warn, bytes.data(),
                                         static_cast<unsigned int>(bytes.size()), "");
    } catch (const std::exception& e) {
        err = e.what();
    }
    if (!ok) {
        spdlog::error("Bundle {} is not a usable glTF binary: {}", name,
                      err.empty() ? "unreadable" : err.substr(0, 200));
        return nullptr;
    }
    if (data->model.scenes.empty()) {
        spdlog::error("Bundle {} holds no assets", name);
        return nullptr;
    }
    // std::make_shared cannot reach the private constructor, hence the plain new.
    std::shared_ptr<AssetBundle> bundle(new AssetBundle());
    bundle->m_name = std::move(name);
    // One name per scene, in order, so a position in m_assetNames is also the scene index passed
    // to BuildScene.
    for (std::size_t i = 0; i < data->model.scenes.size(); ++i) {
        const std::string& n = data->model.scenes[i].name;
        bundle->m_assetNames.push_back(n.empty() ? "scene" + std::to_string(i) : n);
    }
    bundle->m_data = std::move(data);
    return bundle;
}

bool AssetBundle::Contains(std::string_view assetName) const {
    return FindAsset(assetName) >= 0;
}

std::string AssetBundle::AssetFileName(std::string_view assetName) {
    const std::size_t slash = assetName.find_last_of("/\\");
    std::string_view file =
        slash == std::string_view::npos ? assetName : assetName.substr(slash + 1);
    const std::size_t dot = file.rfind('.');
    // A dot in first place belongs to the name, so ".prefab" stays whole. Only the last extension
    // goes: "a.b.prefab" gives "a.b".
    if (dot != std::string_view::npos && dot > 0) {
        file = file.substr(0, dot);
    }
    return std::string(file);
}

// Scene index for a name, or -1. Full names are tried over the whole list before file parts, so an
// exact path is not hidden by an earlier asset with a matching short name. If "a/box.prefab" and
// "b/box.prefab" both exist, "box" finds the first.
int AssetBundle::FindAsset(std::string_view name) const {
    const std::string wanted = Lower(name);
    for (std::size_t i = 0; i < m_assetNames.size(); ++i) {
        if (Lower(m_assetNames[i]) == wanted) {
            return static_cast<int>(i);
        }
    }
    for (std::size_t i = 0; i < m_assetNames.size(); ++i) {
        if (Lower(AssetFileName(m_assetNames[i])) == wanted) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::size_t AssetBundle::Problems() const {
    return m_data ? m_data->problems : 0;
}

const Node* AssetBundle::LoadAsset(std::string_view name) {
    const int index = FindAsset(name);
    if (index < 0) {
        spdlog::error("Bundle {} has no asset '{}'", m_name, name);
        return nullptr;
    }
    // Each asset is built once; later calls return the same pointer.
    if (auto it = m_templates.find(index); it != m_templates.end()) {
        return it->second.get();
    }
    TemplateBuilder builder(*m_data, m_name);
    std::unique_ptr<Node> root;
    try {
        // An exception during the build, for example from a component factory, costs only this
        // asset and leaves the bundle open.
        root = builder.BuildScene(index, m_assetNames[static_cast<std::size_t>(index)]);
    } catch (const std::exception& e) {
        spdlog::error("Bundle {}: asset '{}' cannot be built: {}", m_name, name, e.what());
        root.reset();
    }
    if (!root) {
        spdlog::error("Bundle {}: asset '{}' is not a node template", m_name, name);
        return nullptr;
    }
    Node* out = root.get();
    // Only a finished template is stored, so an asset that failed is tried again on the next call.
    // The pointer returned stays valid as long as the bundle, because the map owns the node and
    // entries are not removed.
    m_templates[index] = std::move(root);
    return out;
}

}  // namespace holo
