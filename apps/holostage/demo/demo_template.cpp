// `holostage demo --mode template`: the template-mode journey against a local cloud.
//
// Starts the local cloud in-process with the sample content and drives template mode through
// the runner like a user: a template is selected, another one, then the first again; each kind
// of item of the first is replaced (a Chinese and an English text, a 3D text, a picture
// answered to "selectFile", a model package answered to "selectMaterial"), and the result is
// output at the chosen size. Prints the host events, ending with "pay", and where the cloud
// stored the video and the cover.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <span>
#include <string>
#include <vector>

#include <unistd.h>

#include <holo/assets/Procedural.h>
#include <holo/core/Json.h>
#include <holo/core/Log.h>
#include <holo/devcloud/Server.h>
#include <holo/render/Image.h>

#include "bridge/Deployment.h"
#include "demo/DemoCloud.h"
#include "run/Runner.h"

namespace holostage::app {

namespace fs = std::filesystem;

namespace {

constexpr const char* kToken = "demo-token";
constexpr const char* kForm = "TemplateCreateForm";
constexpr const char* kItems = "Panel/Scroll View/Viewport/Rec_ButtonContent/";
constexpr const char* kInput = "Panel/G_VTextInput/outline/";


holo::Json Material(const std::string& type, const std::string& id, const std::string& url) {
    holo::Json j;
    j["message"] = "selectMaterial";
    j["materials"] = holo::Json::array({{{"type", type}, {"id", id}, {"url", url}}});
    return j;
}

holo::Json Do(const char* action, holo::Json fields = holo::Json::object()) {
    fields["do"] = action;
    return fields;
}

// A picture the "host" hands over: a sunset drawn by code.
bool WritePicture(const fs::path& file) {
    const holo::Json description = {
        {"size", {512, 384}},
        {"layers",
         {{{"draw", "gradient"},
           {"colors", {{0.98, 0.45, 0.2, 1}, {0.95, 0.75, 0.35, 1}, {0.35, 0.55, 0.95, 1}}}},
          {{"draw", "radial"},
           {"inner", {1, 0.95, 0.6, 1}},
           {"outer", {1, 0.6, 0.3, 0}},
           {"center", {0.5, 0.38}},
           {"radius", 0.25}},
          {{"draw", "stripes"},
           {"colors", {{0, 0, 0, 0}, {0.1, 0.15, 0.4, 0.25}}},
           {"count", 12},
           {"direction", "vertical"}}}}};
    std::string error;
    auto image = holo::procedural::DrawTexture(description, &error);
    return image && holo::SavePng(*image, file);
}

std::vector<holo::Json> Journey(const std::string& base, const fs::path& resources,
                                const fs::path& picture, int sizeIndex, const std::string& title,
                                const std::string& shots) {
    auto shot = [&](std::vector<holo::Json>& s, const char* name) {
        if (!shots.empty())
            s.push_back(Do("screenshot", {{"file", (fs::path(shots) / name).string()}}));
        if (DemoAudit())
            s.push_back(DemoAuditStep(name));
    };
    auto tapItem = [&](std::vector<holo::Json>& s, int index) {
        s.push_back(
            Do("tap", {{"form", kForm},
                       {"path", std::string(kItems) + "#" + std::to_string(index) + "/Button"}}));
        s.push_back(Do("frames", {{"n", 5}}));
    };
    auto typeAndConfirm = [&](std::vector<holo::Json>& s, const std::string& text,
                              const char* screenshot) {
        s.push_back(Do(
            "type",
            {{"form", kForm}, {"path", std::string(kInput) + "InputField_Input"}, {"text", text}}));
        s.push_back(Do("frames", {{"n", 5}}));
        if (screenshot)
            shot(s, screenshot);
        s.push_back(
            Do("tap", {{"form", kForm}, {"path", std::string(kInput) + "Button_InputConfirm"}}));
        s.push_back(Do("frames", {{"n", 5}}));
    };
    const std::string birthday = base + "/templates/template_01";
    std::vector<holo::Json> s = HostStartCommands(resources.string(), base, kToken, DemoLanguage(), "template");
    s.push_back(Do("frames", {{"n", 10}}));
    // The birthday card, the product showcase, and the birthday card again.
    s.push_back(Material("4", "111", birthday));
    s.push_back(Do("frames", {{"n", 90}}));
    s.push_back(Material("4", "222", base + "/templates/template_02"));
    s.push_back(Do("frames", {{"n", 90}}));
    shot(s, "template_second.png");
    s.push_back(Material("4", "111", birthday));
    s.push_back(Do("frames", {{"n", 60}}));
    shot(s, "template_screen.png");
    // Items of the birthday card in discovery order: Text 1, 3D Text 1, Picture 1, Model 1, Text 2.
    tapItem(s, 0);
    typeAndConfirm(s, "生日快乐", "template_text_input.png");
    tapItem(s, 4);
    typeAndConfirm(s, "Love you, Anna", nullptr);
    tapItem(s, 1);
    typeAndConfirm(s, "ANNA", nullptr);
    tapItem(s, 2);
    s.push_back(Do("waitEvent", {{"message", "selectFile"}, {"maxFrames", 10}}));
    s.push_back(HostCommand("select", {{"url", picture.string()}}));
    s.push_back(Do("frames", {{"n", 20}}));
    tapItem(s, 3);
    s.push_back(Do("waitEvent", {{"message", "selectMaterial"}, {"maxFrames", 10}}));
    s.push_back(Material("2", "64", base + "/models/robot.zip"));
    // The bill lists the template and the model once the model has arrived, however long that
    // takes on a loaded machine.
    s.push_back(Do("waitBill", {{"materials", 2}, {"maxFrames", 3000}}));
    s.push_back(Do("frames", {{"n", 30}}));
    shot(s, "template_replaced.png");
    // Output.
    s.push_back(Do("tap", {{"form", kForm}, {"path", "Panel/Button_Output"}}));
    s.push_back(Do("frames", {{"n", 30}}));
    s.push_back(Do(
        "type",
        {{"form", "RenderSettingForm"}, {"path", "Image_Bg/TMPInput_VideoName"}, {"text", title}}));
    s.push_back(Do("select", {{"form", "RenderSettingForm"},
                              {"path", "Image_Bg/Dropdown_Select"},
                              {"index", sizeIndex}}));
    s.push_back(Do("frames", {{"n", 20}}));
    shot(s, "template_render_settings.png");
    s.push_back(Do("tap", {{"form", "RenderSettingForm"}, {"path", "Image_Bg/Button_Confirm"}}));
    s.push_back(Do("seconds", {{"t", 10}}));
    shot(s, "template_recording.png");
    s.push_back(Do("waitEvent", {{"message", "pay"}, {"maxFrames", 1500}}));
    if (DemoAudit())
        s.push_back(Do("layoutAudit", {{"summary", true}}));
    return s;
}

}  // namespace

int DemoTemplate(DemoOptions& o) {
    const int sizeIndex = o.size == 512 ? 0 : o.size == 720 ? 1 : 2;
    if (!PrepareDemoFolders(o, "holostage-demo-template"))
        return 1;
    const fs::path picture = o.work / "sunset.png";
    if (!WritePicture(picture)) {
        std::fprintf(stderr, "holostage demo: the sample picture could not be written\n");
        RemoveDemoWork(o);
        return 1;
    }
    DemoCloud cloud(o.work, o.content, kToken, o.data);
    cloud.KeepDeploymentIn(o.resources);
    cloud.SetOutputFolder(o.out);
    if (!cloud.Start())
        return 1;
    const int rc = cloud.RunJourney(
        Journey(cloud.Base(), o.resources, picture, sizeIndex, o.title, o.shots),
        "template journey");
    RemoveDemoWork(o);
    return rc;
}

}  // namespace holostage::app
