// A composer without a GPU talking to a local cloud that serves the sample templates and model
// packages, plus fixtures made here: a small template whose items and sizes are known, a model
// package twice the size of its default model, and a bundle whose first asset is no node tree.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <holo/assets/BundleBuilder.h>
#include <holo/assets/ModelWriter.h>
#include <holo/assets/Procedural.h>
#include <holo/devcloud/Server.h>
#include <holo/io/Zip.h>
#include <holo/ui/Button.h>
#include <holo/ui/InputField.h>
#include <holo/ui/RectTransform.h>
#include <holo/ui/Text.h>

#include "../support/TickUntil.h"
#include "../journey/LocalCloud.h"
#include "../support/AppFixture.h"
#include "bridge/EntityExtension.h"
#include "content/AssetBundleUtility.h"
#include "entities/TemplateEntity.h"
#include "localization/TextElement.h"
#include "screens/TemplateCreateForm.h"

namespace holostage::test {

namespace fs = std::filesystem;

// The fixture template: items in hierarchy order Text 1, VText 1, VText 2, Image 1, Model 1
// (default model a box of half-extent 1), with an inactive picture and a non-editable
// "Modify_Texture_Model" that must not be offered.
inline holo::Json FixtureTemplate() {
    // The Canvas is 400 by 100 units scaled by 0.005, so in the template the label covers 2 by
    // 0.5, the width and height of the "plate" mesh. The Text sits two levels below the named
    // node, so tests reach it with GetComponentInChildren and not with GetComponent.
    auto canvasText = [](const char* name, const char* text) {
        return holo::Json{{"name", name},
                          {"children",
                           {{{"name", "Canvas"},
                             {"scale", {0.005, 0.005, 0.005}},
                             {"components",
                              {{{"type", "RectTransform"}, {"sizeDelta", {400, 100}}},
                               {{"type", "Canvas"}, {"renderMode", "WorldSpace"}}}},
                             {"children",
                              {{{"name", "Label"},
                                {"components",
                                 {{{"type", "RectTransform"}},
                                  {{"type", "Text"}, {"text", text}, {"fontSize", 40}}}}}}}}}}};
    };
    // The order of the children is what the button numbers in the tests depend on: adding or
    // moving a "Modify_" node shifts the indices passed to Click. "cube" has size 2, hence the
    // half-extent 1, and the 10 degrees about z on "DefaultBox" are what a replacement model is
    // later checked to take over. Animation keys start with the time: "Group" rises from y 0 to y
    // 1 over 4 seconds.
    return {
        {"textures", {{"photo", {{"size", 16}, {"draw", "solid"}, {"color", {0.2, 0.4, 0.9, 1}}}}}},
        {"materials",
         {{"gold", {{"color", {1, 0.8, 0.3, 1}}}},
          {"photo", {{"shader", "Unlit"}, {"texture", "photo"}}},
          {"grey", {{"color", {0.5, 0.5, 0.5, 1}}}}}},
        {"meshes",
         {{"plate", {{"shape", "box"}, {"size", {2, 0.5, 0.1}}}},
          {"quad", {{"shape", "quad"}, {"width", 1}, {"height", 1}}},
          {"cube", {{"shape", "box"}, {"size", {2, 2, 2}}}}}},
        {"assets",
         {{{"name", "assets/templates/fixture.prefab"},
           {"root",
            {{"name", "FIXTURE"},
             {"components",
              {{{"type", "Animation"},
                {"clip", "fixture"},
                {"wrapMode", "Once"},
                {"playAutomatically", true}}}},
             {"children",
              {canvasText("Modify_Character", "Default text"),
               {{"name", "Modify_Character_Model"}, {"mesh", "plate"}, {"materials", {"gold"}}},
               {{"name", "Group"},
                {"children",
                 {{{"name", "Modify_Character_Model_Second"},
                   {"mesh", "plate"},
                   {"materials", {"grey"}}},
                  {{"name", "Modify_Texture"}, {"mesh", "quad"}, {"materials", {"photo"}}}}}},
               {{"name", "Hidden"},
                {"active", false},
                {"children",
                 {{{"name", "Modify_Texture"}, {"mesh", "quad"}, {"materials", {"photo"}}}}}},
               {{"name", "Modify_Texture_Model"},
                {"children", {{{"name", "Thing"}, {"mesh", "cube"}, {"materials", {"grey"}}}}}},
               {{"name", "Modify_Model"},
                {"rotation", {0, 30, 0}},
                {"children",
                 {{{"name", "DefaultBox"},
                   {"mesh", "cube"},
                   {"materials", {"grey"}},
                   {"rotation", {0, 0, 10}}}}}}}}}},
           {"animations",
            {{{"name", "fixture"},
              {"length", 4},
              {"channels",
               {{{"target", "Group"},
                 {"property", "position"},
                 {"keys", {{0, 0, 0, 0}, {4, 0, 1, 0}}}}}}}}}}}}};
}

// A glb whose only scene names a node that does not exist.
inline std::vector<std::uint8_t> BundleWithoutNodeTree() {
    // The scene points at node 7 while the JSON has no node list at all, so the container can be
    // read but there is no tree to build. Spaces then pad the text because a glb chunk must be a
    // multiple of four bytes long, and they are harmless in JSON.
    std::string json =
        R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"name":"assets/x/broken.prefab","nodes":[7]}]})";
    while (json.size() % 4) json += ' ';
    std::vector<std::uint8_t> out;
    // Writes the lowest byte first, as glb requires whatever the byte order of the machine: 12
    // becomes 0C 00 00 00.
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    for (char magic : {'g', 'l', 'T', 'F'}) out.push_back(static_cast<std::uint8_t>(magic));
    u32(2);
    // The total length counts the 12-byte file header, the 8-byte chunk header and the padded
    // JSON, so it has to be computed after the padding.
    u32(static_cast<std::uint32_t>(12 + 8 + json.size()));
    u32(static_cast<std::uint32_t>(json.size()));
    // The chunk type: written lowest byte first it gives 4A 53 4F 4E, the letters "JSON".
    u32(0x4E4F534A);
    out.insert(out.end(), json.begin(), json.end());
    return out;
}

// Gives each test its own folder, cloud and composer, already switched to template mode when the
// body starts. The helpers play the host through Send and the user through Click, Type, Confirm
// and Cancel, while Frames and FramesUntil move the application on. What a test checks is read
// from the open screen, the template entity, the bill and the recorded events.
class TemplateMode : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep tests that run side by side out of each other's
        // folders. Clearing the folder first removes what an interrupted run with the same id may
        // have left.
        work = fs::temp_directory_path() /
               ("holostage-template-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(work);
        const fs::path content = work / "content";
        fs::create_directories(content);
        const fs::path samples = fs::path(HOLO_SOURCE_DIR) / "samples" / "content";
        // The samples are copied, not served in place, because fixtures and single tests add files
        // to the content folder and must not touch the source tree.
        fs::copy(samples / "templates", content / "templates", fs::copy_options::recursive);
        fs::copy(samples / "models", content / "models", fs::copy_options::recursive);
        // Has to follow the copies: an ofstream creates no folders, and "templates" and "models"
        // come into being with them.
        WriteFixtures(content);

        cloud = MakeLocalCloud(work, content, "template-token");
        ASSERT_TRUE(cloud->Start());
        // The address is read once the server has started, and the deployment written next needs
        // it, so this order is fixed.
        base = cloud->BaseUrl();
        WriteLocalDeployment(work, base, cloud->StorageDomainSuffix());

        // The tests reach the application through statics such as GameEntry and
        // AssetBundleUtility::Instance(), which are not members of the fixture. The reset
        // therefore comes before the paths are set and the composer is built.
        ResetProcessState();
        AppConst::SetPlatformPaths((work / "data").string(), (work / "cache").string(),
                                   std::string(HOLO_SOURCE_DIR) + "/assets/StreamingAssets");
        // `drawn` is read here, so a derived fixture has to set it in its constructor; in a test
        // body it would be too late.
        application = MakeLocalComposer(work, drawn, events);
        ASSERT_TRUE(application->RunUntilReady());
        // The host's opening messages. The mode comes last, so that the language is already set
        // for the template screen; English is what the button names "Text" and "3D Text" are
        // compared with.
        Send(R"({"message":"resourcePath","path":")" + (work / "res").string() + R"("})");
        Send(R"({"message":"language","language":"en"})");
        Send(R"({"message":"unityStartMode","mode":"template"})");
        Frames(3);
    }
    // Set by a fixture that looks at what is drawn.
    bool drawn = false;

    void TearDown() override {
        // The composer goes first, while the cloud it talks to and the event list it was given
        // still exist. The folder is removed last, when neither of the two uses it any more.
        application.reset();
        cloud->Stop();
        fs::remove_all(work);
    }

    // Returns void because the ASSERT macros used inside can only leave a function without a
    // result.
    static void WriteFixtures(const fs::path& content) {
        std::string error;
        auto bytes = holo::BuildBundle(FixtureTemplate(), content, &error);
        ASSERT_TRUE(bytes) << error;
        // The stream is a temporary that closes at the end of the statement, so the whole file is
        // on disk before a request can ask for it.
        std::ofstream(content / "templates" / "fixture", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes->data()),
                   static_cast<std::streamsize>(bytes->size()));
        const auto broken = BundleWithoutNodeTree();
        std::ofstream(content / "templates" / "broken", std::ios::binary)
            .write(reinterpret_cast<const char*>(broken.data()),
                   static_cast<std::streamsize>(broken.size()));
        // A package whose model is a box of half-extent 2: twice the fixture's default model.
        holo::ModelPart part;
        // The same part goes into both WriteObj and WriteMtl, so the material name agrees in the
        // two files. The library name given to WriteObj must also equal the name of the zip entry,
        // "bigbox.mtl". Size 4 gives half-extent 2, so in a slot of half-extent 1 the expected
        // scale is 1 / 2 = 0.5.
        part.name = "BigBox";
        part.mesh = holo::procedural::BuildShape({{"shape", "box"}, {"size", {4, 4, 4}}});
        part.material = "BigBox";
        const std::string obj = holo::WriteObj({part}, "bigbox.mtl");
        const std::string mtl = holo::WriteMtl({part});
        ASSERT_TRUE(holo::WriteZip(
            content / "models" / "bigbox.zip",
            {{"bigbox.obj", {}, std::vector<std::uint8_t>(obj.begin(), obj.end())},
             {"bigbox.mtl", {}, std::vector<std::uint8_t>(mtl.begin(), mtl.end())}}));
    }

    // The text is passed on as it is. Callers build the JSON by joining strings, so ids and paths
    // must hold no quotes or backslashes.
    void Send(const std::string& text) { application->AcceptCommand(text); }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) application->Tick();
    }
    // The limit turns a wait that would not end into a false result, which callers wrap in
    // ASSERT_TRUE.
    bool FramesUntil(const std::function<bool()>& done, int maxFrames = 900) {
        return TickUntil([this] { application->Tick(); }, done, maxFrames);
    }
    // `path` is relative to the content folder, without a leading slash. This only sends the
    // message, so a test that needs the loaded template uses ShowTemplate.
    void SelectTemplate(const std::string& id, const std::string& path) {
        Send(R"({"message":"selectMaterial","materials":[{"type":"4","id":")" + id +
             R"(","url":")" + base + "/" + path + R"("}]})");
    }
    // Looked up anew on each call, so no test holds a pointer to a form that has been closed.
    TemplateCreateForm* Screen() {
        return UIExtension::GetUIForm<TemplateCreateForm>(GameEntry::UI(),
                                                          UIFormId::TemplateCreateForm);
    }
    // Null while the screen is closed or has no template entity. An entity can also be there
    // without a loaded template, in which case its ModelNode() is null.
    TemplateEntity* Template() { return Screen() ? Screen()->mTemplate.Get() : nullptr; }
    // Destruction is deferred, so buttons of the previous template can still be children for a
    // while. Counting them would give 10 instead of 5 after a change between two templates of five
    // items.
    std::size_t Buttons() {
        auto* screen = Screen();
        if (!screen || !screen->rec_buttoncontent)
            return 0;
        std::size_t n = 0;
        for (const auto& child : screen->rec_buttoncontent->node()->Children())
            n += child->IsDestroyPending() ? 0 : 1;
        return n;
    }
    // Selects a template and waits until its buttons are listed.
    bool ShowTemplate(const std::string& id, const std::string& path, std::size_t items) {
        // `items` has to be the exact number of editable items: with any other number the wait
        // runs out and the result is false.
        SelectTemplate(id, path);
        return FramesUntil(
            [&] { return Template() && Template()->ModelNode() && Buttons() == items; });
    }
    // `number` counts from 1 within the kind, as on the buttons. The template must be there, and
    // the pointer leads into its own list, so it should not be kept across a change of template.
    const EditorItem* Item(EditorType type, int number) {
        for (const EditorItem& item : Template()->EditorItems())
            if (item.type == type && item.itemIndex == number)
                return &item;
        return nullptr;
    }
    // `i` counts from 0 over all kinds and skips buttons about to be destroyed. In the fixture
    // template 0 is Text 1, 1 and 2 are the 3D texts, 3 is the picture and 4 the model. Null past
    // the last button.
    holo::Node* ButtonNode(std::size_t i) {
        std::size_t k = 0;
        for (const auto& child : Screen()->rec_buttoncontent->node()->Children()) {
            if (child->IsDestroyPending())
                continue;
            if (k++ == i)
                return child.get();
        }
        return nullptr;
    }
    // Invokes the handler directly, without pointer input, then runs one frame for what the click
    // has put off.
    void Click(std::size_t i) {
        holo::Node* button = ButtonNode(i);
        ASSERT_TRUE(button);
        button->Find("Button")->GetComponent<holo::ui::Button>()->onClick.Invoke();
        Frames(1);
    }
    // Types one character at a time, as the keyboard does.
    void Type(const std::string& text) {
        // Each step sets the whole text with one more character. It goes byte by byte, so it suits
        // ASCII only; other scripts are set in one piece with SetText.
        holo::ui::InputField* field = Screen()->inputfield_input;
        for (char c : text) field->SetText(field->text() + c);
    }
    // Confirm and Cancel run no frame, so a check right after them sees what the handler itself
    // did.
    void Confirm() { Screen()->button_inputconfirm->onClick.Invoke(); }
    void Cancel() { Screen()->button_inputcacel->onClick.Invoke(); }
    std::string Bill() { return AssetBundleUtility::Instance()->GetBill(); }
    // Looks for the exact spelling without spaces around the colon, and counts an event once
    // however often it matches.
    int Count(const std::string& message) {
        int n = 0;
        for (const auto& e : events)
            n += e.find("\"message\":\"" + message + "\"") != std::string::npos;
        return n;
    }
    bool IsOpen(UIFormId id) { return UIExtension::HasUIForm(GameEntry::UI(), id); }

    fs::path work;
    std::unique_ptr<holo::devcloud::Server> cloud;
    std::unique_ptr<Application> application;
    std::string base;
    // Messages from the composer to the host, oldest first, so back() is the latest one.
    std::vector<std::string> events;
};

}  // namespace holostage::test
