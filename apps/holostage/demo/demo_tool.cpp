// `holostage demo --mode 3dTool`: the 3D-tool journey, driven like a user would.
//
// Starts 3D-tool mode, shows the text sphere with a Chinese and then an English text and a
// colour, saves a clip; switches to the solid 3D text and saves; shows hologram 1, answers its
// "selectFile" with a picture made here, switches to hologram 2 (which keeps the picture) and
// saves. Each clip is 16 s of scene time at 1024 x 1024; every "save" event is printed as the
// host receives it, then once more as {"save": PATH}.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <vector>

#include <unistd.h>

#include <holo/assets/Procedural.h>
#include <holo/core/Json.h>
#include <holo/core/Log.h>
#include <holo/render/Image.h>

#include "Command.h"
#include "demo/DemoCloud.h"
#include "run/Runner.h"

namespace holostage::app {

namespace fs = std::filesystem;

namespace {

holo::Json Do(const char* action,
              std::initializer_list<std::pair<const char*, holo::Json>> fields = {}) {
    holo::Json j;
    j["do"] = action;
    for (const auto& [k, v] : fields) j[k] = v;
    return j;
}

// The picture the demo "picks" on the host: a sunset over stripes, unlike any built-in one.
bool WritePicture(const fs::path& file) {
    const holo::Json description = {
        {"size", 512},
        {"layers",
         {{{"size", 512},
           {"draw", "gradient"},
           {"direction", "vertical"},
           {"colors", {{0.95, 0.35, 0.1, 1}, {1, 0.75, 0.2, 1}, {0.35, 0.6, 1, 1}}}},
          {{"size", 512},
           {"draw", "radial"},
           {"inner", {1, 1, 0.7, 1}},
           {"outer", {1, 0.9, 0.4, 0}},
           {"radius", 0.22},
           {"center", {0.5, 0.45}}},
          {{"size", 512},
           {"draw", "stripes"},
           {"colors", {{0.1, 0.1, 0.3, 0}, {0.1, 0.1, 0.3, 0.55}}},
           {"count", 12},
           {"direction", "horizontal"}}}}};
    std::string error;
    auto image = holo::procedural::DrawTexture(description, &error);
    if (!image) {
        std::fprintf(stderr, "holostage demo: picture: %s\n", error.c_str());
        return false;
    }
    return holo::SavePng(*image, file);
}

std::vector<holo::Json> Journey(const fs::path& resources, const fs::path& picture,
                                const std::string& shots) {
    const std::string style = "Panel/G_VTextStyle/";
    const std::string pictures = "Panel/G_Picture/";
    std::vector<holo::Json> s;
    auto shot = [&](const char* name) {
        if (!shots.empty())
            s.push_back(Do("screenshot", {{"file", (fs::path(shots) / name).string()}}));
        if (DemoAudit())
            s.push_back(DemoAuditStep(name));
    };
    auto save = [&](const char* shotName) {
        s.push_back(Do("tap", {{"form", "MainForm"}, {"path", "Panel/Button_Save"}}));
        s.push_back(Do("frames", {{"n", 240}}));
        shot(shotName);
        s.push_back(Do("waitEvent", {{"message", "save"}, {"maxFrames", 900}}));
        // The result notice closes itself after 3 s.
        s.push_back(Do("frames", {{"n", 200}}));
    };
    for (holo::Json& command : HostStartCommands(resources.string(), "", "", DemoLanguage(), "3dTool"))
        s.push_back(std::move(command));
    s.push_back(Do("frames", {{"n", 40}}));
    // The text sphere: Chinese words, then English ones, then a colour.
    s.push_back(Do("type", {{"form", "ChooseModuleForm"},
                            {"path", style + "InputField_Content"},
                            {"text", "你好全息"}}));
    s.push_back(Do("frames", {{"n", 30}}));
    shot("tool_sphere_chinese.png");
    s.push_back(Do("tap", {{"form", "ChooseModuleForm"},
                           {"path", style + "G_Text_ToggleParent/Toggle_VText_Color"}}));
    s.push_back(Do("type", {{"form", "ChooseModuleForm"},
                            {"path", style + "InputField_Content"},
                            {"text", "Hello holostage"}}));
    s.push_back(Do("tap", {{"form", "ChooseModuleForm"},
                           {"path", style + "G_Text_ColorChoose/Button_Color_Yellow"}}));
    s.push_back(Do("frames", {{"n", 30}}));
    shot("tool_sphere.png");
    save("tool_rendering.png");
    // The solid 3D text keeps the words and takes the colour chosen now.
    s.push_back(Do("tap", {{"form", "ChooseModuleForm"},
                           {"path", style + "G_Text_ToggleParent/Toggle_VText_Type"}}));
    s.push_back(Do(
        "tap", {{"form", "ChooseModuleForm"}, {"path", style + "G_Text_TypeChoose/Button_VText"}}));
    s.push_back(Do("frames", {{"n", 10}}));
    s.push_back(Do("tap", {{"form", "ChooseModuleForm"},
                           {"path", style + "G_Text_ToggleParent/Toggle_VText_Color"}}));
    s.push_back(Do("tap", {{"form", "ChooseModuleForm"},
                           {"path", style + "G_Text_ColorChoose/Button_Color_Red"}}));
    s.push_back(Do("frames", {{"n", 30}}));
    shot("tool_vtext.png");
    save("tool_vtext_rendering.png");
    // The holograms: type 1 with a picked picture, then type 2, which keeps it.
    s.push_back(
        Do("tap", {{"form", "ChooseModuleForm"}, {"path", "Panel/G_ToggleParent/Toggle_Picture"}}));
    s.push_back(Do("tap", {{"form", "ChooseModuleForm"},
                           {"path", pictures + "TypeChoose/Button_Picture_Type1"}}));
    s.push_back(Do("frames", {{"n", 20}}));
    s.push_back(
        Do("tap", {{"form", "ChooseModuleForm"}, {"path", pictures + "Button_ChoosePicture"}}));
    s.push_back(Do("waitEvent", {{"message", "selectFile"}, {"maxFrames", 10}}));
    s.push_back(HostCommand("select", {{"url", picture.string()}}));
    s.push_back(Do("frames", {{"n", 30}}));
    shot("tool_hologram1.png");
    s.push_back(Do("tap", {{"form", "ChooseModuleForm"},
                           {"path", pictures + "TypeChoose/Button_Picture_Type2"}}));
    s.push_back(Do("frames", {{"n", 30}}));
    shot("tool_hologram2.png");
    save("tool_hologram_rendering.png");
    if (DemoAudit())
        s.push_back(Do("layoutAudit", {{"summary", true}}));
    return s;
}

}  // namespace

static int ToolJourney(DemoOptions& o) {
    const std::string& shots = o.shots;
    const fs::path& work = o.work;
    if (!shots.empty())
        fs::create_directories(shots);
    const fs::path picture = work / "picked.png";
    if (!WritePicture(picture))
        return 1;

    ApplicationOptions options;
    options.outputDir = o.out.string();
    Application application(options);
    RunnerContext ctx(application);
    ctx.realtime = DemoRealtime();
    std::vector<std::string> saved;
    application.SetHost([&](const std::string& method, const std::optional<std::string>& value) {
        ctx.OnHostEvent(method, value);
        const holo::Json payload = value ? holo::Json::parse(*value, nullptr, false) : holo::Json();
        if (payload.is_object() && payload.value("message", "") == "save")
            saved.push_back(payload.value("url", ""));
    });
    if (!application.RunUntilReady()) {
        std::fprintf(stderr, "holostage demo: start-up did not finish\n");
        return 1;
    }
    for (const holo::Json& line : Journey(o.resources, picture, shots)) {
        if (!line.contains("do")) {
            application.AcceptCommand(holo::DumpJson(line));
            continue;
        }
        const std::string action = line["do"].get<std::string>();
        ctx.error.clear();
        if (!RunnerActions().at(action)(ctx, line)) {
            std::fprintf(stderr, "holostage demo: %s failed: %s\n", holo::DumpJson(line).c_str(),
                         ctx.error.c_str());
            return 1;
        }
    }
    for (const std::string& path : saved) {
        holo::Json line;
        line["save"] = path;
        std::cout << holo::DumpJson(line) << '\n';
    }
    std::fprintf(stderr, "holostage demo: %zu clips saved\n", saved.size());
    return saved.size() == 3 ? 0 : 1;
}

int DemoTool(DemoOptions& o) {
    if (!PrepareDemoFolders(o, "holostage-demo-tool"))
        return 1;
    // The system has ended (and kept its clips) before its working folder goes.
    const int rc = ToolJourney(o);
    RemoveDemoWork(o);
    return rc;
}

}  // namespace holostage::app
