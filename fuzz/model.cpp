// Model import on arbitrary files: the first byte picks the format (OBJ, FBX, glTF, binary glTF)
// and whether named pictures are loaded; the rest is the file. assimp validates the scene's data
// structure before our reader walks it into nodes, meshes and materials.
#include <cstdint>
#include <fstream>
#include <string>

#include "FuzzSupport.h"
#include "holo/assets/ModelImporter.h"
#include "holo/render/Image.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static holo::fuzz::ScratchFolder scratch{[] {
        holo::fuzz::QuietLogs();
        holo::SetMaxDecodePixels(2048 * 2048);
        return std::string("model");
    }()};
    if (size < 1)
        return 0;
    static const char* const kExtensions[] = {".obj", ".fbx", ".gltf", ".glb"};
    const fs::path file = scratch.path() / (std::string("input") + kExtensions[data[0] % 4]);
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    holo::ModelImportOptions options;
    options.loadTextures = (data[0] & 4) != 0;
    options.alphaCutoutMaterials = (data[0] & 8) != 0;
    options.importLights = options.importCameras = (data[0] & 16) != 0;
    std::string error;
    std::unique_ptr<holo::Node> root = holo::ModelImporter::Import(file, options, &error);
    if (!root && error.empty())
        __builtin_trap();  // a refused file always says why
    std::error_code ec;
    fs::remove(file, ec);
    return 0;
}
