// The host panel on its own display: the library's tabs and what a click answers, the asked
// kind highlighted, and the events log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <holo/core/Engine.h>
#include <holo/core/Json.h>
#include <holo/render/Texture.h>
#include <holo/ui/Canvas.h>
#include <holo/ui/EventSystem.h>
#include <holo/ui/Input.h>
#include <holo/ui/RawImage.h>
#include <holo/ui/RectTransform.h>
#include <holo/ui/Text.h>

#include "studio/HostPanel.h"

using namespace holostage::studio;
using holo::Node;
using holo::Vec2;

namespace {

CatalogueEntry Entry(MaterialKind kind, const std::string& id, const std::string& name) {
    CatalogueEntry e;
    e.kind = kind;
    e.type = MaterialType(kind);
    e.id = id;
    e.name = name;
    e.path = name;
    e.url = "http://cloud/" + name;
    return e;
}

// Each test gets its own engine and panel. Nodes are reached by path and pressed through the real
// input and event system, so a renamed node in the panel breaks these tests even when its
// behaviour is the same.
class HostPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        holo::Input::Reset();
        // Click sends its touches to this display, so the display gets a fixed size before the
        // panel is made.
        holo::Screen::SetDisplaySize(kPanelDisplay, 1400, 1000);
        engine = std::make_unique<holo::Engine>();
        holo::ui::EventSystem::Ensure(*engine);
        panel = std::make_unique<HostPanel>(*engine);
        panel->Layout(500);
        // The expected rows come from this list: a row is named by its kind and id, so the second
        // entry becomes "Model_102". Two models, one effect and one template give each tab a
        // different set of rows.
        panel->SetCatalogue({Entry(MaterialKind::Model, "101", "Robot"),
                             Entry(MaterialKind::Model, "102", "Lantern"),
                             Entry(MaterialKind::Effect, "201", "Halo"),
                             Entry(MaterialKind::Template, "111", "Birthday card")});
        engine->Tick();
    }
    void TearDown() override {
        // The panel was built on a reference to the engine, so it has to go first.
        panel.reset();
        engine.reset();
        holo::Input::Reset();
    }
    // Paths start below the root's "Panel" node. A path that matches nothing gives null, which
    // some tests check for, so the helpers that dereference the result need a node that exists.
    Node* Find(const std::string& path) { return panel->Root()->Find("Panel/" + path); }
    // Names come in child order, so comparing them checks the order of the rows as well as their
    // presence.
    std::vector<std::string> Rows() {
        std::vector<std::string> names;
        for (const auto& row : Find("Library/List/Viewport/Content")->Children())
            names.push_back(row->Name());
        return names;
    }
    // A click as the studio makes one: a finger of the panel's display at the node's centre.
    void Click(const std::string& path) {
        // A tab change or a new catalogue may just have replaced the rows, so the layout is
        // brought up to date before corners are read.
        holo::ui::Canvas::LayoutAll();
        const auto c = Find(path)->GetComponent<holo::ui::RectTransform>()->GetWorldCorners();
        // Corners 0 and 2 lie opposite each other, so their mean is the centre: (100, 200) and
        // (300, 260) give (200, 230).
        const Vec2 at((c[0] + c[2]) * 0.5f);
        holo::Input::TouchDown(0, at, kPanelDisplay);
        // Press and release each get their own tick, so the event system sees the finger down in
        // one frame and up in the next. The callbacks have run by the time Click returns, and the
        // tests rely on that.
        engine->Tick();
        holo::Input::TouchUp(0, at, kPanelDisplay);
        engine->Tick();
    }
    std::string TextOf(const std::string& path) {
        return Find(path)->GetComponent<holo::ui::Text>()->text();
    }

    std::unique_ptr<holo::Engine> engine;
    std::unique_ptr<HostPanel> panel;
};

// The models tab is the one shown at the start, as no tab has been clicked before the first check.
TEST_F(HostPanelTest, EachTabListsItsKindAndAClickHandsOverTheEntry) {
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Model_101", "Model_102"}));
    std::vector<std::string> picked;
    panel->onMaterial = [&](const CatalogueEntry& e) {
        picked.push_back(e.url);
    };
    Click("Library/List/Viewport/Content/Model_102");
    EXPECT_EQ(picked, std::vector<std::string>{"http://cloud/Lantern"});
    Click("Library/Tabs/Toggle_Templates");
    EXPECT_EQ(Rows(), std::vector<std::string>{"Template_111"});
    Click("Library/List/Viewport/Content/Template_111");
    // The url reaches the callback exactly as the catalogue gave it, with the space left
    // unescaped.
    EXPECT_EQ(picked.back(), "http://cloud/Birthday card");
}

// Both nodes exist on a row from the start: the picture is switched on by enabling its component,
// the icon switched off by deactivating its node.
TEST_F(HostPanelTest, AThumbnailReplacesTheKindsIconOnItsRowAndStaysAcrossTabs) {
    auto texture = std::make_shared<holo::Texture2D>(8, 8);
    const std::string row = "Library/List/Viewport/Content/Model_102/ThumbBox/";
    EXPECT_FALSE(Find(row + "Thumb")->GetComponent<holo::ui::RawImage>()->Enabled());
    // The key is the row's name, kind and id together, not the bare id.
    panel->SetThumbnail("Model_102", texture);
    auto* raw = Find(row + "Thumb")->GetComponent<holo::ui::RawImage>();
    EXPECT_TRUE(raw->Enabled());
    EXPECT_EQ(raw->texture, texture);
    EXPECT_FALSE(Find(row + "Icon")->ActiveSelf());
    // The other model's row keeps its icon, so the picture went to the named row alone.
    EXPECT_TRUE(Find("Library/List/Viewport/Content/Model_101/ThumbBox/Icon")->ActiveSelf());
    // Rows made again (another tab and back) keep it.
    Click("Library/Tabs/Toggle_Effects");
    Click("Library/Tabs/Toggle_Models");
    // Looked up afresh instead of through raw, because the tab changes made the rows again and the
    // old component may be gone.
    EXPECT_EQ(Find(row + "Thumb")->GetComponent<holo::ui::RawImage>()->texture, texture);
}

// Asking switches the tab by itself: "3" brings up the effects and "2" the models, without a
// click.
TEST_F(HostPanelTest, TheAskedKindIsShownAndOutlined) {
    panel->AskForMaterial("3");
    engine->Tick();
    EXPECT_EQ(Rows(), std::vector<std::string>{"Effect_201"});
    EXPECT_TRUE(panel->AskingForMaterial());
    // The outline is a child node named "Asked" on the row, so its presence is what tells an asked
    // row from a plain one.
    EXPECT_NE(Find("Library/List/Viewport/Content/Effect_201/Asked"), nullptr);
    EXPECT_NE(TextOf("Library/Hint").find("an effect"), std::string::npos);
    panel->AskForMaterial("2");
    engine->Tick();
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Model_101", "Model_102"}));
    EXPECT_NE(TextOf("Library/Hint").find("a model"), std::string::npos);
    panel->AskForMaterial("");
    engine->Tick();
    EXPECT_EQ(Find("Library/List/Viewport/Content/Model_101/Asked"), nullptr);
}

TEST_F(HostPanelTest, ModeAndLanguageChipsReportWhatWasPicked) {
    // Both callbacks write into one list, so the final comparison covers their order and would
    // also show an extra call.
    std::vector<std::string> said;
    panel->onMode = [&](const std::string& m) {
        said.push_back("mode " + m);
    };
    panel->onLanguage = [&](const std::string& l) {
        said.push_back("language " + l);
    };
    Click("Host/Mode/Toggle_3dTool");
    Click("Host/Language/Toggle_zh");
    // Showing a mode the host chose is not a pick.
    panel->ShowMode("template");
    // Had ShowMode called onMode, a third entry "mode template" would stand here.
    EXPECT_EQ(said, (std::vector<std::string>{"mode 3dTool", "language zh"}));
}

TEST_F(HostPanelTest, EventsArePrettyPrintedNewestFirstAndKeptWithinALimit) {
    panel->AddEvent("ReceiveUnityMessage", R"({"message":"UnityReady"})");
    // The materials value is itself a string of escaped JSON, nested the way the message carries
    // it.
    panel->AddEvent(
        "ReceiveUnityMessage",
        R"({"message":"pay","title":"T","materials":"[{\"type\":\"2\",\"id\":\"101\"}]"})");
    panel->AddEvent("OnReplace", "");
    Node* list = Find("Events/List/Viewport/Content");
    // Newest first puts OnReplace at index 0, "pay" at 1 and UnityReady at 2.
    ASSERT_EQ(list->ChildCount(), 3u);
    auto body = [&](std::size_t i) {
        return list->Child(i)->Find("Body")->GetComponent<holo::ui::Text>()->text();
    };
    EXPECT_EQ(body(0), "(no argument)");
    // The materials text inside "pay" is opened up as JSON too.
    const holo::Json pay = holo::Json::parse(body(1));
    EXPECT_EQ(pay["materials"][0]["id"], "101");
    // A line break in the body shows that it was indented, since the argument went in as a single
    // line.
    EXPECT_NE(body(1).find('\n'), std::string::npos);
    // The heading names the message inside the argument, not just the method that carried it.
    EXPECT_NE(list->Child(1)->Find("Method")->GetComponent<holo::ui::Text>()->text().find("pay"),
              std::string::npos);
    for (int i = 0; i < 250; ++i) panel->AddEvent("ReceiveUnityMessage", "{}");
    // The count covers every event added, 3 + 250 = 253, while the list holds 200 entries, so 53
    // have been dropped. The title shows the full count.
    EXPECT_EQ(panel->EventCount(), 253u);
    EXPECT_EQ(list->ChildCount(), 200u) << "the oldest entries go";
    EXPECT_EQ(TextOf("Events/Title"), "Events (253)");
}

TEST_F(HostPanelTest, APictureIsHandedOverByItsTile) {
    std::vector<std::string> picked;
    panel->onPicture = [&](const PanelPicture& p) {
        picked.push_back(p.path);
    };
    panel->SetPictures({{"/p/a.png", "a.png"}, {"/p/b.jpg", "b.jpg"}}, "/p");
    engine->Tick();
    // Tiles are named by their index from zero, so "#1" is the second picture, b.jpg.
    Click("Pictures/List/Viewport/Content/#1");
    EXPECT_EQ(picked, std::vector<std::string>{"/p/b.jpg"});
    panel->SetPictures({}, "/empty");
    engine->Tick();
    // With no pictures the list holds a placeholder node named "None".
    EXPECT_NE(Find("Pictures/List/Viewport/Content/None"), nullptr);
}

}  // namespace
