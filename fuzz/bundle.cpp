// The bundle (glb) reader: open from memory, then build every asset it lists.
#include <spdlog/spdlog.h>

#include <cstdint>
#include <span>

#include "holo/assets/AssetBundle.h"
#include "holo/render/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (spdlog::set_level(spdlog::level::off), true);
    (void)quiet;
    holo::SetMaxDecodePixels(4096 * 4096);
    auto bundle = holo::AssetBundle::LoadFromMemory(std::span(data, size), "fuzz.glb");
    if (!bundle)
        return 0;
    for (const auto& name : bundle->GetAllAssetNames()) bundle->LoadAsset(name);
    return 0;
}
