// The outline builder on arbitrary small pictures: two bytes of size, one of threshold, then
// alpha values; then the solid relief of the same picture (its outlines triangulated and
// walled) and its side walls.
#include <cstdint>

#include "FuzzSupport.h"
#include "holo/core/Node.h"
#include "holo/render/Image.h"
#include "holo/render/Mesh.h"
#include "relief/RF_SimpleSurfaceEdge.h"
#include "relief/ReliefForge.h"
#include "relief/ReliefForgeData.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (holo::fuzz::QuietLogs(), true);
    (void)quiet;
    if (size < 3)
        return 0;
    const int width = 1 + data[0] % 64, height = 1 + data[1] % 64;
    const float threshold = static_cast<float>(data[2]) / 255.0f;
    data += 3;
    size -= 3;
    holo::Image image(width, height);
    for (int i = 0; i < width * height && static_cast<std::size_t>(i) < size; ++i)
        image.pixels[static_cast<std::size_t>(i) * 4 + 3] = data[i];
    holostage::RF_SimpleSurfaceEdge edges(image, threshold);
    if (edges.HasOutline()) {
        edges.MergeClosePoints(static_cast<float>(size % 4));
        for (int loop = 0; loop < static_cast<int>(edges.edgeLoops.size()); ++loop)
            edges.GetUVForIndex(loop, 0);
        edges.GetAllEdgeVertices();
    }
    holo::Node node("Picture");
    auto* settings = node.AddComponent<holostage::ReliefForgeData>();
    settings->pixelTransparencyThreshold = threshold * 255.0f;
    settings->mergeClosePoints = size % 4 != 0;
    settings->mergeDistance = static_cast<float>(size % 4);
    settings->outlineTexture = holo::Texture2D::FromImage(std::move(image));
    holo::Mesh solid, walls;
    holostage::ReliefForge::AssignMesh(&node, solid);
    holostage::ReliefForge::AssignEdgeMesh(&node, walls);
    return 0;
}
