// Reliefs from pictures as the picture items build them: arbitrary bytes decoded as a picture
// (PNG, JPEG with its orientation, BMP, TGA), then the solid relief or the plane with its side
// walls and back, as the first byte chooses.
#include <cstdint>
#include <span>

#include "FuzzSupport.h"
#include "holo/core/Node.h"
#include "holo/render/Image.h"
#include "relief/ReliefForge.h"
#include "relief/ReliefForgeData.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (holo::fuzz::QuietLogs(), true);
    (void)quiet;
    if (size < 2)
        return 0;
    // A phone picture is shrunk to this before it becomes a relief; larger ones are refused.
    holo::SetMaxDecodePixels(1024 * 1024);
    const std::uint8_t flags = data[0];
    std::optional<holo::Image> picture = holo::DecodeImage(std::span(data + 1, size - 1));
    if (!picture)
        return 0;
    holo::Node node("Picture");
    auto* settings = node.AddComponent<holostage::ReliefForgeData>();
    settings->outlineTexture = holo::Texture2D::FromImage(std::move(*picture));
    settings->uvWrapMesh = (flags & 1) != 0;
    settings->createEdges = (flags & 2) != 0;
    settings->createBacksidePlane = (flags & 4) != 0;
    settings->mergeClosePoints = (flags & 8) != 0;
    settings->mergeDistance = static_cast<float>(flags >> 6) * 10.0f;
    settings->pixelTransparencyThreshold = (flags & 16) ? 1.0f : 175.0f;
    settings->meshWidth = settings->meshHeight = 4.0f;
    holostage::ReliefForge::UpdateMesh(&node);
    return 0;
}
