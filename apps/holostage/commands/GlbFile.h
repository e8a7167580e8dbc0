// A binary glTF put together in memory for the content tools: every array goes into one buffer,
// and the file holds one mesh in one node of one scene.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <tiny_gltf.h>

#include <holo/core/Math.h>

namespace holostage::app {

class GlbFile {
public:
    explicit GlbFile(std::string generator);

    // Float VEC3 positions with the bounds glTF asks of them.
    int AddPositions(const std::vector<holo::Vec3>& positions);
    int AddVectors(const std::vector<holo::Vec3>& values);
    int AddVectors(const std::vector<holo::Vec2>& values);
    int AddIndices(const std::vector<uint32_t>& indices);
    // A view without a target, for an embedded picture.
    int AddBytes(const std::vector<uint8_t>& bytes);

    tinygltf::Model& Model() { return m_model; }

    // Makes `mesh` the file's only node and scene and writes it.
    bool Write(tinygltf::Mesh mesh, const std::filesystem::path& out);

private:
    int AddView(const void* data, std::size_t length, int target);
    int AddAccessor(int view, int componentType, int type, std::size_t count);

    tinygltf::Model m_model;
};

}  // namespace holostage::app
