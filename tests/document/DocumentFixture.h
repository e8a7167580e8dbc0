// A composer that can be started again on the same folders (as after the app was killed),
// rebuild a document, and show its scene as a user leaves it: the fixture of the document
// tests.
#pragma once

#include <cctype>
#include <functional>
#include <optional>

#include <holo/render/Image.h>

#include "../journey/JourneyFixture.h"
#include "document/Composition.h"
#include "document/Drafts.h"

namespace holostage::test {

class ComposerFixture : public Journey {
protected:
    // A second composer, as after the app was killed and started again: same folders and
    // caches, nothing in memory.
    void Restart(const std::string& mode) {
        application.reset();
        ResetProcessState();
        AppConst::SetPlatformPaths((work / "data").string(), (work / "cache").string(),
                                   (work / "streaming").string());
        ApplicationOptions app;
        app.assetsDir = std::string(HOLO_SOURCE_DIR) + "/assets";
        app.deploymentFile = (work / "deployment.json").string();
        application = std::make_unique<Application>(app);
        application->SetHost([this](const std::string&, const std::optional<std::string>& v) {
            if (v)
                events.push_back(*v);
        });
        ASSERT_TRUE(application->RunUntilReady());
        Send(R"({"message":"resourcePath","path":")" + (work / "res").string() + R"("})");
        Send(R"({"message":"server","server":")" + base + R"("})");
        Send(R"({"message":"token","token":"journey-token"})");
        Send(R"({"message":"unityStartMode","mode":")" + mode + R"("})");
        Frames(5);
    }

    bool Apply(const CompositionDocument& doc, std::string* error = nullptr) {
        std::optional<std::pair<bool, std::string>> applied;
        ApplyComposition(doc, [&](bool ok, const std::string& why) { applied.emplace(ok, why); });
        if (!FramesUntil([&] { return applied.has_value(); }, 20000))
            return false;
        if (error)
            *error = applied->second;
        return applied->first;
    }

    // The scene as a user leaves it: playhead at 00:00, nothing selected; forms, items, bill
    // and every node's transform.
    // Content that plays by itself starts at `clocks`' times.
    holo::Json State(const CompositionDocument& clocks) {
        if (TimeLineForm* timeline = Timeline()) {
            timeline->CancelSelectEntity();
            timeline->ReSetTimeLine();
        }
        // Closing screens fade out first.
        Frames(60);
        RestoreContentClocks(clocks);
        Frames(5);
        holo::Json dump = application->Dump();
        holo::Json state;
        for (const char* key : {"forms", "entities", "bill"}) state[key] = dump[key];
        // A hidden node shows nothing, whatever its clock-driven spinner is doing; the
        // service that talks to the cloud exists once it was first needed.
        std::function<void(holo::Json&)> prune = [&](holo::Json& node) {
            if (!node["active"].get<bool>()) {
                node = holo::Json{{"name", node["name"]}, {"active", false}};
                return;
            }
            for (holo::Json& child : node["children"]) prune(child);
        };
        state["scene"] = holo::Json::array();
        for (holo::Json& node : dump["scene"]) {
            if (node["name"] == "InterfaceWithServer")
                continue;
            prune(node);
            state["scene"].push_back(node);
        }
        return state;
    }

    std::string Picture() {
        const fs::path file = work / "sunset.png";
        holo::Image image(320, 240);
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                if ((x - 160) * (x - 160) + (y - 120) * (y - 120) < 90 * 90)
                    image.SetPixel(x, y, {1.0f, 0.4f + 0.5f * y / image.height, 0.2f, 1.0f});
        holo::SavePng(image, file);
        return file.string();
    }

    CompositionDocument EveryKind() {
        CompositionDocument doc;
        doc.title = "round trip";
        doc.size = 512;
        CompositionItem robot{
            .kind = "model", .materialId = "101", .materialUrl = base + "/models/robot.zip"};
        robot.position = {0.75f, 0.5f, 2.0f};
        robot.path = "MODEL_PATH_03";
        robot.blockStart = 3.5f;
        CompositionItem lantern{
            .kind = "model", .materialId = "102", .materialUrl = base + "/models/lantern.zip"};
        CompositionItem halo{.kind = "effect",
                             .materialId = "201",
                             .materialUrl = base + "/assets/Android/effects/halo"};
        CompositionItem picture{.kind = "picture", .picture = Picture()};
        picture.thickness = 4.0f;
        picture.position = {-1.0f, 0.0f, 0.0f};
        CompositionItem text{.kind = "vtext"};
        text.text = "Hello 世界";
        text.colour = {1.0f, 0.55f, 0.0f, 1.0f};
        text.font = 1;
        text.thickness = 3.0f;
        text.path = "CHARACTER_PATH_02";
        CompositionItem label{.kind = "label"};
        label.text = "New 新品";
        label.colour = {1.0f, 0.9f, 0.1f, 1.0f};
        label.design = "pricetag_03";
        label.font = 2;
        CompositionItem sticker{.kind = "sticker"};
        sticker.sticker = 5;
        sticker.stickerPosition = {-200.0f, 150.0f};
        sticker.stickerScale = 2.0f;
        doc.items = {robot, lantern, halo, picture, text, label, sticker};
        return doc;
    }
};

// The document without its content clocks, which tell when it was captured.
inline CompositionDocument Timeless(CompositionDocument doc) {
    for (CompositionItem& item : doc.items) item.clock.clear();
    return doc;
}

// Where the two differ (at most the first ten places), for the failure message.
inline std::string Differences(const holo::Json& a, const holo::Json& b) {
    const holo::Json patch = holo::Json::diff(a, b);
    std::string out;
    for (std::size_t i = 0; i < patch.size() && i < 10; ++i) {
        // The names of the nodes on the way, so a reader sees which node it is.
        std::string names;
        const holo::Json* at = &a;
        for (const std::string& step :
             holo::Json::json_pointer(patch[i]["path"].get<std::string>()).to_string() == ""
                 ? std::vector<std::string>{}
                 : [&] {
                       std::vector<std::string> parts;
                       std::string p = patch[i]["path"].get<std::string>();
                       std::size_t from = 1;
                       while (from <= p.size()) {
                           const std::size_t to = p.find('/', from);
                           parts.push_back(p.substr(
                               from, to == std::string::npos ? std::string::npos : to - from));
                           if (to == std::string::npos)
                               break;
                           from = to + 1;
                       }
                       return parts;
                   }()) {
            if (at->is_array() && !step.empty() &&
                std::isdigit(static_cast<unsigned char>(step[0])) && std::stoul(step) < at->size())
                at = &(*at)[std::stoul(step)];
            else if (at->is_object() && at->contains(step))
                at = &(*at)[step];
            else
                break;
            if (at->is_object() && at->contains("name"))
                names += "/" + (*at)["name"].get<std::string>();
        }
        out += "\n  " + names + " " + patch[i].dump().substr(0, 200);
    }
    if (patch.size() > 10)
        out += "\n  ... " + std::to_string(patch.size()) + " in all";
    return out;
}

}  // namespace holostage::test
