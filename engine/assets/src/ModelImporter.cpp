/*
 * Turns a model file into a tree of engine nodes in two stages. ReadModel checks the file, lets
 * assimp parse it and has Reader copy the scene into plain structures with the engine's
 * handedness; BuildTree then makes textures, materials and meshes from them and BuildNode the
 * nodes. The structures refer to one another by index, so their lists keep the scene's order and
 * failed pictures keep their place. Import runs both stages on the calling thread, while
 * ImportAsync reads on one background thread and posts the building through Dispatcher.
 */
#include "holo/assets/ModelImporter.h"
#include "holo/assets/TextureBudget.h"

#include "holo/assets/GltfLengths.h"

#include "holo/core/Dispatcher.h"
#include "holo/io/Files.h"
#include "holo/render/Image.h"
#include "holo/render/Material.h"
#include "holo/render/Mesh.h"
#include "holo/render/MeshFilter.h"
#include "holo/render/MeshRenderer.h"
#include "holo/render/Texture.h"

#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <spdlog/spdlog.h>
#include <assimp/Importer.hpp>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include <pthread.h>

#include <glm/gtx/matrix_decompose.hpp>

namespace holo {
namespace fs = std::filesystem;
namespace {

// --- What the worker hands to the main thread ---

struct CpuMesh {
    // Positions hold one entry per vertex. Normals, tangents, uvs and colors are either as long as
    // positions or empty, and BuildTree compares the sizes to tell whether the file supplied them.
    std::vector<Vec3> positions, normals;
    std::vector<Vec4> tangents;
    std::vector<Vec2> uvs;
    std::vector<Color> colors;
    // Three per triangle, with the winding already turned for the engine.
    std::vector<std::uint32_t> indices;
    // Index into CpuModel::materials; a value outside that list makes BuildNode fall back to a
    // "Standard" material.
    int material = -1;
    std::string name;
};

// Texture entries are indexes rather than pictures, so materials that name the same picture share
// one decoded copy.
struct CpuMaterial {
    std::string name;
    std::string shader = "Standard";
    Color color{1.0f};
    bool twoSided = false;
    std::map<std::string, int> textures;  // property -> picture index
};

// Holds its children by value, so moving a node moves its whole subtree.
struct CpuNode {
    std::string name;
    Vec3 position{0.0f};
    Quat rotation = IdentityQuat();
    Vec3 scale{1.0f};
    // Indexes into CpuModel::meshes, which are also the scene's own mesh indexes.
    std::vector<int> meshes;
    std::vector<CpuNode> children;
};

// Owns copies of everything taken from the scene, so it can outlive the assimp importer and pass
// from one thread to another.
struct CpuModel {
    CpuNode root;
    std::vector<CpuMesh> meshes;
    std::vector<CpuMaterial> materials;
    // An empty entry is a picture that was refused or could not be loaded; it stays in the list so
    // that later indexes remain right.
    std::vector<std::optional<Image>> pictures;
    // Shared so that the budget that admitted the pictures while reading is still there when
    // BuildTree reports the finished textures to it.
    std::shared_ptr<TextureBudget> budget;
};

// Files are right-handed, y up, with the model's front towards +z (the viewer of the front
// stands on +z); the engine is left-handed and its camera looks along +z. Negating z maps
// one onto the other so that the front faces the camera and the model's right stays on the
// viewer's right: the front view is the same picture, not its mirror image.
Vec3 ToEngine(const aiVector3D& v) {
    return {v.x, v.y, -v.z};
}

// Right-handed file to left-handed engine: conjugate the transform by the z mirror.
void SetTransform(CpuNode& out, const aiMatrix4x4& m) {
    Mat4 a;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            // Assimp indexes a matrix by row then column, glm by column then row, so the indexes
            // swap.
            a[c][r] = m[r][c];
        }
    }
    const Mat4 s = glm::scale(Mat4(1.0f), Vec3(1, 1, -1));
    // Read from the right: mirror an engine point back to file space, apply the file's transform,
    // mirror the result again. A move of (1, 2, 3) becomes (1, 2, -3). Mirroring on both sides
    // leaves the determinant as it was, so a rotation stays a rotation.
    a = s * a * s;
    Vec3 skew;
    Vec4 perspective;
    // A matrix that cannot be taken apart, for instance one with a zero scale, becomes the
    // identity. All three parts are reset together because a failed call may have written some of
    // them. Skew and perspective have no place in a node and are dropped.
    if (!glm::decompose(a, out.scale, out.rotation, out.position, skew, perspective)) {
        out.scale = Vec3(1.0f);
        out.rotation = IdentityQuat();
        out.position = Vec3(0.0f);
    }
    out.rotation = glm::normalize(out.rotation);
}

// Copies one assimp scene into a CpuModel. It keeps references to the scene, options and budget,
// which must outlive it, and it fills its caches without a lock, so one instance belongs to one
// thread.
class Reader {
public:
    // The texture folder from the options is used only when the model's folder lies inside it;
    // otherwise the search is confined to the model's folder. The initializer of m_root reads
    // m_folder, not the moved-from parameter, so m_folder must stay declared before m_root.
    Reader(const aiScene& scene, fs::path folder, const ModelImportOptions& options,
           TextureBudget& budget)
        : m_scene(scene),
          m_budget(budget),
          m_folder(std::move(folder)),
          m_root(options.textureFolder.empty() || !IsInsideFolder(options.textureFolder, m_folder)
                     ? m_folder
                     : options.textureFolder),
          m_options(options) {}

    // The returned root is always a plain node: a file's root that carries a transform of its
    // own (a change of axes, or the author's rotation and scale, as glTF roots often do) hangs
    // below it, so callers set the root's rotation and scale freely without undoing it.
    CpuModel Read(const std::string& rootName) {
        CpuModel model;
        // The model is passed along because reading a material also appends the pictures it uses
        // to model.pictures.
        for (unsigned i = 0; i < m_scene.mNumMaterials; ++i) {
            model.materials.push_back(ReadMaterial(*m_scene.mMaterials[i], model));
        }
        // Meshes without triangles are copied too, though no node will refer to them: leaving one
        // out would shift the indexes that ReadNode stores.
        for (unsigned i = 0; i < m_scene.mNumMeshes; ++i) {
            model.meshes.push_back(ReadMesh(*m_scene.mMeshes[i]));
        }
        model.root = ReadNode(*m_scene.mRootNode);
        // ApplyFileAxes may have put a change of axes into this transform, so this test also
        // catches files whose own root was plain.
        if (!m_scene.mRootNode->mTransformation.IsIdentity()) {
            CpuNode top;
            top.name = rootName;
            top.children.push_back(std::move(model.root));
            model.root = std::move(top);
        } else {
            model.root.name = rootName;
        }
        return model;
    }

private:
    // Recurses through the children and keeps mesh indexes as they are in the scene. Sorting by
    // primitive type during import has already split mixed meshes, so the triangle test below
    // drops whole meshes of points or lines without losing triangles.
    CpuNode ReadNode(const aiNode& n) {
        CpuNode out;
        out.name = n.mName.C_Str();
        SetTransform(out, n.mTransformation);
        for (unsigned i = 0; i < n.mNumMeshes; ++i) {
            const unsigned index = n.mMeshes[i];
            // Points and lines draw nothing: only meshes with triangles become parts.
            if (index < m_scene.mNumMeshes && m_scene.mMeshes[index]->HasFaces() &&
                (m_scene.mMeshes[index]->mPrimitiveTypes & aiPrimitiveType_TRIANGLE)) {
                out.meshes.push_back(static_cast<int>(index));
            }
        }
        for (unsigned i = 0; i < n.mNumChildren; ++i) {
            out.children.push_back(ReadNode(*n.mChildren[i]));
        }
        return out;
    }

    // Only the first set of texture coordinates and of vertex colors is taken. Optional arrays are
    // filled for all vertices or for none, which is what the size comparisons in BuildTree rely
    // on.
    CpuMesh ReadMesh(const aiMesh& m) {
        CpuMesh out;
        out.name = m.mName.C_Str();
        out.material = static_cast<int>(m.mMaterialIndex);
        out.positions.reserve(m.mNumVertices);
        for (unsigned i = 0; i < m.mNumVertices; ++i) {
            out.positions.push_back(ToEngine(m.mVertices[i]));
            if (m.HasNormals()) {
                out.normals.push_back(ToEngine(m.mNormals[i]));
            }
            if (m.HasTextureCoords(0)) {
                out.uvs.emplace_back(m.mTextureCoords[0][i].x, m.mTextureCoords[0][i].y);
            }
            if (m.HasTangentsAndBitangents() && m.HasNormals()) {
                const aiVector3D& t = m.mTangents[i];
                const aiVector3D& b = m.mBitangents[i];
                const aiVector3D& n = m.mNormals[i];
                // For these vectors ^ is the cross product and * the dot product. With normal
                // (0,0,1), tangent (1,0,0) and bitangent (0,1,0), c is (0,1,0) and w is -1. After
                // the mirror the normal is (0,0,-1), the cross product (0,-1,0), and times -1 it
                // gives the bitangent (0,1,0) again.
                const aiVector3D c = n ^ t;
                // Mirroring reverses the handedness of the tangent frame.
                const float w = (c * b) < 0.0f ? 1.0f : -1.0f;
                out.tangents.emplace_back(t.x, t.y, -t.z, w);
            }
            if (m.HasVertexColors(0)) {
                const aiColor4D& c = m.mColors[0][i];
                out.colors.emplace_back(c.r, c.g, c.b, c.a);
            }
        }
        out.indices.reserve(static_cast<std::size_t>(m.mNumFaces) * 3);
        for (unsigned f = 0; f < m.mNumFaces; ++f) {
            const aiFace& face = m.mFaces[f];
            if (face.mNumIndices != 3) {
                continue;  // points and lines left by the triangulation
            }
            // The mirror flips the winding; swap two corners to keep the front faces.
            out.indices.insert(out.indices.end(),
                               {face.mIndices[0], face.mIndices[2], face.mIndices[1]});
        }
        return out;
    }

    // Settles the shader before the textures, because the name of the main texture property
    // depends on it.
    CpuMaterial ReadMaterial(const aiMaterial& m, CpuModel& model) {
        CpuMaterial out;
        aiString name;
        if (m.Get(AI_MATKEY_NAME, name) == AI_SUCCESS) {
            out.name = name.C_Str();
        }
        aiColor4D diffuse(1, 1, 1, 1);
        // The base color is preferred and the diffuse color is the fallback. When neither is
        // present the white set above remains, since a failed Get leaves its output alone.
        if (m.Get(AI_MATKEY_BASE_COLOR, diffuse) != AI_SUCCESS) {
            m.Get(AI_MATKEY_COLOR_DIFFUSE, diffuse);
        }
        float opacity = 1.0f;
        m.Get(AI_MATKEY_OPACITY, opacity);
        out.color =
            Color(diffuse.r, diffuse.g, diffuse.b, std::clamp(diffuse.a * opacity, 0.0f, 1.0f));
        // The small margin keeps a material that is opaque but for rounding on the opaque shader:
        // alpha 0.995 stays "Standard", 0.5 becomes "Transparent". With cutout materials asked
        // for, the shader is left alone whatever the alpha.
        if (out.color.w < 0.99f && !m_options.alphaCutoutMaterials) {
            out.shader = "Transparent";
        }
        // glTF's doubleSided and the FBX/OBJ two-sided flag both arrive as $mat.twosided.
        int twoSided = 0;
        if (m.Get(AI_MATKEY_TWOSIDED, twoSided) == AI_SUCCESS && twoSided != 0) {
            out.twoSided = true;
        }
        if (!m_options.loadTextures) {
            return out;
        }
        const std::string mainSlot = out.shader == "Transparent" ? "_BaseMap" : "_MainTex";
        // The order sets the preference. Once a type has filled a property, later types for the
        // same property are skipped, so a base color texture wins over a diffuse one and ambient
        // occlusion over a light map.
        const std::pair<aiTextureType, std::string> slots[] = {
            {aiTextureType_BASE_COLOR, mainSlot},
            {aiTextureType_DIFFUSE, mainSlot},
            {aiTextureType_NORMALS, "_BumpMap"},
            {aiTextureType_EMISSIVE, "_EmissionMap"},
            {aiTextureType_AMBIENT_OCCLUSION, "_OcclusionMap"},
            {aiTextureType_LIGHTMAP, "_OcclusionMap"},
        };
        for (const auto& [type, property] : slots) {
            if (out.textures.contains(property) || m.GetTextureCount(type) == 0) {
                continue;
            }
            aiString path;
            if (m.GetTexture(type, 0, &path) != AI_SUCCESS) {
                continue;
            }
            if (int pic = Picture(path.C_Str(), model); pic >= 0) {
                out.textures[property] = pic;
            }
        }
        return out;
    }

    // Gives the index of a picture in model.pictures, loading it on first use. Failures are
    // remembered as well, so a bad reference shared by ten materials is tried and warned about
    // once.
    int Picture(const std::string& ref, CpuModel& model) {
        if (auto it = m_pictures.find(ref); it != m_pictures.end()) {
            return it->second;
        }
        std::optional<Image> image;
        bool admitted = true;
        // Textures inside the file are asked for first; only a reference that matches none of them
        // is looked up on disk.
        if (const aiTexture* embedded = m_scene.GetEmbeddedTexture(ref.c_str())) {
            admitted = Admit(ref, *embedded);
            if (admitted) {
                image = Embedded(*embedded);
            }
        } else if (auto file = Resolve(ref)) {
            if (auto bytes = ReadFileBytes(*file)) {
                // The budget is asked while the picture is still encoded, so a refused one is
                // never decoded.
                admitted = m_budget.Admit(ref, *bytes);
                if (admitted) {
                    image = DecodeImage(*bytes);
                }
            }
        }
        // A picture turned down by the budget is left out of this warning, which is for those
        // missing or unreadable.
        if (!image && admitted) {
            spdlog::warn("Model texture '{}' cannot be loaded; the part is drawn without it", ref);
        }
        model.pictures.push_back(std::move(image));
        const int index = static_cast<int>(model.pictures.size() - 1);
        m_pictures[ref] = index;
        return index;
    }

    // Compressed pictures by their header, raw texels by their stated size.
    bool Admit(const std::string& ref, const aiTexture& t) {
        // In assimp a height of 0 marks a compressed picture: pcData is then the encoded file and
        // mWidth its length in bytes, not pixels.
        if (t.mHeight == 0) {
            return m_budget.Admit(ref, {reinterpret_cast<const std::uint8_t*>(t.pcData), t.mWidth});
        }
        return m_budget.Admit(ref, t.mWidth, t.mHeight);
    }

    // Expects that Admit has already agreed. Encoded data goes to the common decoder, raw texels
    // are copied one by one.
    static std::optional<Image> Embedded(const aiTexture& t) {
        if (t.mHeight == 0) {
            return DecodeImage({reinterpret_cast<const std::uint8_t*>(t.pcData), t.mWidth});
        }
        // Uncompressed texels, top row first.
        if (!DecodeSizeAllowed(t.mWidth, t.mHeight, "embedded texture"))
            return std::nullopt;
        Image img(static_cast<int>(t.mWidth), static_cast<int>(t.mHeight));
        for (unsigned y = 0; y < t.mHeight; ++y) {
            for (unsigned x = 0; x < t.mWidth; ++x) {
                const aiTexel& p = t.pcData[y * t.mWidth + x];
                // Rows are written in reverse because the image counts them from the bottom: with
                // a height of 4, source row 0 goes to row 3.
                img.SetPixelBytes(static_cast<int>(x), static_cast<int>(t.mHeight - 1 - y),
                                  {p.r, p.g, p.b, p.a});
            }
        }
        return img;
    }

    // A texture named by the model is looked up inside the texture folder only (the model's
    // folder unless told otherwise): first the path as written, relative to the model, then
    // its bare file name beside the model, then that name anywhere in the texture folder, case
    // ignored (exporters often keep the author's absolute path or another folder layout).
    std::optional<fs::path> Resolve(std::string ref) const {
        // Exporters on Windows write backslashes, which are ordinary name characters on other
        // systems; without this, "maps\wood.png" would count as one file name.
        std::replace(ref.begin(), ref.end(), '\\', '/');
        const fs::path written(ref);
        const fs::path name = written.filename();
        std::error_code ec;
        if (!written.is_absolute() && !ref.empty()) {
            // The ".." parts are folded before the folder test, so "../shared/a.png" is judged by
            // where it leads and is accepted only if that is inside m_root.
            const fs::path asWritten = (m_folder / written).lexically_normal();
            if (IsInsideFolder(m_root, asWritten) && fs::is_regular_file(asWritten, ec)) {
                return asWritten;
            }
        }
        // A reference that ends in a slash, or is empty, has no file name to search for.
        if (name.empty() || name == "." || name == "..") {
            return std::nullopt;
        }
        if (const fs::path bare = m_folder / name; fs::is_regular_file(bare, ec)) {
            return bare;
        }
        const std::string wanted = LowerAscii(name.string());
        // When several files share the name, the first in sorted order is taken, so the result
        // does not depend on how the file system lists them.
        for (const fs::path& file : Pictures()) {
            if (LowerAscii(file.filename().string()) == wanted) {
                return file;
            }
        }
        return std::nullopt;
    }

    // Changes only A to Z, whatever the locale, and leaves the bytes of multi-byte characters as
    // they are.
    static std::string LowerAscii(std::string s) {
        for (char& c : s) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return s;
    }

    // Every file below the texture folder, in name order, listed once (links not followed).
    const std::vector<fs::path>& Pictures() const {
        if (!m_listed) {
            // Set before the walk, so a folder that cannot be read is not tried again for every
            // missing texture.
            m_listed = true;
            std::error_code ec;
            for (fs::recursive_directory_iterator it(m_root, ec), end; !ec && it != end;
                 it.increment(ec)) {
                if (it->is_regular_file(ec) && !it->is_symlink(ec)) {
                    m_files.push_back(it->path());
                }
                // Limits the time and memory spent on a huge folder: the walk ends once 10001
                // files are listed, and names beyond that are not found.
                if (m_files.size() > 10000) {
                    break;
                }
            }
            // Directory order is unspecified; sorting makes the choice among equal names
            // repeatable for the same list.
            std::sort(m_files.begin(), m_files.end());
        }
        return m_files;
    }

    const aiScene& m_scene;
    TextureBudget& m_budget;
    fs::path m_folder;
    fs::path m_root;
    const ModelImportOptions& m_options;
    // Mutable because the const lookup in Resolve fills the list on its first need.
    mutable bool m_listed = false;
    mutable std::vector<fs::path> m_files;
    // From the reference as the material wrote it to its index in CpuModel::pictures.
    std::map<std::string, int> m_pictures;
};

// FBX files say which of their axes is up, front and right ("UpAxis", "FrontAxis",
// "CoordAxis" with signs, 0 = x, 1 = y, 2 = z); assimp leaves the data as stored. Turn such a
// file into the y-up, front +z frame every other format uses, before the engine's mapping.
// True when the root's transform now holds a change of axes.
bool ApplyFileAxes(aiScene& scene) {
    const aiMetadata* meta = scene.mMetaData;
    if (!meta) {
        return false;
    }
    // The defaults describe a y-up, front +z file, so a sign that is missing counts as positive.
    // The three axes themselves must all be present.
    std::int32_t up = 1, upSign = 1, front = 2, frontSign = 1, coord = 0, coordSign = 1;
    if (!meta->Get("UpAxis", up) || !meta->Get("FrontAxis", front) ||
        !meta->Get("CoordAxis", coord)) {
        return false;
    }
    meta->Get("UpAxisSign", upSign);
    meta->Get("FrontAxisSign", frontSign);
    meta->Get("CoordAxisSign", coordSign);
    const auto valid = [](std::int32_t a) {
        return a >= 0 && a <= 2;
    };
    // The range test protects the indexing in the lambda below, and three different axes are
    // needed for the basis to be invertible.
    if (!valid(up) || !valid(front) || !valid(coord) || up == front || up == coord ||
        front == coord) {
        spdlog::warn("Model axes ignored: up {}, front {}, right {} are not three axes", up, front,
                     coord);
        return false;
    }
    if (up == 1 && upSign > 0 && front == 2 && frontSign > 0 && coord == 0 && coordSign > 0) {
        return false;  // already y up, front +z
    }
    const auto axis = [](std::int32_t a, std::int32_t sign) {
        aiVector3D v(0, 0, 0);
        v[static_cast<unsigned>(a)] = sign < 0 ? -1.0f : 1.0f;
        return v;
    };
    const aiVector3D r = axis(coord, coordSign), u = axis(up, upSign), f = axis(front, frontSign);
    // Rows: the file's right, up and front become x, y and z.
    const aiMatrix4x4 basis(r.x, r.y, r.z, 0, u.x, u.y, u.z, 0, f.x, f.y, f.z, 0, 0, 0, 0, 1);
    // Multiplied from the left so the change of axes acts after the root's own transform. For a
    // file with z up and front at -y, the rows are (1,0,0), (0,0,1) and (0,-1,0), and the point
    // (1, 2, 3) becomes (1, 3, -2).
    scene.mRootNode->mTransformation = basis * scene.mRootNode->mTransformation;
    return true;
}

// The reading code depends on several of these: triangulation gives faces of three corners,
// sorting by type gives each mesh a single kind of primitive, and the normals and tangents are
// generated where the file has none.
constexpr unsigned kPostProcess = aiProcess_Triangulate | aiProcess_GenSmoothNormals |
                                  aiProcess_CalcTangentSpace | aiProcess_JoinIdenticalVertices |
                                  aiProcess_SortByPType | aiProcess_ImproveCacheLocality |
                                  aiProcess_ValidateDataStructure;

// Returns null and fills in the error on failure. It creates no nodes, meshes or textures, which
// is why ImportAsync can run it on the worker.
std::shared_ptr<CpuModel> ReadModel(const fs::path& file, const ModelImportOptions& options,
                                    std::string& error) {
    // A glTF that states more than it holds would have the parser allocate what it states.
    if (std::string why = gltf::CheckFile(file); !why.empty()) {
        error = why;
        return nullptr;
    }
    Assimp::Importer importer;
    // Lights and cameras are left out of the node tree's components either way; they cost
    // nothing to skip here.
    int remove = 0;
    if (!options.importLights) {
        remove |= aiComponent_LIGHTS;
    }
    if (!options.importCameras) {
        remove |= aiComponent_CAMERAS;
    }
    // Has to be set before ReadFile, which reads it while post-processing. The removal step is
    // requested below only if there is something to remove.
    importer.SetPropertyInteger(AI_CONFIG_PP_RVC_FLAGS, remove);
    const aiScene* scene = importer.ReadFile(
        file.string(), kPostProcess | (remove ? unsigned{aiProcess_RemoveComponent} : 0u));
    if (!scene || !scene->mRootNode || (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE)) {
        error = importer.GetErrorString();
        if (error.empty()) {
            error = "no scene";
        }
        return nullptr;
    }
    // The importer owns the scene; its root transform is ours to adjust before reading.
    ApplyFileAxes(*const_cast<aiScene*>(scene));
    // A budget given in the options can be shared by several imports; otherwise this model gets
    // one of its own, named after the file.
    auto budget = options.textureBudget ? options.textureBudget
                                        : std::make_shared<TextureBudget>(file.filename().string());
    // The scene is destroyed with the importer when this function returns, so everything needed
    // must be copied out by Read before then.
    Reader reader(*scene, file.parent_path(), options, *budget);
    auto model = std::make_shared<CpuModel>(reader.Read(file.stem().string()));
    model->budget = std::move(budget);
    return model;
}

// --- Main thread: nodes ---

std::unique_ptr<Node> BuildNode(const CpuNode& src, const CpuModel& model,
                                const std::vector<std::shared_ptr<Mesh>>& meshes,
                                const std::vector<std::shared_ptr<Material>>& materials) {
    // Builds one node and, by recursion, its children. The meshes and materials lists must match
    // those of the model index for index.
    auto node = std::make_unique<Node>(src.name);
    node->SetLocalPosition(src.position);
    node->SetLocalRotation(src.rotation);
    node->SetLocalScale(src.scale);
    if (!src.meshes.empty()) {
        std::shared_ptr<Mesh> mesh;
        std::vector<std::shared_ptr<Material>> mats;
        if (src.meshes.size() == 1) {
            // A single mesh is shared as it is, so nodes that refer to the same one do not
            // duplicate its data.
            mesh = meshes[static_cast<std::size_t>(src.meshes[0])];
        } else {
            // Several meshes on one node: one mesh with a sub-mesh each.
            mesh = std::make_shared<Mesh>(src.name);
            std::vector<Vec3> pos, nrm;
            std::vector<Vec4> tan;
            std::vector<Vec2> uv;
            bool allNormals = true, allTangents = true, allUvs = true;
            std::vector<std::vector<std::uint32_t>> subs;
            for (int mi : src.meshes) {
                const Mesh& part = *meshes[static_cast<std::size_t>(mi)];
                // Each part numbers its vertices from 0. If the first part has 4 vertices, base is
                // 4 for the second and its triangle (0, 2, 1) becomes (4, 6, 5).
                const auto base = static_cast<std::uint32_t>(pos.size());
                // An attribute survives the merge only if every part has it for all its vertices;
                // otherwise the joined array would be shorter than the vertices and its entries
                // would belong to the wrong ones.
                allNormals &= part.Normals().size() == part.VertexCount();
                allTangents &= part.Tangents().size() == part.VertexCount();
                allUvs &= part.Uvs().size() == part.VertexCount();
                pos.insert(pos.end(), part.Vertices().begin(), part.Vertices().end());
                nrm.insert(nrm.end(), part.Normals().begin(), part.Normals().end());
                tan.insert(tan.end(), part.Tangents().begin(), part.Tangents().end());
                uv.insert(uv.end(), part.Uvs().begin(), part.Uvs().end());
                std::vector<std::uint32_t> tri = part.Triangles(0);
                for (auto& i : tri) {
                    i += base;
                }
                subs.push_back(std::move(tri));
            }
            mesh->SetVertices(std::move(pos));
            if (allNormals) {
                mesh->SetNormals(std::move(nrm));
            }
            if (allTangents) {
                mesh->SetTangents(std::move(tan));
            }
            if (allUvs) {
                mesh->SetUvs(std::move(uv));
            }
            mesh->SetSubMeshCount(static_cast<int>(subs.size()));
            for (std::size_t s = 0; s < subs.size(); ++s) {
                mesh->SetTriangles(std::move(subs[s]), static_cast<int>(s));
            }
            mesh->RecalculateBounds();
        }
        // Goes through the parts in the same order as the sub-meshes above, so material n belongs
        // to sub-mesh n.
        for (int mi : src.meshes) {
            const int mat = model.meshes[static_cast<std::size_t>(mi)].material;
            // Each part owns its material instance, so texturing one never touches another.
            std::shared_ptr<Material> shared = mat >= 0 && mat < static_cast<int>(materials.size())
                                                   ? materials[static_cast<std::size_t>(mat)]
                                                   : Material::Create("Standard");
            mats.push_back(shared->Copy());
        }
        node->AddComponent<MeshFilter>(mesh);
        node->AddComponent<MeshRenderer>()->SetSharedMaterials(std::move(mats));
    }
    for (const CpuNode& child : src.children) {
        node->AddChild(BuildNode(child, model, meshes, materials));
    }
    return node;
}

// Creates the shared resources first, each list in the order of its source list, because BuildNode
// and the materials look them up by index. Pictures that failed become null entries.
std::unique_ptr<Node> BuildTree(const CpuModel& model) {
    std::vector<std::shared_ptr<Texture2D>> pictures;
    for (const auto& pic : model.pictures) {
        pictures.push_back(pic ? Texture2D::FromImage(*pic, true) : nullptr);
        if (model.budget) {
            model.budget->Track(pictures.back());
        }
    }
    for (auto& t : pictures) {
        if (t) {
            t->wrapMode = TextureWrap::Repeat;
        }
    }
    std::vector<std::shared_ptr<Material>> materials;
    for (const CpuMaterial& m : model.materials) {
        auto mat = Material::Create(m.shader);
        mat->name = m.name;
        mat->SetColor("_Color", m.color);
        if (m.twoSided) {
            mat->SetFloat("_Cull", 0.0f);
        }
        for (const auto& [property, pic] : m.textures) {
            // A null texture is left unset, so the material keeps whatever the shader uses without
            // one.
            if (pic >= 0 && pictures[static_cast<std::size_t>(pic)]) {
                mat->SetTexture(property, pictures[static_cast<std::size_t>(pic)]);
            }
        }
        materials.push_back(std::move(mat));
    }
    std::vector<std::shared_ptr<Mesh>> meshes;
    for (const CpuMesh& m : model.meshes) {
        auto mesh = std::make_shared<Mesh>(m.name);
        mesh->SetVertices(m.positions);
        mesh->SetTriangles(m.indices, 0);
        if (m.normals.size() == m.positions.size()) {
            mesh->SetNormals(m.normals);
        } else {
            // Needs the triangles, which is why they are set before this point.
            mesh->RecalculateNormals();
        }
        if (m.uvs.size() == m.positions.size()) {
            mesh->SetUvs(m.uvs);
        }
        if (m.tangents.size() == m.positions.size()) {
            mesh->SetTangents(m.tangents);
        }
        if (m.colors.size() == m.positions.size()) {
            mesh->SetColors(m.colors);
        }
        mesh->RecalculateBounds();
        meshes.push_back(std::move(mesh));
    }
    return BuildNode(model.root, model, meshes, materials);
}

// --- Worker ---

class ImportWorker {
public:
    // Created on first use and destroyed at program exit, which is when the destructor joins the
    // thread.
    static ImportWorker& Get() {
        static ImportWorker worker;
        return worker;
    }
    void Post(std::function<void()> job) {
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
            // Started with the first job, so a program that imports nothing in the background has
            // no extra thread. The check is made under the lock, so two callers cannot both start
            // one; the new thread waits for that lock in Run.
            if (!m_thread.joinable()) {
                m_thread = std::thread([this] {
                    pthread_setname_np(pthread_self(), "holo-import");
                    Run();
                });
            }
        }
        m_cv.notify_one();
    }
    // Waits for the job in progress to finish; jobs still in the queue are dropped without being
    // run.
    ~ImportWorker() {
        {
            // Setting the flag under the lock keeps it from falling between the worker's check and
            // its wait, where the wake-up would be lost and the join would hang.
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_cv.notify_one();
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

private:
    void Run() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(m_mutex);
                // The condition is tested before sleeping, so a job posted before the thread got
                // here is not missed, and a spurious wake-up just goes back to waiting.
                m_cv.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
                if (m_stop) {
                    return;
                }
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            // Runs without the lock, so Post does not block during a long import. An exception
            // that escaped a job would end the program, which is why ImportAsync catches around
            // ReadModel.
            job();
        }
    }
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_jobs;
    std::thread m_thread;
    bool m_stop = false;
};

}  // namespace

// Does everything before returning, so it must be called where nodes and textures may be created.
// The error text is written only on failure and may be null if the caller does not want it.
std::unique_ptr<Node> ModelImporter::Import(const fs::path& file, const ModelImportOptions& options,
                                            std::string* error) {
    std::string why;
    auto model = ReadModel(file, options, why);
    if (!model) {
        if (error) {
            *error = why;
        }
        return nullptr;
    }
    return BuildTree(*model);
}

// Takes file and options by value because the job runs after the caller has moved on.
void ModelImporter::ImportAsync(fs::path file, ModelImportOptions options, Callback done) {
    ImportWorker::Get().Post([file = std::move(file), options, done = std::move(done)]() mutable {
        std::string error;
        std::shared_ptr<CpuModel> model;
        try {
            // If this throws, model stays null, so an exception and an ordinary failure are
            // reported the same way below.
            model = ReadModel(file, options, error);
        } catch (const std::exception& e) {
            error = e.what();
        }
        // The callback and BuildTree run where Dispatcher executes the posted function, not on the
        // worker. The model is held by a shared pointer, so the function can be copied without
        // copying mesh data. The callback gets either a null node with the error or a tree with an
        // empty error.
        Dispatcher::Post([model, error, done = std::move(done)] {
            if (!model) {
                done(nullptr, error);
                return;
            }
            done(BuildTree(*model), {});
        });
    });
}

}  // namespace holo
