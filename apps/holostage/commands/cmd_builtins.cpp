// `holostage builtins [--assets DIR]`: makes the built-in content of 3D-tool mode that is not
// kept in the repository. The build runs it after linking.
//
//   Resources/Templates/sources/NAME.json  ->  Resources/Templates/NAME.glb   (node templates:
//                                              hologram clips, text sphere, tool text)
//   drawn by code                          ->  Resources/Templates/Video/*.mp4 (the clips the
//                                              holograms' video surfaces play, seamless loops)
//   drawn by code                          ->  Resources/Textures/test1.png  (debug picture)
//
// Output depends only on this file and the descriptions.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <holo/assets/BundleBuilder.h>
#include <holo/assets/Procedural.h>
#include <holo/core/Dispatcher.h>
#include <holo/core/Log.h>
#include <holo/io/Files.h>
#include <holo/io/Json.h>
#include <holo/media/Mp4Recorder.h>
#include <holo/render/Image.h>

#include "Command.h"
#include "bridge/Deployment.h"

namespace holostage::app {

namespace fs = std::filesystem;

namespace {

// Draws three looping videos pixel by pixel, builds a .glb from each .json description, and draws
// one test picture, all below the chosen assets folder. Builtins drives it: WriteClip samples a
// Clip's draw function for each pixel of each frame and feeds the recorder, then the descriptions
// are walked, then the picture is saved. The stages share only a failure count, so one bad item is
// printed and the rest still gets made. The folder of descriptions is looked up before anything is
// written, and the dispatcher's main thread is set before WriteClip drains it.
constexpr float kPi = 3.14159265f;

// Channels run from 0 to 1. The draw functions clamp them before returning, because WriteClip
// scales by 255 and casts to 8 bits without a check of its own.
struct Rgb {
    float r, g, b;
};

// One clip: a picture function of (u, v in 0..1, phase in 0..1 over the loop).
struct Clip {
    const char* name;
    int size;
    // Played at the fixed 30 frames a second, so 90 frames make a 3 second loop.
    int frames;
    // Must give the same picture at phase 0 and phase 1, or the loop shows a jump. Motion
    // therefore runs in whole cycles per loop.
    std::function<Rgb(float u, float v, float phase)> draw;
};

float Clamp01(float x) {
    return x < 0 ? 0 : x > 1 ? 1 : x;
}
// Bell-shaped falloff: 1 at distance 0, about 0.37 at one width, about 0.02 at two. The distance
// is squared, so its sign does not matter; the width must not be 0.
float Glow(float distance, float width) {
    return std::exp(-(distance * distance) / (width * width));
}

// Cyan rings leaving the centre over a dark blue ground, with scan lines.
Rgb Rings(float u, float v, float phase) {
    const float x = u - 0.5f, y = v - 0.5f;
    const float r = std::sqrt(x * x + y * y);
    float ring = 0;
    for (int k = 0; k < 4; ++k) {
        // The four rings sit a quarter loop apart, so at phase 1 each has taken over a radius that
        // was occupied at phase 0. With phase 0.5 and k = 3, fmod(1.25, 1) * 0.72 gives 0.18. The
        // limit 0.72 lies just beyond the corners, at about 0.707.
        const float at = std::fmod(phase + k * 0.25f, 1.0f) * 0.72f;
        // The weight drops to 0 at the outer limit, so a ring has faded out before fmod sends it
        // back to the centre.
        ring += Glow(r - at, 0.018f) * (1.0f - at / 0.72f);
    }
    // The factor 12 has to stay whole: atan2 jumps by a full turn at the negative x axis, and only
    // whole multiples hide that seam.
    const float spokes = 0.5f + 0.5f * std::cos(12.0f * std::atan2(y, x) + phase * 2 * kPi);
    const float scan = 0.85f + 0.15f * std::sin(v * 240.0f);
    const float core = Glow(r, 0.08f) * (0.7f + 0.3f * std::sin(phase * 4 * kPi));
    const float i = (ring * (0.75f + 0.25f * spokes) + core) * scan;
    return {Clamp01(0.02f + 0.2f * i), Clamp01(0.06f + 0.85f * i), Clamp01(0.16f + 1.0f * i)};
}

// A grid flowing upwards with a bright sweep, violet and teal.
Rgb Grid(float u, float v, float phase) {
    // Two cells pass per loop, a whole number, so the ends meet. Adding 16 keeps the argument
    // positive, since fmod of a negative number is negative and would break the grid.
    const float gy = std::fmod(v * 8.0f - phase * 2.0f + 16.0f, 1.0f);
    const float gx = std::fmod(u * 8.0f, 1.0f);
    const float line = std::max(Glow(gx - 0.5f, 0.04f), Glow(gy - 0.5f, 0.04f));
    // The sweep crosses the picture once per loop and wraps at the edge. It is centred at u = 0.5
    // for phase 0 and reaches u = 0.75 at phase 0.25.
    const float sweep = Glow(std::fmod(u - phase + 1.0f, 1.0f) - 0.5f, 0.07f);
    const float i = line * 0.8f + sweep * 0.6f;
    return {Clamp01(0.08f + 0.6f * i + 0.3f * sweep), Clamp01(0.02f + 0.5f * line),
            Clamp01(0.18f + 0.9f * i)};
}

// Bars rising and falling like a level meter, warm gold on black.
Rgb Bars(float u, float v, float phase) {
    const int column = static_cast<int>(u * 16.0f);
    const float fx = std::fmod(u * 16.0f, 1.0f);
    // Heights stay between 0.25 and 0.85. Each column swings 1, 2 or 3 whole times per loop, and
    // the 0.37 offset keeps neighbours out of step. Column 4 at phase 0 has sin(2 * pi * 1.48),
    // about 0.13, and so a height of about 0.59.
    const float height =
        0.25f +
        0.6f * (0.5f + 0.5f * std::sin(2 * kPi * (phase * (1 + column % 3) + column * 0.37f)));
    const float inside = (fx > 0.15f && fx < 0.85f && v < height) ? 1.0f : 0.0f;
    const float cap = Glow(v - height, 0.012f) * (fx > 0.1f && fx < 0.9f ? 1.0f : 0.0f);
    const float steps = std::fmod(v * 40.0f, 1.0f) < 0.75f ? 1.0f : 0.45f;
    const float i = inside * steps * (0.4f + 0.6f * v) + cap;
    return {Clamp01(0.03f + 1.0f * i), Clamp01(0.02f + 0.7f * i), Clamp01(0.01f + 0.25f * i)};
}

bool WriteClip(const Clip& clip, const fs::path& file) {
    holo::Mp4Settings settings;
    settings.width = clip.size;
    settings.height = clip.size;
    settings.frameRate = 30.0f;
    settings.videoBitRate = 2'000'000;
    settings.keyframeInterval = 1.0f;
    settings.outputPath = file;
    try {
        holo::Mp4Recorder recorder(settings);
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(clip.size) * clip.size * 4);
        for (int f = 0; f < clip.frames; ++f) {
            // Stops one step short of 1 (89/90 for the last of 90 frames), since phase 1 would
            // repeat the first frame when the loop restarts.
            const float phase = static_cast<float>(f) / static_cast<float>(clip.frames);
            for (int y = 0; y < clip.size; ++y)
                for (int x = 0; x < clip.size; ++x) {
                    // Sampling at pixel centres keeps u and v strictly between 0 and 1, which is
                    // what limits Bars to columns 0 to 15.
                    const Rgb c = clip.draw((x + 0.5f) / clip.size, (y + 0.5f) / clip.size, phase);
                    std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * clip.size + x) * 4];
                    p[0] = static_cast<std::uint8_t>(std::lround(c.r * 255));
                    p[1] = static_cast<std::uint8_t>(std::lround(c.g * 255));
                    p[2] = static_cast<std::uint8_t>(std::lround(c.b * 255));
                    p[3] = 255;
                }
            // Time stamps in nanoseconds, worked out from the frame number in 64 bits so rounding
            // does not add up: frame 1 is at 33333333. The 30 has to match settings.frameRate.
            recorder.CommitFrame(rgba, static_cast<std::int64_t>(f) * 1'000'000'000LL / 30);
        }
        bool done = false;
        holo::RecordingResult result;
        recorder.FinishWriting([&](holo::RecordingResult r) {
            result = std::move(r);
            done = true;
        });
        // The callback writes to the locals above by reference, so the function must not go on
        // before it has run. Draining the dispatcher here lets a queued callback through.
        holo::Mp4Recorder::WaitForFinishes(std::chrono::seconds(60));
        while (!done) holo::Dispatcher::Drain();
        if (!result.Ok()) {
            std::fprintf(stderr, "holostage builtins: %s: %s\n", file.string().c_str(),
                         result.error.c_str());
            return false;
        }
    } catch (const holo::MediaError& e) {
        std::fprintf(stderr, "holostage builtins: %s: %s\n", file.string().c_str(), e.what());
        return false;
    }
    std::printf("%s\n", file.string().c_str());
    return true;
}

int Builtins(std::span<const std::string> args) {
    fs::path assets = Deployment::AssetsDirectory();
    for (CommandArgs a("builtins", args); a.Next();) {
        if (!a.Is("--assets"))
            return a.Unknown();
        const std::string* v = a.Value("DIR");
        if (!v)
            return a.Error();
        // When the option is repeated, the last folder wins.
        assets = *v;
    }
    holo::log::Init();
    holo::Dispatcher::SetMainThread();
    const fs::path templates = assets / "Resources" / "Templates";
    // The templates' descriptions: the folder's own, else the shipped ones (a new folder).
    std::error_code ec;
    fs::path sources = templates / "sources";
    if (!fs::is_directory(sources, ec))
        sources = fs::path(Deployment::AssetsDirectory()) / "Resources" / "Templates" / "sources";
    if (!fs::is_directory(sources, ec))
        return Failure("builtins", "no template descriptions in '" +
                                       (templates / "sources").string() +
                                       "' nor beside the program; nothing was written");
    int failures = 0;

    const Clip clips[] = {
        {"holo_rings", 384, 90, Rings},
        {"holo_grid", 256, 60, Grid},
        {"holo_bars", 256, 60, Bars},
    };
    holo::CreateFolders(templates / "Video");
    for (const Clip& clip : clips)
        if (!WriteClip(clip, templates / "Video" / (std::string(clip.name) + ".mp4")))
            ++failures;

    for (const auto& entry : fs::directory_iterator(sources, ec)) {
        if (entry.path().extension() != ".json")
            continue;
        std::string error;
        auto desc = holo::ReadJsonFile(entry.path(), &error);
        std::optional<std::vector<std::uint8_t>> glb;
        if (desc)
            glb = holo::BuildBundle(*desc, entry.path().parent_path(), &error);
        const fs::path out = templates / (entry.path().stem().string() + ".glb");
        // The order matters: glb is tested before it is dereferenced, and it is empty when either
        // reading or building failed.
        if (!glb || !holo::WriteFileAtomic(out, *glb)) {
            std::fprintf(stderr, "holostage builtins: %s: %s\n", entry.path().string().c_str(),
                         error.c_str());
            ++failures;
            continue;
        }
        std::printf("%s (%zu bytes)\n", out.string().c_str(), glb->size());
    }
    // If the folder cannot be opened, the iterator starts at its end and the loop above does
    // nothing, so the error has to be picked up here.
    if (ec) {
        std::fprintf(stderr, "holostage builtins: %s: %s\n", sources.string().c_str(),
                     ec.message().c_str());
        ++failures;
    }

    // The debug picture: a warm gradient with a soft disc, easy to tell on a surface.
    const holo::Json picture = {
        {"size", 512},
        {"layers",
         {{{"size", 512},
           {"draw", "gradient"},
           {"direction", "diagonal"},
           {"colors", {{1, 0.55, 0.2, 1}, {0.9, 0.2, 0.5, 1}, {0.3, 0.2, 0.9, 1}}}},
          {{"size", 512},
           {"draw", "radial"},
           {"inner", {1, 1, 0.85, 0.95}},
           {"outer", {1, 1, 1, 0}},
           {"radius", 0.3},
           {"center", {0.5, 0.55}}}}}};
    std::string error;
    auto image = holo::procedural::DrawTexture(picture, &error);
    const fs::path pictureFile = assets / "Resources" / "Textures" / "test1.png";
    holo::CreateFolders(pictureFile.parent_path());
    if (!image || !holo::SavePng(*image, pictureFile)) {
        std::fprintf(stderr, "holostage builtins: test picture: %s\n", error.c_str());
        ++failures;
    } else {
        std::printf("%s\n", pictureFile.string().c_str());
    }
    return failures ? 1 : 0;
}

}  // namespace

constexpr const char* kUsage =
    "usage: holostage builtins [--assets DIR]\n"
    "  --assets DIR  the assets folder to write into (default: the shipped assets)\n"
    "Makes the built-in 3D-tool content: the hologram clips and their videos, the text sphere and\n"
    "tool text templates, and the debug picture. The build runs it.\n";

HOLO_COMMAND("builtins", "make the built-in hologram clips, text sphere and tool text templates",
             kUsage, Builtins);

}  // namespace holostage::app
