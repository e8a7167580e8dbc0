// `holostage demo`: the free-mode journey against a local cloud, driven like a user would.
//
// Starts the local cloud in-process on a free loopback port with the sample content, writes a
// deployment that points the composer at it, and runs a generated script through the same
// runner as `holostage run`: two models on their paths, an effect, a model moved with the
// sliders and given another path, a block dragged along its track, a picture relief, a sticker
// dragged and enlarged, a 3D text and a label on their paths, each spread with its position
// sheet, then output with a title and size. Prints the "pay" event and where the cloud stored the video and the cover.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include <holo/core/Json.h>
#include <holo/core/Log.h>
#include <holo/devcloud/Server.h>
#include <holo/media/Mp4Recorder.h>
#include <holo/render/Image.h>

#include "Command.h"
#include "bridge/AppConst.h"
#include "bridge/Deployment.h"
#include "demo/DemoCloud.h"
#include "run/Runner.h"

namespace holostage::app {

namespace fs = std::filesystem;

namespace {

// Used on both sides: Demo gives it to the cloud as the accepted token, and Journey puts it in the
// host's start commands. The two must agree.
constexpr const char* kToken = "demo-token";

// Builds the host's answer to a "selectMaterial" event: a message of the same name whose
// "materials" array holds one entry. Journey therefore waits for the event before it adds this
// step.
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

// Builds one script step, with the fields beside the action's name: Do("frames", {{"n", 20}})
// gives {"do": "frames", "n": 20}.
holo::Json Do(const char* action, std::initializer_list<std::pair<const char*, holo::Json>> fields = {}) {
    holo::Json j;
    j["do"] = action;
    for (const auto& [k, v] : fields) j[k] = v;
    return j;
}

// Only builds the list of steps; none of them runs until RunJourney hands the list to the runner.
// Timeline tracks are addressed by number from 0, in the order the items are added: 0 and 1 the
// models, 2 the effect, 3 the picture, 4 the sticker, 5 the 3D text, 6 the label. Adding or
// removing an item in the middle shifts the later numbers and the counts given to "waitBill".
std::vector<holo::Json> Journey(const std::string& base, const fs::path& resources, int sizeIndex,
                                const std::string& title, const std::string& shots,
                                const std::string& composition) {
    // Screenshots and audits are independent: a named folder adds the first, DemoAudit() the
    // second, and with neither the call adds nothing. The audit flag is read while the list is
    // built, so it must be set before Journey is called.
    auto shot = [&](std::vector<holo::Json>& s, const char* name) {
        if (!shots.empty()) s.push_back(Do("screenshot", {{"file", (fs::path(shots) / name).string()}}));
        if (DemoAudit())
            s.push_back(DemoAuditStep(name));
    };
    const std::string group = "Panel/BottomSetting/G_SettingGroup/";
    const std::string tracks = "Rec_MainTimeLine/MainTrackLine/G_ScrollView/Viewport/Rec_TrackContent/";
    const std::string panel = "Panel/Rec_CommonSlider/";
    // Every new item starts at the centre: the position sheet of the selected item's edit row
    // spreads them (horizontal, vertical, depth), so each stays in sight for most of the clip.
    auto position = [&](std::vector<holo::Json>& s, float horizontal, float vertical, float depth) {
        // Needs the item's edit row to be open already. Confirm finishes the sheet but the row is
        // left for the caller to close. The frames between the steps give the screen time to
        // follow each tap.
        s.push_back(Do("tap", {{"form", "CommonButtonForm"}, {"path", "Panel/Image/G_SettingGroup/Button_Depth"}}));
        s.push_back(Do("frames", {{"n", 20}}));
        s.push_back(Do("slider", {{"form", "CommonButtonForm"}, {"path", panel + "G_Slider_Up/Slider_Up"}, {"value", horizontal}}));
        s.push_back(Do("slider", {{"form", "CommonButtonForm"}, {"path", panel + "G_Slider_Up/Slider_Mid"}, {"value", vertical}}));
        s.push_back(Do("slider", {{"form", "CommonButtonForm"}, {"path", panel + "Slider_S"}, {"value", depth}}));
        s.push_back(Do("frames", {{"n", 10}}));
        s.push_back(Do("tap", {{"form", "CommonButtonForm"}, {"path", panel + "line/Button_Confirm"}}));
        s.push_back(Do("frames", {{"n", 20}}));
    };
    auto spread = [&](std::vector<holo::Json>& s, int track, float horizontal, float vertical, float depth) {
        // Selects the item by its track first, which gives `position` the edit row it needs, and
        // closes the row at the end so that the next item starts from the plain timeline.
        s.push_back(Do("tap", {{"form", "TimeLineForm"}, {"path", tracks + "#" + std::to_string(track)}}));
        s.push_back(Do("frames", {{"n", 20}}));
        position(s, horizontal, vertical, depth);
        s.push_back(Do("tap", {{"form", "CommonButtonForm"}, {"path", "Panel/Image/Button_Close"}}));
        s.push_back(Do("frames", {{"n", 10}}));
    };
    // The host's start commands open the list, so the later steps find the app started in free
    // mode with the token and the cloud's address.
    std::vector<holo::Json> s = HostStartCommands(resources.string(), base, kToken, DemoLanguage(), "free");
    s.push_back(Do("frames", {{"n", 30}}));
    // Two models, each on its own default path, then an effect.
    for (const auto& [id, package] : {std::pair{"101", "models/robot.zip"}, std::pair{"102", "models/lantern.zip"}}) {
        // The order matters: the tap makes the app ask for a material, the wait sees that request,
        // and only then does the script answer it.
        s.push_back(Do("tap", {{"form", "FreeCreateForm"}, {"path", group + "Button_Model"}}));
        s.push_back(Do("waitEvent", {{"message", "selectMaterial"}, {"maxFrames", 10}}));
        s.push_back(Material("2", id, base + "/" + package));
        // The expected number is the running total, not the number just added: 1 after the robot,
        // 2 after the lantern, and 3 after the effect below. `id` is a plain C string, so it is
        // wrapped in std::string to compare the text and not the pointers.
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
    // Right and further back: still inside the recorded square on every sample path.
    s.push_back(Do("slider", {{"form", "CommonButtonForm"}, {"path", panel + "G_Slider_Up/Slider_Up"}, {"value", 2.1}}));
    s.push_back(Do("slider", {{"form", "CommonButtonForm"}, {"path", panel + "G_Slider_Up/Slider_Mid"}, {"value", 0.3}}));
    s.push_back(Do("slider", {{"form", "CommonButtonForm"}, {"path", panel + "Slider_S"}, {"value", 2.0}}));
    s.push_back(Do("frames", {{"n", 20}}));
    shot(s, "edit_sliders.png");
    s.push_back(Do("tap", {{"form", "CommonButtonForm"}, {"path", panel + "line/Button_Confirm"}}));
    s.push_back(Do("frames", {{"n", 30}}));
    // Still the lantern's edit row: confirming the sliders did not close it, so the path sheet can
    // be opened without selecting the track again.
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
    // The robot to the left and a little down, clear of the lantern and the sticker.
    position(s, -2.2f, -0.6f, 0.0f);
    s.push_back(Do("tap", {{"form", "CommonButtonForm"}, {"path", "Panel/Image/Button_Close"}}));
    s.push_back(Do("frames", {{"n", 10}}));
    // A picture from the phone (a PNG with alpha, answered to "selectFile" as the host would),
    // then a sticker moved up with one finger, above the robot's head, and enlarged with two.
    {
        const fs::path picture = resources / "pictures" / "sunset.png";
        std::error_code ec;
        fs::create_directories(picture.parent_path(), ec);
        holo::Image image(640, 480);
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                // Distance from the sun's centre at (250, 250), in units of its radius of 210
                // pixels, so a squared length below 1 lies inside. The sun is tested first and
                // wins where the two shapes overlap: (250, 100) gives 0.51 and is sun, while (600,
                // 100) is outside and becomes sea. Pixels in neither shape are not written and
                // keep the image's initial value.
                const float dx = (x - 250.0f) / 210.0f, dy = (y - 250.0f) / 210.0f;
                if (dx * dx + dy * dy < 1.0f)  // a sun sinking into a band of sea on the right
                    image.SetPixel(x, y, {1.0f, 0.35f + 0.5f * y / image.height, 0.2f, 1.0f});
                else if (y < 150 && x > 120)
                    image.SetPixel(x, y, {0.1f, 0.45f + 0.3f * x / image.width, 0.9f, 1.0f});
            }
        // The picture is written while the list is being built, so it is on disk before the runner
        // reaches the step that names it. `resources` must therefore be a usable folder when
        // Journey is called.
        holo::SavePng(image, picture);
        s.push_back(Do("tap", {{"form", "FreeCreateForm"}, {"path", group + "Button_Picture"}}));
        s.push_back(Do("waitEvent", {{"message", "selectFile"}, {"maxFrames", 10}}));
        // Plays the host's part: the app has asked for a file, and this hands it the picture's
        // path.
        s.push_back(HostCommand("select", {{"url", picture.string()}}));
        s.push_back(Do("frames", {{"n", 120}}));
        // The relief is made in the background: its track shows when it is on the timeline.
        s.push_back(Do("waitControl", {{"form", "TimeLineForm"}, {"path", tracks + "#3"}}));
        // The picture low on the right, far back behind the lantern.
        spread(s, 3, 2.5f, -1.4f, 4.0f);
        // The one sticker of this journey, so it is the first child of its holder. The drag and
        // the pinch both act on this same control.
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
        // The sticker is selected by its track before it is touched in the view. It is placed with
        // gestures and not with the position sheet, so `spread` is not used and the row is closed
        // by hand further down.
        s.push_back(Do("tap", {{"form", "TimeLineForm"}, {"path", tracks + "#4"}}));
        s.push_back(Do("frames", {{"n", 20}}));
        s.push_back(Do("drag", {{"form", "FreeCreateForm"},
                                {"path", sticker},
                                {"dx", -160},
                                {"dy", 667},
                                {"frames", 10}}));
        // The two fingers go from 150 to 450 apart, three times the distance, within 4 frames.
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
        // The fixed 90 frames alone do not prove that the text is there; this waits for its track,
        // which the next step taps.
        s.push_back(Do("waitControl", {{"form", "TimeLineForm"}, {"path", tracks + "#5"}}));
        // The 3D text along the bottom, a little back so it fits.
        spread(s, 5, -0.8f, -2.9f, 1.5f);
        s.push_back(Do("tap", {{"form", "FreeCreateForm"}, {"path", group + "Button_Label"}}));
        s.push_back(Do("frames", {{"n", 90}}));
        s.push_back(Do("tap", {{"form", "LabelEditForm"},
                               {"path", text + "G_AllScrollView/G_LabelScrollView/Viewport/Rec_LabelToggleContent/#1"}}));
        s.push_back(Do("type", {{"form", "LabelEditForm"}, {"path", text + "G_TextInput/TMPInput_VText"}, {"text", "New 新品"}}));
        // The label's colours are picked after a tap on this toggle, whereas the 3D text above
        // takes its colour directly.
        s.push_back(Do("tap", {{"form", "LabelEditForm"}, {"path", text + "G_ToggleGroup/Toggle_InputColor"}}));
        s.push_back(Do("tap", {{"form", "LabelEditForm"}, {"path", colours + "Toggle_Yellow"}}));
        s.push_back(Do("frames", {{"n", 10}}));
        shot(s, "label_editor.png");
        s.push_back(Do("tap", {{"form", "LabelEditForm"}, {"path", text + "ButtonParent/Button_Confirm"}}));
        s.push_back(Do("frames", {{"n", 90}}));
        // As with the 3D text, track 6 has to exist before it can be tapped.
        s.push_back(Do("waitControl", {{"form", "TimeLineForm"}, {"path", tracks + "#6"}}));
        // The label high on the right, above the lantern.
        spread(s, 6, 0.5f, 1.7f, 0.0f);
        shot(s, "free_creation_texts.png");
    }
    // Output.
    s.push_back(Do("tap", {{"form", "FreeCreateForm"}, {"path", "Panel/Button_Confirm"}}));
    s.push_back(Do("frames", {{"n", 30}}));
    s.push_back(Do("type", {{"form", "RenderSettingForm"}, {"path", "Image_Bg/TMPInput_VideoName"}, {"text", title}}));
    // `sizeIndex` is the position in the dropdown and not a size in pixels; Demo maps 512, 720 and
    // 1024 to 0, 1 and 2.
    s.push_back(Do("select", {{"form", "RenderSettingForm"}, {"path", "Image_Bg/Dropdown_Select"}, {"index", sizeIndex}}));
    s.push_back(Do("frames", {{"n", 20}}));
    shot(s, "render_settings.png");
    // Paired with the "pay" mark near the end: the two enclose everything from the confirming tap
    // to the finished output.
    s.push_back(Do("mark", {{"name", "confirm"}}));
    s.push_back(Do("tap", {{"form", "RenderSettingForm"}, {"path", "Image_Bg/Button_Confirm"}}));
    if (!composition.empty())
        s.push_back(Do("saveComposition", {{"path", composition}}));
    // The ten seconds come after the confirming tap, so the screenshot that follows is meant to
    // show the recording under way.
    s.push_back(Do("seconds", {{"t", 10}}));
    shot(s, "recording.png");
    // Frames that draw nothing are cheap, and the video's encoding and upload take real time.
    s.push_back(Do("waitEvent", {{"message", "pay"}, {"maxFrames", 20000}}));
    s.push_back(Do("mark", {{"name", "pay"}}));
    // Added last, after the "pay" event, so the summary can cover each audit step placed before
    // it.
    if (DemoAudit())
        s.push_back(Do("layoutAudit", {{"summary", true}}));
    return s;
}

constexpr const char* kUsage =
    "usage: holostage demo [--mode free|template|3dTool] [--size 512|720|1024] [--title T]\n"
    "                      [--content DIR] [--data DIR] [--out DIR] [--screenshots DIR]\n"
    "                      [--resources DIR] [--composition FILE] [--realtime]\n"
    "                      [--language en|zh|en,zh] [--audit] [--frame-digests FILE]\n"
    "  --mode M           the journey: free (default), template or 3dTool (3dtool too)\n"
    "  --size N           video size in pixels: 512, 720 or 1024 (default 720); the 3D tool's\n"
    "                     clips are always 1024\n"
    "  --title T          the video's title (default \"holostage demo\")\n"
    "  --content DIR      the sample content the local cloud serves (default: the shipped "
    "samples)\n"
    "  --data DIR         the local cloud's data folder: the stored videos and covers\n"
    "  --out DIR          the output folder: saved clips, videos whose upload did not finish\n"
    "  --resources DIR    keep the host's resource folder (download caches, and the deployment\n"
    "                     that names the demo's cloud) there; by default it goes with the run\n"
    "  --screenshots DIR  save a screenshot of each step there\n"
    "  --composition FILE save the composition as a document when the output starts (free mode)\n"
    "  --language L       the language the host starts in: en (default) or zh; with --audit,\n"
    "                     en,zh (or zh,en) starts in the first and audits every step in both\n"
    "  --audit            check the screen at each step: a panel cutting a control, a text\n"
    "                     overflowing or a target too small to touch ends the journey (exit 1)\n"
    "  --realtime         hold the frames to the wall clock, for a demo shown to people (without\n"
    "                     it the journey waits only for results: content, imports, the upload)\n"
    "  --frame-digests FILE  append the MD5 of every frame handed to the encoder to FILE, one\n"
    "                     line a frame\n"
    "Prints the host events, ending with \"pay\" (\"save\" in the 3D tool), then where the video\n"
    "and the cover are kept: by default in a folder of this run's own under the data home,\n"
    "~/.local/share/holostage/demo/<date>-<time>-<pid>/ (cloud/ and output/), which no later\n"
    "run deletes.\n";

// Runs the free journey from folders to clean-up. The deployment's folder has to be set before
// Start, which writes the file there, and the output folder before RunJourney, which passes it to
// the runner.
int Demo(DemoOptions& o) {
    if (!PrepareDemoFolders(o, "holostage-demo"))
        return 1;
    DemoCloud cloud(o.work, o.content, kToken, o.data);
    cloud.KeepDeploymentIn(o.resources);
    cloud.SetOutputFolder(o.out);
    if (!cloud.Start())
        return 1;
    // Anything but 512 and 720 becomes index 2; DemoCommand has already refused sizes other than
    // the three.
    const int sizeIndex = o.size == 512 ? 0 : o.size == 720 ? 1 : 2;
    // Base() is empty until Start has succeeded, which is why the journey is built only here.
    const int rc = cloud.RunJourney(
        Journey(cloud.Base(), o.resources, sizeIndex, o.title, o.shots, o.composition),
        "journey");
    // Runs whether the journey passed or failed, and the result is kept for the exit code. The
    // default resource folder lies inside the working folder and goes with it; the default data
    // and output folders lie elsewhere and stay.
    RemoveDemoWork(o);
    return rc;
}

}  // namespace

// Other modes' journeys live in demo_<mode>.cpp.
int DemoTemplate(DemoOptions& options);
int DemoTool(DemoOptions& options);

namespace {
// One set of options for every journey; "--mode M" picks it (free unless given).
int DemoCommand(std::span<const std::string> args) {
    // One set of options is filled for whichever journey is chosen. The two flags remember what
    // the user typed, since the default values alone cannot tell "not given" from "given".
    DemoOptions o;
    bool sizeGiven = false;
    bool titleGiven = false;
    // Options without a value end their turn with `continue`. The others fetch theirs through
    // Value, where null means that it is missing and Error() supplies the exit code.
    for (CommandArgs a("demo", args); a.Next();) {
        const std::string option = a.Arg();
        if (option == "--realtime") {
            DemoRealtime() = true;
            continue;
        }
        if (option == "--audit") {
            DemoAudit() = true;
            continue;
        }
        if (option == "--language") {
            const std::string* v = a.Value("en or zh");
            if (!v)
                return a.Error();
            std::vector<std::string> languages;
            // Splits at commas. For "en,zh", the first turn takes "en" and moves to 3; the second
            // finds no comma, uses the length 5 as the end, takes "zh" and moves to 6, which stops
            // the loop. Because the test is <=, a trailing comma as in "en," yields an empty last
            // entry, which the check below refuses.
            for (std::size_t at = 0; at <= v->size();) {
                const std::size_t comma = std::min(v->find(',', at), v->size());
                languages.push_back(v->substr(at, comma - at));
                at = comma + 1;
            }
            // The search covers only the entries before `i`, so reaching its end means that the
            // language is new. For "en,en" the second entry is found at position 0 and the option
            // is refused.
            for (std::size_t i = 0; i < languages.size(); ++i)
                if ((languages[i] != "en" && languages[i] != "zh") ||
                    std::find(languages.begin(), languages.begin() + i, languages[i]) !=
                        languages.begin() + i)
                    return a.Error("--language must be en, zh, en,zh or zh,en, got '" + *v + "'");
            // Stored only after the whole list has passed, in the order given.
            DemoLanguages() = languages;
            continue;
        }
        if (option == "--frame-digests") {
            const std::string* v = a.Value("FILE");
            if (!v)
                return a.Error();
            // Made absolute here, so the file does not depend on the working directory at the time
            // it is opened.
            holo::Mp4Recorder::SetFrameDigestFile(fs::absolute(*v));
            continue;
        }
        // Points at the string an option fills, or is null for an option of another kind. The last
        // branch below is reached only when it is not null, so writing through it there needs no
        // further test.
        std::string* text = option == "--title"         ? &o.title
                            : option == "--content"     ? &o.content
                            : option == "--screenshots" ? &o.shots
                            : option == "--composition" ? &o.composition
                                                        : nullptr;
        if (option == "--mode" || option == "--size" || option == "--data" || option == "--out" ||
            option == "--resources" || text) {
            const std::string* v = a.Value(option == "--mode"          ? "free, template or 3dTool"
                                           : option == "--size"        ? "512, 720 or 1024"
                                           : option == "--title"       ? "a title"
                                           : option == "--composition" ? "FILE"
                                                                       : "DIR");
            if (!v)
                return a.Error();
            if (option == "--mode") {
                // The lower-case spelling is turned into the app's own name for the mode, so the
                // tests that follow need only one form.
                o.mode = *v == "3dtool" ? std::string(AppConst::ModeName::Tool3D) : *v;
                if (o.mode != "free" && o.mode != "template" && o.mode != "3dTool")
                    return a.Error("--mode must be free, template or 3dTool, got '" + *v + "'");
            } else if (option == "--size") {
                // The text is compared, not parsed as a number, so "0720" or "720px" gives -1 and
                // is refused.
                o.size = *v == "512" ? 512 : *v == "720" ? 720 : *v == "1024" ? 1024 : -1;
                if (o.size < 0)
                    return a.Error("--size must be 512, 720 or 1024, got '" + *v + "'");
                sizeGiven = true;
            } else if (option == "--data" || option == "--out" || option == "--resources") {
                (option == "--data" ? o.data : option == "--out" ? o.out : o.resources) = *v;
            } else {
                *text = *v;
                titleGiven = titleGiven || option == "--title";
            }
        } else {
            return a.Unknown();
        }
    }
    // An empty path must stay empty, because Journey takes it to mean that no composition is
    // saved.
    if (!o.composition.empty())
        o.composition = fs::absolute(o.composition).string();
    // Tests the flag and not the string, so an empty title given on purpose is kept.
    if (!titleGiven)
        o.title = o.mode == "template" ? "template demo" : "holostage demo";
    // The 3D tool can run without sample content, so no default is looked up for it and none is
    // demanded.
    if (o.content.empty() && o.mode != "3dTool")
        o.content = Deployment::FindShipped("samples/content", "models");
    if (o.content.empty() && o.mode != "3dTool")
        return Failure("demo",
                       "no sample content found beside the program; name it with --content DIR");
    // Applies in each mode: a folder named with --content has to exist even for the 3D tool.
    if (!o.content.empty() && !fs::is_directory(o.content))
        return Failure("demo", "the content folder '" + o.content + "' does not exist");
    // Only a notice; the journey still runs.
    if (o.mode == "3dTool" && (sizeGiven || titleGiven))
        std::fprintf(stderr,
                     "holostage demo: the 3D tool saves 1024 x 1024 clips named by time; --size "
                     "and --title are not used\n");
    holo::log::Init();
    // The mode was checked while parsing, so what is left after these two tests is the free
    // journey.
    if (o.mode == "template")
        return DemoTemplate(o);
    if (o.mode == "3dTool")
        return DemoTool(o);
    return Demo(o);
}
}  // namespace

HOLO_COMMAND("demo",
             "run a journey (free mode unless --mode) against a local cloud and print where the "
             "video landed",
             kUsage, DemoCommand);

}  // namespace holostage::app
