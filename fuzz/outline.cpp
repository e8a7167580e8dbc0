// The outline builder on arbitrary small pictures: two bytes of size, then alpha values.
#include <spdlog/spdlog.h>

#include <cstdint>

#include "holo/render/Image.h"
#include "relief/RF_SimpleSurfaceEdge.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (spdlog::set_level(spdlog::level::off), true);
    (void)quiet;
    if (size < 3)
        return 0;
    // The modulo keeps both sides between 1 and 64, so no input makes an empty or huge picture:
    // bytes 63 and 64 give width 64 and height 1.
    const int width = 1 + data[0] % 64, height = 1 + data[1] % 64;
    const float threshold = static_cast<float>(data[2]) / 255.0f;
    data += 3;
    size -= 3;
    holo::Image image(width, height);
    // Stops when pixels or data run out; offset 3 of each four-byte pixel is its alpha.
    for (int i = 0; i < width * height && static_cast<std::size_t>(i) < size; ++i)
        image.pixels[static_cast<std::size_t>(i) * 4 + 3] = data[i];
    holostage::RF_SimpleSurfaceEdge edges(image, threshold);
    if (edges.HasOutline()) {
        // size no longer counts the three header bytes; the argument is 0 to 3.
        edges.MergeClosePoints(static_cast<float>(size % 4));
        for (int loop = 0; loop < static_cast<int>(edges.edgeLoops.size()); ++loop)
            edges.GetUVForIndex(loop, 0);
        edges.GetAllEdgeVertices();
    }
    return 0;
}
