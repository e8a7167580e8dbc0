// `holostage demo`: the free-mode journey against a local cloud, driven like a user would.
//
// Starts the local cloud in-process on a free loopback port with the sample content, writes a
// deployment that points the composer at it, and runs a generated script through the same
// runner as `holostage run`: two models on their paths, an effect, a model moved with the
// sliders and given another path, a block dragged along its track, then output with a title
// and size. Prints the "pay" event and where the cloud stored the video and the cover.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include <holo/core/Json.h>
#include <holo/core/Log.h>
#include <holo/devcloud/Server.h>

#include "Command.h"
#include "Runner.h"
#include "bridge/Deployment.h"

namespace holostage::app {

namespace fs = std::filesystem;

namespace {

constexpr const char* kToken = "demo-token";

holo::Json Host(const char* message, std::initializer_list<std::pair<const char*, holo::Json>> fields) {
    holo::Json j;
    j["message"] = message;
    for (const auto& [k, v] : fields) j[k] = v;
    return j;
}

holo::Json Material(const std::string& type, const std::string& id, const std::string& url) {
    holo::Json m;
    m["type"] = type;
    m["id"] = id;
    m["url"] = url;
    holo::Json j;
    j["message"] = "selectMaterial";
    j["materials"] = holo::Json::array({m});
    return j;
}

holo::Json Do(const char* action, std::initializer_list<std::pair<const char*, holo::Json>> fields = {}) {
    holo::Json j;
    j["do"] = action;
    for (const auto& [k, v] : fields) j[k] = v;
    return j;
}

std::vector<holo::Json> Journey(const std::string& base, const fs::path& resources, int sizeIndex,
                                const std::string& title, const std::string& shots) {
    auto shot = [&](std::vector<holo::Json>& s, const char* name) {
        if (!shots.empty()) s.push_back(Do("screenshot", {{"file", (fs::path(shots) / name).string()}}));
    };
    const std::string group = "Panel/BottomSetting/G_SettingGroup/";
    const std::string tracks = "Rec_MainTimeLine/MainTrackLine/G_ScrollView/Viewport/Rec_TrackContent/";
    const std::string panel = "Panel/Rec_CommonSlider/";
    std::vector<holo::Json> s;
    s.push_back(Host("resourcePath", {{"path", resources.string()}}));
    s.push_back(Host("server", {{"server", base}}));
    s.push_back(Host("token", {{"token", kToken}}));
    s.push_back(Host("language", {{"language", "en"}}));
    s.push_back(Host("layout", {{"layout", {{"inset", {{"top", "0"}, {"bottom", "0"}}}}}}));
    s.push_back(Host("unityStartMode", {{"mode", "free"}}));
    s.push_back(Do("frames", {{"n", 30}}));
    // Two models, each on its own default path, then an effect.
    for (const auto& [id, package] : {std::pair{"101", "models/robot.zip"}, std::pair{"102", "models/lantern.zip"}}) {
        s.push_back(Do("tap", {{"form", "FreeCreateForm"}, {"path", group + "Button_Model"}}));
        s.push_back(Do("waitEvent", {{"message", "selectMaterial"}, {"maxFrames", 10}}));
        s.push_back(Material("2", id, base + "/" + package));
        s.push_back(Do("frames", {{"n", 120}}));
    }
    s.push_back(Do("tap", {{"form", "FreeCreateForm"}, {"path", group + "Button_Effects"}}));
    s.push_back(Do("waitEvent", {{"message", "selectMaterial"}, {"maxFrames", 10}}));
    s.push_back(Material("3", "201", base + "/assets/Android/effects/halo"));
    s.push_back(Do("frames", {{"n", 120}}));
    shot(s, "free_creation.png");
    // The second model: moved with the sliders, then given another path.
    s.push_back(Do("tap", {{"form", "TimeLineForm"}, {"path", tracks + "#1"}}));
    s.push_back(Do("frames", {{"n", 30}}));
    shot(s, "edit_panel.png");
    s.push_back(Do("tap", {{"form", "CommonButtonForm"}, {"path", "Panel/Image/G_SettingGroup/Button_Depth"}}));
    s.push_back(Do("frames", {{"n", 30}}));
    s.push_back(Do("slider", {{"form", "CommonButtonForm"}, {"path", panel + "G_Slider_Up/Slider_Up"}, {"value", 2.5}}));
    s.push_back(Do("slider", {{"form", "CommonButtonForm"}, {"path", panel + "G_Slider_Up/Slider_Mid"}, {"value", 1.0}}));
    s.push_back(Do("slider", {{"form", "CommonButtonForm"}, {"path", panel + "Slider_S"}, {"value", -2.0}}));
    s.push_back(Do("frames", {{"n", 20}}));
    shot(s, "edit_sliders.png");
    s.push_back(Do("tap", {{"form", "CommonButtonForm"}, {"path", panel + "line/Button_Confirm"}}));
    s.push_back(Do("frames", {{"n", 30}}));
    s.push_back(Do("tap", {{"form", "CommonButtonForm"}, {"path", "Panel/Image/G_SettingGroup/Button_Path"}}));
    s.push_back(Do("frames", {{"n", 30}}));
    s.push_back(Do("tap", {{"form", "CommonButtonForm"}, {"path", panel + "G_PathScrollView/Viewport/Rec_PathContent/#2"}}));
    s.push_back(Do("frames", {{"n", 20}}));
    shot(s, "edit_paths.png");
    s.push_back(Do("tap", {{"form", "CommonButtonForm"}, {"path", panel + "line/Button_Confirm"}}));
    s.push_back(Do("frames", {{"n", 30}}));
    // The first model's block, selected, then dragged later along its track.
    s.push_back(Do("tap", {{"form", "TimeLineForm"}, {"path", tracks + "#0"}}));
    s.push_back(Do("frames", {{"n", 10}}));
    s.push_back(Do("drag", {{"form", "TimeLineForm"}, {"path", tracks + "#0/BlockParent/RectHolder/Slider"}, {"dx", 120}, {"dy", 0}, {"frames", 10}}));
    s.push_back(Do("frames", {{"n", 10}}));
    s.push_back(Do("tap", {{"form", "CommonButtonForm"}, {"path", "Panel/Image/Button_Close"}}));
    s.push_back(Do("frames", {{"n", 10}}));
    // Output.
    s.push_back(Do("tap", {{"form", "FreeCreateForm"}, {"path", "Panel/Button_Confirm"}}));
    s.push_back(Do("frames", {{"n", 30}}));
    s.push_back(Do("type", {{"form", "RenderSettingForm"}, {"path", "Image_Bg/TMPInput_VideoName"}, {"text", title}}));
    s.push_back(Do("select", {{"form", "RenderSettingForm"}, {"path", "Image_Bg/Dropdown_Select"}, {"index", sizeIndex}}));
    s.push_back(Do("frames", {{"n", 20}}));
    shot(s, "render_settings.png");
    s.push_back(Do("tap", {{"form", "RenderSettingForm"}, {"path", "Image_Bg/Button_Confirm"}}));
    s.push_back(Do("seconds", {{"t", 10}}));
    shot(s, "recording.png");
    s.push_back(Do("waitEvent", {{"message", "pay"}, {"maxFrames", 1500}}));
    return s;
}

}  // namespace

int DemoTool(std::span<const std::string> args);

namespace {

int Demo(std::span<const std::string> args) {
    if (args.size() >= 2 && args[0] == "--mode" && args[1] == "3dtool") return DemoTool(args.subspan(2));
    int size = 720;
    std::string title = "holostage demo";
    std::string content = "samples/content";
    std::string shots;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--size" && i + 1 < args.size()) {
            size = std::atoi(args[++i].c_str());
        } else if (args[i] == "--title" && i + 1 < args.size()) {
            title = args[++i];
        } else if (args[i] == "--content" && i + 1 < args.size()) {
            content = args[++i];
        } else if (args[i] == "--screenshots" && i + 1 < args.size()) {
            shots = args[++i];
        } else {
            std::fprintf(stderr, "usage: holostage demo [--size 512|720|1024] [--title T] [--content DIR] [--screenshots DIR]\n");
            return 2;
        }
    }
    const int sizeIndex = size == 512 ? 0 : size == 720 ? 1 : size == 1024 ? 2 : -1;
    if (sizeIndex < 0) {
        std::fprintf(stderr, "holostage demo: --size must be 512, 720 or 1024\n");
        return 2;
    }
    holo::log::Init();
    const fs::path work = fs::temp_directory_path() / ("holostage-demo-" + std::to_string(::getpid()));
    fs::create_directories(work);
    holo::devcloud::ServerOptions cloudOptions;
    cloudOptions.dataDir = work / "cloud";
    cloudOptions.contentDir = fs::absolute(content);
    cloudOptions.tokens = {kToken};
    holo::devcloud::Server cloud(cloudOptions);
    if (!cloud.Start()) {
        std::fprintf(stderr, "holostage demo: the local cloud did not start\n");
        return 1;
    }
    const std::string base = cloud.BaseUrl();

    holo::Json deployment;
    deployment["assetBucketBase"] = base;
    deployment["store"] = {{"china", base}, {"singapore", base}, {"europe", base}};
    deployment["cloud"] = {{"china", base}, {"singapore", base}, {"europe", base}};
    deployment["storageDomainSuffix"] = cloud.StorageDomainSuffix();
    deployment["storageScheme"] = "http";
    const fs::path deploymentFile = work / "deployment.json";
    std::ofstream(deploymentFile) << deployment.dump(2);

    const fs::path script = work / "demo.jsonl";
    {
        std::ofstream out(script);
        for (const auto& line : Journey(base, work / "resources", sizeIndex, title, shots)) out << holo::DumpJson(line) << '\n';
    }
    ApplicationOptions options;
    options.deploymentFile = deploymentFile.string();
    const auto started = std::chrono::steady_clock::now();
    const int rc = RunScript(script.string(), options);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fprintf(stderr, "holostage demo: journey %s in %.1f s\n", rc == 0 ? "finished" : "FAILED", seconds);
    for (const auto& file : holo::devcloud::ListRegisteredFiles(cloudOptions.dataDir)) {
        holo::Json line;
        line["registered"] = {{"id", file.id}, {"name", file.name}, {"key", file.key}, {"bytes", file.size},
                              {"file", file.file.string()}};
        std::cout << holo::DumpJson(line) << '\n';
    }
    cloud.Stop();
    return rc;
}

}  // namespace

HOLO_COMMAND("demo", "run the free-mode journey against a local cloud and print where the video landed", Demo);

}  // namespace holostage::app
