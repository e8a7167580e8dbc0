// Video files named by content: arbitrary bytes as a file (the first byte picks its extension),
// opened by a video player, which decodes a few frames at times taken from the input. Frames
// over the picture limit are refused.
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "holo/anim/VideoPlayer.h"
#include "holo/core/Engine.h"
#include "holo/render/Image.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    struct World {
        holo::fuzz::ScratchFolder scratch{"video"};
        std::unique_ptr<holo::Engine> engine;
        World() {
            holo::fuzz::QuietLogs();
            holo::SetMaxDecodePixels(1024 * 1024);
            holo::EngineOptions options;
            options.simulatedDelta = 0.1;
            engine = std::make_unique<holo::Engine>(options);
        }
    };
    static World world;
    if (size < 2)
        return 0;
    static const char* const kExtensions[] = {".mp4", ".webm", ".avi", ".gif",
                                              ".mkv", ".mov",  ".ts",  ".m3u8"};
    const fs::path file = world.scratch.path() / (std::string("input") + kExtensions[data[0] % 8]);
    const std::uint8_t jump = data[1];
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 2), static_cast<std::streamsize>(size - 2));
    }
    holo::Node* node = world.engine->CreateNode("Video");
    auto* player = node->AddComponent<holo::VideoPlayer>();
    player->playOnAwake = false;
    player->isLooping = (jump & 1) != 0;
    player->SetUrl(file.string());
    player->Prepare();
    world.engine->RunFrames(2);
    if (player->isPrepared()) {
        if (player->width() * static_cast<long long>(player->height()) > 1024 * 1024)
            __builtin_trap();  // the picture limit holds
        player->Play();
        world.engine->RunFrames(3);
        player->SetTime(jump / 16.0);  // backwards or far ahead: a seek
        world.engine->RunFrames(2);
    }
    holo::Node::Destroy(node);
    world.engine->RunFrames(1);
    std::error_code ec;
    fs::remove(file, ec);
    return 0;
}
