/*
 * Builds a binary glTF file with one mesh in memory and then writes it out. The Add methods append
 * raw data to a single shared buffer and return the index of the new view or accessor, which the
 * caller puts into its mesh. Write comes last and once per object: it wraps that mesh in a node
 * and a scene that refer to index 0.
 */
#include "commands/GlbFile.h"

#include <fstream>
#include <limits>
#include <sstream>

namespace holostage::app {

GlbFile::GlbFile(std::string generator) {
    m_model.asset.version = "2.0";
    m_model.asset.generator = std::move(generator);
    // Buffer 0 has to exist from the start, because AddView appends to it without checking.
    m_model.buffers.emplace_back();
}

int GlbFile::AddView(const void* data, std::size_t length, int target) {
    auto& bytes = m_model.buffers[0].data;
    while (bytes.size() % 4) bytes.push_back(0);  // accessors of floats start on 4 bytes
    tinygltf::BufferView view;
    view.buffer = 0;
    // Taken after the padding and before the insert: with 10 bytes stored, two zeros are added and
    // the view starts at 12. The padding belongs to no view.
    view.byteOffset = bytes.size();
    view.byteLength = length;
    view.target = target;
    const auto* raw = static_cast<const unsigned char*>(data);
    bytes.insert(bytes.end(), raw, raw + length);
    m_model.bufferViews.push_back(view);
    return static_cast<int>(m_model.bufferViews.size()) - 1;
}

// count is in elements, not bytes: three Vec3 values are a count of 3 over a 36-byte view.
int GlbFile::AddAccessor(int view, int componentType, int type, std::size_t count) {
    tinygltf::Accessor accessor;
    accessor.bufferView = view;
    accessor.componentType = componentType;
    accessor.type = type;
    accessor.count = count;
    m_model.accessors.push_back(accessor);
    return static_cast<int>(m_model.accessors.size()) - 1;
}

int GlbFile::AddPositions(const std::vector<holo::Vec3>& positions) {
    // The bounds start inverted so that the first point replaces both; lowest() is used because
    // min() would be the smallest positive float. glTF requires these bounds on position
    // accessors, and positions must hold at least one point for them to mean anything.
    holo::Vec3 lo(std::numeric_limits<float>::max()), hi(std::numeric_limits<float>::lowest());
    for (const holo::Vec3& p : positions) {
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
    }
    const int accessor = AddVectors(positions);
    m_model.accessors[accessor].minValues = {lo.x, lo.y, lo.z};
    m_model.accessors[accessor].maxValues = {hi.x, hi.y, hi.z};
    return accessor;
}

int GlbFile::AddVectors(const std::vector<holo::Vec3>& values) {
    return AddAccessor(
        AddView(values.data(), values.size() * sizeof(holo::Vec3), TINYGLTF_TARGET_ARRAY_BUFFER),
        TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, values.size());
}

int GlbFile::AddVectors(const std::vector<holo::Vec2>& values) {
    return AddAccessor(
        AddView(values.data(), values.size() * sizeof(holo::Vec2), TINYGLTF_TARGET_ARRAY_BUFFER),
        TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC2, values.size());
}

int GlbFile::AddIndices(const std::vector<uint32_t>& indices) {
    return AddAccessor(AddView(indices.data(), indices.size() * sizeof(uint32_t),
                               TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER),
                       TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, TINYGLTF_TYPE_SCALAR, indices.size());
}

// Unlike the other typed helpers this returns a view index, not an accessor index; target 0 marks
// the data as neither vertices nor indices.
int GlbFile::AddBytes(const std::vector<uint8_t>& bytes) {
    return AddView(bytes.data(), bytes.size(), 0);
}

bool GlbFile::Write(tinygltf::Mesh mesh, const std::filesystem::path& out) {
    tinygltf::Node node;
    node.name = mesh.name;
    node.mesh = 0;
    tinygltf::Scene scene;
    scene.name = mesh.name;
    scene.nodes.push_back(0);
    m_model.meshes.push_back(std::move(mesh));
    m_model.nodes.push_back(node);
    m_model.scenes.push_back(scene);
    m_model.defaultScene = 0;

    std::ostringstream bytes;
    tinygltf::TinyGLTF writer;
    // The flags turn pretty printing off and binary output on. Serialising to memory first means a
    // failure here leaves an existing file at out untouched.
    if (!writer.WriteGltfSceneToStream(&m_model, bytes, false, true))
        return false;
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    const std::string data = bytes.str();
    file.write(data.data(), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(file);
}

}  // namespace holostage::app
