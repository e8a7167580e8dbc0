// Typed text as the 3D text items build it: arbitrary bytes (any UTF-8, broken sequences,
// control characters, line breaks) shaped with HarfBuzz in each font and tessellated into
// solid letters. The first two bytes pick the font, depth, spacing and alignment.
#include <cstdint>
#include <string_view>

#include "FuzzSupport.h"
#include "holo/text/TextMeshGenerator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static holo::TextMeshGenerator* generator = [] {
        holo::fuzz::QuietLogs();
        return new holo::TextMeshGenerator();
    }();
    if (size < 2 || size > 512)
        return 0;
    holo::TextMeshSettings settings = generator->Defaults();
    const int fonts = generator->FontCount();
    settings.fontIndex = fonts > 0 ? data[0] % (fonts + 1) : 0;  // one past the last: unknown
    settings.depth = (data[1] & 15) / 8.0f;
    settings.letterSpacing = ((data[1] >> 4) & 3) * 0.25f - 0.25f;
    settings.alignment = static_cast<holo::HorizontalAlign>((data[1] >> 6) % 3);
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
    std::unique_ptr<holo::Node> node = generator->Build(text, settings);
    if (!node)
        __builtin_trap();  // every text gives a node, empty or not
    return 0;
}
