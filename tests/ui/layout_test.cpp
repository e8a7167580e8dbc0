// Layout files: what they build, how references and includes resolve, and that bad input is
// reported and skipped rather than fatal.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "holo/ui/Button.h"
#include "holo/ui/Image.h"
#include "holo/ui/Layout.h"
#include "holo/ui/RectTransform.h"
#include "holo/ui/Slider.h"
#include "holo/ui/Text.h"
#include "holo/ui/Toggle.h"
#include "holo/ui/ToggleGroup.h"

namespace holo::ui::test {
namespace {

// A component of the composer's own, attached by name.
class Marker : public Component {
    HOLO_COMPONENT(Marker)
public:
    // Filled in by the factory that RegisteredComponentsAttachByName registers. It stays 0 when
    // the description gives no value.
    int value = 0;
};

TEST(LayoutTest, BuildsNamedTreesWithComponentsAndReferences) {
    // The toggle's group is a path from the toggle's own node: ".." leads from Toggle_A to Panel,
    // which carries the ToggleGroup. The palette is declared at the root and used by name further
    // down.
    const Json json = Json::parse(R"({
        "name": "Form", "rect": {"anchor": "stretch"},
        "palette": {"brand": "#FF8000"},
        "children": [
            {"name": "Panel", "rect": {"anchor": "top-left", "pos": [48, -48], "size": [300, 200]},
             "components": [{"type": "Image", "color": "brand", "sprite": "UI/Rounded16"},
                            {"type": "ToggleGroup", "allowSwitchOff": true}],
             "children": [
                {"name": "Toggle_A", "components": [{"type": "Image"}, {"type": "Toggle", "group": "..", "isOn": true}]},
                {"name": "Label", "active": false,
                 "components": [{"type": "Text", "text": "Hello", "size": 28, "align": "center", "color": [0, 1, 0, 1]}]}
             ]},
            {"name": "Slider_S", "control": {"type": "Slider", "min": 1, "max": 5, "value": 3, "wholeNumbers": true}}
        ]})");
    auto root = BuildLayout(json, "test");
    ASSERT_TRUE(root);
    Node* panel = root->Find("Panel");
    ASSERT_TRUE(panel);
    auto* rt = panel->GetComponent<RectTransform>();
    // Y grows upwards, so the top-left anchor is (0, 1), and the position's -48 puts the panel 48
    // units below its parent's top edge.
    EXPECT_EQ(rt->anchorMin(), Vec2(0, 1));
    EXPECT_EQ(rt->pivot(), Vec2(0, 1)) << "a corner preset pivots at that corner";
    EXPECT_EQ(rt->anchoredPosition(), Vec2(48, -48));
    auto* img = panel->GetComponent<Image>();
    // The green byte of #FF8000 is 0x80 = 128, so the channel is 128 / 255, about 0.502.
    EXPECT_NEAR(img->color.y, 128 / 255.0f, 1e-4) << "colours by palette name";
    // The description sets no image type, so the type has to follow from the sprite.
    EXPECT_EQ(img->type, Image::Type::Sliced) << "a bordered sprite slices";
    EXPECT_EQ(root->Find("Panel/Toggle_A")->GetComponent<Toggle>()->group(),
              panel->GetComponent<ToggleGroup>());
    // Find() must also reach nodes that are switched off, as this label is.
    Node* label = root->Find("Panel/Label");
    EXPECT_FALSE(label->ActiveSelf());
    auto* text = label->GetComponent<Text>();
    EXPECT_EQ(text->text(), "Hello");
    EXPECT_EQ(text->alignment, TextAnchor::MiddleCenter);
    auto* slider = root->Find("Slider_S")->GetComponent<Slider>();
    // 3 lies between 1 and 5 and is whole, so neither the range nor the rounding may change it.
    EXPECT_EQ(slider->value(), 3);
    EXPECT_TRUE(slider->wholeNumbers());
    EXPECT_TRUE(root->Find("Slider_S/Handle Slide Area/Handle")) << "a control brings its parts";
}

TEST(LayoutTest, RegisteredComponentsAttachByName) {
    // The name has to be registered before BuildLayout() meets it. The factory receives the
    // component's own JSON object, so keys that only it knows, such as "value", need no support
    // from the loader. The registration is not undone at the end of this test.
    RegisterLayoutComponent("Marker", [](Node& node, const Json& desc, LayoutContext&) {
        node.AddComponent<Marker>()->value = desc.value("value", 0);
    });
    EXPECT_TRUE(IsLayoutComponentRegistered("Marker"));
    auto root = BuildLayout(
        Json::parse(R"({"name": "R", "components": [{"type": "Marker", "value": 7}]})"));
    ASSERT_TRUE(root);
    ASSERT_TRUE(root->GetComponent<Marker>());
    EXPECT_EQ(root->GetComponent<Marker>()->value, 7);
}

TEST(LayoutTest, BadPartsAreSkippedAndTheRestLoads) {
    const Json json = Json::parse(R"({
        "name": "Form",
        "children": [
            {"name": "A", "components": [{"type": "NoSuchThing"}, {"type": "Button", "targetGraphic": "Missing"}]},
            "not a node",
            {"name": "B", "rect": {"anchor": "sideways"}, "colour": "typo"},
            {"name": "C", "components": [{"type": "Image", "color": "#nothex"}]}
        ]})");
    auto root = BuildLayout(json, "bad");
    ASSERT_TRUE(root);
    // The unknown type comes first in A's list, so this also shows that one bad component does not
    // stop the ones after it.
    EXPECT_TRUE(root->Find("A")->GetComponent<Button>()) << "a broken reference leaves the control";
    EXPECT_TRUE(root->Find("B"));
    EXPECT_EQ(root->Find("C")->GetComponent<Image>()->color, Color(1.0f))
        << "an unreadable colour falls back";
    // Four children are listed, but the plain string must add nothing, not even an empty node, so
    // three remain.
    EXPECT_EQ(root->ChildCount(), 3u);
}

TEST(LayoutTest, FilesIncludeOtherFilesAndFailCleanly) {
    // The folder has a fixed name, so two runs at the same time would share it.
    const auto dir = std::filesystem::temp_directory_path() / "holo_layout_test";
    std::filesystem::create_directories(dir);
    // Each stream is a temporary that closes at the end of its statement, so the files are
    // complete on disk before a layout is loaded from them.
    std::ofstream(dir / "row.json") << R"({"name": "Row", "rect": {"size": [100, 50]},
        "children": [{"name": "Button_Go", "control": {"type": "Button", "label": "Go"}}]})";
    std::ofstream(dir / "screen.json") << R"({"name": "Screen", "children": [
        {"include": ")" << (dir / "row.json").string()
                                       << R"(", "name": "Row_1"},
        {"include": ")" << (dir / "row.json").string()
                                       << R"(", "name": "Row_2", "rect": {"size": [200, 50]}}]})";
    std::ofstream(dir / "broken.json") << "{ not json";
    std::ofstream(dir / "loop.json")
        << R"({"include": ")" << (dir / "loop.json").string() << R"("})";

    auto screen = LoadLayout(dir / "screen.json");
    ASSERT_TRUE(screen);
    // The same file is included twice side by side, which is not a loop. Loop detection therefore
    // has to follow the chain of open includes and not every file met so far.
    ASSERT_TRUE(screen->Find("Row_1/Button_Go"));
    ASSERT_TRUE(screen->Find("Row_2/Button_Go"));
    // row.json asks for 100x50 and the including entry for 200x50, and the latter wins. The
    // children still come from the file, as the Row_2/Button_Go check shows.
    EXPECT_EQ(screen->Find("Row_2")->GetComponent<RectTransform>()->sizeDelta(), Vec2(200, 50))
        << "keys beside an include override the included root";
    // Failure is an empty result and not an exception, which would fail this test. That holds for
    // unreadable JSON, a missing file and a file that includes itself.
    EXPECT_FALSE(LoadLayout(dir / "broken.json"));
    EXPECT_FALSE(LoadLayout(dir / "missing.json"));
    EXPECT_FALSE(LoadLayout(dir / "loop.json")) << "an include loop ends";
    // A failed ASSERT returns before this line and leaves the folder behind. The next run copes,
    // because create_directories accepts an existing folder and the streams overwrite old files.
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace holo::ui::test
