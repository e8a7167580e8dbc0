// `holostage demo`: the free-mode journey against a local cloud, driven like a user would.
//
// Starts the local cloud in-process on a free loopback port with the sample content, writes a
// deployment that points the composer at it, and runs a generated script through the same
// runner as `holostage run`: two models on their paths, an effect, a model moved with the
// sliders and given another path, a block dragged along its track, a picture relief, a sticker
// dragged and enlarged, a 3D text and a label on their paths, then output with a title and
// size. Prints the "pay" event and where the cloud stored the video and the cover.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include <holo/core/Json.h>
#include <holo/core/Log.h>
#include <holo/devcloud/Server.h>
#include <holo/render/Image.h>

#include "Command.h"
#include "DemoCloud.h"
#include "Runner.h"
#include "bridge/Deployment.h"

namespace holostage::app {

namespace fs = std::filesystem;

namespace {

// Given both to the cloud as an accepted token and to the script as the one to send, so the two
// sides agree.
constexpr const char* kToken = "demo-token";

// Builds the host's answer to a "selectMaterial" event. The message carries a list, here with a
// single material in it.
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

// Builds a script line holding a runner action, marked by "do" where a host message has "message":
// Do("frames", {{"n", 30}}) gives {"do": "frames", "n": 30}.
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
    std::vector<holo::Json> s = HostStartCommands(resources.string(), base, kToken, "en", "free");
    s.push_back(Do("frames", {{"n", 30}}));
    // Two models, each on its own default path, then an effect.
    for (const auto& [id, package] : {std::pair{"101", "models/robot.zip"}, std::pair{"102", "models/lantern.zip"}}) {
        s.push_back(Do("tap", {{"form", "FreeCreateForm"}, {"path", group + "Button_Model"}}));
        s.push_back(Do("waitEvent", {{"message", "selectMaterial"}, {"maxFrames", 10}}));
        s.push_back(Material("2", id, base + "/" + package));
        s.push_back(Do("waitBill", {{"materials", std::string(id) == "101" ? 1 : 2}}));
        s.push_back(Do("frames", {{"n", 120}}));
    }
    s.push_back(Do("tap", {{"form", "FreeCreateForm"}, {"path", group + "Button_Effects"}}));
    s.push_back(Do("waitEvent", {{"message", "selectMaterial"}, {"maxFrames", 10}}));
    s.push_back(Material("3", "201", base + "/assets/Android/effects/halo"));
    s.push_back(Do("waitBill", {{"materials", 3}}));
    s.push_back(Do("frames", {{"n", 120}}));
    shot(s, "free_creation.png");
    // The second model: moved with the sliders, then given another path.
    s.push_back(Do("tap", {{"form", "TimeLineForm"}, {"path", tracks + "#1"}}));
    s.push_back(Do("frames", {{"n", 30}}));
    shot(s, "edit_panel.png");
    s.push_back(Do("tap", {{"form", "CommonButtonForm"}, {"path", "Panel/Image/G_SettingGroup/Button_Depth"}}));
    s.push_back(Do("frames", {{"n", 30}}));
    // Right, up and further back: still inside the recorded square on every sample path.
    s.push_back(Do("slider", {{"form", "CommonButtonForm"}, {"path", panel + "G_Slider_Up/Slider_Up"}, {"value", 0.6}}));
    s.push_back(Do("slider", {{"form", "CommonButtonForm"}, {"path", panel + "G_Slider_Up/Slider_Mid"}, {"value", 0.5}}));
    s.push_back(Do("slider", {{"form", "CommonButtonForm"}, {"path", panel + "Slider_S"}, {"value", 2.0}}));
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
    // A picture from the phone (a PNG with alpha, answered to "selectFile" as the host would),
    // then a sticker moved with one finger and enlarged with two.
    {
        const fs::path picture = resources / "pictures" / "sunset.png";
        std::error_code ec;
        fs::create_directories(picture.parent_path(), ec);
        holo::Image image(640, 480);
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                const float dx = (x - 250.0f) / 210.0f, dy = (y - 250.0f) / 210.0f;
                if (dx * dx + dy * dy < 1.0f)  // a sun sinking into a band of sea on the right
                    image.SetPixel(x, y, {1.0f, 0.35f + 0.5f * y / image.height, 0.2f, 1.0f});
                else if (y < 150 && x > 120)
                    image.SetPixel(x, y, {0.1f, 0.45f + 0.3f * x / image.width, 0.9f, 1.0f});
            }
        holo::SavePng(image, picture);
        s.push_back(Do("tap", {{"form", "FreeCreateForm"}, {"path", group + "Button_Picture"}}));
        s.push_back(Do("waitEvent", {{"message", "selectFile"}, {"maxFrames", 10}}));
        s.push_back(HostCommand("select", {{"url", picture.string()}}));
        s.push_back(Do("frames", {{"n", 120}}));
        // The relief is made in the background: its track shows when it is on the timeline.
        s.push_back(Do("waitControl", {{"form", "TimeLineForm"}, {"path", tracks + "#3"}}));
        const std::string sticker = "Panel/Image/View/Rec_PasterPos/#0";
        s.push_back(Do("tap", {{"form", "FreeCreateForm"}, {"path", group + "Button_Paster"}}));
        s.push_back(Do("frames", {{"n", 30}}));
        s.push_back(Do(
            "tap",
            {{"form", "ShowPasterForm"},
             {"path", "Panel/Rec_PasterPanel/G_PasterScrollView/Viewport/Rec_PasterContent/#5"}}));
        shot(s, "sticker_panel.png");
        s.push_back(Do("tap", {{"form", "ShowPasterForm"},
                               {"path", "Panel/Rec_PasterPanel/line/Button_Confirm"}}));
        s.push_back(Do("frames", {{"n", 30}}));
        s.push_back(Do("tap", {{"form", "TimeLineForm"}, {"path", tracks + "#4"}}));
        s.push_back(Do("frames", {{"n", 20}}));
        s.push_back(Do("drag", {{"form", "FreeCreateForm"},
                                {"path", sticker},
                                {"dx", -300},
                                {"dy", 250},
                                {"frames", 10}}));
        s.push_back(Do("pinch", {{"form", "FreeCreateForm"},
                                 {"path", sticker},
                                 {"from", 150},
                                 {"to", 450},
                                 {"frames", 4}}));
        s.push_back(Do("frames", {{"n", 10}}));
        shot(s, "free_sticker.png");
        s.push_back(
            Do("tap", {{"form", "CommonButtonForm"}, {"path", "Panel/Image/Button_Close"}}));
        s.push_back(Do("frames", {{"n", 10}}));
    }
    // A 3D text and a label with a design and a colour, each on its path.
    {
        const std::string text = "G_EditItem/";
        const std::string colours = text + "G_AllScrollView/G_ColorScrollView/Viewport/Rec_ColorToggleContent/";
        s.push_back(Do("tap", {{"form", "FreeCreateForm"}, {"path", group + "Button_VText"}}));
        s.push_back(Do("frames", {{"n", 30}}));
        s.push_back(Do("type", {{"form", "CommonEditForm"}, {"path", text + "G_TextInput/TMPInput_VText"}, {"text", "Hello 世界"}}));
        s.push_back(Do("tap", {{"form", "CommonEditForm"}, {"path", colours + "Toggle_Orange"}}));
        s.push_back(Do("frames", {{"n", 10}}));
        shot(s, "vtext_editor.png");
        s.push_back(Do("tap", {{"form", "CommonEditForm"}, {"path", text + "ButtonParent/Button_Confirm"}}));
        s.push_back(Do("frames", {{"n", 90}}));
        s.push_back(Do("waitControl", {{"form", "TimeLineForm"}, {"path", tracks + "#5"}}));
        s.push_back(Do("tap", {{"form", "FreeCreateForm"}, {"path", group + "Button_Label"}}));
        s.push_back(Do("frames", {{"n", 90}}));
        s.push_back(Do("tap", {{"form", "LabelEditForm"},
                               {"path", text + "G_AllScrollView/G_LabelScrollView/Viewport/Rec_LabelToggleContent/#1"}}));
        s.push_back(Do("type", {{"form", "LabelEditForm"}, {"path", text + "G_TextInput/TMPInput_VText"}, {"text", "New 新品"}}));
        s.push_back(Do("tap", {{"form", "LabelEditForm"}, {"path", text + "G_ToggleGroup/Toggle_InputColor"}}));
        s.push_back(Do("tap", {{"form", "LabelEditForm"}, {"path", colours + "Toggle_Yellow"}}));
        s.push_back(Do("frames", {{"n", 10}}));
        shot(s, "label_editor.png");
        s.push_back(Do("tap", {{"form", "LabelEditForm"}, {"path", text + "ButtonParent/Button_Confirm"}}));
        s.push_back(Do("frames", {{"n", 90}}));
        s.push_back(Do("waitControl", {{"form", "TimeLineForm"}, {"path", tracks + "#6"}}));
        shot(s, "free_creation_texts.png");
    }
    // Output.
    s.push_back(Do("tap", {{"form", "FreeCreateForm"}, {"path", "Panel/Button_Confirm"}}));
    s.push_back(Do("frames", {{"n", 30}}));
    s.push_back(Do("type", {{"form", "RenderSettingForm"}, {"path", "Image_Bg/TMPInput_VideoName"}, {"text", title}}));
    s.push_back(Do("select", {{"form", "RenderSettingForm"}, {"path", "Image_Bg/Dropdown_Select"}, {"index", sizeIndex}}));
    s.push_back(Do("frames", {{"n", 20}}));
    shot(s, "render_settings.png");
    s.push_back(Do("mark", {{"name", "confirm"}}));
    s.push_back(Do("tap", {{"form", "RenderSettingForm"}, {"path", "Image_Bg/Button_Confirm"}}));
    s.push_back(Do("seconds", {{"t", 10}}));
    shot(s, "recording.png");
    // Frames that draw nothing are cheap, and the video's encoding and upload take real time.
    s.push_back(Do("waitEvent", {{"message", "pay"}, {"maxFrames", 20000}}));
    s.push_back(Do("mark", {{"name", "pay"}}));
    return s;
}

constexpr const char* kUsage =
    "usage: holostage demo [--mode free|template|3dtool] [--size 512|720|1024] [--title T] [--content DIR]\n"
    "                      [--screenshots DIR] [--realtime]\n"
    "  --mode M           the journey: free (default), template or 3dtool\n"
    "  --size N           video size in pixels: 512, 720 or 1024 (default 720)\n"
    "  --title T          the video's title (default \"holostage demo\")\n"
    "  --content DIR      the sample content the local cloud serves (default: the shipped "
    "samples)\n"
    "  --screenshots DIR  save a screenshot of each step there\n"
    "  --realtime         hold the frames to the wall clock, for a demo shown to people (without\n"
    "                     it the journey waits only for results: content, imports, the upload)\n"
    "Prints the host events, ending with \"pay\", then where the local cloud stored the video and\n"
    "the cover (under the system's temporary folder, holostage-demo-<pid>/cloud).\n";

// Checks all the options and the content folder before creating anything, so a mistake leaves no
// work folder or server behind. Usage mistakes return 2 and a missing folder or cloud returns 1;
// otherwise the result is the runner's own exit code.
int Demo(std::span<const std::string> args) {
    int size = 720;
    std::string title = "holostage demo";
    std::string content;
    std::string shots;
    for (CommandArgs a("demo", args); a.Next();) {
        if (a.Is("--size") || a.Is("--title") || a.Is("--content") || a.Is("--screenshots")) {
            // Copied first, because Value() moves on to the next argument and a.Arg() then no
            // longer names the option.
            const std::string option = a.Arg();
            const std::string* v = a.Value(option == "--size"    ? "512, 720 or 1024"
                                           : option == "--title" ? "a title"
                                                                 : "DIR");
            if (!v)
                return a.Error();
            if (option == "--size") {
                // The text must match exactly: "720" is accepted, while "0720" or "720p" becomes
                // -1 and is reported as a usage mistake.
                size = *v == "512" ? 512 : *v == "720" ? 720 : *v == "1024" ? 1024 : -1;
                if (size < 0)
                    return a.Error("--size must be 512, 720 or 1024, got '" + *v + "'");
            } else {
                (option == "--title" ? title : option == "--content" ? content : shots) = *v;
            }
        } else {
            return a.Unknown();
        }
    }
    // Matches the rows of the size list in RenderSettingForm: 512 is row 0, 720 is row 1 and 1024
    // is row 2.
    const int sizeIndex = size == 512 ? 0 : size == 720 ? 1 : 2;
    // A folder named with --content takes precedence. The second test catches the case where no
    // shipped samples were found either.
    if (content.empty())
        content = Deployment::FindShipped("samples/content", "models");
    if (content.empty())
        return Failure("demo",
                       "no sample content found beside the program; name it with --content DIR");
    if (!fs::is_directory(content))
        return Failure("demo", "the content folder '" + content + "' does not exist");
    holo::log::Init();
    // The process id keeps demos running at the same time from sharing a deployment, script or
    // database. The folder is not removed at the end, so the video and cover printed by the run
    // can still be opened.
    const fs::path work = fs::temp_directory_path() / ("holostage-demo-" + std::to_string(::getpid()));
    fs::create_directories(work);
    DemoCloud cloud(work, content, kToken);
    // Start() has already printed the reason, so no second message is needed.
    if (!cloud.Start())
        return 1;
    // The script is built after Start() because it contains the cloud's address. The cloud object
    // lives until this function returns, which keeps the server up for the whole run.
    return cloud.RunJourney(Journey(cloud.Base(), work / "resources", sizeIndex, title, shots), "journey");
}

}  // namespace

// Other modes' journeys live in demo_<mode>.cpp.
int DemoTemplate(std::span<const std::string> args);
// Declared outside the unnamed namespaces because they are defined in other source files; inside
// one, the names would be local to this file and the linker would not find them.
int DemoTool(std::span<const std::string> args);

namespace {
// "--mode M" picks the journey (free unless given) and "--realtime" holds every journey's frames
// to the wall clock; the rest of the options go to the journey.
int DemoByMode(std::span<const std::string> args) {
    std::vector<std::string> rest;
    std::string mode = "free";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--mode" && i + 1 < args.size())
            mode = args[++i];
        else if (args[i] == "--realtime")
            DemoRealtime() = true;
        else
            rest.push_back(args[i]);
    }
    if (mode == "template") return DemoTemplate(rest);
    if (mode == "3dtool") return DemoTool(rest);
    if (mode != "free") {
        std::fprintf(stderr, "holostage demo: --mode must be free, template or 3dtool\n");
        return 2;
    }
    return Demo(rest);
}
}  // namespace

HOLO_COMMAND("demo", "run a journey (free mode unless --mode) against a local cloud and print where the video landed",
             kUsage, DemoByMode);

}  // namespace holostage::app
